// sky_photos_test.cpp: the sky finder on real photographs (tests/data/sky,
// sources and licences in its SOURCES file), each against a mask of its sky
// drawn by hand. Each photo goes through png2ilbm's own conversion, as a user
// gets it: with --background=sky, so fitted to cover the screen, and with
// --fit=contain for comparison. The mask goes through the same fit, cropped
// and averaged alike, and what became colour 0 is compared with it pixel by
// pixel. The figures, photo by photo, go to standard output; BENCHMARKS.md
// keeps them.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "convert.h"
#include "sky.h"

namespace {

using png2ilbm::Rgba;

struct Photo {
  const char *name;
  bool hasSky;
};

// Recall: the share of the true sky that became colour 0. Leak: the share of
// colour 0 that is not sky. For a photo without sky, taken: the share of the
// picture that became colour 0.
constexpr Photo kPhotos[] = {
    {"aitzgorri-mountains", true},
    {"beam-dark", true},
    {"boats-sunset", true},
    {"bridge-cables", true},
    {"cloud-sky", true},
    {"dragonfly-branches", true},
    {"dune-grass", true},
    {"dusk-mirror", true},
    {"fog-field", true},
    {"fog-pier", true},
    {"framed-valendas", true},
    {"haze-lake", true},
    {"hills-clouds", true},
    {"kite-clouds", true},
    {"lake-pier-dusk", true},
    {"picos-clouds", true},
    {"rain-clouds", true},
    {"storm-road", true},
    {"sunset-sun", true},
    {"valendas-peaks", true},
    {"bird-bark", false},
    {"ceiling-lamps", false},
    {"cups", false},
    {"dogs-window", false},
    {"fallen-leaf", false},
    {"fig-bowl", false},
    {"forest-path", false},
    {"room-wine", false},
    {"wood-wall", false},
};

std::string dataPath(const std::string &name) {
  return std::string(STARS_SKY_PHOTOS) + "/" + name;
}

// The photos of 2560 x 1600 originals are kept at 320 x 200, which png2ilbm
// would take as screen pixels, one for one. Doubled, they have their
// original's shape again and are fitted as the original is.
png2ilbm::Source asOriginal(const png2ilbm::Source &in) {
  if (in.width != 320 || in.height != 200) return in;
  png2ilbm::Source out;
  out.width = 640, out.height = 400;
  out.pixels.resize(size_t(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x)
      out.pixels[size_t(y) * out.width + x] = in.pixels[size_t(y / 2) * in.width + x / 2];
  }
  return out;
}

// A colour reducer that keeps only what is scored: sky (index 0), dark and
// light. The mask's averaged greys then fall either side of half.
bool splitAtHalf(const std::vector<Rgba> &pixels, int, int, int, bool, png2ilbm::Reduced &out,
                 std::string &) {
  out.palette = {{0, 0, 0, 0}, {0, 0, 0, 255}, {255, 255, 255, 255}};
  out.indices.resize(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    const Rgba &p = pixels[i];
    out.indices[i] = uint8_t(p.a < png2ilbm::kOpaque ? 0 : p.r >= 128 ? 2 : 1);
  }
  return true;
}

struct Score {
  double recall = 1, leak = 0, taken = 0;
};

// Scores one photo fitted as `fit` says (kAuto: png2ilbm's default with the
// sky). Only the screen pixels the picture covers count: a contain fit's
// colour-0 bands are neither sky found nor sky missed.
Score scorePhoto(const Photo &photo, png2ilbm::Fit fit) {
  png2ilbm::Source picture, mask;
  std::string error;
  EXPECT_TRUE(png2ilbm::readPng(dataPath(std::string(photo.name) + ".png"), picture, error))
      << error;
  EXPECT_TRUE(png2ilbm::readPng(dataPath(std::string(photo.name) + ".mask.png"), mask, error))
      << error;
  EXPECT_EQ(picture.width, mask.width);
  EXPECT_EQ(picture.height, mask.height);
  if (picture.pixels.empty() || mask.pixels.size() != picture.pixels.size()) return {};
  picture = asOriginal(picture);
  mask = asOriginal(mask);

  png2ilbm::Options options;
  options.background = png2ilbm::Background::kSky;
  options.fit = fit;
  png2ilbm::Result found, truth;
  EXPECT_TRUE(png2ilbm::convert(picture, options, splitAtHalf, found, error)) << error;
  png2ilbm::Options maskOptions;
  maskOptions.fit = fit == png2ilbm::Fit::kAuto ? png2ilbm::Fit::kCover : fit;
  EXPECT_TRUE(png2ilbm::convert(mask, maskOptions, splitAtHalf, truth, error)) << error;
  if (found.pixels.size() != truth.pixels.size()) return {};

  int64_t shown = 0, sky = 0, taken = 0, both = 0;
  for (int y = 0; y < ilbm::kHeight; ++y) {
    for (int x = 0; x < ilbm::kWidth; ++x) {
      int sx, sy;
      if (!png2ilbm::sourcePixel(picture.width, picture.height, options, x, y, sx, sy)) continue;
      const size_t at = size_t(y) * ilbm::kWidth + x;
      const bool isSky = truth.colours[truth.pixels[at]][0] >= 128, isFound = found.pixels[at] == 0;
      ++shown, sky += isSky, taken += isFound, both += isSky && isFound;
    }
  }
  Score s;
  if (sky) s.recall = double(both) / double(sky);
  if (taken) s.leak = double(taken - both) / double(taken);
  s.taken = double(taken) / double(shown);
  return s;
}

struct Means {
  double recall = 0, leak = 0, worstLeak = 0, taken = 0, worstTaken = 0;
};

// The figures of the whole set under one fit, each photo's printed.
Means scoreSet(png2ilbm::Fit fit, const char *title) {
  Means m;
  int withSky = 0, without = 0;
  printf("%s\n%-22s %7s %7s %7s\n", title, "photo", "recall", "leak", "taken");
  for (const Photo &photo : kPhotos) {
    const Score s = scorePhoto(photo, fit);
    if (photo.hasSky) {
      printf("%-22s %7.3f %7.3f %7.3f\n", photo.name, s.recall, s.leak, s.taken);
      m.recall += s.recall, m.leak += s.leak, ++withSky;
      m.worstLeak = std::max(m.worstLeak, s.leak);
    } else {
      printf("%-22s %7s %7s %7.3f\n", photo.name, "-", "-", s.taken);
      m.taken += s.taken, ++without;
      m.worstTaken = std::max(m.worstTaken, s.taken);
    }
  }
  m.recall /= withSky, m.leak /= withSky, m.taken /= without;
  printf(
      "mean over %d with sky: recall %.3f, leak %.3f (worst %.3f); over %d without: taken %.3f"
      " (worst %.3f)\n",
      withSky, m.recall, m.leak, m.worstLeak, without, m.taken, m.worstTaken);
  return m;
}

// The bounds are the goals the finder is held to; no photo with sky may leak
// more than 0.10, none without sky lose more than 5 %.
TEST(SkyPhotos, FindsTheSkyOfRealPhotographs) {
  for (const auto &[fit, title] :
       {std::pair{png2ilbm::Fit::kAuto, "fitted as png2ilbm does with the sky (cover)"},
        std::pair{png2ilbm::Fit::kContain, "fitted with --fit=contain"}}) {
    SCOPED_TRACE(title);
    const Means m = scoreSet(fit, title);
    EXPECT_GE(m.recall, 0.90);
    EXPECT_LE(m.leak, 0.03);
    EXPECT_LE(m.worstLeak, 0.10);
    EXPECT_LE(m.worstTaken, 0.05);
    EXPECT_LE(m.taken, 0.01);
  }
}

}  // namespace
