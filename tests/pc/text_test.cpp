// text_test.cpp: the font, a frame drawn as pixels, and a text screen as the
// lines left on the host terminal.
#include "pc/text.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pc/picture.h"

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

bool is(const Picture &p, int x, int y, int colour) {
  return memcmp(p.palette[p.pixels[static_cast<size_t>(y) * p.width + x]], kTextPalette[colour],
                3) == 0;
}

std::unique_ptr<Picture> draw(const Frame &frame, Blink blink = Blink::Still) {
  auto p = std::make_unique<Picture>();
  memset(p->pixels, 0x77, sizeof p->pixels);  // what a picture of another frame left
  memset(p->palette, 0x77, sizeof p->palette);
  framePicture(frame, blink, *p);
  return p;
}

TEST(FramePicture, TextColoursFromTheAttributeAndTheCursor) {
  auto frame = std::make_unique<Frame>();
  frame->columns = 3;
  frame->rows = 2;
  frame->text[0] = 0x1E00 | 'A';  // yellow on blue
  frame->text[1] = 0xF000 | 'B';  // black on light grey, blinking: no bright background
  frame->text[2] = 0x0720;
  for (int i = 3; i < 6; ++i) frame->text[i] = 0x0720;
  frame->cursorRow = 1;
  frame->cursorColumn = 2;
  const auto picture = draw(*frame);
  const Picture &p = *picture;
  ASSERT_EQ(p.width, 3 * kGlyphWidth);
  ASSERT_EQ(p.height, 2 * kGlyphHeight);

  for (int y = 0; y < kGlyphHeight; ++y) {
    for (int x = 0; x < kGlyphWidth; ++x) {
      EXPECT_TRUE(is(p, x, y, ink('A', x, y) ? 14 : 1)) << x << "," << y;
      EXPECT_TRUE(is(p, kGlyphWidth + x, y, ink('B', x, y) ? 0 : 7)) << x << "," << y;
    }
  }
  // The cursor: an underline in the cell's foreground on two scan lines.
  int cursorLines = 0;
  for (int y = 0; y < kGlyphHeight; ++y) {
    const bool lit = is(p, 2 * kGlyphWidth, kGlyphHeight + y, 7);
    for (int x = 0; x < kGlyphWidth; ++x) {
      EXPECT_EQ(is(p, 2 * kGlyphWidth + x, kGlyphHeight + y, 7), lit) << y;
    }
    cursorLines += lit;
  }
  EXPECT_EQ(cursorLines, 2);
  // No cursor anywhere else: the blank cells are all background.
  for (int y = 0; y < kGlyphHeight; ++y) EXPECT_TRUE(is(p, 2 * kGlyphWidth, y, 0));
}

// As a monitor shows it, the cursor is off in every other 16 retraces and
// the blinking characters in every other 32; a still picture shows both.
TEST(FramePicture, TextBlinksAsShown) {
  auto frame = std::make_unique<Frame>();
  frame->columns = 2;
  frame->rows = 1;
  frame->text[0] = 0x8700 | 0xDB;  // a blinking full block
  frame->text[1] = 0x0720;
  frame->cursorColumn = 1;
  const struct {
    uint64_t retrace;
    Blink blink;
    bool cursor, block;
  } cases[] = {
      {0, Blink::AsShown, true, true},    {15, Blink::AsShown, true, true},
      {16, Blink::AsShown, false, true},  {32, Blink::AsShown, true, false},
      {48, Blink::AsShown, false, false}, {48, Blink::Still, true, true},
  };
  for (const auto &c : cases) {
    frame->retrace = c.retrace;
    const auto p = draw(*frame, c.blink);
    EXPECT_EQ(is(*p, kGlyphWidth, 13, 7), c.cursor) << c.retrace;
    EXPECT_EQ(is(*p, 0, 0, 7), c.block) << c.retrace;
    EXPECT_EQ(frame->text[0], 0x87DB) << "the frame is left as it was";
  }
}

// A size beyond the text buffer is cut to it, and no size is one cell, so
// that every picture can be shown.
TEST(FramePicture, TextSizesCutToTheBuffer) {
  auto frame = std::make_unique<Frame>();
  const struct {
    uint8_t columns, rows;
    int width, height;
  } cases[] = {{40, 25, 320, 400}, {0, 0, 8, 16}, {255, 255, 640, 800}};
  for (const auto &c : cases) {
    frame->columns = c.columns;
    frame->rows = c.rows;
    const auto p = draw(*frame);
    EXPECT_EQ(p->width, c.width) << int{c.columns};
    EXPECT_EQ(p->height, c.height) << int{c.rows};
  }
}

// A pixel mode's picture is its framebuffer as it is, through the DAC
// widened to 8 bits; a blinking attribute in its hidden text changes nothing.
TEST(FramePicture, PixelsThroughTheWidenedDac) {
  auto frame = std::make_unique<Frame>();
  frame->kind = FrameKind::Pixels;
  frame->width = 4;
  frame->height = 2;
  const uint8_t bytes[] = {0, 1, 2, 255, 7, 7, 0, 1};
  memcpy(frame->pixels, bytes, sizeof bytes);
  frame->dac[1][0] = 63;  // full red
  frame->dac[2][1] = 1;   // the least green
  frame->dac[255][2] = 32;
  frame->text[0] = 0x8FDB;
  const auto picture = draw(*frame, Blink::AsShown);
  const Picture &p = *picture;
  ASSERT_EQ(p.width, 4);
  ASSERT_EQ(p.height, 2);
  EXPECT_EQ(memcmp(p.pixels, bytes, sizeof bytes), 0);
  const struct {
    int index;
    uint8_t rgb[3];
  } colours[] = {{0, {0, 0, 0}}, {1, {255, 0, 0}}, {2, {0, 4, 0}}, {255, {0, 0, 130}}};
  for (const auto &c : colours) {
    EXPECT_EQ(memcmp(p.palette[c.index], c.rgb, 3), 0) << c.index;
  }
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
