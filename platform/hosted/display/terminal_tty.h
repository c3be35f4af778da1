// terminal_tty.h: the terminal a display draws on: standard output, and the
// keyboard (standard input, or /dev/tty) in raw mode, put back as it was on
// every way out, signal handlers included.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <termios.h>

namespace hosted {

class Tty {
 public:
  // Takes the terminal: raw keyboard, the alternate screen, no cursor, no
  // wrapping. False with a message, the terminal untouched, when standard
  // output is no terminal or TERM names one that cannot be drawn on
  // (terminal_info.h).
  bool open(char *error, int errorSize);
  ~Tty() { restore(); }

  // Whether COLORTERM promises 24-bit colour.
  bool trueColour() const { return trueColour_; }
  // The terminal's size now (80 x 24 when it does not say).
  void size(int &columns, int &rows) const;
  // Writes everything, unless the terminal is gone (a write failed).
  void write(const char *data, size_t size);
  // Whether the display draws: open, not restored, not gone.
  bool drawing() const { return active_ && !dead_; }

  bool hasKeyboard() const { return in_ >= 0; }
  // Reads what the keyboard sent, without waiting: the number of bytes
  // (0 when none), or -1 when the terminal hung up.
  long read(char *buffer, size_t size);
  // Waits up to ms for the keyboard; false when it cannot be waited for.
  bool waitForKeys(int ms);
  // Drops what was typed and not yet read.
  void dropTypedKeys();

  // Puts the terminal back and closes what was opened.
  void restore();
  // The same, async-signal-safe: for the signal and crash paths.
  void emergencyRestore();

 private:
  int out_ = 1;          // where frames go: standard output
  int in_ = -1;          // the keyboard, or -1
  bool ownsIn_ = false;  // in_ was opened here (/dev/tty)
  termios saved_{};      // the terminal's mode before we came
  bool haveSaved_ = false;
  volatile sig_atomic_t active_ = 0;  // the terminal is in our mode
  bool dead_ = false;                 // writes failed: the terminal is gone
  bool trueColour_ = true;
};

}  // namespace hosted
