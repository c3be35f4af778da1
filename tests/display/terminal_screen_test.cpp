// terminal_screen_test.cpp: the terminal's picture without a terminal: a
// frame laid out in cells, the updates that send only what changed, and keys
// that arrive in pieces.
#include "hosted/display/terminal_screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hosted/display/keymap.h"

namespace hosted {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// Mode 13h, black but for palette entry 15 (white) at the given pixels.
std::unique_ptr<Frame> graphicsFrame(std::initializer_list<std::pair<int, int>> white = {}) {
  auto frame = std::make_unique<Frame>();
  frame->mode = 0x13;
  frame->kind = pc::FrameKind::Pixels;
  for (int c = 0; c < 3; ++c) frame->dac[15][c] = 63;
  for (auto [x, y] : white) frame->pixels[y * 320 + x] = 15;
  return frame;
}

std::unique_ptr<Frame> textFrame(const std::string &firstLine, uint8_t attribute) {
  auto frame = std::make_unique<Frame>();
  for (uint16_t &cell : frame->text) cell = 0x0720;
  for (size_t i = 0; i < firstLine.size(); ++i) {
    frame->text[i] = static_cast<uint16_t>(attribute << 8 | static_cast<uint8_t>(firstLine[i]));
  }
  return frame;
}

size_t count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The picture keeps 4:3 in half-cell pixels and is centred; what is left is
// blank.
TEST(TerminalLayout, GraphicsFillTheLargest43AreaCentred) {
  const struct {
    int columns, rows;
    int left, top, width, height;  // in cells
  } cases[] = {
      {80, 24, 8, 0, 64, 24},  // rows bound it: 48 pixels high, 64 wide
      {160, 50, 13, 0, 133, 50},
      {40, 50, 0, 17, 40, 15},  // columns bound it: 40 wide, 30 high
  };
  auto frame = graphicsFrame();
  for (int c = 0; c < 256; ++c) frame->dac[c][2] = 63;  // every entry blue: no cell is blank
  std::vector<Cell> cells;
  for (const auto &c : cases) {
    layOutFrame(*frame, c.columns, c.rows, cells);
    ASSERT_EQ(cells.size(), static_cast<size_t>(c.columns * c.rows));
    for (int row = 0; row < c.rows; ++row) {
      for (int column = 0; column < c.columns; ++column) {
        const bool inside =
            column >= c.left && column < c.left + c.width && row >= c.top && row < c.top + c.height;
        const Cell &cell = cells[row * c.columns + column];
        EXPECT_EQ(cell.background == 0x0000FF, inside)
            << c.columns << " x " << c.rows << " at " << column << ", " << row;
      }
    }
  }
}

// Shrunk to 80 x 24 cells, a single white pixel still shows; the cells of
// one colour are spaces.
TEST(TerminalLayout, ShrinkingKeepsSinglePixelStars) {
  auto frame = graphicsFrame({{161, 101}});
  std::vector<Cell> cells;
  layOutFrame(*frame, 80, 24, cells);
  int lit = 0;
  for (const Cell &cell : cells) {
    if (cell.foreground == kWhite || cell.background == kWhite) {
      ++lit;
      EXPECT_EQ(cell.character, kUpperHalf);
    } else {
      EXPECT_EQ(cell.character, 0x20);
    }
  }
  EXPECT_EQ(lit, 1);
}

TEST(TerminalLayout, TextTakesItsCharactersAndAttributesAndIsCut) {
  auto frame = textFrame("Hello", 0x1E);  // yellow on blue
  std::vector<Cell> cells;
  layOutFrame(*frame, 3, 2, cells);
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_EQ(cells[0].character, 'H');
  EXPECT_EQ(cells[2].character, 'l');
  EXPECT_EQ(cells[0].foreground, 0xFFFF55u);
  EXPECT_EQ(cells[0].background, 0x0000AAu);
  EXPECT_EQ(cells[3].character, 0x20);  // row 2: the blank screen, grey on black
  EXPECT_EQ(cells[3].foreground, 0xAAAAAAu);
}

// The first update clears the terminal and draws every cell; the next ones
// send only the cells that changed, or nothing but the frame's brackets.
TEST(TerminalEncoder, SendsOnlyWhatChanged) {
  auto frame = textFrame("ab", 0x07);
  std::vector<Cell> cells;
  layOutFrame(*frame, 10, 3, cells);
  CellEncoder encoder(true);
  const std::string first = encoder.encode(cells, 10, 3, *frame);
  EXPECT_EQ(first.rfind("\x1b[?2026h", 0), 0u) << "one synchronized update";
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(first.find("ab"), std::string::npos);
  EXPECT_EQ(count(first, "H"), 4u) << "a move to each row's start, then the cursor's: " << first;
  EXPECT_EQ(count(first, "m"), 3u) << "the reset and two colours, set once: " << first;

  const std::string same = encoder.encode(cells, 10, 3, *frame);
  EXPECT_EQ(same, "\x1b[?2026h\x1b[1;1H\x1b[?25h\x1b[?2026l");

  frame->text[2 * 80 + 4] = 0x0741;  // 'A' at row 3, column 5
  layOutFrame(*frame, 10, 3, cells);
  const std::string one = encoder.encode(cells, 10, 3, *frame);
  EXPECT_NE(one.find("\x1b[3;5H"), std::string::npos) << one;
  EXPECT_EQ(count(one, "A"), 1u);
  EXPECT_EQ(one.find("\x1b[2J"), std::string::npos);

  encoder.forget();
  EXPECT_NE(encoder.encode(cells, 10, 3, *frame).find("\x1b[2J"), std::string::npos);
}

TEST(TerminalEncoder, ColoursInTrueColourOr256AndTheCursorOnlyInText) {
  auto frame = graphicsFrame({{0, 0}});
  std::vector<Cell> cells;
  layOutFrame(*frame, 8, 3, cells);
  const std::string rgb = CellEncoder(true).encode(cells, 8, 3, *frame);
  EXPECT_NE(rgb.find("\x1b[38;2;255;255;255m"), std::string::npos) << rgb;
  const std::string palette = CellEncoder(false).encode(cells, 8, 3, *frame);
  EXPECT_NE(palette.find("\x1b[38;5;231m"), std::string::npos) << palette;
  EXPECT_NE(palette.find("\x1b[?25l"), std::string::npos) << "no cursor in graphics";

  const struct {
    uint32_t rgb;
    int index;
  } nearest[] = {{0x000000, 16}, {0xFF0000, 196}, {0xFFFFFF, 231}, {0x808080, 244}};
  for (const auto &c : nearest) EXPECT_EQ(colour256(c.rgb), c.index) << std::hex << c.rgb;
}

// Keys may arrive in pieces; a lone ESC is the Esc key once nothing more
// came for a while.
TEST(TerminalKeyDecoder, WaitsForTheRestOfASequence) {
  TerminalKeyDecoder keys;
  KeyAction action;
  const int64_t wait = TerminalKeyDecoder::kEscapeWaitNs;
  keys.add("\x1b[", 2, 0);
  EXPECT_FALSE(keys.next(1, action));
  keys.add("A", 1, 2);
  ASSERT_TRUE(keys.next(3, action));
  EXPECT_EQ(action.word, 0x4800);  // up
  EXPECT_FALSE(keys.next(4, action));

  keys.add("\x1b", 1, 10);
  EXPECT_FALSE(keys.next(10 + wait - 1, action));
  ASSERT_TRUE(keys.next(10 + wait, action));
  EXPECT_EQ(action.word, 0x011B);  // Esc
}

}  // namespace
}  // namespace hosted
