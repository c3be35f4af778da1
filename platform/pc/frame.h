// frame.h: one whole picture of the PC's screen as plain data: what a program
// publishes when it has finished a frame, what a display shows, what a shot writes.
#pragma once

#include <stdint.h>

#include "platform.h"

namespace pc {

constexpr int kTextColumnsMax = 80;
constexpr int kTextRowsMax = 50;
// Room for the largest pixel mode's framebuffer (13h's).
constexpr int kFramePixelsMax = kScreenWidth * kScreenHeight;

// What the monitor shows of a frame: its text screen, or its pixels.
enum class FrameKind : uint8_t {
  Text,    // columns x rows character cells, drawn with the font
  Pixels,  // width x height bytes, each an index into the DAC's palette
};

// Plain data of a fixed size, so that it can be copied as bytes and kept in
// memory that several processes share.
struct Frame {
  uint64_t retrace = 0;              // number of the retrace this frame follows
  uint8_t mode = kModeText80;        // video mode byte
  FrameKind kind = FrameKind::Text;  // what the mode shows
  uint16_t width = kScreenWidth;     // Pixels: the framebuffer's layout
  uint16_t height = kScreenHeight;
  uint8_t dac[256][3] = {};              // palette, 6-bit intensities
  uint8_t pixels[kFramePixelsMax] = {};  // row after row, width bytes a row
  // The text screen, which exists in every mode (in a pixel mode unseen).
  uint8_t columns = 80;
  uint8_t rows = 25;
  uint16_t text[kTextRowsMax * kTextColumnsMax] =
      {};  // character | attribute << 8, row * columns + column
  uint8_t cursorRow = 0;
  uint8_t cursorColumn = 0;
};

}  // namespace pc
