// machine_test.cpp: the hosted PC's video, DAC, retrace status, console and
// keyboard, on an in-process machine; attaching to a machine named in the
// environment.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "hosted/inprocess/testing.h"
#include "hosted/machine/machine.h"
#include "platform.h"

namespace {

using hosted::testing::dacEntry;
using hosted::testing::resetMachine;

void setDacWriteIndex(uint8_t index) {
  portWrite(kDacWriteIndex, index);
}

TEST(Dac, StepsThroughEntriesAndWrapsFrom255To0) {
  resetMachine(kMode13h);
  setDacWriteIndex(254);
  // Nine bytes make three whole entries: 254 takes 1, 2, 3, then 255 takes 4, 5, 6, and the index
  // wraps so that entry 0 takes 7, 8 and 0x7F, kept as 0x3F.
  const uint8_t values[] = {1, 2, 3, 4, 5, 6, 7, 8, 0x7F};
  for (uint8_t v : values) portWrite(kDacData, v);
  EXPECT_EQ(dacEntry(254, 0), 1);
  EXPECT_EQ(dacEntry(254, 2), 3);
  EXPECT_EQ(dacEntry(255, 0), 4);
  EXPECT_EQ(dacEntry(255, 2), 6);
  EXPECT_EQ(dacEntry(0, 0), 7);
  EXPECT_EQ(dacEntry(0, 1), 8);
  EXPECT_EQ(dacEntry(0, 2), 0x3F) << "the DAC keeps 6 bits";
  EXPECT_EQ(dacEntry(1, 0), 0) << "entry 1 untouched";

  // A new write index starts at red again, even after a partial entry.
  setDacWriteIndex(10);
  // One byte leaves entry 10 waiting for its green. If the new index did not restart the component
  // count, the 11 would not land in entry 20's red.
  portWrite(kDacData, 9);
  setDacWriteIndex(20);
  portWrite(kDacData, 11);
  EXPECT_EQ(dacEntry(10, 0), 9);
  EXPECT_EQ(dacEntry(20, 0), 11);

  // Read back through 3C7h / 3C9h, across the wrap.
  portWrite(kDacReadIndex, 255);
  // Six reads cover two entries: read[0] to read[2] come from entry 255, read[3] to read[5] from
  // entry 0 after the wrap.
  uint8_t read[6];
  for (uint8_t &r : read) r = portRead(kDacData);
  EXPECT_EQ(read[0], 4);
  EXPECT_EQ(read[2], 6);
  EXPECT_EQ(read[3], 7);
  EXPECT_EQ(read[5], 0x3F);
}

struct PaletteCase {
  int entry;
  uint8_t rgb[3];
};

TEST(ModeSet, Mode13hLoadsTheDefaultPalette) {
  // Components are 6-bit, so 0x3F is full brightness.
  const PaletteCase cases[] = {
      {0, {0x00, 0x00, 0x00}},   {1, {0x00, 0x00, 0x2A}},   {6, {0x2A, 0x15, 0x00}},
      {15, {0x3F, 0x3F, 0x3F}},  {16, {0x00, 0x00, 0x00}},  {23, {0x18, 0x18, 0x18}},
      {31, {0x3F, 0x3F, 0x3F}},  {32, {0x00, 0x00, 0x3F}},  {33, {0x10, 0x00, 0x3F}},
      {36, {0x3F, 0x00, 0x3F}},  {56, {0x1F, 0x1F, 0x3F}},  {80, {0x2D, 0x2D, 0x3F}},
      {104, {0x00, 0x00, 0x1C}}, {128, {0x0E, 0x0E, 0x1C}}, {200, {0x08, 0x08, 0x10}},
      {247, {0x0B, 0x0C, 0x10}}, {248, {0x00, 0x00, 0x00}}, {255, {0x00, 0x00, 0x00}},
  };
  resetMachine(3);
  // Entry 33 should have a red of 0x10. Spoiling it with 1 first shows that the mode set reloads
  // the palette and does not merely find it in place.
  setDacWriteIndex(33);
  portWrite(kDacData, 1);
  biosSetVideoMode(kMode13h);
  for (const PaletteCase &c : cases) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(dacEntry(c.entry, k), c.rgb[k]) << "entry " << c.entry << " component " << k;
    }
  }
}

TEST(ModeSet, ClearsTheScreenAndRecordsTheMode) {
  resetMachine(3);
  biosSetVideoMode(kMode13h);
  videoWrite(0, 9);
  // 63999 is 320 * 200 - 1, the last pixel, so the two writes mark both ends of the screen that
  // the second mode set must clear.
  videoWrite(63999, 9);
  biosSetVideoMode(kMode13h);
  const hosted::Frame graphics = hosted::testing::frame();
  EXPECT_EQ(graphics.kind, pc::FrameKind::Pixels);
  EXPECT_EQ(graphics.width * graphics.height, 320 * 200);
  EXPECT_EQ(videoRead(0), 0);
  EXPECT_EQ(videoRead(63999), 0);
  EXPECT_EQ(biosDataByte(kBiosVideoMode), kMode13h);
  // The column count is in the high byte and the mode in the low one: 40 columns and mode 13h give
  // 0x2813.
  EXPECT_EQ(biosGetVideoMode(), 40 << 8 | kMode13h);

  // Bit 7 keeps what is in video memory.
  videoWrite(5, 1);
  // The request is 0x93, but the mode recorded is 0x13: bit 7 is a flag for this call and is not
  // stored.
  biosSetVideoMode(0x80 | kMode13h);
  EXPECT_EQ(videoRead(5), 1);
  EXPECT_EQ(biosDataByte(kBiosVideoMode), kMode13h);

  struct {
    uint8_t mode;
    uint8_t columns;
  } textModes[] = {{0, 40}, {1, 40}, {2, 80}, {3, 80}, {7, 80}};
  for (const auto &t : textModes) {
    // Each round moves the cursor and writes a character first, so a mode set that skipped homing
    // or clearing would show.
    biosSetCursor(3, 4);
    biosWriteCharAttr('x', 0x1E);
    biosSetVideoMode(t.mode);
    EXPECT_EQ(biosGetVideoMode(), t.columns << 8 | t.mode) << "mode " << int(t.mode);
    EXPECT_EQ(biosGetCursor(), 0);
    const hosted::Frame text = hosted::testing::frame();
    EXPECT_EQ(text.kind, pc::FrameKind::Text);
    EXPECT_EQ(text.columns, t.columns);
    // 0x0720 is a space (20h) in attribute 07h. ASSERT stops at the first wrong cell instead of
    // reporting up to 2000 of them.
    for (int i = 0; i < t.columns * 25; ++i) ASSERT_EQ(text.text[i], 0x0720) << "cell " << i;
  }
  EXPECT_EQ(biosTextRowsLessOne(), 24);
}

TEST(Console, WritesAtTheCursorAndScrollsInTheAttribute) {
  resetMachine(3);
  biosSetCursor(24, 79);
  biosWriteCharAttr('A', 0x1F);
  // The attribute is the high byte and the character the low one: 1Fh and 'A' (41h) give 0x1F41.
  EXPECT_EQ(biosReadCharAttr(), 0x1F41);
  EXPECT_EQ(biosGetCursor(), 24 << 8 | 79) << "writing does not move the cursor";
  biosSetCursor(0, 0);
  biosWriteCharAttr('T', 0x07);

  // One line is scrolled: cell 1999 (row 24, column 79) moves to 1919, the 'T' in row 0 is lost,
  // and the new bottom row is spaces (20h) in the attribute passed, 4Eh.
  biosScrollUp(0x4E);
  const hosted::Frame f = hosted::testing::frame();
  EXPECT_EQ(f.text[23 * 80 + 79], 0x1F41) << "the last line moved up";
  EXPECT_EQ(f.text[0], 0x0720) << "the top line left the screen";
  for (int c = 0; c < 80; ++c) EXPECT_EQ(f.text[24 * 80 + c], 0x4E20);

  biosSetCursor(200, 200);
  EXPECT_EQ(biosGetCursor(), 24 << 8 | 79) << "off-screen positions are clamped";
}

TEST(Retrace, Bit3AlternatesAndEachReadWaitsForTheChange) {
  resetMachine(kMode13h);
  // Time 0 is inside retrace 0; every further read waits for the next change.
  const uint8_t expected[] = {8, 0, 8, 0, 8, 0, 8};
  for (uint8_t e : expected) EXPECT_EQ(portRead(kInputStatus1) & kVerticalRetrace, e);
  // The seven reads see bit 3 set four times, in retraces 0, 1, 2 and 3, so the count ends at 3.
  EXPECT_EQ(hosted::testing::frame().retrace, 3u);
}

// Set by onBreak, which takes no arguments and so can report only through a variable. The tests
// share it, so each clears it before relying on it.
bool breakHandled;
void onBreak() {
  breakHandled = true;
}

TEST(Keyboard, HoldsFifteenKeystrokesAndDropsTheRest) {
  resetMachine();
  EXPECT_FALSE(keyAvailable());
  // The words run from 0x1E01 to 0x1E11. Numbering them lets the reads below prove that the oldest
  // fifteen are kept, in order, and the newest two lost.
  for (uint16_t k = 1; k <= 17; ++k) hosted::testing::typeKeystroke(0x1E00 | k);
  for (uint16_t k = 1; k <= 15; ++k) {
    ASSERT_TRUE(keyAvailable());
    EXPECT_EQ(readKeystroke(), 0x1E00 | k);
  }
  EXPECT_FALSE(keyAvailable()) << "the 16th and 17th were dropped";
  hosted::testing::typeKeystroke(0x011B);
  EXPECT_TRUE(keyAvailable()) << "room again after reading";
  EXPECT_TRUE(keyAvailable()) << "keyAvailable leaves it in the buffer";
  EXPECT_EQ(readKeystroke(), 0x011B);
}

TEST(Keyboard, KeystrokesAndTheBreakNoticeWaitWhileInterruptsAreMasked) {
  resetMachine();
  breakHandled = false;
  setCtrlBreakHandler(onBreak);
  maskInterrupts();
  EXPECT_TRUE(hosted::testing::interruptsMasked());
  hosted::testing::typeKeystroke(0x1E61);
  hosted::testing::typeCtrlBreak();
  EXPECT_FALSE(keyAvailable());
  EXPECT_FALSE(breakHandled);
  // Unmasking delivers what was held before it returns: the handler has run by the next check, and
  // the two keystrokes are read in the order they were typed.
  unmaskInterrupts();
  EXPECT_FALSE(hosted::testing::interruptsMasked());
  EXPECT_TRUE(breakHandled);
  EXPECT_EQ(readKeystroke(), 0x1E61);
  EXPECT_EQ(readKeystroke(), kCtrlBreakKeystroke);
  EXPECT_FALSE(keyAvailable());
}

TEST(Vectors, TheBreakHandlerFollowsExchangeAndRestore) {
  resetMachine();
  breakHandled = false;
  installRuntimeHandlers();
  setCtrlBreakHandler(onBreak);
  // The exchange puts back the vectors that installRuntimeHandlers replaced, so onBreak is not
  // reached until the second exchange brings the runtime's own back.
  exchangeVectors();  // as before dosExec: the vectors as found
  hosted::testing::typeCtrlBreak();
  EXPECT_FALSE(breakHandled);
  exchangeVectors();
  hosted::testing::typeCtrlBreak();
  EXPECT_TRUE(breakHandled);
  // Cleared again because the previous Ctrl-Break set it; otherwise the check after restoreVectors
  // would prove nothing.
  breakHandled = false;
  restoreVectors();
  hosted::testing::typeCtrlBreak();
  EXPECT_FALSE(breakHandled);
  // Three Ctrl-Breaks were typed and none read, so this is the word of the first, typed while the
  // handler was out of place.
  EXPECT_EQ(readKeystroke(), kCtrlBreakKeystroke) << "each Ctrl-Break still puts 0000h";
}

// How many mappings of this process are of the memfd called name.
int mappingsOf(const std::string &name) {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) {
    // Linux lists a memfd mapping as /memfd:NAME followed by a suffix, so the name is searched for
    // within the line, not compared with its end.
    if (line.find("/memfd:" + name) != std::string::npos) ++count;
  }
  return count;
}

TEST(Attach, ADescriptorOfTheRightSizeButNoMachineIsRefusedAndLeavesNothingMapped) {
  const int fd = memfd_create("not-a-machine", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The size has to match so that the refusal rests on the contents; ftruncate fills the new space
  // with zeros.
  ASSERT_EQ(ftruncate(fd, sizeof(hosted::SharedMachine)), 0);  // zero: no magic word
  setenv(hosted::kMachineFdVariable, std::to_string(fd).c_str(), 1);
  std::string error;
  EXPECT_FALSE(hosted::attachMachine(error));
  // Removed before the checks, so that a later test in this process does not find the variable.
  unsetenv(hosted::kMachineFdVariable);
  EXPECT_NE(error.find("names no machine"), std::string::npos) << error;
  // A mapping outlives its descriptor, so closing fd would not hide one left behind by the failed
  // attach.
  EXPECT_EQ(mappingsOf("not-a-machine"), 0);
  close(fd);
}

}  // namespace
