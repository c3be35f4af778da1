// keymap.h: host keys to the PC's keys and keystroke words, for the window
// (physical keys) and the terminal (the bytes a terminal sends). Pure
// functions, so the translation is tested without a window or a tty.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pc/keys.h"

namespace hosted {

// The window names the modifiers it reads from SDL in the PC's terms.
using pc::KeyModifiers;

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
