// keymap_test.cpp: the PC keystroke table and the terminal's byte sequences,
// checked against pcrun's key names and against the words a PC's BIOS gives.
#include "hosted/display/keymap.h"

#include <gtest/gtest.h>

#include <string>

#include "hosted/pcrun/options.h"
#include "numbered.h"

namespace hosted {
namespace {

using pc::pcKeystroke;
using pc::ScriptedKey;

// Sets the three held modifiers by position, in the order shift, ctrl, alt. The lock flags keep
// their KeyModifiers defaults, so a case that needs caps lock or num lock sets that field on its
// own copy.
KeyModifiers with(bool shift, bool ctrl, bool alt) {
  KeyModifiers m;
  m.shift = shift;
  m.ctrl = ctrl;
  m.alt = alt;
  return m;
}

// Gives the word pcrun assigns to a key name, as the expected side of the comparisons. EXPECT_TRUE
// is used because gtest's ASSERT macros return without a value and can't stand in a function that
// returns one; an unknown name is therefore reported, and the caller's comparison still runs.
uint16_t named(const std::string &name) {
  ScriptedKey key;
  EXPECT_TRUE(keyNameToWord(name, key)) << name;
  return key.word;
}

// Every key name of pcrun --keys, typed by its PC key, gives the same word.
TEST(PcKeystroke, AgreesWithPcrunKeyNames) {
  const char *letters = "qwertyuiopasdfghjklzxcvbnm";
  // Runs parallel to letters, so both must keep the same order and length. The codes run on within
  // a keyboard row and jump between rows: q to p are 0x10 to 0x19, a (index 10) starts at 0x1E and
  // z (index 19) at 0x2C.
  const uint8_t letterScans[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                                 0x19, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                                 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
  for (int i = 0; i < 26; ++i) {
    const std::string letter(1, letters[i]);
    SCOPED_TRACE(letter);
    EXPECT_EQ(pcKeystroke(letterScans[i], with(false, false, false)), named(letter));
    EXPECT_EQ(pcKeystroke(letterScans[i], with(true, false, false)), named("shift+" + letter));
    EXPECT_EQ(pcKeystroke(letterScans[i], with(false, true, false)), named("ctrl+" + letter));
    EXPECT_EQ(pcKeystroke(letterScans[i], with(false, false, true)), named("alt+" + letter));
  }
  for (int digit = 0; digit <= 9; ++digit) {
    const std::string name(1, static_cast<char>('0' + digit));
    // The digit row starts with 1 and ends with 0, so 1 gives 0x02, 9 gives 0x0A, and 0 needs its
    // own case, 0x0B.
    const uint8_t scan = static_cast<uint8_t>(digit == 0 ? 0x0B : 0x01 + digit);
    EXPECT_EQ(pcKeystroke(scan, with(false, false, false)), named(name)) << name;
    EXPECT_EQ(pcKeystroke(scan, with(true, false, false)), named("shift+" + name)) << name;
  }
  // F1 to F10 have consecutive scan codes, 0x3B to 0x44. The sum holds no further: 0x3A + 11 is
  // 0x45, the Num Lock key.
  for (int f = 1; f <= 10; ++f) {
    EXPECT_EQ(pcKeystroke(static_cast<uint8_t>(0x3A + f), {}),
              named(testsupport::numbered("f", f)));
  }
  const struct {
    const char *name;
    uint8_t scan;
  } keys[] = {{"esc", 0x01},  {"backspace", 0x0E}, {"tab", 0x0F},  {"enter", 0x1C}, {"space", 0x39},
              {"home", 0x47}, {"up", 0x48},        {"pgup", 0x49}, {"left", 0x4B},  {"right", 0x4D},
              {"end", 0x4F},  {"down", 0x50},      {"pgdn", 0x51}, {"ins", 0x52},   {"del", 0x53}};
  for (const auto &key : keys) EXPECT_EQ(pcKeystroke(key.scan, {}), named(key.name)) << key.name;
}

// Covers what key names alone don't reach: modifiers that cancel or override each other, and keys
// that type nothing. Shift undoes caps lock for letters and num lock on the keypad, and alt wins
// when ctrl is held too.
TEST(PcKeystroke, ModifiersLocksAndTheKeypad) {
  KeyModifiers caps;
  caps.capsLock = true;
  KeyModifiers capsShift = caps;
  capsShift.shift = true;
  KeyModifiers numLock;
  numLock.numLock = true;
  KeyModifiers numLockShift = numLock;
  numLockShift.shift = true;
  const struct {
    const char *what;
    uint8_t scan;
    KeyModifiers modifiers;
    // Tells apart two keys that share a scan code: with num lock on, 0x47 from the keypad types
    // '7' (0x4737), while the grey Home key still gives 0x4700.
    bool keypad;
    // The low byte is the character and the high byte is mostly the scan code, so 0x1E41 is key
    // 0x1E typing 'A'. Some combinations have a code of their own, as shift with F1 (0x3B) gives
    // 0x5400. A whole word of 0 means no keystroke, unlike 0x0300, a real key whose character is
    // nul.
    uint16_t word;
  } cases[] = {
      {"caps lock a", 0x1E, caps, false, 0x1E41},
      {"caps lock shift a", 0x1E, capsShift, false, 0x1E61},
      {"caps lock leaves digits", 0x02, caps, false, 0x0231},
      {"shift quote", 0x28, with(true, false, false), false, 0x2822},
      {"backquote", 0x29, {}, false, 0x2960},
      {"shift tab", 0x0F, with(true, false, false), false, 0x0F00},
      {"ctrl enter", 0x1C, with(false, true, false), false, 0x1C0A},
      {"ctrl 2 is nul", 0x03, with(false, true, false), false, 0x0300},
      {"ctrl 1 types nothing", 0x02, with(false, true, false), false, 0},
      {"shift f1", 0x3B, with(true, false, false), false, 0x5400},
      {"ctrl f10", 0x44, with(false, true, false), false, 0x6700},
      {"alt f1", 0x3B, with(false, false, true), false, 0x6800},
      {"ctrl left", 0x4B, with(false, true, false), false, 0x7300},
      {"alt over ctrl", 0x1E, with(false, true, true), false, 0x1E00},
      {"left shift alone", 0x2A, {}, false, 0},
      {"keypad 7 without num lock", 0x47, {}, true, 0x4700},
      {"keypad 7 with num lock", 0x47, numLock, true, 0x4737},
      {"keypad 7, num lock and shift", 0x47, numLockShift, true, 0x4700},
      {"keypad del with num lock", 0x53, numLock, true, 0x532E},
      {"grey home ignores num lock", 0x47, numLock, false, 0x4700},
      {"beyond the table", 0x7F, {}, false, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(pcKeystroke(c.scan, c.modifiers, c.keypad), c.word) << c.what;
  }
}

struct TerminalCase {
  const char *what;
  // A hex escape in a literal takes in every hex digit after it: "\x1bx" is ESC and x, but ESC
  // followed by a letter from a to f must be split into two literals.
  std::string bytes;
  // True once no more bytes are expected. It decides what a lone ESC means: false waits for the
  // rest of a sequence, true makes it the Esc key.
  bool complete;
  // Bytes consumed from the front. 0 means wait for more; a positive count with kind None means
  // the bytes are dropped without typing anything.
  size_t used;
  KeyAction::Kind kind;
  uint16_t word;
};

TEST(TerminalKeys, BytesAndSequences) {
  using K = KeyAction;
  // When an unfinished sequence is given up, only its ESC is consumed: "\x1b[1;" gives Esc with
  // used 1 and leaves the other three bytes for later calls.
  const TerminalCase cases[] = {
      {"letter", "a", false, 1, K::Keystroke, 0x1E61},
      {"capital", "A", false, 1, K::Keystroke, 0x1E41},
      {"shifted digit", "!", false, 1, K::Keystroke, 0x0221},
      {"shifted punctuation", "?", false, 1, K::Keystroke, 0x353F},
      {"space", " ", false, 1, K::Keystroke, 0x3920},
      {"enter", "\r", false, 1, K::Keystroke, 0x1C0D},
      {"backspace as DEL", "\x7f", false, 1, K::Keystroke, 0x0E08},
      {"tab", "\t", false, 1, K::Keystroke, 0x0F09},
      {"ctrl+c is a key", "\x03", false, 1, K::Keystroke, 0x2E03},
      {"ctrl+z", "\x1a", false, 1, K::Keystroke, 0x2C1A},
      {"ctrl+\\ is ctrl-break", "\x1c", false, 1, K::CtrlBreak, 0},
      {"esc waits for more", "\x1b", false, 0, K::None, 0},
      {"esc alone after a pause", "\x1b", true, 1, K::Keystroke, 0x011B},
      {"alt+x", "\x1bx", false, 2, K::Keystroke, 0x2D00},
      {"up", "\x1b[A", false, 3, K::Keystroke, 0x4800},
      {"up, application mode", "\x1bOA", false, 3, K::Keystroke, 0x4800},
      {"down", "\x1b[B", false, 3, K::Keystroke, 0x5000},
      {"right", "\x1b[C", false, 3, K::Keystroke, 0x4D00},
      {"left", "\x1b[D", false, 3, K::Keystroke, 0x4B00},
      {"ctrl+up", "\x1b[1;5A", false, 6, K::Keystroke, 0x8D00},
      {"home", "\x1b[H", false, 3, K::Keystroke, 0x4700},
      {"end", "\x1b[F", false, 3, K::Keystroke, 0x4F00},
      {"home, vt", "\x1b[1~", false, 4, K::Keystroke, 0x4700},
      {"end, vt", "\x1b[4~", false, 4, K::Keystroke, 0x4F00},
      {"insert", "\x1b[2~", false, 4, K::Keystroke, 0x5200},
      {"delete", "\x1b[3~", false, 4, K::Keystroke, 0x5300},
      {"page up", "\x1b[5~", false, 4, K::Keystroke, 0x4900},
      {"page down", "\x1b[6~", false, 4, K::Keystroke, 0x5100},
      {"f1", "\x1bOP", false, 3, K::Keystroke, 0x3B00},
      {"f4", "\x1bOS", false, 3, K::Keystroke, 0x3E00},
      {"f1, linux console", "\x1b[[A", false, 4, K::Keystroke, 0x3B00},
      {"f5", "\x1b[15~", false, 5, K::Keystroke, 0x3F00},
      {"f6", "\x1b[17~", false, 5, K::Keystroke, 0x4000},
      {"f10", "\x1b[21~", false, 5, K::Keystroke, 0x4400},
      {"ctrl+f5", "\x1b[15;5~", false, 7, K::Keystroke, 0x6200},
      {"shift+tab", "\x1b[Z", false, 3, K::Keystroke, 0x0F00},
      {"unfinished csi waits", "\x1b[1;", false, 0, K::None, 0},
      {"unfinished csi after a pause", "\x1b[1;", true, 1, K::Keystroke, 0x011B},
      {"unknown csi is skipped", "\x1b[200~", false, 6, K::None, 0},
      {"esc esc is esc first", "\x1b\x1b[A", false, 1, K::Keystroke, 0x011B},
      {"utf-8 has no key", "\xc3\xa9", false, 2, K::None, 0},
      {"half a utf-8 character waits", "\xc3", false, 0, K::None, 0},
      {"only the first key", "ab", false, 1, K::Keystroke, 0x1E61},
  };
  for (const TerminalCase &c : cases) {
    // Fresh for each case, so that one case's result can't pass for the next one's.
    KeyAction action;
    const size_t used = decodeTerminalKey(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                          c.bytes.size(), c.complete, action);
    EXPECT_EQ(used, c.used) << c.what;
    EXPECT_EQ(action.kind, c.kind) << c.what;
    // For the other kinds the table's word is only a filler 0, so it isn't compared.
    if (c.kind == KeyAction::Keystroke) {
      EXPECT_EQ(action.word, c.word) << c.what;
    }
  }
}

// Each printable character arrives with itself as the character byte and the
// scan code of the US key that types it.
TEST(TerminalKeys, EveryPrintableCharacterTypesItself) {
  // Stops before 0x7F, which is DEL and arrives as Backspace.
  for (int c = 0x20; c <= 0x7E; ++c) {
    const uint8_t byte = static_cast<uint8_t>(c);
    KeyAction action;
    // Asserts rather than expects, since the word checked below has a meaning only if one byte was
    // consumed and gave a keystroke.
    ASSERT_EQ(decodeTerminalKey(&byte, 1, false, action), 1u);
    ASSERT_EQ(action.kind, KeyAction::Keystroke) << static_cast<char>(c);
    EXPECT_EQ(action.word & 0xFF, c) << static_cast<char>(c);
    const std::string name(1, static_cast<char>(c));
    // Compares the whole word, so a wrong scan code fails here although the character byte above
    // matched.
    if (c >= 'a' && c <= 'z') {
      EXPECT_EQ(action.word, named(name));
    }
    if (c >= 'A' && c <= 'Z') {
      // Names use the lower-case letter: 'A' becomes "shift+a", whose word is 0x1E41.
      EXPECT_EQ(action.word, named("shift+" + std::string(1, static_cast<char>(c - 'A' + 'a'))));
    }
    if (c >= '0' && c <= '9') {
      EXPECT_EQ(action.word, named(name));
    }
  }
}

}  // namespace
}  // namespace hosted
