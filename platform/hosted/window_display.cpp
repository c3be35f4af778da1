// window_display.cpp: the machine's screen in a window of its own (SDL2),
// shown as a PC monitor shows it, and the window's keys as PC keystrokes.
// Everything here runs on the front thread that calls the Display methods.
#include <SDL.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "display.h"
#include "keymap.h"
#include "textlines.h"
#include "textrender.h"

namespace hosted {

namespace {

// The path of a frame to the window: mode 13h's 320 x 200 palette indices go
// through the DAC (6-bit intensities widened to 8 bits) into a 32-bit
// streaming texture; a text screen is drawn with our font (textrender.h)
// into a 24-bit texture of 8 x 16 pixels a cell. Either texture is then
// stretched, nearest neighbour so that pixels stay sharp, over the largest
// 4:3 rectangle the window holds, centred with black bars: the monitor's
// shape, whatever the window's. Frames arrive at the machine's 70.086 Hz;
// they are drawn on a schedule of the host display's refresh rate, and the
// frames that fall between two host refreshes are dropped whole. The
// renderer does not wait for vsync, so that drawing never holds up the
// front thread that also answers the keyboard and the window.
constexpr int kDefaultWidth = 960;
constexpr int kDefaultHeight = 720;
constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kFallbackRefreshHz = 60;
// Text modes blink the cursor every 16 retraces, blinking characters every 32.
constexpr uint64_t kCursorBlinkRetraces = 16;
constexpr uint64_t kTextBlinkRetraces = 32;
// The host key for full screen; it is never typed on the machine.
constexpr SDL_Scancode kFullScreenKey = SDL_SCANCODE_F11;

int64_t nowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

uint8_t expand6(uint8_t v) {
  return static_cast<uint8_t>((v & 63) << 2 | (v & 63) >> 4);
}

bool isModifier(SDL_Scancode code) {
  return (code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI) ||
         code == SDL_SCANCODE_CAPSLOCK || code == SDL_SCANCODE_NUMLOCKCLEAR ||
         code == SDL_SCANCODE_SCROLLLOCK || code == SDL_SCANCODE_MODE;
}

class WindowDisplay final : public Display {
 public:
  bool open(char *error, int errorSize);
  ~WindowDisplay() override;

  void show(const Frame &frame) override;
  bool pump(KeySink &keys) override;
  void finish(const Frame &last, bool hold) override;

 private:
  void present();
  void drawGraphics();
  void drawText();
  void handleKey(const SDL_KeyboardEvent &key, KeySink *keys);
  void handleWindow(const SDL_Event &event);
  void toggleFullScreen();

  bool sdlStarted_ = false;
  SDL_Window *window_ = nullptr;
  SDL_Renderer *renderer_ = nullptr;
  SDL_Texture *graphics_ = nullptr;     // 320 x 200, 32-bit
  SDL_Texture *text_ = nullptr;         // columns * 8 x rows * 16, 24-bit
  int textWidth_ = 0, textHeight_ = 0;  // size of text_
  std::unique_ptr<Frame> frame_;        // the last frame given
  std::vector<uint32_t> argb_;          // mode 13h pixels in colour
  std::vector<uint8_t> rgb_;            // a text screen in colour
  int64_t periodNs_ = 0;                // one refresh of the host display
  int64_t nextPresentNs_ = 0;           // when the next frame may be drawn
  bool closed_ = false;                 // the person closed the window
  bool haveFrame_ = false;
};

bool WindowDisplay::open(char *error, int errorSize) {
  // The machine handles its own signals; SDL must not take SIGINT or SIGTERM.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    snprintf(error, static_cast<size_t>(errorSize), "cannot open the window: %s", SDL_GetError());
    return false;
  }
  sdlStarted_ = true;
  char title[128];
  snprintf(title, sizeof title, "%s  (F11: full screen)", program_invocation_short_name);
  window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kDefaultWidth,
                             kDefaultHeight, SDL_WINDOW_RESIZABLE);
  if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_) {
    graphics_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  kScreenWidth, kScreenHeight);
  }
  if (!graphics_) {
    snprintf(error, static_cast<size_t>(errorSize), "cannot open the window: %s", SDL_GetError());
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kScreenWidth, kScreenHeight);
  // Keys are read by their physical place, not as typed text.
  SDL_StopTextInput();
  SDL_DisplayMode mode;
  int refresh = kFallbackRefreshHz;
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) {
    refresh = mode.refresh_rate;
  }
  periodNs_ = 1000000000 / refresh;
  frame_ = std::make_unique<Frame>();
  argb_.resize(kScreenWidth * kScreenHeight);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  return true;
}

WindowDisplay::~WindowDisplay() {
  if (text_) SDL_DestroyTexture(text_);
  if (graphics_) SDL_DestroyTexture(graphics_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (sdlStarted_) SDL_Quit();  // all of SDL, with its D-Bus connection
}

// Whether two frames look the same in the window (blinking included).
bool sameScreen(const Frame &a, const Frame &b) {
  if (a.graphics != b.graphics) return false;
  if (a.graphics) {
    return memcmp(a.dac, b.dac, sizeof a.dac) == 0 &&
           memcmp(a.pixels, b.pixels, sizeof a.pixels) == 0;
  }
  return a.columns == b.columns && a.rows == b.rows && a.cursorRow == b.cursorRow &&
         a.cursorColumn == b.cursorColumn &&
         a.retrace / kCursorBlinkRetraces == b.retrace / kCursorBlinkRetraces &&
         memcmp(a.text, b.text, sizeof a.text) == 0;
}

void WindowDisplay::show(const Frame &frame) {
  const int64_t now = nowNs();
  if (now < nextPresentNs_) return;  // between two host refreshes: dropped
  // Keep to the host's schedule; after a stall, start it again from now.
  nextPresentNs_ += periodNs_;
  if (nextPresentNs_ < now) nextPresentNs_ = now + periodNs_;
  // A still screen is drawn once, not at every refresh.
  if (haveFrame_ && sameScreen(frame, *frame_)) return;
  *frame_ = frame;
  haveFrame_ = true;
  present();
}

void WindowDisplay::drawGraphics() {
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    colours[i] = 0xFF000000u | uint32_t{expand6(frame_->dac[i][0])} << 16 |
                 uint32_t{expand6(frame_->dac[i][1])} << 8 | expand6(frame_->dac[i][2]);
  }
  for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) argb_[i] = colours[frame_->pixels[i]];
  SDL_UpdateTexture(graphics_, nullptr, argb_.data(), kScreenWidth * 4);
}

void WindowDisplay::drawText() {
  const int columns = frame_->columns < kTextColumnsMax ? frame_->columns : kTextColumnsMax;
  const int rows = frame_->rows < kTextRowsMax ? frame_->rows : kTextRowsMax;
  const int width = (columns > 0 ? columns : 1) * kGlyphWidth;
  const int height = (rows > 0 ? rows : 1) * kGlyphHeight;
  if (!text_ || width != textWidth_ || height != textHeight_) {
    if (text_) SDL_DestroyTexture(text_);
    text_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, width,
                              height);
    textWidth_ = width;
    textHeight_ = height;
    rgb_.assign(static_cast<size_t>(width) * height * 3, 0);
  }
  if (!text_) return;
  // The blinking, as the adapter does it: the cursor and the characters
  // with attribute bit 7 come and go with the retraces.
  Frame &blinking = *frame_;
  const uint8_t cursorRow = blinking.cursorRow;
  if ((blinking.retrace / kCursorBlinkRetraces) % 2) blinking.cursorRow = 0xFF;
  const bool blinkOff = (blinking.retrace / kTextBlinkRetraces) % 2;
  uint16_t saved[kTextRowsMax * kTextColumnsMax];
  const int cells = columns * rows;
  if (blinkOff) {
    for (int i = 0; i < cells; ++i) {
      saved[i] = blinking.text[i];
      if (blinking.text[i] & 0x8000) blinking.text[i] = (blinking.text[i] & 0xFF00) | 0x20;
    }
  }
  renderText(blinking, rgb_.data());
  blinking.cursorRow = cursorRow;
  if (blinkOff) memcpy(blinking.text, saved, sizeof(uint16_t) * cells);
  SDL_UpdateTexture(text_, nullptr, rgb_.data(), width * 3);
}

void WindowDisplay::present() {
  if (!haveFrame_) return;
  SDL_Texture *texture = nullptr;
  if (frame_->graphics) {
    drawGraphics();
    texture = graphics_;
  } else {
    drawText();
    texture = text_;
  }
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  SDL_Rect area;
  if (width * 3 > height * 4) {
    area.h = height;
    area.w = height * 4 / 3;
  } else {
    area.w = width;
    area.h = width * 3 / 4;
  }
  area.x = (width - area.w) / 2;
  area.y = (height - area.h) / 2;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (texture) SDL_RenderCopy(renderer_, texture, nullptr, &area);
  SDL_RenderPresent(renderer_);
}

void WindowDisplay::toggleFullScreen() {
  const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void WindowDisplay::handleKey(const SDL_KeyboardEvent &key, KeySink *keys) {
  const SDL_Scancode code = key.keysym.scancode;
  const uint16_t mod = key.keysym.mod;
  if (code == kFullScreenKey) {
    if (!key.repeat) toggleFullScreen();
    return;
  }
  if (!keys) return;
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
  return !closed_;
}

void WindowDisplay::finish(const Frame &last, bool hold) {
  *frame_ = last;
  haveFrame_ = true;
  present();
  if (hold && !closed_) {
    // Only a key pressed from now on ends the hold.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
    bool done = false;
    while (!done && !closed_) {
      SDL_Event event;
      if (!SDL_WaitEventTimeout(&event, 250)) continue;
      if (event.type == SDL_QUIT) {
        closed_ = true;
      } else if (event.type == SDL_WINDOWEVENT) {
        handleWindow(event);
      } else if (event.type == SDL_KEYDOWN) {
        const SDL_Scancode code = event.key.keysym.scancode;
        if (code == kFullScreenKey) {
          handleKey(event.key, nullptr);
        } else if (!isModifier(code)) {
          done = true;
        }
      }
    }
  }
  SDL_HideWindow(window_);
  if (!last.graphics) {
    // What the program left on the text screen stays in front of the user.
    const std::string lines = textScreenLines(last, false);
    fwrite(lines.data(), 1, lines.size(), stdout);
    fflush(stdout);
  }
}

}  // namespace

std::unique_ptr<Display> makeWindowDisplay(char *error, int errorSize) {
  auto display = std::make_unique<WindowDisplay>();
  if (!display->open(error, errorSize)) return nullptr;
  return display;
}

}  // namespace hosted
