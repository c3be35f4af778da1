// text_test.cpp: the font, a text screen drawn as pixels, and a text screen
// as the lines left on the host terminal.
#include "pc/text.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pc {
namespace {

bool ink(uint8_t character, int x, int y) {
  return glyph(character)[y] & (0x80 >> x);
}

TEST(Font, PrintableCharactersAreDrawnAndDistinct) {
  std::set<std::string> seen;
  for (int c = 0x21; c <= 0x7E; ++c) {
    const std::string rows(reinterpret_cast<const char *>(glyph(static_cast<uint8_t>(c))),
                           kGlyphHeight);
    EXPECT_NE(rows, std::string(kGlyphHeight, '\0')) << static_cast<char>(c) << " is blank";
    EXPECT_TRUE(seen.insert(rows).second) << static_cast<char>(c) << " looks like another";
  }
  for (uint8_t blank : {0x00, 0x20, 0xFF}) {
    for (int y = 0; y < kGlyphHeight; ++y) EXPECT_EQ(glyph(blank)[y], 0) << int{blank};
  }
}

// Line characters reach the edges they join at, so that boxes close up.
TEST(Font, LinesMeetTheirNeighbours) {
  const struct {
    uint8_t character;
    bool up, down, left, right;
  } cases[] = {
      {0xC4, false, false, true, true},  // horizontal
      {0xB3, true, true, false, false},  // vertical
      {0xDA, false, true, false, true},  // top left corner
      {0xD9, true, false, true, false},  // bottom right corner
      {0xC5, true, true, true, true},    // cross
      {0xCD, false, false, true, true},  // double horizontal
      {0xC9, false, true, false, true},  // double top left
      {0xBC, true, false, true, false},  // double bottom right
  };
  for (const auto &c : cases) {
    bool up = false, down = false, left = false, right = false;
    for (int x = 0; x < kGlyphWidth; ++x) {
      up |= ink(c.character, x, 0);
      down |= ink(c.character, x, kGlyphHeight - 1);
    }
    for (int y = 0; y < kGlyphHeight; ++y) {
      left |= ink(c.character, 0, y);
      right |= ink(c.character, kGlyphWidth - 1, y);
    }
    EXPECT_EQ(up, c.up) << std::hex << int{c.character};
    EXPECT_EQ(down, c.down) << std::hex << int{c.character};
    EXPECT_EQ(left, c.left) << std::hex << int{c.character};
    EXPECT_EQ(right, c.right) << std::hex << int{c.character};
  }
  for (int y = 0; y < kGlyphHeight; ++y) EXPECT_EQ(glyph(0xDB)[y], 0xFF);  // full block
}

struct Picture {
  int width;
  std::vector<uint8_t> rgb;
  const uint8_t *at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  bool is(int x, int y, int colour) const { return memcmp(at(x, y), kTextPalette[colour], 3) == 0; }
};

Picture render(const Frame &frame) {
  Picture p{frame.columns * kGlyphWidth, {}};
  p.rgb.assign(static_cast<size_t>(p.width) * frame.rows * kGlyphHeight * 3, 0x77);
  renderText(frame, p.rgb.data());
  return p;
}

TEST(RenderText, ColoursFromTheAttributeAndTheCursor) {
  auto frame = std::make_unique<Frame>();
  frame->columns = 3;
  frame->rows = 2;
  frame->text[0] = 0x1E00 | 'A';  // yellow on blue
  frame->text[1] = 0xF000 | 'B';  // black on light grey, blinking: no bright background
  frame->text[2] = 0x0720;
  for (int i = 3; i < 6; ++i) frame->text[i] = 0x0720;
  frame->cursorRow = 1;
  frame->cursorColumn = 2;
  const Picture p = render(*frame);

  for (int y = 0; y < kGlyphHeight; ++y) {
    for (int x = 0; x < kGlyphWidth; ++x) {
      EXPECT_TRUE(p.is(x, y, ink('A', x, y) ? 14 : 1)) << x << "," << y;
      EXPECT_TRUE(p.is(kGlyphWidth + x, y, ink('B', x, y) ? 0 : 7)) << x << "," << y;
    }
  }
  // The cursor: an underline in the cell's foreground on two scan lines.
  int cursorLines = 0;
  for (int y = 0; y < kGlyphHeight; ++y) {
    const bool lit = p.is(2 * kGlyphWidth, kGlyphHeight + y, 7);
    for (int x = 0; x < kGlyphWidth; ++x) {
      EXPECT_EQ(p.is(2 * kGlyphWidth + x, kGlyphHeight + y, 7), lit) << y;
    }
    cursorLines += lit;
  }
  EXPECT_EQ(cursorLines, 2);
  // No cursor anywhere else: the blank cells are all background.
  for (int y = 0; y < kGlyphHeight; ++y) EXPECT_TRUE(p.is(2 * kGlyphWidth, y, 0));
}

TEST(TextLines, WhatStaysOnTheHostTerminal) {
  auto frame = std::make_unique<Frame>();
  frame->columns = 10;
  frame->rows = 5;
  for (auto &cell : frame->text) cell = 0x0720;
  const auto put = [&](int row, const char *text) {
    for (int i = 0; text[i]; ++i) {
      frame->text[row * 10 + i] = static_cast<uint16_t>(0x0700 | static_cast<uint8_t>(text[i]));
    }
  };
  EXPECT_EQ(textScreenLines(*frame, false), "");
  put(1, "^C");
  put(3, "\xC9\xCD\xBB ok");
  EXPECT_EQ(textScreenLines(*frame, false), "^C\n\n╔═╗ ok\n");
  EXPECT_EQ(textScreenLines(*frame, true), "^C\r\n\r\n╔═╗ ok\r\n");
}

}  // namespace
}  // namespace pc
