// keys.h: the keystroke words a PC keyboard gives the BIOS, by set-1 scan
// code and the shift keys held, and the keys of the letters, digits and
// ASCII characters on a US keyboard; what a host's key does on the PC.
#pragma once

#include <stdint.h>

namespace pc {

// The shift keys held (and the lock states) when a key goes down.
struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool capsLock = false;
  bool numLock = false;
};

// What one key pressed on a host (a window, a terminal, a page) does on the PC.
struct KeyAction {
  enum Kind : uint8_t { None, Keystroke, CtrlBreak };
  Kind kind = None;
  uint16_t word = 0;  // for Keystroke
};

// The keystroke word the BIOS puts in its buffer for the PC key with this
// set-1 scan code (0x01-0x58), or 0 when the combination types nothing
// (modifier keys, Ctrl with most digits). A keypad key (keypad true; scan
// codes 47h-53h) types its digit when Num Lock and Shift differ.
uint16_t pcKeystroke(uint8_t scan, const KeyModifiers &modifiers, bool keypad = false);

// The scan code of a lower-case letter or a digit of the main block; 0 for
// anything else.
uint8_t letterScanCode(char letter);
uint8_t digitScanCode(char digit);

// The set-1 scan code of the physical key with this USB usage (keyboard
// page: the numbers SDL's scancodes and a browser's key positions name), or
// 0 for keys a PC keyboard lacks. keypad says the key is on the numeric keypad.
uint8_t usbUsageScanCode(int usage, bool &keypad);

// The main-block key that types an ASCII character, and whether with Shift.
bool keyForCharacter(uint8_t character, uint8_t &scan, bool &shift);

}  // namespace pc
