// mode13_child.cpp: a stand-in for the loader in the stars tests. It sets
// mode 13h and fills the top half of the screen with colour 200, one of the
// colours that the grey ramp takes over, and leaves the bottom half black.
#include "platform.h"

void programMain() {
  biosSetVideoMode(kMode13h);
  for (uint16_t offset = 0; offset < kScreenWidth * kScreenHeight / 2; ++offset) {
    videoWrite(offset, 200);
  }
}
