// heavy.cpp: a program over the installed kit that takes its line from the
// heap: a program for the hosted PC (and the page), never for DOS.
#include <stdint.h>

#include "platform.h"

const char programHelp[] = "usage: heavy\nDraws colour bands from a line on the heap.\n";

void programMain() {
  biosSetVideoMode(kMode13h);
  uint8_t *line = new uint8_t[kScreenWidth];
  for (uint16_t x = 0; x < kScreenWidth; ++x) line[x] = static_cast<uint8_t>(x / 10);
  for (uint16_t y = 0; y < kScreenHeight; ++y) {
    for (uint16_t x = 0; x < kScreenWidth; ++x) {
      videoWrite(static_cast<uint16_t>(y * kScreenWidth + x), line[x]);
    }
  }
  delete[] line;
}
