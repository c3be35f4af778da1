// console.cpp: the demo's console layer over the BIOS keyboard and text
// services: key reads with extended keys held, the Ctrl-Break flag, and the
// "^C" it writes before ending.
#include "console.h"

#include "platform.h"

namespace {

uint8_t textAttribute;     // attribute found at the cursor at start, blink bit cleared
uint8_t heldScanCode;      // second byte of an extended key still to be read, 0: none
volatile bool breakNoted;  // set by the 1Bh handler at interrupt time

constexpr uint8_t kBlinkBit = 0x80;            // attribute bit 7: blink (or bright background)
constexpr uint8_t kLastCgaTextMode = 0x03;     // modes 0 to 3 are the colour text modes
constexpr uint8_t kCtrlBreakCharacter = 0x03;  // what a read gives for Ctrl-Break, as for Ctrl-C
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kDefaultRows = 25;  // when the adapter does not report its rows
constexpr uint8_t kBreakReturnCode = 255;

// The 1Bh handler: interrupt time allows no more than noting the break; the
// next key read acts on it.
void noteBreak() {
  breakNoted = true;
}

uint8_t lowByte(uint16_t word) {
  return static_cast<uint8_t>(word & 0xFF);
}
uint8_t highByte(uint16_t word) {
  return static_cast<uint8_t>(word >> 8);
}

// The screen size is read at each write: the mode may have changed since
// start-up (the demo sets its saved mode just before it writes "^C").
uint8_t textColumns() {
  return highByte(biosGetVideoMode());
}

uint8_t lastTextRow() {
  uint8_t rowsLessOne = biosTextRowsLessOne();
  return rowsLessOne == 0 ? static_cast<uint8_t>(kDefaultRows - 1) : rowsLessOne;
}

// Row below `row`; on the last row the screen scrolls instead and the
// cursor stays on the (new, blank) last row.
uint8_t rowBelow(uint8_t row) {
  if (row < lastTextRow()) return static_cast<uint8_t>(row + 1);
  biosScrollUp(textAttribute);
  return row;
}

void endAfterBreak() {
  breakNoted = false;
  while (keyAvailable()) readKeystroke();
  consoleWrite('^');
  consoleWrite('C');
  consoleWrite(kCarriageReturn);
  consoleWrite(kLineFeed);
  restoreVectors();
  dosTerminate(kBreakReturnCode);
}

}  // namespace

void consoleStart() {
  heldScanCode = 0;
  breakNoted = false;
  uint8_t mode = lowByte(biosGetVideoMode());
  if (mode != kModeMonoText && mode > kLastCgaTextMode) biosSetVideoMode(kModeText80);
  textAttribute = static_cast<uint8_t>(highByte(biosReadCharAttr()) & ~kBlinkBit);
  setCtrlBreakHandler(noteBreak);
}

bool consoleKeyAvailable() {
  return heldScanCode != 0 || keyAvailable();
}

uint8_t consoleReadKey() {
  uint8_t character;
  if (heldScanCode != 0) {
    character = heldScanCode;
    heldScanCode = 0;
  } else {
    uint16_t keystroke = readKeystroke();
    character = lowByte(keystroke);
    if (keystroke == kCtrlBreakKeystroke) {
      character = kCtrlBreakCharacter;
    } else if (character == 0) {
      heldScanCode = highByte(keystroke);
    }
  }
  if (breakNoted) endAfterBreak();
  return character;
}

void consoleWrite(uint8_t character) {
  uint16_t cursor = biosGetCursor();
  uint8_t row = highByte(cursor);
  uint8_t column = lowByte(cursor);
  if (character == kCarriageReturn) {
    column = 0;
  } else if (character == kLineFeed) {
    row = rowBelow(row);
  } else {
    biosWriteCharAttr(character, textAttribute);
    if (++column >= textColumns()) {
      column = 0;
      row = rowBelow(row);
    }
  }
  biosSetCursor(row, column);
}
