// terminal_display.cpp: the machine's screen in a text terminal. Mode 13h is
// drawn with upper-half blocks, two pixels a cell, in 24-bit colour (or the
// nearest of 256 colours when COLORTERM does not promise truecolor); text
// modes as text. Keys come from the terminal in raw mode (see keymap.h).
// The parts: the terminal itself (terminal_tty.h), the frame as cells and
// their encoding (terminal_screen.h), and the key decoder (keymap.h).
#include <memory>
#include <string>
#include <vector>

#include "hosted/base/clock.h"
#include "hosted/display/display.h"
#include "hosted/display/keymap.h"
#include "hosted/display/terminal_screen.h"
#include "hosted/display/terminal_tty.h"
#include "pc/text.h"

namespace hosted {
namespace {

// Each frame is laid out as cells and only the cells that differ from what
// the terminal shows are sent, in one synchronized update, no more than
// kMaxUpdatesPerSecond frames a second.
constexpr int kMaxUpdatesPerSecond = 35;
constexpr int64_t kMinUpdateNs = 1000000000 / kMaxUpdatesPerSecond;
constexpr int kHoldPollMs = 250;  // while holding the last screen: how often to look at its size

class TerminalDisplay final : public Display {
 public:
  bool open(char *error, int errorSize) {
    if (!tty_.open(error, errorSize)) return false;
    encoder_ = CellEncoder(tty_.trueColour());
    return true;
  }

  bool show(const Frame &frame) override;
  bool pump(KeySink &keys) override;
  void finish(const Frame &last, bool hold, KeySink &) override;
  void emergencyRestore() override { tty_.emergencyRestore(); }

 private:
  void present(const Frame &frame);
  bool readKeys(KeySink *keys, bool &typed);

  Tty tty_;
  CellEncoder encoder_{true};
  int columns_ = 0, rows_ = 0;  // terminal size when last drawn
  std::vector<Cell> cells_;     // the frame being laid out
  int64_t nextUpdateNs_ = 0;    // when the next update may be sent
  TerminalKeyDecoder keys_;
};

bool TerminalDisplay::show(const Frame &frame) {
  const int64_t now = monotonicNs();
  if (now < nextUpdateNs_) return false;  // dropped: too soon after the last update
  // Keep to the schedule; after a stall, start it again from now.
  nextUpdateNs_ += kMinUpdateNs;
  if (nextUpdateNs_ < now) nextUpdateNs_ = now + kMinUpdateNs;
  present(frame);
  return true;
}

void TerminalDisplay::present(const Frame &frame) {
  if (!tty_.drawing()) return;
  int columns = 0, rows = 0;
  tty_.size(columns, rows);
  if (columns != columns_ || rows != rows_) {
    columns_ = columns;
    rows_ = rows;
    encoder_.forget();
  }
  layOutFrame(frame, columns_, rows_, cells_);
  const std::string &update = encoder_.encode(cells_, columns_, rows_, frame);
  tty_.write(update.data(), update.size());
}

// Reads what the keyboard has sent and hands the keys to keys (when not
// null). typed says a key was decoded. Returns false when the terminal hung up.
bool TerminalDisplay::readKeys(KeySink *keys, bool &typed) {
  typed = false;
  if (!tty_.hasKeyboard()) return true;
  const int64_t now = monotonicNs();
  char buffer[256];
  const long got = tty_.read(buffer, sizeof buffer);
  if (got < 0) return false;
  if (got > 0) keys_.add(buffer, static_cast<size_t>(got), now);
  KeyAction action;
  while (keys_.next(now, action)) {
    if (action.kind == KeyAction::None) continue;
    typed = true;
    if (!keys) continue;
    if (action.kind == KeyAction::CtrlBreak) {
      keys->typeCtrlBreak();
    } else {
      keys->typeKeystroke(action.word);
    }
  }
  return true;
}

bool TerminalDisplay::pump(KeySink &keys) {
  bool typed = false;
  return readKeys(&keys, typed);
}

void TerminalDisplay::finish(const Frame &last, bool hold, KeySink &) {
  present(last);
  if (hold && tty_.hasKeyboard()) {
    // Keys typed before the end do not count: the screen stays until a new one.
    bool typed = false;
    keys_.clear();
    tty_.dropTypedKeys();
    for (;;) {
      if (!tty_.waitForKeys(kHoldPollMs)) break;
      if (!readKeys(nullptr, typed) || typed) break;
      present(last);  // follows a resize of the terminal
    }
  }
  tty_.restore();
  if (last.kind == pc::FrameKind::Text) {
    const std::string lines = pc::textScreenLines(last, false);
    tty_.write(lines.data(), lines.size());
  }
}

}  // namespace

std::unique_ptr<Display> makeTerminalDisplay(char *error, int errorSize) {
  auto display = std::make_unique<TerminalDisplay>();
  if (!display->open(error, errorSize)) return nullptr;
  return display;
}

}  // namespace hosted
