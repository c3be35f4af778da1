// sky_photos_test.cpp: the sky finder on real photographs (tests/data/sky,
// sources and licences in its SOURCES file), each against a mask of its sky
// drawn by hand. Each photo is fitted to the screen as png2ilbm fits it (area
// average), the finder runs on that, and what it takes is compared with the
// mask under the same pixels. The figures, photo by photo, go to standard
// output; BENCHMARKS.md keeps them.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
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

// The screen size a w x h photo of square pixels is fitted to: inside 320 x
// 240 square units, a screen line being 1.2 units high.
void fitted(int w, int h, int &fw, int &fh) {
  if (int64_t(w) * 240 >= int64_t(h) * 320) {
    fw = 320;
    fh = int((int64_t(h) * 320 * 200 + int64_t(w) * 120) / (int64_t(w) * 240));
  } else {
    fh = 200;
    fw = int((int64_t(w) * 240 + h / 2) / h);
  }
}

// Area average onto fw x fh; the mask's value is the share of sky under each
// pixel (0 to 255).
std::vector<Rgba> shrink(const std::vector<Rgba> &in, int w, int h, int fw, int fh) {
  std::vector<Rgba> out(size_t(fw) * fh);
  for (int oy = 0; oy < fh; ++oy) {
    for (int ox = 0; ox < fw; ++ox) {
      const int x0 = ox * w / fw, x1 = std::max(x0 + 1, (ox + 1) * w / fw);
      const int y0 = oy * h / fh, y1 = std::max(y0 + 1, (oy + 1) * h / fh);
      uint32_t sum[3] = {0, 0, 0}, count = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const Rgba &p = in[size_t(y) * w + x];
          sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, ++count;
        }
      }
      out[size_t(oy) * fw + ox] = {uint8_t(sum[0] / count), uint8_t(sum[1] / count),
                                   uint8_t(sum[2] / count), 255};
    }
  }
  return out;
}

struct Score {
  double recall = 1, leak = 0, taken = 0;
};

Score scorePhoto(const Photo &photo) {
  png2ilbm::Source picture, mask;
  std::string error;
  EXPECT_TRUE(png2ilbm::readPng(dataPath(std::string(photo.name) + ".png"), picture, error))
      << error;
  EXPECT_TRUE(png2ilbm::readPng(dataPath(std::string(photo.name) + ".mask.png"), mask, error))
      << error;
  EXPECT_EQ(picture.width, mask.width);
  EXPECT_EQ(picture.height, mask.height);
  if (picture.pixels.empty() || mask.pixels.size() != picture.pixels.size()) return {};
  int fw, fh;
  fitted(picture.width, picture.height, fw, fh);
  std::vector<Rgba> pixels = shrink(picture.pixels, picture.width, picture.height, fw, fh);
  const std::vector<Rgba> truth = shrink(mask.pixels, mask.width, mask.height, fw, fh);
  png2ilbm::findSky(pixels, fw, fh, {});
  int64_t sky = 0, found = 0, both = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const bool isSky = truth[i].r >= 128, isFound = pixels[i].a == 0;
    sky += isSky, found += isFound, both += isSky && isFound;
  }
  Score s;
  if (sky) s.recall = double(both) / double(sky);
  if (found) s.leak = double(found - both) / double(found);
  s.taken = double(found) / double(pixels.size());
  return s;
}

// The bounds are the figures the finder reaches now, with a little room: a
// change that loses sky or takes picture fails here.
TEST(SkyPhotos, FindsTheSkyOfRealPhotographs) {
  double recall = 0, leak = 0, taken = 0;
  int withSky = 0, without = 0;
  printf("%-22s %7s %7s %7s\n", "photo", "recall", "leak", "taken");
  for (const Photo &photo : kPhotos) {
    const Score s = scorePhoto(photo);
    printf("%-22s %7.3f %7.3f %7.3f\n", photo.name, s.recall, s.leak, s.taken);
    if (photo.hasSky) {
      recall += s.recall, leak += s.leak, ++withSky;
      EXPECT_LE(s.leak, 0.10) << photo.name << " leaks";
    } else {
      taken += s.taken, ++without;
      EXPECT_LE(s.taken, 0.05) << photo.name << " has no sky";
    }
  }
  recall /= withSky, leak /= withSky, taken /= without;
  printf("mean over %d with sky: recall %.3f, leak %.3f; over %d without: taken %.3f\n", withSky,
         recall, leak, without, taken);
  EXPECT_GE(recall, 0.90);
  EXPECT_LE(leak, 0.03);
  EXPECT_LE(taken, 0.01);
}

}  // namespace
