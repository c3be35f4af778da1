// page_picture.cpp: frames as pixels for the page (page_picture.h).
#include "web/page_picture.h"

#include <string.h>

#include <algorithm>

#include "pc/picture.h"
#include "pc/text.h"

namespace web {
namespace {

Picture gPicture;
uint8_t gRgb[kWidestPicture * kTallestPicture * 3];
pc::Picture gShown;  // the frame's picture, before either of those

// The frame's picture into gShown, as pcrun's shots show it (nothing
// blinks); returns its size, cut to what the buffers hold.
void framePicture(const pc::Frame &frame, int &width, int &height) {
  pc::framePicture(frame, pc::Blink::Still, gShown);
  width = gShown.width;
  height = width ? std::min(gShown.height, kWidestPicture * kTallestPicture / width) : 0;
}

}  // namespace

const uint8_t *frameRgb(const pc::Frame &frame, int &width, int &height) {
  framePicture(frame, width, height);
  for (int i = 0; i < width * height; ++i)
    memcpy(gRgb + i * 3, gShown.palette[gShown.pixels[i]], 3);
  return gRgb;
}

const Picture &pagePicture(const pc::Frame &f) {
  Picture &p = gPicture;
  p.graphics = f.kind == pc::FrameKind::Pixels;
  int width = 0, height = 0;
  framePicture(f, width, height);
  // The palette as 8-bit RGBA words, then a word a pixel.
  uint8_t palette[256][4];
  for (int i = 0; i < 256; ++i) {
    memcpy(palette[i], gShown.palette[i], 3);
    palette[i][3] = 255;
  }
  p.width = width;
  p.height = height;
  for (int i = 0; i < width * height; ++i) memcpy(p.rgba + i * 4, palette[gShown.pixels[i]], 4);
  return p;
}

}  // namespace web
