// font8x16.cpp: our own 8 x 16 font for the text screen (being drawn; for now
// every printable character shows as an outlined box).
#include "textrender.h"

namespace hosted {

namespace {

constexpr uint8_t kBlank[kGlyphHeight] = {};
constexpr uint8_t kBox[kGlyphHeight] = {0,    0,    0,    0x7E, 0x42, 0x42, 0x42, 0x42,
                                        0x42, 0x42, 0x42, 0x42, 0x7E, 0,    0,    0};

}  // namespace

const uint8_t *glyph(uint8_t character) {
  return character > 0x20 && character != 0xFF ? kBox : kBlank;
}

}  // namespace hosted
