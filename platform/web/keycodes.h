// keycodes.h: a browser's physical key names (KeyboardEvent.code) as the USB
// usages by which the PC's keys are found, as the window finds them, so that
// the page types the same words as the window. Pure, so it is tested natively too.
#pragma once

#include <stdint.h>

#include "pc/keys.h"

namespace web {

// The USB usage of a KeyboardEvent.code ("KeyA", "Digit1", "ArrowUp",
// "Numpad7", "ShiftLeft", ...), or 0 for names a PC keyboard has no key for.
int usageOfCode(const char *code);

// What one key pressed on the page does on the PC.
using pc::KeyAction;

// The keystroke the PC's table gives the key, or Ctrl-Break for Ctrl+Pause.
KeyAction keyAction(const char *code, const pc::KeyModifiers &modifiers);

}  // namespace web
