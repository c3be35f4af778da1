// page_picture.h: frames as the page draws them and as its shots hand them
// over: RGBA for the canvas, RGB for a shot, as pcrun's shots show them
// (nothing blinks), cut to what the buffers hold (page_picture.cpp).
#pragma once

#include <stdint.h>

#include "pc/machine.h"  // kTextRows
#include "pc/text.h"

namespace web {

constexpr int kWidestPicture = pc::kTextColumnsMax * pc::kGlyphWidth;  // 640
constexpr int kTallestPicture = pc::kTextRows * pc::kGlyphHeight;      // 400

// A picture for the page: width, height, whether graphics, then a word a
// pixel, 8-bit RGBA.
struct Picture {
  uint32_t width;
  uint32_t height;
  uint32_t graphics;
  alignas(4) uint8_t rgba[kWidestPicture * kTallestPicture * 4];
};

// The frame as the page's picture (one buffer: each call overwrites it).
const Picture &pagePicture(const pc::Frame &frame);
// The frame as RGB, three bytes a pixel; gives its width and height (one
// buffer, as above).
const uint8_t *frameRgb(const pc::Frame &frame, int &width, int &height);

}  // namespace web
