// mine.cpp: a program of its own, as a person writes one over the installed
// kit: every colour of mode 13h in a pattern, colour 255 made red, then
// retraces until a key or the 35th; ends with 7.
#include <stdint.h>

#include "platform.h"

const char programHelp[] =
    "usage: mine\n"
    "Draws a pattern of every colour in mode 13h and ends with 7 on a key or\n"
    "after half a second.\n";

namespace {

constexpr int kFrames = 35;         // retraces before it ends by itself
constexpr uint8_t kReturnCode = 7;  // what it ends with

void waitForRetraceStart() {
  while (portRead(kInputStatus1) & kVerticalRetrace) {
  }
  while (!(portRead(kInputStatus1) & kVerticalRetrace)) {
  }
}

}  // namespace

void programMain() {
  const uint8_t mode = biosDataByte(kBiosVideoMode);
  biosSetVideoMode(kMode13h);
  portWrite(kDacWriteIndex, 255);
  portWrite(kDacData, 63);
  portWrite(kDacData, 0);
  portWrite(kDacData, 0);
  for (uint16_t y = 0; y < kScreenHeight; ++y) {
    for (uint16_t x = 0; x < kScreenWidth; ++x) {
      videoWrite(static_cast<uint16_t>(y * kScreenWidth + x), static_cast<uint8_t>(x ^ y));
    }
  }
  for (int frame = 0; frame < kFrames && !keyAvailable(); ++frame) waitForRetraceStart();
  if (keyAvailable()) readKeystroke();
  biosSetVideoMode(mode);
  dosTerminate(kReturnCode);
}
