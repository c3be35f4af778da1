// keycodes.h: a browser's physical key names (KeyboardEvent.code) as the USB
// usages that the window's keystroke table is indexed by, so that the page
// types the same words as the window. Pure, so it is tested natively too.
#pragma once

#include "keymap.h"

namespace web {

// The USB usage of a KeyboardEvent.code ("KeyA", "Digit1", "ArrowUp",
// "Numpad7", "ShiftLeft", ...), or 0 for names a PC keyboard has no key for.
int usageOfCode(const char *code);

// What a key pressed with these modifiers does on the PC: the keystroke the
// window's table gives its key, or Ctrl-Break for Ctrl+Pause.
hosted::KeyAction keyAction(const char *code, const hosted::KeyModifiers &modifiers);

}  // namespace web
