// terminal_display.cpp: the machine's screen in a text terminal. Mode 13h is
// drawn with upper-half blocks, two pixels a cell, in 24-bit colour (or the
// nearest of 256 colours when COLORTERM does not promise truecolor); text
// modes as text. Keys come from the terminal in raw mode (see keymap.h).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "hosted/clock.h"
#include "hosted/display/display.h"
#include "hosted/display/keymap.h"
#include "pc/palette.h"
#include "pc/text.h"
#include "platform.h"

namespace hosted {

namespace {

// How the picture reaches the terminal: each frame becomes a grid of cells
// (a character, a foreground and a background colour). Mode 13h is fitted
// at 4:3 into the terminal, each cell showing two pixels through U+2580
// (upper half in the foreground, lower half in the background); when the
// picture is shrunk, each of those pixels takes the brightest palette entry
// of the block of screen pixels it stands for, so that a single-pixel star
// stays visible. Only cells that differ from what the terminal already shows
// are sent, each frame between the begin and end of a synchronized update,
// and no more than kMaxUpdatesPerSecond frames a second.
constexpr int kMaxUpdatesPerSecond = 35;
constexpr int64_t kMinUpdateNs = 1000000000 / kMaxUpdatesPerSecond;
// An ESC with nothing after it for this long is the Esc key.
constexpr int64_t kEscapeWaitNs = 40 * 1000000;
constexpr uint16_t kUpperHalf = 0x100;  // cell character: U+2580, not CP437

// Sequences: the alternate screen, the cursor, auto-wrap, updates.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J";
constexpr char kBeginUpdate[] = "\x1b[?2026h";
constexpr char kEndUpdate[] = "\x1b[?2026l";
// Written on every way out, also from signal handlers: CAN ends any
// sequence a frame was in the middle of.
constexpr char kLeave[] = "\x18\x1b[0m\x1b[?2026l\x1b[?7h\x1b[?25h\x1b[?1049l";

uint32_t packRgb(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t{r} << 16 | g << 8 | b;
}

struct Cell {
  uint16_t character = 0x20;
  uint32_t foreground = 0;
  uint32_t background = 0;
  bool operator==(const Cell &) const = default;
};

// The 256-colour palette's 6 x 6 x 6 cube levels.
constexpr uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int nearestCubeLevel(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (abs(kCubeLevels[i] - v) < abs(kCubeLevels[best] - v)) best = i;
  }
  return best;
}

int colour256(uint32_t rgb) {
  const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  const int cr = nearestCubeLevel(r), cg = nearestCubeLevel(g), cb = nearestCubeLevel(b);
  const auto distance = [&](int x, int y, int z) {
    return (r - x) * (r - x) + (g - y) * (g - y) + (b - z) * (b - z);
  };
  const int cubeDistance = distance(kCubeLevels[cr], kCubeLevels[cg], kCubeLevels[cb]);
  // The grey ramp 232-255 runs 8, 18, ... 238.
  int grey = ((r + g + b) / 3 - 8 + 5) / 10;
  grey = grey < 0 ? 0 : grey > 23 ? 23 : grey;
  const int level = 8 + 10 * grey;
  if (distance(level, level, level) < cubeDistance) return 232 + grey;
  return 16 + 36 * cr + 6 * cg + cb;
}

// Glyphs the terminal surely draws one cell wide: ASCII and U+2500-U+259F.
bool singleWidth(const char *utf8) {
  const auto *u = reinterpret_cast<const unsigned char *>(utf8);
  return u[0] < 0x80 || (u[0] == 0xE2 && u[1] >= 0x94 && u[1] <= 0x96);
}

class TerminalDisplay final : public Display {
 public:
  bool open(char *error, int errorSize);
  ~TerminalDisplay() override { restore(); }

  void show(const Frame &frame) override;
  bool pump(KeySink &keys) override;
  void finish(const Frame &last, bool hold) override;
  void emergencyRestore() override;

 private:
  void present(const Frame &frame);
  void layOutGraphics(const Frame &frame);
  void layOutText(const Frame &frame);
  void appendColour(bool foreground, uint32_t rgb);
  void sendCells(const Frame &frame);
  void writeAll(const char *data, size_t size);
  bool readKeys(KeySink *keys, bool &typed);
  void restore();

  int out_ = STDOUT_FILENO;  // where frames go
  int in_ = -1;              // the keyboard, or -1
  bool ownsIn_ = false;      // in_ was opened here (/dev/tty)
  termios saved_{};          // the terminal's mode before we came
  bool haveSaved_ = false;
  volatile sig_atomic_t active_ = 0;  // the terminal is in our mode
  bool dead_ = false;                 // writes failed: the terminal is gone
  bool trueColour_ = true;
  int columns_ = 0, rows_ = 0;  // terminal size when last drawn
  std::vector<Cell> shown_;     // what the terminal shows
  std::vector<Cell> next_;      // the frame being laid out
  bool shownValid_ = false;     // shown_ matches the terminal
  int64_t nextUpdateNs_ = 0;    // when the next update may be sent
  std::string update_;          // bytes of one update
  std::string pending_;         // key bytes not yet decoded
  int64_t pendingSinceNs_ = 0;
};

bool TerminalDisplay::open(char *error, int errorSize) {
  if (!isatty(out_)) {
    snprintf(error, static_cast<size_t>(errorSize),
             "the terminal display needs a terminal on standard output");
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
  writeAll(kEnter, sizeof kEnter - 1);
  return true;
}

void TerminalDisplay::writeAll(const char *data, size_t size) {
  while (size > 0 && !dead_) {
    const ssize_t n = write(out_, data, size);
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

void TerminalDisplay::show(const Frame &frame) {
  const int64_t now = monotonicNs();
  if (now < nextUpdateNs_) return;  // dropped: too soon after the last update
  // Keep to the schedule; after a stall, start it again from now.
  nextUpdateNs_ += kMinUpdateNs;
  if (nextUpdateNs_ < now) nextUpdateNs_ = now + kMinUpdateNs;
  present(frame);
}

void TerminalDisplay::present(const Frame &frame) {
  if (dead_ || !active_) return;
  winsize size{};
  int columns = 80, rows = 24;
  if (ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  if (columns != columns_ || rows != rows_) {
    columns_ = columns;
    rows_ = rows;
    shownValid_ = false;
  }
  next_.assign(static_cast<size_t>(columns_) * rows_, Cell{});
  if (frame.graphics) {
    layOutGraphics(frame);
  } else {
    layOutText(frame);
  }
  sendCells(frame);
}

void TerminalDisplay::layOutGraphics(const Frame &frame) {
  // The largest 4:3 area of half-cell pixels (taken as square) that fits.
  int height = rows_ * 2;
  int width = height * 4 / 3;
  if (width > columns_) {
    width = columns_;
    height = (width * 3 / 4) & ~1;
  }
  if (width < 1 || height < 2) return;
  const int left = (columns_ - width) / 2;
  const int top = (rows_ - height / 2) / 2;

  uint32_t colours[256];
  int brightness[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t r = pc::widenIntensity(frame.dac[i][0]), g = pc::widenIntensity(frame.dac[i][1]),
                  b = pc::widenIntensity(frame.dac[i][2]);
    colours[i] = packRgb(r, g, b);
    brightness[i] = 2 * r + 5 * g + b;
  }
  std::vector<int> columnStart(static_cast<size_t>(width) + 1);
  for (int x = 0; x <= width; ++x) columnStart[x] = x * kScreenWidth / width;

  for (int y = 0; y < height; ++y) {
    const int y0 = y * kScreenHeight / height;
    int y1 = (y + 1) * kScreenHeight / height;
    if (y1 <= y0) y1 = y0 + 1;
    Cell *row = &next_[static_cast<size_t>(top + y / 2) * columns_ + left];
    for (int x = 0; x < width; ++x) {
      const int x0 = columnStart[x];
      const int x1 = columnStart[x + 1] > x0 ? columnStart[x + 1] : x0 + 1;
      uint8_t best = frame.pixels[y0 * kScreenWidth + x0];
      for (int sy = y0; sy < y1; ++sy) {
        const uint8_t *line = frame.pixels + sy * kScreenWidth;
        for (int sx = x0; sx < x1; ++sx) {
          if (brightness[line[sx]] > brightness[best]) best = line[sx];
        }
      }
      Cell &cell = row[x];
      if (y % 2 == 0) {
        cell.character = kUpperHalf;
        cell.foreground = colours[best];
      } else {
        cell.background = colours[best];
      }
    }
  }
  // A cell of one colour is sent as a space: fewer bytes, same picture.
  for (Cell &cell : next_) {
    if (cell.character == kUpperHalf && cell.foreground == cell.background) {
      cell.character = 0x20;
      cell.foreground = 0;
    }
  }
}

void TerminalDisplay::layOutText(const Frame &frame) {
  const int columns = frame.columns < kTextColumnsMax ? frame.columns : kTextColumnsMax;
  const int rows = frame.rows < kTextRowsMax ? frame.rows : kTextRowsMax;
  for (int row = 0; row < rows && row < rows_; ++row) {
    for (int column = 0; column < columns && column < columns_; ++column) {
      const uint16_t word = frame.text[row * columns + column];
      const uint8_t attribute = word >> 8;
      const uint8_t *fg = pc::kTextPalette[attribute & 0x0F];
      const uint8_t *bg = pc::kTextPalette[(attribute >> 4) & 0x07];
      Cell &cell = next_[static_cast<size_t>(row) * columns_ + column];
      cell.character = word & 0xFF;
      cell.foreground = packRgb(fg[0], fg[1], fg[2]);
      cell.background = packRgb(bg[0], bg[1], bg[2]);
    }
  }
}

void TerminalDisplay::appendColour(bool foreground, uint32_t rgb) {
  char sgr[32];
  if (trueColour_) {
    snprintf(sgr, sizeof sgr, "\x1b[%d;2;%u;%u;%um", foreground ? 38 : 48, rgb >> 16 & 0xFF,
             rgb >> 8 & 0xFF, rgb & 0xFF);
  } else {
    snprintf(sgr, sizeof sgr, "\x1b[%d;5;%dm", foreground ? 38 : 48, colour256(rgb));
  }
  update_ += sgr;
}

void TerminalDisplay::sendCells(const Frame &frame) {
  update_.clear();
  update_ += kBeginUpdate;
  if (!shownValid_) {
    update_ += "\x1b[0m\x1b[2J";
    shown_.assign(next_.size(), Cell{});
    // Nothing on the terminal is known now: every cell counts as changed.
    for (Cell &cell : shown_) cell.character = 0xFFFF;
  }
  bool haveColours = false;
  uint32_t foreground = 0, background = 0;
  int cursorRow = -1, cursorColumn = -1;  // where the terminal's cursor is, -1 unknown
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) {
      const size_t index = static_cast<size_t>(row) * columns_ + column;
      const Cell &cell = next_[index];
      if (cell == shown_[index]) continue;
      if (row != cursorRow || column != cursorColumn) {
        char move[32];
        snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
        update_ += move;
      }
      const bool blank = cell.character == 0x20 || cell.character == 0x00;
      if (!haveColours || (!blank && cell.foreground != foreground)) {
        appendColour(true, cell.foreground);
        foreground = cell.foreground;
      }
      if (!haveColours || cell.background != background) {
        appendColour(false, cell.background);
        background = cell.background;
      }
      haveColours = true;
      const char *glyphText = cell.character == kUpperHalf
                                  ? "\u2580"
                                  : pc::cp437ToUtf8(static_cast<uint8_t>(cell.character));
      update_ += glyphText;
      cursorRow = row;
      cursorColumn = column + 1;
      // Past the last column, or after a glyph of uncertain width, the
      // cursor's place is not known.
      if (cursorColumn >= columns_ || !singleWidth(glyphText)) cursorRow = -1;
      shown_[index] = cell;
    }
  }
  shownValid_ = true;
  if (!frame.graphics && frame.cursorRow < rows_ && frame.cursorColumn < columns_ &&
      frame.cursorRow < frame.rows && frame.cursorColumn < frame.columns) {
    char move[48];
    snprintf(move, sizeof move, "\x1b[%d;%dH\x1b[?25h", frame.cursorRow + 1,
             frame.cursorColumn + 1);
    update_ += move;
  } else {
    update_ += "\x1b[?25l";
  }
  update_ += kEndUpdate;
  writeAll(update_.data(), update_.size());
}

// Reads what the keyboard has sent and hands the keys to keys (when not
// null). typed says a key was decoded. Returns false when the terminal hung up.
bool TerminalDisplay::readKeys(KeySink *keys, bool &typed) {
  typed = false;
  if (in_ < 0) return true;
  const int64_t now = monotonicNs();
  pollfd p{in_, POLLIN, 0};
  if (poll(&p, 1, 0) > 0) {
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
    char buffer[256];
    const ssize_t n = read(in_, buffer, sizeof buffer);
    if (n > 0) {
      pending_.append(buffer, static_cast<size_t>(n));
      pendingSinceNs_ = now;
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return false;
    }
  }
  const bool complete = now - pendingSinceNs_ >= kEscapeWaitNs;
  size_t done = 0;
  while (done < pending_.size()) {
    KeyAction action;
    const size_t used = decodeTerminalKey(reinterpret_cast<const uint8_t *>(pending_.data()) + done,
                                          pending_.size() - done, complete, action);
    if (used == 0) break;
    done += used;
    if (action.kind == KeyAction::None) continue;
    typed = true;
    if (!keys) continue;
    if (action.kind == KeyAction::CtrlBreak) {
      keys->typeCtrlBreak();
    } else {
      keys->typeKeystroke(action.word);
    }
  }
  pending_.erase(0, done);
  return true;
}

bool TerminalDisplay::pump(KeySink &keys) {
  bool typed = false;
  return readKeys(&keys, typed);
}

void TerminalDisplay::finish(const Frame &last, bool hold) {
  present(last);
  if (hold && in_ >= 0) {
    // Keys typed before the end do not count: the screen stays until a new one.
    bool typed = false;
    pending_.clear();
    tcflush(in_, TCIFLUSH);
    for (;;) {
      pollfd p{in_, POLLIN, 250};
      const int ready = poll(&p, 1, 250);
      if (ready < 0 && errno != EINTR) break;
      if (!readKeys(nullptr, typed) || typed) break;
      present(last);  // follows a resize of the terminal
    }
  }
  restore();
  if (!last.graphics) {
    const std::string lines = pc::textScreenLines(last, false);
    writeAll(lines.data(), lines.size());
  }
}

void TerminalDisplay::restore() {
  if (active_) {
    active_ = 0;
    writeAll(kLeave, sizeof kLeave - 1);
    if (haveSaved_) tcsetattr(in_, TCSADRAIN, &saved_);
  }
  if (ownsIn_) {
    close(in_);
    ownsIn_ = false;
    in_ = -1;
  }
}

void TerminalDisplay::emergencyRestore() {
  // Only write(2) and tcsetattr(3): both safe in a signal handler.
  if (!active_) return;
  active_ = 0;
  ssize_t ignored = write(out_, kLeave, sizeof kLeave - 1);
  (void)ignored;
  if (haveSaved_) tcsetattr(in_, TCSANOW, &saved_);
}

}  // namespace

std::unique_ptr<Display> makeTerminalDisplay(char *error, int errorSize) {
  auto display = std::make_unique<TerminalDisplay>();
  if (!display->open(error, errorSize)) return nullptr;
  return display;
}

}  // namespace hosted
