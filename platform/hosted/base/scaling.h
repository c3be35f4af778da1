// scaling.h: where the 320 x 200 (or text) picture goes in a window of any
// size, and which picture pixels each window pixel is made of. One
// computation, so that the window's GPU and CPU ways of drawing agree.
#pragma once

#include <stdint.h>

#include <vector>

namespace hosted {

enum class ScaleKind {
  Sharp,    // the largest integer factor by nearest neighbour, then linear to 4:3
  Nearest,  // nearest neighbour straight to the 4:3 area
  Integer,  // whole pixels only: integer factors, as near to 4:3 as they come
};

struct Area {
  int x = 0, y = 0, w = 0, h = 0;
};

// How a source picture of sourceWidth x sourceHeight is laid out in an
// output of width x height: the rectangle it fills (black around it) and,
// for sharp scaling, the integer factors of the first, nearest-neighbour
// step (the picture is prescaled to sourceWidth * prescaleX by sourceHeight
// * prescaleY, then filtered linearly onto the area).
struct Layout {
  Area area;
  int prescaleX = 1, prescaleY = 1;
};

Layout layoutPicture(ScaleKind kind, int width, int height, int sourceWidth, int sourceHeight);

// One output pixel along an axis: source pixel `first` blended with
// `second`, weight/256 of the latter (0: first alone).
struct Tap {
  int first = 0;
  int second = 0;
  int weight = 0;
};
constexpr int kTapOne = 256;

// The taps of every output pixel of an axis of `size` pixels showing
// `source` pixels, as a GPU samples them (at pixel centres; linear filtering
// clamped at the edges). prescale 0 means nearest neighbour.
std::vector<Tap> axisTaps(int source, int size, int prescale);

// The taps of both axes for a layout: nearest for Nearest and Integer.
void layoutTaps(ScaleKind kind, const Layout &layout, int sourceWidth, int sourceHeight,
                std::vector<Tap> &columns, std::vector<Tap> &rows);

// a and b blended per 8-bit channel, w/256 of b: any 4-byte pixel layout.
inline uint32_t blendPixels(uint32_t a, uint32_t b, int w) {
  if (w == 0) return a;
  const uint32_t wa = static_cast<uint32_t>(kTapOne - w), wb = static_cast<uint32_t>(w);
  const uint32_t even = ((a & 0x00FF00FFu) * wa + (b & 0x00FF00FFu) * wb) >> 8 & 0x00FF00FFu;
  const uint32_t odd = ((a >> 8 & 0x00FF00FFu) * wa + (b >> 8 & 0x00FF00FFu) * wb) & 0xFF00FF00u;
  return even | odd;
}

}  // namespace hosted
