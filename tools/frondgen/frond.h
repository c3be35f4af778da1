// frond.h: paints the shipped picture, a fern frond under a moon over dark
// hills, with integer arithmetic only so that every build paints the same bytes.
#pragma once

#include "ilbm.h"

namespace frond {

// Colour index ranges of the picture. 0 is the empty sky the stars fly
// through; nothing uses 192 (the nearest stars) or 193-255 (the grey ramp).
constexpr int kGlowFirst = 1, kGlowCount = 8;                    // haze above the hills
constexpr int kFarHillFirst = 9, kFarHillCount = 8;              // far ridge, by height
constexpr int kNearHillFirst = 17, kNearHillCount = 8;           // near ridge, by height
constexpr int kHaloFirst = 25, kHaloCount = 7;                   // glow around the moon
constexpr int kMoonFirst = 32, kMoonCount = 32;                  // moon, dark to bright
constexpr int kFernFirst = 64, kFernHues = 8, kFernLevels = 16;  // 64-191
constexpr int kLastUsed = kFernFirst + kFernHues * kFernLevels - 1;
static_assert(kLastUsed == 191);

struct Picture {
  ilbm::Bytes pixels;              // 320 x 200 colour indices
  std::vector<ilbm::Rgb> colours;  // all 256 entries
};

Picture paint();

// The whole file as shipped: paint() through the ILBM writer.
ilbm::Bytes file();

}  // namespace frond
