// text_render.cpp: a text-mode screen drawn as pixels with our own 8 x 16 font,
// for the window and for picture shots of text modes.
#include "pc/text.h"

#include <memory>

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

void putPixel(uint8_t *rgb, int width, int x, int y, int colour) {
  uint8_t *p = rgb + (static_cast<long>(y) * width + x) * 3;
  p[0] = kTextPalette[colour][0];
  p[1] = kTextPalette[colour][1];
  p[2] = kTextPalette[colour][2];
}

}  // namespace

void renderText(const Frame &frame, uint8_t *rgb) {
  const int columns = frame.columns < kTextColumnsMax ? frame.columns : kTextColumnsMax;
  const int rows = frame.rows < kTextRowsMax ? frame.rows : kTextRowsMax;
  const int width = columns * kGlyphWidth;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const uint16_t cell = frame.text[row * columns + column];
      const uint8_t attribute = cell >> 8;
      const int foreground = attribute & 0x0F;
      // Bit 7 is blink; a still picture shows the character steadily.
      const int background = (attribute >> 4) & 0x07;
      const uint8_t *bits = glyph(cell & 0xFF);
      const bool cursorHere = row == frame.cursorRow && column == frame.cursorColumn;
      for (int line = 0; line < kGlyphHeight; ++line) {
        uint8_t pattern = bits[line];
        if (cursorHere && line >= kCursorFirstLine && line <= kCursorLastLine) pattern = 0xFF;
        for (int x = 0; x < kGlyphWidth; ++x) {
          const bool ink = pattern & (0x80 >> x);
          putPixel(rgb, width, column * kGlyphWidth + x, row * kGlyphHeight + line,
                   ink ? foreground : background);
        }
      }
    }
  }
}

void renderTextAsShown(const Frame &frame, uint8_t *rgb) {
  auto shown = std::make_unique<Frame>(frame);
  if ((frame.retrace / kCursorBlinkRetraces) % 2) shown->cursorRow = 0xFF;
  if ((frame.retrace / kTextBlinkRetraces) % 2) {
    for (uint16_t &cell : shown->text) {
      if (cell & 0x8000) cell = (cell & 0xFF00) | 0x20;
    }
  }
  renderText(*shown, rgb);
}

}  // namespace pc
