// text.h: a text-mode screen for the host: our 8 x 16 font and the text
// colours (picture.h draws the screen with them), and the screen as Unicode
// text (for the terminal and text shots), the PC's character set being code
// page 437.
#pragma once

#include <stdint.h>

#include <string>

#include "pc/frame.h"

namespace pc {

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;

// The 16 text colours as 8-bit red, green, blue.
extern const uint8_t kTextPalette[16][3];

// The glyph of a character: 16 rows, bit 7 the leftmost pixel.
const uint8_t *glyph(uint8_t character);

// Text modes blink the cursor every 16 retraces, blinking characters every 32.
constexpr uint64_t kCursorBlinkRetraces = 16;
constexpr uint64_t kTextBlinkRetraces = 32;

// The UTF-8 form of a character of the PC's character set (00h as a space).
const char *cp437ToUtf8(uint8_t character);

// The screen's lines from the first to the last that holds text, trailing
// blanks removed, each ended by "\r\n" when crlf else "\n"; "" when blank.
std::string textScreenLines(const Frame &frame, bool crlf);

}  // namespace pc
