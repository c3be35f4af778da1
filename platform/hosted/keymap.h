// keymap.h: host keys to the BIOS keystroke words a PC keyboard produces, for
// the window (physical keys) and the terminal (the bytes a terminal sends).
// Pure functions, so the translation is tested without a window or a tty.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace hosted {

// The shift keys held (and the lock states) when a key goes down.
struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool capsLock = false;
  bool numLock = false;
};

// The keystroke word the BIOS puts in its buffer for the PC key with this
// set-1 scan code (0x01-0x58), or 0 when the combination types nothing
// (modifier keys, Ctrl with most digits). A keypad key (keypad true; scan
// codes 47h-53h) types its digit when Num Lock and Shift differ.
uint16_t pcKeystroke(uint8_t scan, const KeyModifiers &modifiers, bool keypad = false);

// The set-1 scan code of a physical key, by its SDL scancode number (the USB
// usage), or 0 for keys a PC keyboard lacks. keypad says the key is on the
// numeric keypad.
uint8_t sdlScancodeToPc(int sdlScancode, bool &keypad);

// What one host key does on the machine.
struct KeyAction {
  enum Kind : uint8_t { None, Keystroke, CtrlBreak };
  Kind kind = None;
  uint16_t word = 0;  // for Keystroke
};

// Decodes the first key in bytes a terminal sent in raw mode. Returns the
// number of bytes used (the action may be None for sequences that type
// nothing), or 0 when bytes are the start of a longer sequence that has not
// all arrived. With complete (no more bytes came for a while), a lone ESC is
// the Esc key and an unfinished sequence is read as ESC and what follows.
// Ctrl+\ (1Ch) is Ctrl-Break; Ctrl+C (03h) is the ordinary keystroke 2E03h.
size_t decodeTerminalKey(const uint8_t *bytes, size_t count, bool complete, KeyAction &action);

}  // namespace hosted
