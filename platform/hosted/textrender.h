// textrender.h: a text-mode screen drawn as pixels, with our 8 x 16 font, for
// the window and for pcrun's picture shots of text modes.
#pragma once

#include <stdint.h>

#include "display.h"

namespace hosted {

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;

// The 16 text colours as 8-bit red, green, blue.
extern const uint8_t kTextPalette[16][3];

// The glyph of a character: 16 rows, bit 7 the leftmost pixel.
const uint8_t *glyph(uint8_t character);

// Text modes blink the cursor every 16 retraces, blinking characters every 32.
constexpr uint64_t kCursorBlinkRetraces = 16;
constexpr uint64_t kTextBlinkRetraces = 32;

// Draws the text screen (and the cursor) into rgb, columns * 8 by rows * 16
// pixels, 3 bytes a pixel, row after row; a still picture: nothing blinks.
void renderText(const Frame &frame, uint8_t *rgb);
// The same as a monitor shows it at the frame's retrace: the cursor and the
// characters with attribute bit 7 come and go.
void renderTextAsShown(const Frame &frame, uint8_t *rgb);

}  // namespace hosted
