// window_presenter.cpp: the window's picture drawn by an SDL renderer or
// by our own scaling.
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
#include "hosted/display/window_presenter.h"

#include <glob.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace hosted {

namespace {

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
  void present(const ArgbPicture &picture) override;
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

void GpuPresenter::present(const ArgbPicture &picture) {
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
  void present(const ArgbPicture &picture) override;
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

void CpuPresenter::present(const ArgbPicture &picture) {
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

}  // namespace

std::unique_ptr<Presenter> makePresenter(SDL_Window *window, ScaleKind scale, char *error,
                                         int errorSize) {
  const char *way = getenv("STARS_WINDOW_RENDER");
  const bool forceCpu = way && strcmp(way, "cpu") == 0;
  const bool forceGpu = way && strcmp(way, "gpu") == 0;
  SDL_Renderer *renderer = nullptr;
  if (forceGpu || (!forceCpu && haveRenderNode())) renderer = SDL_CreateRenderer(window, -1, 0);
  if (!forceGpu && (!renderer || !accelerated(renderer))) {
    if (renderer) SDL_DestroyRenderer(renderer);
    if (CpuPresenter::usable(window)) return std::make_unique<CpuPresenter>(window, scale);
    // A surface we cannot draw into: a renderer after all, whatever it is.
    renderer = forceCpu ? nullptr : SDL_CreateRenderer(window, -1, 0);
  }
  if (renderer) return std::make_unique<GpuPresenter>(renderer, scale);
  snprintf(error, static_cast<size_t>(errorSize), "%s",
           forceCpu ? "no window surface of 32-bit pixels to draw into" : SDL_GetError());
  return nullptr;
}

}  // namespace hosted
