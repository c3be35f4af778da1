// window_display.cpp: the machine's screen in a window of its own (SDL2),
// shown as a PC monitor shows it, the window's keys as PC keystrokes, and the
// bell. Everything here runs on the front thread that calls the Display
// methods, but for the bell's samples, which SDL's audio thread asks for.
#include <SDL.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "hosted/base/clock.h"
#include "hosted/base/scaling.h"
#include "hosted/display/display.h"
#include "hosted/display/keymap.h"
#include "hosted/display/window_presenter.h"
#include "hosted/display/window_rate.h"
#include "hosted/display/window_speaker.h"
#include "pc/picture.h"
#include "pc/text.h"

namespace hosted {

namespace {

// The path of a frame to the window: the frame's picture (pc/picture.h: a
// pixel mode through the DAC, a text screen drawn with our font at 8 x 16
// pixels a cell, blinking as the adapter blinks it) becomes 32-bit colours
// through its palette, and is then scaled over the largest 4:3 rectangle the window
// holds, centred with black bars: the monitor's shape, whatever the window's.
// How it is scaled (scaling.h) is the run's choice: sharp (the default: the
// largest integer factor by nearest neighbour, then linear filtering to the
// final size, so that every picture pixel covers the same area and only its
// edges blend), nearest neighbour, or whole integer factors. Frames arrive at
// the machine's refresh rate (the VGA's 70.0863 Hz unless the run asks for
// another); they are drawn on a schedule of the host display's refresh rate,
// and the frames that fall between two host refreshes are dropped whole.
// Drawing never waits for vsync, so that it never holds up the front thread
// that also answers the keyboard and the window, except when the machine
// runs at the display's own rate (syncToRefresh): then each frame is
// presented at a refresh of its own, waiting at most one refresh for it.
// The presenters (window_presenter.h) draw it, by an SDL renderer or by our
// own scaling, to the same result.
constexpr int kDefaultWidth = 960;
constexpr int kDefaultHeight = 720;
constexpr int kFallbackRefreshHz = 60;
// The host key for full screen; it is never typed on the machine.
constexpr SDL_Scancode kFullScreenKey = SDL_SCANCODE_F11;
// How long the title says what a host key did before it is the window's own
// again.
constexpr int64_t kNoteNs = 4 * int64_t{1000000000};

bool isModifier(SDL_Scancode code) {
  return (code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI) ||
         code == SDL_SCANCODE_CAPSLOCK || code == SDL_SCANCODE_NUMLOCKCLEAR ||
         code == SDL_SCANCODE_SCROLLLOCK || code == SDL_SCANCODE_MODE;
}

// The window: SDL, the person's keys and the window's events, the host's
// refresh schedule, and the picture of each frame for the presenter.
class WindowDisplay final : public Display {
 public:
  explicit WindowDisplay(ScaleKind scale) : scale_(scale) {}
  bool open(char *error, int errorSize);
  ~WindowDisplay() override;

  bool show(const Frame &frame) override;
  RefreshRate refreshRate() const override { return refreshRate_; }
  bool syncToRefresh() override;
  bool pump(KeySink &keys) override;
  void finish(const Frame &last, bool hold, KeySink &keys) override;
  void ringBell() override { speaker_.ring(); }
  void say(const std::string &text) override;
  void showRecording(bool on) override;

 private:
  void present();
  void handleKey(const SDL_KeyboardEvent &key, KeySink *keys);
  void handleWindow(const SDL_Event &event);
  void toggleFullScreen();
  void setTitle();

  ScaleKind scale_;
  bool sdlStarted_ = false;
  SDL_Window *window_ = nullptr;
  std::unique_ptr<Presenter> presenter_;
  std::unique_ptr<Frame> frame_;          // the last frame given
  std::unique_ptr<pc::Picture> picture_;  // its picture
  std::vector<uint32_t> argb_;            // the picture in colour
  RefreshRate refreshRate_;               // the display mode's, unknown when it does not say
  bool vsync_ = false;                    // each present waits for the display's next refresh
  int64_t periodNs_ = 0;                  // one refresh of the host display
  int64_t nextPresentNs_ = 0;             // when the next frame may be drawn
  bool closed_ = false;                   // the person closed the window
  bool haveFrame_ = false;
  bool recording_ = false;   // a recording started by its key runs
  int64_t noteUntilNs_ = 0;  // the title says a note until then (0: none)
  Speaker speaker_;
};

bool WindowDisplay::open(char *error, int errorSize) {
  // The machine handles its own signals; SDL must not take SIGINT or SIGTERM.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // What we draw ourselves goes to the display server as it is, not through
  // a renderer of SDL's making.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    snprintf(error, static_cast<size_t>(errorSize), "cannot open the window: %s", SDL_GetError());
    return false;
  }
  sdlStarted_ = true;
  // Without a display server SDL falls back to drivers that show nothing (an
  // offscreen one); a window no one can see is no window. Only a driver
  // asked for by name (SDL_VIDEODRIVER) is taken as it is.
  const char *driver = SDL_GetCurrentVideoDriver();
  const char *asked = getenv("SDL_VIDEODRIVER");
  if (!(asked && *asked) &&
      (!driver || (strcmp(driver, "x11") != 0 && strcmp(driver, "wayland") != 0))) {
    snprintf(error, static_cast<size_t>(errorSize),
             "cannot open the window: no display server could be reached (SDL offers only its "
             "%s driver)",
             driver ? driver : "no");
    return false;
  }
  // Hidden until the way of drawing is chosen: an SDL renderer may replace
  // the window with one of its own kind, and the user should see one window
  // open, not a window that flashes and comes back.
  window_ = SDL_CreateWindow(program_invocation_short_name, SDL_WINDOWPOS_CENTERED,
                             SDL_WINDOWPOS_CENTERED, kDefaultWidth, kDefaultHeight,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  char reason[256] = "";
  if (!window_) {
    snprintf(reason, sizeof reason, "%s", SDL_GetError());
  } else {
    setTitle();
    presenter_ = makePresenter(window_, scale_, reason, sizeof reason);
  }
  if (!presenter_) {
    snprintf(error, static_cast<size_t>(errorSize), "cannot open the window: %s", reason);
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kScreenWidth, kScreenHeight);
  SDL_ShowWindow(window_);
  presenter_->clear();
  // Keys are read by their physical place, not as typed text.
  SDL_StopTextInput();
  // What the display runs at now: SDL2 gives whole hertz (60 for a panel of
  // 59.94), the mode's timings the exact rate, which a machine that takes
  // the display's rate needs to keep to it for more than a few seconds.
  SDL_DisplayMode mode;
  int wholeHz = 0;
  if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0) {
    wholeHz = mode.refresh_rate;
  }
  refreshRate_ = chooseRefreshRate(windowModeRate(window_), wholeHz);
  // The schedule of presents, at the window's mode (kFallbackRefreshHz when
  // nothing says).
  int scheduleHz = kFallbackRefreshHz;
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) {
    scheduleHz = mode.refresh_rate;
  }
  periodNs_ = refreshRate_.known() ? 1000000000 * refreshRate_.denominator / refreshRate_.numerator
                                   : 1000000000 / scheduleHz;
  frame_ = std::make_unique<Frame>();
  picture_ = std::make_unique_for_overwrite<pc::Picture>();
  return true;
}

WindowDisplay::~WindowDisplay() {
  speaker_.close();
  presenter_.reset();
  if (window_) SDL_DestroyWindow(window_);
  if (sdlStarted_) SDL_Quit();  // all of SDL, with its D-Bus connection
}

// Whether two frames look the same in the window (blinking included).
bool sameScreen(const Frame &a, const Frame &b) {
  if (a.kind != b.kind) return false;
  if (a.kind == pc::FrameKind::Pixels) {
    return a.width == b.width && a.height == b.height && memcmp(a.dac, b.dac, sizeof a.dac) == 0 &&
           memcmp(a.pixels, b.pixels, sizeof a.pixels) == 0;
  }
  return a.columns == b.columns && a.rows == b.rows && a.cursorRow == b.cursorRow &&
         a.cursorColumn == b.cursorColumn &&
         a.retrace / pc::kCursorBlinkRetraces == b.retrace / pc::kCursorBlinkRetraces &&
         memcmp(a.text, b.text, sizeof a.text) == 0;
}

// Only a renderer can wait for the display's refresh; our own drawing into
// the window's surface cannot.
bool WindowDisplay::syncToRefresh() {
  vsync_ = presenter_->syncToRefresh();
  return vsync_;
}

bool WindowDisplay::show(const Frame &frame) {
  if (vsync_) {
    // Every frame goes out, the present waiting for the refresh.
    *frame_ = frame;
    haveFrame_ = true;
    present();
    return true;
  }
  const int64_t now = monotonicNs();
  if (now < nextPresentNs_) return false;  // between two host refreshes: dropped
  // Keep to the host's schedule; after a stall, start it again from now.
  nextPresentNs_ += periodNs_;
  if (nextPresentNs_ < now) nextPresentNs_ = now + periodNs_;
  // A still screen is drawn once, not at every refresh.
  if (haveFrame_ && sameScreen(frame, *frame_)) return true;
  *frame_ = frame;
  haveFrame_ = true;
  present();
  return true;
}

void WindowDisplay::present() {
  if (!haveFrame_) return;
  const pc::Picture &picture = *picture_;
  pc::framePicture(*frame_, pc::Blink::AsShown, *picture_);
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t *rgb = picture.palette[i];
    colours[i] = 0xFF000000u | uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
  }
  argb_.resize(static_cast<size_t>(picture.width) * picture.height);
  for (size_t i = 0; i < argb_.size(); ++i) argb_[i] = colours[picture.pixels[i]];
  presenter_->present(ArgbPicture{argb_.data(), picture.width, picture.height});
}

void WindowDisplay::toggleFullScreen() {
  const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// The window's own title: the program, and what its keys do now.
void WindowDisplay::setTitle() {
  char title[160];
  snprintf(title, sizeof title, "%s  (%s)", program_invocation_short_name,
           recording_ ? "recording; Ctrl+F6 stops" : "F11: full screen");
  SDL_SetWindowTitle(window_, title);
}

void WindowDisplay::say(const std::string &text) {
  const std::string title = std::string(program_invocation_short_name) + ": " + text;
  SDL_SetWindowTitle(window_, title.c_str());
  noteUntilNs_ = monotonicNs() + kNoteNs;
}

void WindowDisplay::showRecording(bool on) {
  recording_ = on;
  if (noteUntilNs_ == 0) setTitle();  // a note showing stays up its time
}

void WindowDisplay::handleKey(const SDL_KeyboardEvent &key, KeySink *keys) {
  const SDL_Scancode code = key.keysym.scancode;
  const uint16_t mod = key.keysym.mod;
  if (code == kFullScreenKey) {
    if (!key.repeat) toggleFullScreen();
    return;
  }
  if (!keys) return;
  // A held key takes one shot, and toggles a recording once.
  if (const HostKey host = windowHostKey(code, mod & KMOD_CTRL, mod & KMOD_ALT);
      host != HostKey::None) {
    if (!key.repeat) keys->hostKey(host);
    return;
  }
  if (code == SDL_SCANCODE_PAUSE && (mod & KMOD_CTRL)) {
    keys->typeCtrlBreak();  // Ctrl+Pause is the PC's Ctrl+Break
    return;
  }
  KeyModifiers modifiers;
  modifiers.shift = mod & KMOD_SHIFT;
  modifiers.ctrl = mod & KMOD_CTRL;
  modifiers.alt = mod & KMOD_ALT;
  modifiers.capsLock = mod & KMOD_CAPS;
  modifiers.numLock = mod & KMOD_NUM;
  bool keypad = false;
  const uint8_t scan = sdlScancodeToPc(code, keypad);
  if (scan == 0) return;
  if (const uint16_t word = pcKeystroke(scan, modifiers, keypad)) keys->typeKeystroke(word);
}

void WindowDisplay::handleWindow(const SDL_Event &event) {
  switch (event.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
      closed_ = true;
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      presenter_->invalidate();  // the display server may have lost the bars
      present();
      break;
    default:
      break;
  }
}

bool WindowDisplay::pump(KeySink &keys) {
  SDL_Event event;
  while (!closed_ && SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        closed_ = true;
        break;
      case SDL_WINDOWEVENT:
        handleWindow(event);
        break;
      case SDL_KEYDOWN:
        handleKey(event.key, &keys);
        break;
      default:
        break;
    }
  }
  if (noteUntilNs_ != 0 && monotonicNs() >= noteUntilNs_) {
    noteUntilNs_ = 0;
    setTitle();
  }
  return !closed_;
}

void WindowDisplay::finish(const Frame &last, bool hold, KeySink &keys) {
  *frame_ = last;
  haveFrame_ = true;
  present();
  if (hold && !closed_) {
    // Only a PC key pressed from now on ends the hold; the window's own keys
    // do their work on the held picture and leave it up.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
    bool done = false;
    while (!done && !closed_) {
      SDL_Event event;
      const bool got = SDL_WaitEventTimeout(&event, 250);
      if (noteUntilNs_ != 0 && monotonicNs() >= noteUntilNs_) {
        noteUntilNs_ = 0;
        setTitle();
      }
      if (!got) continue;
      if (event.type == SDL_QUIT) {
        closed_ = true;
      } else if (event.type == SDL_WINDOWEVENT) {
        handleWindow(event);
      } else if (event.type == SDL_KEYDOWN) {
        const SDL_Scancode code = event.key.keysym.scancode;
        const uint16_t mod = event.key.keysym.mod;
        const HostKey host = windowHostKey(code, mod & KMOD_CTRL, mod & KMOD_ALT);
        if (code == kFullScreenKey) {
          handleKey(event.key, nullptr);
        } else if (host != HostKey::None) {
          if (!event.key.repeat) keys.hostKey(host);
        } else if (!isModifier(code)) {
          done = true;
        }
      }
    }
  }
  speaker_.drain();
  SDL_HideWindow(window_);
  if (last.kind == pc::FrameKind::Text) {
    // What the program left on the text screen stays in front of the user.
    const std::string lines = textScreenLines(last, false);
    fwrite(lines.data(), 1, lines.size(), stdout);
    fflush(stdout);
  }
}

}  // namespace

}  // namespace hosted

// The module's one entry point (window_loader.cpp finds it with dlsym): a
// window opened, or null with the reason in error. The caller owns it.
extern "C" hosted::Display *starsOpenWindow(int scale, char *error, int errorSize) {
  auto display = std::make_unique<hosted::WindowDisplay>(static_cast<hosted::ScaleKind>(scale));
  if (!display->open(error, errorSize)) return nullptr;
  return display.release();
}
