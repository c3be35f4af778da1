// keymap.h: host keys to the PC's keys and keystroke words, for the window
// (physical keys) and the terminal (the bytes a terminal sends). Pure
// functions, so the translation is tested without a window or a tty.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "pc/keys.h"

namespace hosted {

// The window names the modifiers it reads from SDL in the PC's terms.
using pc::KeyModifiers;

// The set-1 scan code of a physical key, by its SDL scancode number (the USB
// usage), or 0 for keys a PC keyboard lacks. keypad says the key is on the
// numeric keypad.
uint8_t sdlScancodeToPc(int sdlScancode, bool &keypad);

// The window's keys that the host keeps for itself: they never reach the
// PC. Print Screen, whatever the modifiers, and Ctrl+F5 (for desktops that
// take Print Screen first) save a shot; Ctrl+F6 starts and stops a
// recording. With Alt the function keys are the PC's (Ctrl+Alt+Fn switches
// consoles on Linux and is never ours).
enum class HostKey : uint8_t { None, Shot, Record };
HostKey windowHostKey(int sdlScancode, bool ctrl, bool alt);

// What one host key does on the machine.
using pc::KeyAction;

// Decodes the first key in bytes a terminal sent in raw mode. Returns the
// number of bytes used (the action may be None for sequences that type
// nothing), or 0 when bytes are the start of a longer sequence that has not
// all arrived. With complete (no more bytes came for a while), a lone ESC is
// the Esc key and an unfinished sequence is read as ESC and what follows.
// Ctrl+\ (1Ch) is Ctrl-Break; Ctrl+C (03h) is the ordinary keystroke 2E03h.
size_t decodeTerminalKey(const uint8_t *bytes, size_t count, bool complete, KeyAction &action);

// The bytes a terminal has sent and not yet decoded: decodes each key once
// all of it has come, and a lone ESC once nothing more came for kEscapeWaitNs.
class TerminalKeyDecoder {
 public:
  static constexpr int64_t kEscapeWaitNs = 40 * 1000000;
  // Bytes that arrived at host time now.
  void add(const char *bytes, size_t count, int64_t now);
  // The next key complete by host time now; false when there is none yet.
  // Sequences that type nothing come back as KeyAction::None.
  bool next(int64_t now, KeyAction &action);
  void clear() {
    pending_.clear();
    done_ = 0;
  }

 private:
  std::string pending_;
  size_t done_ = 0;  // bytes of pending_ already decoded
  int64_t lastArrivalNs_ = 0;
};

}  // namespace hosted
