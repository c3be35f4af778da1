// window_display.cpp: the machine's screen in a window of its own (SDL2),
// shown as a PC monitor shows it, and the window's keys as PC keystrokes.
// Everything here runs on the front thread that calls the Display methods.
#include <SDL.h>
#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "hosted/display/display.h"
#include "hosted/display/keymap.h"
#include "pc/text.h"

namespace hosted {

namespace {

// The path of a frame to the window: mode 13h's 320 x 200 palette indices go
// through the DAC (6-bit intensities widened to 8 bits) to 32-bit colours; a
// text screen is drawn with our font (textrender.h) at 8 x 16 pixels a cell.
// Either picture is then stretched, nearest neighbour so that pixels stay
// sharp, over the largest 4:3 rectangle the window holds, centred with black
// bars: the monitor's shape, whatever the window's. Frames arrive at the
// machine's 70.086 Hz; they are drawn on a schedule of the host display's
// refresh rate, and the frames that fall between two host refreshes are
// dropped whole. Drawing never waits for vsync, so that it never holds up the
// front thread that also answers the keyboard and the window.
//
// Two ways to draw, the same picture either way. With a graphics processor,
// an SDL renderer uploads the picture as a texture and the GPU stretches it.
// Without one (SDL's software renderer, or OpenGL on a software rasteriser
// such as llvmpipe) a renderer would stretch it on our CPU through a general
// pipeline at several times the cost, so we stretch it ourselves straight
// into the window's surface with precomputed column and row maps. The
// environment variable STARS_WINDOW_RENDER=gpu or =cpu forces one way (gpu:
// whatever renderer SDL picks, accelerated or not); unset or anything else
// lets the window choose.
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

// Whether the renderer SDL gave us draws on a graphics processor. OpenGL
// calls itself accelerated even when Mesa rasterises on the CPU, so its
// renderer string is asked too.
bool accelerated(SDL_Renderer *renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if (!(info.flags & SDL_RENDERER_ACCELERATED) || strcmp(info.name, "software") == 0) return false;
  if (strncmp(info.name, "opengl", 6) == 0 && SDL_GL_GetCurrentContext()) {
    using GetString = const unsigned char *(*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char *name = getString ? getString(kGlRenderer) : nullptr;
    if (name) {
      for (const char *software : {"llvmpipe", "softpipe", "swrast"}) {
        if (strstr(reinterpret_cast<const char *>(name), software)) return false;
      }
    }
  }
  return true;
}

// The largest 4:3 rectangle a width x height window holds, centred.
SDL_Rect screenArea(int width, int height) {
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
  return area;
}

// A colour in a surface format of 4 bytes a pixel, opaque.
uint32_t pack(const SDL_PixelFormat &format, uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t{r} >> format.Rloss << format.Rshift |
         uint32_t{g} >> format.Gloss << format.Gshift |
         uint32_t{b} >> format.Bloss << format.Bshift | format.Amask;
}

// The picture pixel under the centre of pixel i when source pixels are
// stretched over size: where a GPU samples. (Where a centre falls exactly on
// the border of two picture pixels, GPUs differ in which they take.)
int nearest(int i, int source, int size) {
  return static_cast<int>((2 * int64_t{i} + 1) * source / (2 * int64_t{size}));
}

class WindowDisplay final : public Display {
 public:
  bool open(char *error, int errorSize);
  ~WindowDisplay() override;

  void show(const Frame &frame) override;
  bool pump(KeySink &keys) override;
  void finish(const Frame &last, bool hold) override;

 private:
  bool openSurface();
  void present();
  void presentRendered();
  void presentDrawn();
  void drawText();
  template <typename Colour>
  void stretch(uint8_t *pixels, int pitch, Colour colour);
  void handleKey(const SDL_KeyboardEvent &key, KeySink *keys);
  void handleWindow(const SDL_Event &event);
  void toggleFullScreen();

  bool sdlStarted_ = false;
  SDL_Window *window_ = nullptr;
  std::unique_ptr<Frame> frame_;        // the last frame given
  std::vector<uint32_t> argb_;          // mode 13h pixels in colour
  std::vector<uint8_t> rgb_;            // a text screen in colour
  int textWidth_ = 0, textHeight_ = 0;  // size of rgb_ in pixels
  int64_t periodNs_ = 0;                // one refresh of the host display
  int64_t nextPresentNs_ = 0;           // when the next frame may be drawn
  bool closed_ = false;                 // the person closed the window
  bool haveFrame_ = false;
  // Drawn by a renderer:
  SDL_Renderer *renderer_ = nullptr;
  SDL_Texture *graphics_ = nullptr;           // 320 x 200, 32-bit
  SDL_Texture *text_ = nullptr;               // a text screen, 24-bit
  int textureWidth_ = 0, textureHeight_ = 0;  // size of text_
  // Drawn by us into the window surface:
  bool drawn_ = false;              // this way, not by a renderer
  SDL_Surface *surface_ = nullptr;  // the surface the maps are for
  int surfaceWidth_ = 0, surfaceHeight_ = 0;
  int sourceWidth_ = 0, sourceHeight_ = 0;  // the picture the maps are for
  SDL_Rect area_{};                         // the 4:3 rectangle in the surface
  std::vector<int> columnMap_;              // area column -> picture column
  std::vector<int> rowMap_;                 // area row -> picture row
  bool wholeWindow_ = true;                 // the next update sends the bars too
};

bool WindowDisplay::open(char *error, int errorSize) {
  // The machine handles its own signals; SDL must not take SIGINT or SIGTERM.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // What we draw ourselves goes to the display server as it is, not through
  // a renderer of SDL's making.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    snprintf(error, static_cast<size_t>(errorSize), "cannot open the window: %s", SDL_GetError());
    return false;
  }
  sdlStarted_ = true;
  char title[128];
  snprintf(title, sizeof title, "%s  (F11: full screen)", program_invocation_short_name);
  window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kDefaultWidth,
                             kDefaultHeight, SDL_WINDOW_RESIZABLE);
  const char *way = getenv("STARS_WINDOW_RENDER");
  const bool forceCpu = way && strcmp(way, "cpu") == 0;
  const bool forceGpu = way && strcmp(way, "gpu") == 0;
  if (window_) {
    if (!forceCpu) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!forceGpu && (!renderer_ || !accelerated(renderer_))) {
      if (renderer_) SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
      drawn_ = openSurface();
      // A surface we cannot draw into: a renderer after all, whatever it is.
      if (!drawn_ && !forceCpu) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    }
  }
  if (renderer_) {
    graphics_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  kScreenWidth, kScreenHeight);
  }
  if (!drawn_ && !graphics_) {
    snprintf(
        error, static_cast<size_t>(errorSize), "cannot open the window: %s",
        window_ && forceCpu ? "no window surface of 32-bit pixels to draw into" : SDL_GetError());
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
  if (drawn_) {
    SDL_Surface *surface = SDL_GetWindowSurface(window_);
    SDL_FillRect(surface, nullptr, pack(*surface->format, 0, 0, 0));
    SDL_UpdateWindowSurface(window_);
  } else {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
  }
  return true;
}

// Whether the window's surface is one we can draw into: 4 bytes a pixel.
bool WindowDisplay::openSurface() {
  const SDL_Surface *surface = SDL_GetWindowSurface(window_);
  return surface && surface->format->BytesPerPixel == 4;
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

// The text screen into rgb_, blinking as the adapter blinks it.
void WindowDisplay::drawText() {
  const int columns = frame_->columns < kTextColumnsMax ? frame_->columns : kTextColumnsMax;
  const int rows = frame_->rows < kTextRowsMax ? frame_->rows : kTextRowsMax;
  const int width = (columns > 0 ? columns : 1) * kGlyphWidth;
  const int height = (rows > 0 ? rows : 1) * kGlyphHeight;
  if (width != textWidth_ || height != textHeight_) {
    textWidth_ = width;
    textHeight_ = height;
    rgb_.assign(static_cast<size_t>(width) * height * 3, 0);
  }
  // The cursor and the characters with attribute bit 7 come and go with the
  // retraces.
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
}

void WindowDisplay::present() {
  if (!haveFrame_) return;
  if (!frame_->graphics) drawText();
  if (drawn_) {
    presentDrawn();
  } else {
    presentRendered();
  }
}

void WindowDisplay::presentRendered() {
  SDL_Texture *texture = nullptr;
  if (frame_->graphics) {
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
      colours[i] = 0xFF000000u | uint32_t{expand6(frame_->dac[i][0])} << 16 |
                   uint32_t{expand6(frame_->dac[i][1])} << 8 | expand6(frame_->dac[i][2]);
    }
    for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) argb_[i] = colours[frame_->pixels[i]];
    SDL_UpdateTexture(graphics_, nullptr, argb_.data(), kScreenWidth * 4);
    texture = graphics_;
  } else {
    if (!text_ || textWidth_ != textureWidth_ || textHeight_ != textureHeight_) {
      if (text_) SDL_DestroyTexture(text_);
      text_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                textWidth_, textHeight_);
      textureWidth_ = textWidth_;
      textureHeight_ = textHeight_;
    }
    if (text_) SDL_UpdateTexture(text_, nullptr, rgb_.data(), textWidth_ * 3);
    texture = text_;
  }
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  const SDL_Rect area = screenArea(width, height);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (texture) SDL_RenderCopy(renderer_, texture, nullptr, &area);
  SDL_RenderPresent(renderer_);
}

// The picture over area_ of the surface's pixels, nearest neighbour through
// the column and row maps. colour(i) is picture pixel i in the surface's format. A row that repeats
// the one above is copied.
template <typename Colour>
void WindowDisplay::stretch(uint8_t *pixels, int pitch, Colour colour) {
  const size_t rowBytes = static_cast<size_t>(area_.w) * 4;
  const uint32_t *previous = nullptr;
  int previousRow = -1;
  for (int y = 0; y < area_.h; ++y) {
    uint32_t *out =
        reinterpret_cast<uint32_t *>(pixels + static_cast<ptrdiff_t>(area_.y + y) * pitch) +
        area_.x;
    const int row = rowMap_[y];
    if (row == previousRow) {
      memcpy(out, previous, rowBytes);
      continue;
    }
    const int start = row * sourceWidth_;
    for (int x = 0; x < area_.w; ++x) out[x] = colour(start + columnMap_[x]);
    previous = out;
    previousRow = row;
  }
}

void WindowDisplay::presentDrawn() {
  SDL_Surface *surface = SDL_GetWindowSurface(window_);
  if (!surface || surface->format->BytesPerPixel != 4) return;
  const SDL_PixelFormat &format = *surface->format;
  const int width = frame_->graphics ? kScreenWidth : textWidth_;
  const int height = frame_->graphics ? kScreenHeight : textHeight_;
  const bool resized =
      surface != surface_ || surface->w != surfaceWidth_ || surface->h != surfaceHeight_;
  if (resized) {
    // A new surface holds nothing yet: the bars are drawn once, here.
    surface_ = surface;
    surfaceWidth_ = surface->w;
    surfaceHeight_ = surface->h;
    area_ = screenArea(surface->w, surface->h);
    SDL_FillRect(surface, nullptr, pack(format, 0, 0, 0));
    wholeWindow_ = true;
  }
  if (resized || width != sourceWidth_ || height != sourceHeight_) {
    sourceWidth_ = width;
    sourceHeight_ = height;
    columnMap_.resize(static_cast<size_t>(area_.w));
    rowMap_.resize(static_cast<size_t>(area_.h));
    for (int x = 0; x < area_.w; ++x) {
      columnMap_[x] = nearest(x, width, area_.w);
    }
    for (int y = 0; y < area_.h; ++y) {
      rowMap_[y] = nearest(y, height, area_.h);
    }
  }
  if (area_.w <= 0 || area_.h <= 0) return;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  uint8_t *pixels = static_cast<uint8_t *>(surface->pixels);
  if (frame_->graphics) {
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
      colours[i] = pack(format, expand6(frame_->dac[i][0]), expand6(frame_->dac[i][1]),
                        expand6(frame_->dac[i][2]));
    }
    const uint8_t *indices = frame_->pixels;
    stretch(pixels, surface->pitch, [&](int i) { return colours[indices[i]]; });
  } else {
    const uint8_t *rgb = rgb_.data();
    stretch(pixels, surface->pitch,
            [&](int i) { return pack(format, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]); });
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  // Only the picture changes from frame to frame; the bars stay as they are.
  if (wholeWindow_) {
    if (SDL_UpdateWindowSurface(window_) == 0) wholeWindow_ = false;
  } else {
    SDL_UpdateWindowSurfaceRects(window_, &area_, 1);
  }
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
      wholeWindow_ = true;  // the display server may have lost the bars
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

}  // namespace hosted

// The module's one entry point (window_loader.cpp finds it with dlsym): a
// window opened, or null with the reason in error. The caller owns it.
extern "C" hosted::Display *starsOpenWindow(char *error, int errorSize) {
  auto display = std::make_unique<hosted::WindowDisplay>();
  if (!display->open(error, errorSize)) return nullptr;
  return display.release();
}
