// picture.cpp: a frame drawn as the pixels a monitor shows: a pixel mode
// through the DAC, a text screen with our own 8 x 16 font.
#include "pc/picture.h"

#include <string.h>

#include "pc/palette.h"
#include "pc/text.h"

namespace pc {

// The 16 colours an attribute names, as a colour monitor shows them: the low
// intensities at two thirds, the bright ones with a third added, and colour 6
// with its green halved (brown rather than dark yellow).
const uint8_t kTextPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

namespace {

// The cursor as the colour text modes start with it: an underline on the
// cell's scan lines 13 and 14, in the cell's foreground colour.
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLastLine = 14;

int clamp(int v, int low, int high) {
  return v < low ? low : v > high ? high : v;
}

void drawPixels(const Frame &frame, Picture &picture) {
  picture.width = clamp(frame.width, 0, kFramePixelsMax);
  picture.height = frame.width ? clamp(frame.height, 0, kFramePixelsMax / picture.width) : 0;
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) picture.palette[i][c] = widenIntensity(frame.dac[i][c]);
  }
  memcpy(picture.pixels, frame.pixels, static_cast<size_t>(picture.width) * picture.height);
}

void drawText(const Frame &frame, Blink blink, Picture &picture) {
  const int columns = clamp(frame.columns, 1, kTextColumnsMax);
  const int rows = clamp(frame.rows, 1, kTextRowsMax);
  picture.width = columns * kGlyphWidth;
  picture.height = rows * kGlyphHeight;
  memset(picture.palette, 0, sizeof picture.palette);
  memcpy(picture.palette, kTextPalette, sizeof kTextPalette);
  const bool shown = blink == Blink::AsShown;
  const bool cursorOn = !shown || (frame.retrace / kCursorBlinkRetraces) % 2 == 0;
  const bool blinkingOn = !shown || (frame.retrace / kTextBlinkRetraces) % 2 == 0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const uint16_t cell = frame.text[row * columns + column];
      const uint8_t attribute = cell >> 8;
      const uint8_t foreground = attribute & 0x0F;
      // Bit 7 is blink, not a bright background: the character comes and goes.
      const uint8_t background = (attribute >> 4) & 0x07;
      const uint8_t character = (attribute & 0x80) && !blinkingOn ? ' ' : cell & 0xFF;
      const uint8_t *bits = glyph(character);
      const bool cursorHere = cursorOn && row == frame.cursorRow && column == frame.cursorColumn;
      uint8_t *at = picture.pixels + (static_cast<size_t>(row) * kGlyphHeight * picture.width) +
                    column * kGlyphWidth;
      for (int line = 0; line < kGlyphHeight; ++line, at += picture.width) {
        uint8_t pattern = bits[line];
        if (cursorHere && line >= kCursorFirstLine && line <= kCursorLastLine) pattern = 0xFF;
        for (int x = 0; x < kGlyphWidth; ++x) {
          at[x] = pattern & (0x80 >> x) ? foreground : background;
        }
      }
    }
  }
}

}  // namespace

void framePicture(const Frame &frame, Blink blink, Picture &picture) {
  if (frame.kind == FrameKind::Pixels) {
    drawPixels(frame, picture);
  } else {
    drawText(frame, blink, picture);
  }
}

}  // namespace pc
