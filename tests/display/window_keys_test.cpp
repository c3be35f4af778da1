// window_keys_test.cpp: the window's physical keys (SDL scancodes) to PC scan
// codes, and through the table to keystroke words.
#include <SDL.h>
#include <gtest/gtest.h>

#include "hosted/display/keymap.h"

namespace hosted {
namespace {

// The keypad flag is what tells keys with the same scan code apart: Home and keypad 7 both give
// 0x47, but only the latter sets it. Not every key of the pad does: its Enter and minus expect
// false. A scan code of 0 stands for a key with no PC counterpart, as for the left GUI key and
// Mute.
TEST(WindowKeys, ScancodesToPcKeys) {
  const struct {
    SDL_Scancode code;
    uint8_t scan;
    bool keypad;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01, false},    {SDL_SCANCODE_1, 0x02, false},
      {SDL_SCANCODE_0, 0x0B, false},         {SDL_SCANCODE_MINUS, 0x0C, false},
      {SDL_SCANCODE_BACKSPACE, 0x0E, false}, {SDL_SCANCODE_TAB, 0x0F, false},
      {SDL_SCANCODE_Q, 0x10, false},         {SDL_SCANCODE_P, 0x19, false},
      {SDL_SCANCODE_RETURN, 0x1C, false},    {SDL_SCANCODE_LCTRL, 0x1D, false},
      {SDL_SCANCODE_A, 0x1E, false},         {SDL_SCANCODE_L, 0x26, false},
      {SDL_SCANCODE_GRAVE, 0x29, false},     {SDL_SCANCODE_BACKSLASH, 0x2B, false},
      {SDL_SCANCODE_Z, 0x2C, false},         {SDL_SCANCODE_M, 0x32, false},
      {SDL_SCANCODE_SLASH, 0x35, false},     {SDL_SCANCODE_SPACE, 0x39, false},
      {SDL_SCANCODE_F1, 0x3B, false},        {SDL_SCANCODE_F10, 0x44, false},
      {SDL_SCANCODE_F12, 0x58, false},       {SDL_SCANCODE_HOME, 0x47, false},
      {SDL_SCANCODE_UP, 0x48, false},        {SDL_SCANCODE_PAGEUP, 0x49, false},
      {SDL_SCANCODE_LEFT, 0x4B, false},      {SDL_SCANCODE_RIGHT, 0x4D, false},
      {SDL_SCANCODE_END, 0x4F, false},       {SDL_SCANCODE_DOWN, 0x50, false},
      {SDL_SCANCODE_PAGEDOWN, 0x51, false},  {SDL_SCANCODE_INSERT, 0x52, false},
      {SDL_SCANCODE_DELETE, 0x53, false},    {SDL_SCANCODE_KP_7, 0x47, true},
      {SDL_SCANCODE_KP_0, 0x52, true},       {SDL_SCANCODE_KP_ENTER, 0x1C, false},
      {SDL_SCANCODE_KP_MINUS, 0x4A, false},  {SDL_SCANCODE_RALT, 0x38, false},
      {SDL_SCANCODE_LGUI, 0, false},         {SDL_SCANCODE_MUTE, 0, false},
  };
  for (const auto &c : cases) {
    // Starts as the opposite of what is expected, so a call that leaves the flag unwritten fails
    // the second check, whichever value the case wants.
    bool keypad = !c.keypad;
    EXPECT_EQ(sdlScancodeToPc(c.code, keypad), c.scan) << SDL_GetScancodeName(c.code);
    EXPECT_EQ(keypad, c.keypad) << SDL_GetScancodeName(c.code);
  }
}

// The keys the host keeps: Print Screen always, Ctrl+F5 and Ctrl+F6 without
// Alt (Ctrl+Alt+Fn is the console's); everything else is the PC's.
TEST(WindowKeys, HostKeys) {
  // Besides the keys that are kept, the table holds their near misses: F5 and F6 without Ctrl,
  // both with Alt added, and the neighbour F7 with Ctrl. Print Screen appears with no modifier and
  // with both, since neither may change its answer.
  const struct {
    SDL_Scancode code;
    bool ctrl, alt;
    HostKey key;
  } cases[] = {
      {SDL_SCANCODE_PRINTSCREEN, false, false, HostKey::Shot},
      {SDL_SCANCODE_PRINTSCREEN, true, true, HostKey::Shot},
      {SDL_SCANCODE_F5, true, false, HostKey::Shot},
      {SDL_SCANCODE_F6, true, false, HostKey::Record},
      {SDL_SCANCODE_F5, false, false, HostKey::None},
      {SDL_SCANCODE_F6, false, false, HostKey::None},
      {SDL_SCANCODE_F5, true, true, HostKey::None},
      {SDL_SCANCODE_F6, true, true, HostKey::None},
      {SDL_SCANCODE_F7, true, false, HostKey::None},
      {SDL_SCANCODE_KP_5, true, false, HostKey::None},
  };
  // The modifiers go into the message because the same key occurs in several cases, and its name
  // alone would not tell which one failed.
  for (const auto &c : cases) {
    EXPECT_EQ(windowHostKey(c.code, c.ctrl, c.alt), c.key)
        << SDL_GetScancodeName(c.code) << " ctrl " << c.ctrl << " alt " << c.alt;
  }
}

// Every letter and digit key reaches the word its character has on the
// terminal too, so that the two views type alike.
TEST(WindowKeys, LettersAndDigitsTypeAsOnTheTerminal) {
  // SDL numbers these keys in one run: A to Z, then 1 to 9, then 0. So i = 0 is A, 25 is Z, 26 is
  // 1, 34 is 9 and 35 is 0.
  for (int i = 0; i < 36; ++i) {
    const auto code = static_cast<SDL_Scancode>(SDL_SCANCODE_A + i);
    // The character for the same i: 27 gives '1' + 1 = '2'. 0 needs its own branch because it
    // follows 9 in SDL's order but precedes 1 in ASCII, where '1' + 9 would be ':'.
    const uint8_t character =
        static_cast<uint8_t>(i < 26 ? 'a' + i : (i == 35 ? '0' : '1' + (i - 26)));
    // Needed only as the place sdlScancodeToPc writes its flag; its value is not checked here.
    bool keypad = false;
    KeyAction action;
    // One byte in, one byte used. An ASSERT, since without a decoded key action.word would be
    // nothing to compare with.
    ASSERT_EQ(decodeTerminalKey(&character, 1, false, action), 1u);
    // The two routes meet here: scancode to scan code to word for the window, character to word
    // for the terminal. The letters above are lower case to match a key pressed with no modifiers,
    // the empty second argument.
    EXPECT_EQ(pc::pcKeystroke(sdlScancodeToPc(code, keypad), {}), action.word)
        << SDL_GetScancodeName(code);
  }
}

}  // namespace
}  // namespace hosted
