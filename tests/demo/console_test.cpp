// console_test.cpp: the demo's console layer on an in-process hosted PC:
// text output at the cursor with wrap and scroll, and key reads.
#include "console.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include "hosted/display/display.h"
#include "hosted/inprocess/testing.h"
#include "platform.h"

namespace {

// The tests drive the console through its own calls and the BIOS cursor, then read the result back
// from the hosted PC's frame, or from the key reads. The fixture resets the machine and starts the
// console before each test, so the cells expected by written() carry the attribute planted there.
// The last test stands outside the fixture because it needs a reset to a different mode for each
// case.
constexpr uint8_t kColumns = 80;
constexpr uint8_t kLastRow = 24;
constexpr uint8_t kKeptAttribute = 0x1E;  // yellow on blue
constexpr uint8_t kBlinking = 0x80;

class ConsoleTest : public ::testing::Test {
 protected:
  // Mode 3 with a blinking attribute under the cursor: the console keeps it
  // without the blink bit.
  void SetUp() override {
    hosted::testing::resetMachine(kModeText80);
    // Has to come before consoleStart, which picks the attribute up from this cell: 0x1E | 0x80
    // plants 0x9E, and the tests expect 0x1E back.
    biosWriteCharAttr(' ', kKeptAttribute | kBlinking);
    consoleStart();
  }

  static uint16_t cell(int row, int column) {
    hosted::Frame frame = hosted::testing::frame();
    return frame.text[row * frame.columns + column];
  }
  static uint16_t written(char character) {
    // The cast to uint8_t stops a negative char from sign-extending over the attribute byte; 'C'
    // gives 0x1E43.
    return static_cast<uint16_t>(static_cast<uint8_t>(character) | kKeptAttribute << 8);
  }
  static void writeBreakNotice() {
    for (char c : {'^', 'C', '\r', '\n'}) consoleWrite(static_cast<uint8_t>(c));
  }
  static void expectCursor(int row, int column) {
    hosted::Frame frame = hosted::testing::frame();
    EXPECT_EQ(frame.cursorRow, row);
    EXPECT_EQ(frame.cursorColumn, column);
  }
};

TEST_F(ConsoleTest, BreakNoticeMidScreenEndsAtStartOfNextLine) {
  biosSetCursor(5, 10);
  writeBreakNotice();
  EXPECT_EQ(cell(5, 10), written('^'));
  EXPECT_EQ(cell(5, 11), written('C'));
  expectCursor(6, 0);
}

TEST_F(ConsoleTest, WritingPastTheLastColumnWrapsToTheNextLine) {
  biosSetCursor(3, kColumns - 1);
  writeBreakNotice();
  EXPECT_EQ(cell(3, kColumns - 1), written('^'));
  EXPECT_EQ(cell(4, 0), written('C'));
  expectCursor(5, 0);
}

TEST_F(ConsoleTest, LineFeedOnTheLastLineScrollsUp) {
  biosSetCursor(1, 0);
  consoleWrite('x');
  biosSetCursor(kLastRow, 0);
  writeBreakNotice();
  // The x started on row 1, so finding it on row 0 shows the screen moved up by exactly one line.
  EXPECT_EQ(cell(0, 0), written('x'));
  EXPECT_EQ(cell(kLastRow - 1, 0), written('^'));
  EXPECT_EQ(cell(kLastRow - 1, 1), written('C'));
  for (int column = 0; column < kColumns; ++column) {
    // The line scrolled in must be blank in the kept attribute too, since written(' ') compares
    // the whole cell.
    ASSERT_EQ(cell(kLastRow, column), written(' ')) << column;
  }
  expectCursor(kLastRow, 0);
}

// The wrap from the last cell of the screen scrolls too, and so does the LF.
TEST_F(ConsoleTest, WrapFromTheLastCellScrollsUp) {
  biosSetCursor(kLastRow, kColumns - 1);
  writeBreakNotice();
  // Two scrolls carry the ^ from row 24 to 22; the C, written after the first, moves only from 24
  // to 23.
  EXPECT_EQ(cell(kLastRow - 2, kColumns - 1), written('^'));
  EXPECT_EQ(cell(kLastRow - 1, 0), written('C'));
  EXPECT_EQ(cell(kLastRow, 0), written(' '));
  expectCursor(kLastRow, 0);
}

TEST_F(ConsoleTest, ReadsGiveCharactersAndExtendedKeysInTwoParts) {
  struct Case {
    const char *name;
    uint16_t keystroke;
    int reads[2];  // -1: no second read, and nothing is held
  };
  // A keystroke's low byte is its character and its high byte the scan code: 0x1E61 reads as 'a'
  // (0x61), while 0x4800 has character 0 and so reads as 0, then 0x48.
  const Case cases[] = {
      {"PlainKey", 0x1E61, {'a', -1}},
      {"CtrlC", 0x2E03, {3, -1}},
      {"CtrlBreakWord", kCtrlBreakKeystroke, {3, -1}},
      {"ExtendedUp", 0x4800, {0, 0x48}},
      {"ExtendedF1", 0x3B00, {0, 0x3B}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(consoleKeyAvailable());
    hosted::testing::typeKeystroke(c.keystroke);
    EXPECT_TRUE(consoleKeyAvailable());
    EXPECT_EQ(consoleReadKey(), c.reads[0]);
    if (c.reads[1] >= 0) {
      // The held scan code must count as an available key, although no further keystroke was
      // typed.
      EXPECT_TRUE(consoleKeyAvailable());
      EXPECT_EQ(consoleReadKey(), c.reads[1]);
    }
    EXPECT_FALSE(consoleKeyAvailable());
  }
}

TEST(ConsoleStartTest, KeepsTextModesAndSetsMode3Otherwise) {
  struct Case {
    uint8_t found, kept;
  };
  for (Case c : {Case{0x00, 0x00}, Case{0x01, 0x01}, Case{kModeText80, kModeText80},
                 Case{kModeMonoText, kModeMonoText}, Case{kMode13h, kModeText80}}) {
    hosted::testing::resetMachine(c.found);
    consoleStart();
    // The unary plus prints the mode as a number, where a uint8_t would print as a character.
    EXPECT_EQ(biosGetVideoMode() & 0xFF, c.kept) << "found mode " << +c.found;
  }
}

}  // namespace
