// sky_bench.cpp: the sky finder on photos fitted to the screen as png2ilbm
// fits them, apart from reading and fitting (png2ilbm pays those with or
// without it).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "convert.h"
#include "sky.h"

namespace {

// The screen's pixels png2ilbm gives the finder: the conversion's own fit
// (cover, as with --background=sky), caught where they reach the colour
// reducer.
std::vector<png2ilbm::Rgba> caught;

bool catchPixels(const std::vector<png2ilbm::Rgba> &pixels, int, int, int, bool,
                 png2ilbm::Reduced &out, std::string &) {
  caught = pixels;
  out.palette = {{0, 0, 0, 255}};
  out.indices.assign(pixels.size(), 0);
  return true;
}

bool fittedPhoto(const std::string &name, std::vector<png2ilbm::Rgba> &out, int &w, int &h) {
  png2ilbm::Source s;
  std::string error;
  if (!png2ilbm::readPng(std::string(STARS_SKY_PHOTOS) + "/" + name + ".png", s, error))
    return false;
  png2ilbm::Options options;
  options.fit = png2ilbm::Fit::kCover;
  png2ilbm::Result result;
  caught.clear();
  if (!png2ilbm::convert(s, options, catchPixels, result, error) ||
      caught.size() != size_t{ilbm::kWidth} * ilbm::kHeight)
    return false;
  out = caught;
  w = ilbm::kWidth, h = ilbm::kHeight;
  return true;
}

void BM_FindSky(benchmark::State &state, const char *name) {
  std::vector<png2ilbm::Rgba> photo;
  int w = 0, h = 0;
  if (!fittedPhoto(name, photo, w, h)) {
    state.SkipWithError("photo missing");
    return;
  }
  for (auto _ : state) {
    std::vector<png2ilbm::Rgba> pixels = photo;
    benchmark::DoNotOptimize(png2ilbm::findSky(pixels, w, h, {}));
  }
}
BENCHMARK_CAPTURE(BM_FindSky, bridge_cables, "bridge-cables")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindSky, valendas_peaks, "valendas-peaks")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindSky, wood_wall, "wood-wall")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
