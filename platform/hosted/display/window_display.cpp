// window_display.cpp: the machine's screen in a window of its own (SDL2),
// shown as a PC monitor shows it, the window's keys as PC keystrokes, and the
// bell. Everything here runs on the front thread that calls the Display
// methods, but for the bell's samples, which SDL's audio thread asks for.
#include <SDL.h>
#include <dlfcn.h>
#include <errno.h>
#include <glob.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hosted/base/clock.h"
#include "hosted/base/scaling.h"
#include "hosted/display/display.h"
#include "hosted/display/keymap.h"
#include "pc/picture.h"
#include "pc/speaker.h"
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
// the machine's refresh rate (the VGA's 70.086 Hz unless the run asks for
// another); they are drawn on a schedule of the host display's refresh rate,
// and the frames that fall between two host refreshes are dropped whole.
// Drawing never waits for vsync, so that it never holds up the front thread
// that also answers the keyboard and the window, except when the machine
// runs at the display's own rate (syncToRefresh): then each frame is
// presented at a refresh of its own, waiting at most one refresh for it.
//
// Two presenters draw the picture, to the same result. With a graphics
// processor, an SDL renderer uploads it as a texture and the GPU scales it.
// Without one a renderer would scale it on our CPU through a general
// pipeline at several times the cost, so we scale it ourselves straight into
// the window's surface. Whether there is a graphics processor is first asked
// of the host without making a renderer: where no render node exists, making
// an OpenGL renderer only to learn that it is Mesa's software rasteriser
// costs a hundred milliseconds and fifty megabytes. The environment variable
// STARS_WINDOW_RENDER=gpu or =cpu forces one way (gpu: whatever renderer SDL
// picks, accelerated or not); unset or anything else lets the window choose.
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

// Whether the host has a graphics processor to render with: a DRM render
// node. Without one every OpenGL is a software one.
bool haveRenderNode() {
  glob_t found{};
  const bool any = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return any;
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

SDL_Rect toRect(const Area &area) {
  return SDL_Rect{area.x, area.y, area.w, area.h};
}

// What is to be shown: width x height pixels of 0xAARRGGBB.
struct Picture {
  const uint32_t *argb = nullptr;
  int width = 0, height = 0;
};

// Draws pictures into the window, one way or the other.
class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual void present(const Picture &picture) = 0;
  // The whole window black, before the first picture.
  virtual void clear() = 0;
  // The display server may have lost what was drawn: the next present
  // sends the whole window.
  virtual void invalidate() {}
  // Each present from now on waits for the display's refresh; false where
  // this presenter cannot.
  virtual bool syncToRefresh() { return false; }
};

// Through an SDL renderer: the GPU scales. Sharp scaling goes through a
// target texture of the integer prescale, sampled linearly onto the area.
class GpuPresenter final : public Presenter {
 public:
  GpuPresenter(SDL_Renderer *renderer, ScaleKind scale) : renderer_(renderer), scale_(scale) {}
  ~GpuPresenter() override {
    if (prescaled_) SDL_DestroyTexture(prescaled_);
    if (source_) SDL_DestroyTexture(source_);
    SDL_DestroyRenderer(renderer_);
  }
  void clear() override {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
  }
  void present(const Picture &picture) override;
  bool syncToRefresh() override { return SDL_RenderSetVSync(renderer_, 1) == 0; }

 private:
  SDL_Texture *texture(SDL_Texture *&texture, int access, int width, int height, int &haveWidth,
                       int &haveHeight, SDL_ScaleMode mode);

  SDL_Renderer *renderer_;
  ScaleKind scale_;
  SDL_Texture *source_ = nullptr;  // the picture, sampled nearest
  int sourceWidth_ = 0, sourceHeight_ = 0;
  SDL_Texture *prescaled_ = nullptr;  // sharp: the integer step, sampled linearly
  int prescaledWidth_ = 0, prescaledHeight_ = 0;
};

// The texture of that size, made anew when the size changes.
SDL_Texture *GpuPresenter::texture(SDL_Texture *&texture, int access, int width, int height,
                                   int &haveWidth, int &haveHeight, SDL_ScaleMode mode) {
  if (texture && width == haveWidth && height == haveHeight) return texture;
  if (texture) SDL_DestroyTexture(texture);
  texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, access, width, height);
  haveWidth = width;
  haveHeight = height;
  if (texture) SDL_SetTextureScaleMode(texture, mode);
  return texture;
}

void GpuPresenter::present(const Picture &picture) {
  SDL_Texture *source = texture(source_, SDL_TEXTUREACCESS_STREAMING, picture.width, picture.height,
                                sourceWidth_, sourceHeight_, SDL_ScaleModeNearest);
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  const Layout layout = layoutPicture(scale_, width, height, picture.width, picture.height);
  SDL_Texture *shown = source;
  if (source) {
    SDL_UpdateTexture(source, nullptr, picture.argb, picture.width * 4);
    if (scale_ == ScaleKind::Sharp) {
      SDL_Texture *prescaled =
          texture(prescaled_, SDL_TEXTUREACCESS_TARGET, picture.width * layout.prescaleX,
                  picture.height * layout.prescaleY, prescaledWidth_, prescaledHeight_,
                  SDL_ScaleModeLinear);
      // Without render targets: nearest neighbour straight to the area.
      if (prescaled && SDL_SetRenderTarget(renderer_, prescaled) == 0) {
        SDL_RenderCopy(renderer_, source, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        shown = prescaled;
      }
    }
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const SDL_Rect area = toRect(layout.area);
  if (shown) SDL_RenderCopy(renderer_, shown, nullptr, &area);
  SDL_RenderPresent(renderer_);
}

// Into the window's surface (4 bytes a pixel) by our own code, with the
// taps of scaling.h. Only what changed is drawn again: the picture is
// compared with the last one pixel by pixel, and only the window pixels that
// a changed picture pixel reaches are drawn. A star that moves costs some
// twenty window pixels, not the whole window.
class CpuPresenter final : public Presenter {
 public:
  CpuPresenter(SDL_Window *window, ScaleKind scale) : window_(window), scale_(scale) {}
  // Whether the window's surface is one we can draw into.
  static bool usable(SDL_Window *window) {
    const SDL_Surface *surface = SDL_GetWindowSurface(window);
    return surface && surface->format->BytesPerPixel == 4;
  }
  void clear() override {
    SDL_Surface *surface = SDL_GetWindowSurface(window_);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_UpdateWindowSurface(window_);
  }
  void present(const Picture &picture) override;
  void invalidate() override { wholeWindow_ = true; }

 private:
  // Rows of the picture sent to the display server as one rectangle, and
  // the unchanged pixels a run of changed ones may hold: fewer, larger
  // requests cost less than one a star.
  static constexpr int kBandRows = 8;
  static constexpr int kJoinGap = 4;

  void relayout(const SDL_Surface &surface, int width, int height);
  // Draws the window pixels that picture columns [c0, c1) and rows [r0, r1)
  // reach, clipped to the surface; the rectangle drawn, empty when none.
  SDL_Rect draw(uint8_t *pixels, int pitch, int c0, int c1, int r0, int r1);

  SDL_Window *window_;
  ScaleKind scale_;
  SDL_Surface *surface_ = nullptr;  // the surface the layout is for
  int surfaceWidth_ = 0, surfaceHeight_ = 0;
  int sourceWidth_ = 0, sourceHeight_ = 0;  // the picture the layout is for
  Layout layout_;
  std::vector<Tap> columns_, rows_;
  // The window columns (rows) whose taps use a picture column (row):
  // [reach.first, reach.second], in the area's coordinates.
  std::vector<std::pair<int, int>> columnReach_, rowReach_;
  std::vector<uint32_t> shown_;  // the picture drawn last, in the surface's format
  std::vector<uint32_t> next_;   // the picture to draw, in the surface's format
  bool wholePicture_ = true;     // draw all of it, not only what changed
  bool wholeWindow_ = true;      // the next update sends the bars too
  std::vector<SDL_Rect> rects_;
};

void CpuPresenter::relayout(const SDL_Surface &surface, int width, int height) {
  sourceWidth_ = width;
  sourceHeight_ = height;
  layout_ = layoutPicture(scale_, surface.w, surface.h, width, height);
  layoutTaps(scale_, layout_, width, height, columns_, rows_);
  const auto reach = [](const std::vector<Tap> &taps, int source) {
    std::vector<std::pair<int, int>> out(static_cast<size_t>(source), {1 << 30, -1});
    for (int i = 0; i < static_cast<int>(taps.size()); ++i) {
      for (const int s :
           {taps[static_cast<size_t>(i)].first, taps[static_cast<size_t>(i)].second}) {
        auto &r = out[static_cast<size_t>(s)];
        if (i < r.first) r.first = i;
        if (i > r.second) r.second = i;
      }
    }
    return out;
  };
  columnReach_ = reach(columns_, width);
  rowReach_ = reach(rows_, height);
  wholePicture_ = true;
}

SDL_Rect CpuPresenter::draw(uint8_t *pixels, int pitch, int c0, int c1, int r0, int r1) {
  const Area &area = layout_.area;
  // The window pixels reached, within the area and the surface.
  int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
  for (int c = c0; c < c1; ++c) {
    x0 = std::min(x0, columnReach_[static_cast<size_t>(c)].first);
    x1 = std::max(x1, columnReach_[static_cast<size_t>(c)].second);
  }
  for (int r = r0; r < r1; ++r) {
    y0 = std::min(y0, rowReach_[static_cast<size_t>(r)].first);
    y1 = std::max(y1, rowReach_[static_cast<size_t>(r)].second);
  }
  x0 = std::max(x0, -area.x);
  y0 = std::max(y0, -area.y);
  x1 = std::min(x1, surfaceWidth_ - area.x - 1);
  y1 = std::min(y1, surfaceHeight_ - area.y - 1);
  if (x0 > x1 || y0 > y1) return SDL_Rect{0, 0, 0, 0};
  const uint32_t *picture = next_.data();
  for (int y = y0; y <= y1; ++y) {
    uint32_t *out =
        reinterpret_cast<uint32_t *>(pixels + static_cast<ptrdiff_t>(area.y + y) * pitch) + area.x;
    const Tap &down = rows_[static_cast<size_t>(y)];
    const uint32_t *a = picture + static_cast<size_t>(down.first) * sourceWidth_;
    const uint32_t *b = picture + static_cast<size_t>(down.second) * sourceWidth_;
    const Tap *across = columns_.data() + x0;
    if (down.weight == 0) {
      for (int x = x0; x <= x1; ++x, ++across) {
        out[x] = blendPixels(a[across->first], a[across->second], across->weight);
      }
    } else {
      for (int x = x0; x <= x1; ++x, ++across) {
        out[x] = blendPixels(blendPixels(a[across->first], a[across->second], across->weight),
                             blendPixels(b[across->first], b[across->second], across->weight),
                             down.weight);
      }
    }
  }
  return SDL_Rect{area.x + x0, area.y + y0, x1 - x0 + 1, y1 - y0 + 1};
}

void CpuPresenter::present(const Picture &picture) {
  SDL_Surface *surface = SDL_GetWindowSurface(window_);
  if (!surface || surface->format->BytesPerPixel != 4) return;
  const SDL_PixelFormat &format = *surface->format;
  if (surface != surface_ || surface->w != surfaceWidth_ || surface->h != surfaceHeight_) {
    // A new surface holds nothing yet: the bars are drawn once, here.
    surface_ = surface;
    surfaceWidth_ = surface->w;
    surfaceHeight_ = surface->h;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(&format, 0, 0, 0));
    wholeWindow_ = true;
    relayout(*surface, picture.width, picture.height);
  } else if (picture.width != sourceWidth_ || picture.height != sourceHeight_) {
    relayout(*surface, picture.width, picture.height);
  }
  if (layout_.area.w <= 0 || layout_.area.h <= 0) return;
  // The picture in the surface's format.
  const size_t count = static_cast<size_t>(picture.width) * picture.height;
  next_.resize(count);
  const bool argb = format.Rshift == 16 && format.Gshift == 8 && format.Bshift == 0 &&
                    format.Rloss == 0 && format.Gloss == 0 && format.Bloss == 0;
  if (argb) {
    memcpy(next_.data(), picture.argb, count * 4);
  } else {
    for (size_t i = 0; i < count; ++i) {
      const uint32_t p = picture.argb[i];
      next_[i] = SDL_MapRGB(&format, static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                            static_cast<uint8_t>(p));
    }
  }
  if (wholeWindow_) wholePicture_ = true;
  if (shown_.size() != count) wholePicture_ = true;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  uint8_t *pixels = static_cast<uint8_t *>(surface->pixels);
  rects_.clear();
  if (wholePicture_) {
    const SDL_Rect all = draw(pixels, surface->pitch, 0, sourceWidth_, 0, sourceHeight_);
    if (all.w > 0) rects_.push_back(all);
  } else {
    // The runs of changed pixels of each row are drawn; the display server
    // is sent one rectangle a band of rows, around what was drawn in it.
    const uint32_t *now = next_.data();
    const uint32_t *before = shown_.data();
    for (int r0 = 0; r0 < sourceHeight_; r0 += kBandRows) {
      const int r1 = std::min(r0 + kBandRows, sourceHeight_);
      SDL_Rect band{0, 0, 0, 0};
      for (int r = r0; r < r1; ++r) {
        const uint32_t *a = now + static_cast<size_t>(r) * sourceWidth_;
        const uint32_t *b = before + static_cast<size_t>(r) * sourceWidth_;
        if (memcmp(a, b, static_cast<size_t>(sourceWidth_) * 4) == 0) continue;
        for (int c = 0; c < sourceWidth_;) {
          if (a[c] == b[c]) {
            ++c;
            continue;
          }
          // A run, with the short gaps of unchanged pixels inside it.
          const int first = c;
          int last = c;
          for (++c; c < sourceWidth_ && c - last <= kJoinGap; ++c) {
            if (a[c] != b[c]) last = c;
          }
          const SDL_Rect drawn = draw(pixels, surface->pitch, first, last + 1, r, r + 1);
          if (drawn.w > 0) SDL_UnionRect(&band, &drawn, &band);
        }
      }
      if (band.w > 0) rects_.push_back(band);
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  shown_.swap(next_);
  wholePicture_ = false;
  // Only the picture changes from frame to frame; the bars stay as they are.
  if (wholeWindow_) {
    if (SDL_UpdateWindowSurface(window_) == 0) wholeWindow_ = false;
  } else if (!rects_.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
  }
}

// The bell on the host's sound device: the PC's beep (pc/speaker.h) as 16-bit
// mono samples at 48 kHz. SDL's audio is started at the first bell and not
// before, so that a run that rings none never loads a sound library or
// talks to a sound server. The device's callback, on SDL's audio thread,
// writes the beep's samples while some are left and silence after them; a
// bell while the beep sounds changes nothing, so bells in a row never pile
// up into a longer or louder sound. Without a sound device the bell is
// silent: the first failure to open one is the last try, and says nothing.
class Speaker {
 public:
  void ring();
  // Returns once the beep under way has gone to the device (at most its own
  // length and a little more), so that the end of a run does not cut it.
  void drain();
  void close();

 private:
  static constexpr int kRate = 48000;
  static constexpr Uint16 kBufferSamples = 512;  // about 11 ms: the bell's delay
  // SDL may gather several of our buffers into one of the device's before it
  // writes any of them: the beep has gone out once this much silence after
  // it has been asked for too (more than the largest device buffer SDL picks).
  static constexpr uint32_t kTailSamples = 8192;  // about 170 ms
  static constexpr std::chrono::milliseconds kDrainBound{1000};

  bool open();
  static void fill(void *speaker, Uint8 *stream, int bytes);

  enum class State { Closed, Open, Failed };
  State state_ = State::Closed;
  SDL_AudioDeviceID device_ = 0;
  std::mutex mutex_;  // guards the fields below, shared with the callback
  std::condition_variable quiet_;
  uint32_t next_ = 0;      // the beep's next sample
  uint32_t left_ = 0;      // its samples not yet written
  uint32_t tail_ = 0;      // samples of silence asked for since its last one
  bool sounding_ = false;  // its last samples may not have gone to the device yet
};

// ALSA's library writes its own complaints to standard error when it finds
// no sound card; a PC without a speaker is no error. When SDL has loaded it,
// it is told to keep them to itself (the run uses ALSA for nothing else).
void keepAlsaErrors(const char *, int, const char *, int, const char *, ...) {}

void quietAlsa() {
  void *alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
  if (!alsa) return;
  using SetHandler = int (*)(decltype(&keepAlsaErrors));
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
    set(keepAlsaErrors);
  }
  dlclose(alsa);
}

bool Speaker::open() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  quietAlsa();
  SDL_AudioSpec want{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kBufferSamples;
  want.callback = fill;
  want.userdata = this;
  // No changes allowed: SDL converts to whatever the device takes.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void Speaker::ring() {
  if (state_ == State::Failed) return;
  if (state_ == State::Closed) {
    if (!open()) {
      state_ = State::Failed;
      return;
    }
    state_ = State::Open;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  if (left_ > 0) return;  // the beep is sounding: this bell is part of it
  next_ = 0;
  left_ = pc::bellSamples(kRate);
  tail_ = 0;
  sounding_ = true;
}

void Speaker::fill(void *speaker, Uint8 *stream, int bytes) {
  auto &self = *static_cast<Speaker *>(speaker);
  const auto level = static_cast<int16_t>(pc::kBellLevel * 32767 + 0.5);
  auto *out = reinterpret_cast<int16_t *>(stream);
  const int count = bytes / static_cast<int>(sizeof *out);
  std::lock_guard<std::mutex> guard(self.mutex_);
  // Enough silence asked for after the beep's last sample: it has gone out.
  if (self.left_ == 0 && self.sounding_ && self.tail_ >= kTailSamples) {
    self.sounding_ = false;
    self.quiet_.notify_all();
  }
  for (int i = 0; i < count; ++i) {
    if (self.left_ == 0) {
      out[i] = 0;
      if (self.sounding_) ++self.tail_;
      continue;
    }
    out[i] = static_cast<int16_t>(pc::bellSign(self.next_++, kRate) * level);
    --self.left_;
  }
}

void Speaker::drain() {
  if (state_ != State::Open) return;
  std::unique_lock<std::mutex> guard(mutex_);
  quiet_.wait_for(guard, kDrainBound, [this] { return !sounding_; });
}

void Speaker::close() {
  if (state_ == State::Open) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  state_ = State::Closed;
}

// The window: SDL, the person's keys and the window's events, the host's
// refresh schedule, and the picture of each frame for the presenter.
class WindowDisplay final : public Display {
 public:
  explicit WindowDisplay(ScaleKind scale) : scale_(scale) {}
  bool open(char *error, int errorSize);
  ~WindowDisplay() override;

  bool show(const Frame &frame) override;
  int refreshHz() const override { return refreshHz_; }
  bool syncToRefresh() override;
  bool pump(KeySink &keys) override;
  void finish(const Frame &last, bool hold) override;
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
  int refreshHz_ = 0;                     // the display mode's, 0 when it does not say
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
  if (window_) setTitle();
  const char *way = getenv("STARS_WINDOW_RENDER");
  const bool forceCpu = way && strcmp(way, "cpu") == 0;
  const bool forceGpu = way && strcmp(way, "gpu") == 0;
  SDL_Renderer *renderer = nullptr;
  bool cpu = false;
  if (window_) {
    if (forceGpu || (!forceCpu && haveRenderNode())) {
      renderer = SDL_CreateRenderer(window_, -1, 0);
    }
    if (!forceGpu && (!renderer || !accelerated(renderer))) {
      if (renderer) SDL_DestroyRenderer(renderer);
      renderer = nullptr;
      cpu = CpuPresenter::usable(window_);
      // A surface we cannot draw into: a renderer after all, whatever it is.
      if (!cpu && !forceCpu) renderer = SDL_CreateRenderer(window_, -1, 0);
    }
  }
  if (cpu) {
    presenter_ = std::make_unique<CpuPresenter>(window_, scale_);
  } else if (renderer) {
    presenter_ = std::make_unique<GpuPresenter>(renderer, scale_);
  } else {
    snprintf(
        error, static_cast<size_t>(errorSize), "cannot open the window: %s",
        window_ && forceCpu ? "no window surface of 32-bit pixels to draw into" : SDL_GetError());
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kScreenWidth, kScreenHeight);
  SDL_ShowWindow(window_);
  presenter_->clear();
  // Keys are read by their physical place, not as typed text.
  SDL_StopTextInput();
  SDL_DisplayMode mode;
  int refresh = kFallbackRefreshHz;
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) {
    refresh = mode.refresh_rate;
  }
  periodNs_ = 1000000000 / refresh;
  // What the display runs at now, for a machine that takes the display's rate.
  if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 &&
      mode.refresh_rate > 0) {
    refreshHz_ = mode.refresh_rate;
  }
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
  presenter_->present(Picture{argb_.data(), picture.width, picture.height});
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
