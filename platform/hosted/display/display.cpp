// display.cpp: choosing the display of a run, and the null display that shows
// nothing (headless runs, tests, output that is not a terminal).
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

#include "hosted/base/run_name.h"
#include "hosted/display/display.h"

namespace hosted {
namespace {

class NullDisplay final : public Display {
 public:
  bool show(const Frame &) override { return false; }
  bool pump(KeySink &) override { return true; }
  void finish(const Frame &, bool, KeySink &) override {}
  bool takesKeys() const override { return false; }
};

bool displayServerNamed() {
  const char *x11 = getenv("DISPLAY");
  const char *wayland = getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

std::unique_ptr<Display> makeNullDisplay() {
  return std::make_unique<NullDisplay>();
}

std::unique_ptr<Display> makeDisplay(DisplayKind kind, ScaleKind scale, char *error,
                                     int errorSize) {
  switch (kind) {
    case DisplayKind::Window:
      return makeWindowDisplay(scale, error, errorSize);
    case DisplayKind::Terminal:
      if (!isatty(STDOUT_FILENO)) {
        snprintf(error, static_cast<size_t>(errorSize),
                 "the terminal display needs a terminal on standard output");
        return nullptr;
      }
      return makeTerminalDisplay(error, errorSize);
    case DisplayKind::None:
      return makeNullDisplay();
    case DisplayKind::Auto:
      break;
  }
  // Auto: the window when a display server is named and it opens, else the
  // terminal when there is one, else nothing. A failure on the way down is no
  // error: the next choice is taken silently.
  if (displayServerNamed()) {
    char ignored[256];
    if (auto window = makeWindowDisplay(scale, ignored, sizeof ignored)) return window;
  }
  if (isatty(STDOUT_FILENO)) {
    // A terminal that cannot be drawn on (TERM=dumb) is told, not left to
    // wonder why nothing shows.
    char why[256] = "";
    if (auto terminal = makeTerminalDisplay(why, sizeof why)) return terminal;
    fprintf(stderr, "%s: note: %s; nothing is shown\n", runName(), why);
  }
  return makeNullDisplay();
}

}  // namespace hosted
