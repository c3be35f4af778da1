// frame.h: one whole picture of the PC's screen as plain data: what a program
// publishes when it has finished a frame, what a display shows, what a shot writes.
#pragma once

#include <stdint.h>

#include "platform.h"

namespace pc {

constexpr int kTextColumnsMax = 80;
constexpr int kTextRowsMax = 50;

struct Frame {
  uint64_t retrace = 0;                               // number of the retrace this frame follows
  uint8_t mode = kModeText80;                         // video mode byte
  bool graphics = false;                              // pixels (mode 13h's layout), else text
  uint8_t dac[256][3] = {};                           // palette, 6-bit intensities
  uint8_t pixels[kScreenWidth * kScreenHeight] = {};  // mode 13h framebuffer bytes
  uint8_t columns = 80;                               // text: screen size
  uint8_t rows = 25;
  uint16_t text[kTextRowsMax * kTextColumnsMax] =
      {};  // character | attribute << 8, row * columns + column
  uint8_t cursorRow = 0;
  uint8_t cursorColumn = 0;
};

}  // namespace pc
