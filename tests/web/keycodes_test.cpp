// keycodes_test.cpp: the page's physical keys (KeyboardEvent.code) through the
// PC's keystroke table give the words of pcrun's key names.
#include "web/keycodes.h"

#include <gtest/gtest.h>

#include <string>

#include "numbered.h"
#include "pc/script.h"

namespace {

using pc::KeyModifiers;
using web::KeyAction;

// A name the parser rejects is reported here but does not stop the test, since EXPECT_TRUE is
// non-fatal; the caller's comparison still runs.
uint16_t named(const std::string &name) {
  pc::ScriptedKey key;
  EXPECT_TRUE(pc::keyNameToWord(name, key)) << name;
  return key.word;
}

// Num Lock stays as KeyModifiers initialises it; the keypad cases set it on their own copy.
KeyModifiers with(bool shift, bool ctrl, bool alt) {
  KeyModifiers m;
  m.shift = shift;
  m.ctrl = ctrl;
  m.alt = alt;
  return m;
}

// Folds each action that is not a keystroke into 0, so an expected 0 means "no keystroke" and
// cannot tell a Ctrl-Break from a key that does nothing.
uint16_t typed(const std::string &code, const KeyModifiers &modifiers = {}) {
  const KeyAction action = web::keyAction(code.c_str(), modifiers);
  return action.kind == KeyAction::Keystroke ? action.word : 0;
}

TEST(WebKeys, LettersDigitsAndFunctionKeysAsPcrunNamesThem) {
  for (char c = 'a'; c <= 'z'; ++c) {
    // The code names the physical key, so its letter is upper case even unshifted: 'c' gives
    // "KeyC" while the pcrun name stays "c". Shift comes from the modifiers alone.
    const std::string code = std::string("Key") + static_cast<char>(c - 'a' + 'A');
    const std::string name(1, c);
    EXPECT_EQ(typed(code), named(name)) << code;
    EXPECT_EQ(typed(code, with(true, false, false)), named("shift+" + name)) << code;
    EXPECT_EQ(typed(code, with(false, true, false)), named("ctrl+" + name)) << code;
    EXPECT_EQ(typed(code, with(false, false, true)), named("alt+" + name)) << code;
  }
  for (int d = 0; d <= 9; ++d) {
    const std::string digit = std::to_string(d);
    EXPECT_EQ(typed("Digit" + digit), named(digit)) << d;
    EXPECT_EQ(typed("Digit" + digit, with(true, false, false)), named("shift+" + digit)) << d;
  }
  for (int f = 1; f <= 10; ++f) {
    EXPECT_EQ(typed(testsupport::numbered("F", f)), named(testsupport::numbered("f", f))) << f;
  }
}

TEST(WebKeys, NamedKeysKeypadAndKeysThatTypeNothing) {
  KeyModifiers numLock;
  numLock.numLock = true;
  // Numpad7 appears twice: the high byte 0x47 stays, and Num Lock changes the low byte from 0 to
  // 0x37, the character '7'. Near misses such as "KeyAB", "Digit10" and "Numpad01" must give 0, so
  // matching a prefix is not enough.
  const struct {
    const char *code;
    KeyModifiers modifiers;
    uint16_t word;
  } cases[] = {
      {"Escape", {}, named("esc")},
      {"Enter", {}, named("enter")},
      {"Space", {}, named("space")},
      {"Tab", {}, named("tab")},
      {"Backspace", {}, named("backspace")},
      {"ArrowUp", {}, named("up")},
      {"ArrowDown", {}, named("down")},
      {"ArrowLeft", {}, named("left")},
      {"ArrowRight", {}, named("right")},
      {"Home", {}, named("home")},
      {"End", {}, named("end")},
      {"PageUp", {}, named("pgup")},
      {"PageDown", {}, named("pgdn")},
      {"Insert", {}, named("ins")},
      {"Delete", {}, named("del")},
      {"Numpad7", {}, 0x4700},
      {"Numpad7", numLock, 0x4737},
      {"Numpad0", numLock, 0x5230},
      {"NumpadEnter", {}, 0x1C0D},
      {"F12", {}, 0x8600},
      {"ShiftLeft", {}, 0},
      {"MetaLeft", {}, 0},
      {"AudioVolumeMute", {}, 0},
      {"Key", {}, 0},
      {"KeyAB", {}, 0},
      {"Digit10", {}, 0},
      {"F13", {}, 0},
      {"Numpad01", {}, 0},
      {"Pause", {}, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(typed(c.code, c.modifiers), c.word) << c.code;
}

TEST(WebKeys, CtrlPauseIsCtrlBreak) {
  // Compares the kind directly, because typed() would return 0 here just as it does for Pause
  // alone.
  EXPECT_EQ(web::keyAction("Pause", with(false, true, false)).kind, KeyAction::CtrlBreak);
  EXPECT_EQ(web::keyAction("KeyC", with(false, true, false)).word, named("ctrl+c"));
}

}  // namespace
