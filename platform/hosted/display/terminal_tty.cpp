// terminal_tty.cpp: taking a terminal for the display and giving it back:
// raw mode, the alternate screen, writes that survive a slow terminal.
#include "hosted/display/terminal_tty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "hosted/display/terminal_info.h"

namespace hosted {
namespace {

// Sequences: the alternate screen, the cursor, auto-wrap.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J";
// Written on every way out, also from signal handlers: CAN ends any
// sequence a frame was in the middle of.
constexpr char kLeave[] = "\x18\x1b[0m\x1b[?2026l\x1b[?7h\x1b[?25h\x1b[?1049l";

}  // namespace

bool Tty::open(char *error, int errorSize) {
  out_ = STDOUT_FILENO;
  if (!isatty(out_)) {
    snprintf(error, static_cast<size_t>(errorSize),
             "the terminal display needs a terminal on standard output");
    return false;
  }
  // Nothing is sent to a terminal that cannot show it: no colours, no
  // alternate screen, no raw mode.
  std::string why;
  if (!terminalCanDraw(getenv("TERM"), why)) {
    snprintf(error, static_cast<size_t>(errorSize), "%s", why.c_str());
    return false;
  }
  if (isatty(STDIN_FILENO)) {
    in_ = STDIN_FILENO;
  } else {
    in_ = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ownsIn_ = in_ >= 0;
  }
  if (in_ >= 0 && tcgetattr(in_, &saved_) == 0) {
    haveSaved_ = true;
    termios raw = saved_;
    // Every byte as typed: no echo, no line editing, no signals from Ctrl+C
    // or Ctrl+\ (they are keys of the machine), no flow control. Output
    // processing stays, so that stray messages still start new lines.
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(in_, TCSANOW, &raw);
  }
  const char *colourTerm = getenv("COLORTERM");
  trueColour_ =
      colourTerm && (strcmp(colourTerm, "truecolor") == 0 || strcmp(colourTerm, "24bit") == 0);
  active_ = 1;
  write(kEnter, sizeof kEnter - 1);
  return true;
}

void Tty::size(int &columns, int &rows) const {
  winsize size{};
  columns = 80;
  rows = 24;
  if (ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
}

void Tty::write(const char *data, size_t size) {
  while (size > 0 && !dead_) {
    const ssize_t n = ::write(out_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{out_, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      dead_ = true;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

long Tty::read(char *buffer, size_t size) {
  if (in_ < 0) return 0;
  pollfd p{in_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return 0;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return -1;
  const ssize_t n = ::read(in_, buffer, size);
  if (n < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
  return n;
}

bool Tty::waitForKeys(int ms) {
  if (in_ < 0) return false;
  pollfd p{in_, POLLIN, 0};
  return poll(&p, 1, ms) >= 0 || errno == EINTR;
}

void Tty::dropTypedKeys() {
  if (in_ >= 0) tcflush(in_, TCIFLUSH);
}

void Tty::restore() {
  if (active_) {
    active_ = 0;
    write(kLeave, sizeof kLeave - 1);
    if (haveSaved_) tcsetattr(in_, TCSADRAIN, &saved_);
  }
  if (ownsIn_) {
    close(in_);
    ownsIn_ = false;
    in_ = -1;
  }
}

void Tty::emergencyRestore() {
  // Only write(2) and tcsetattr(3): both safe in a signal handler.
  if (!active_) return;
  active_ = 0;
  ssize_t ignored = ::write(out_, kLeave, sizeof kLeave - 1);
  (void)ignored;
  if (haveSaved_) tcsetattr(in_, TCSANOW, &saved_);
}

}  // namespace hosted
