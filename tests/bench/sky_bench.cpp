// sky_bench.cpp: the sky finder on photos fitted to the screen, apart from
// reading and fitting (png2ilbm pays those with or without it).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "convert.h"
#include "sky.h"

namespace {

// The photo fitted to 320 wide by area average (its height kept 4:3 as
// png2ilbm places it: 1.2 square units a line).
bool fittedPhoto(const std::string &name, std::vector<png2ilbm::Rgba> &out, int &w, int &h) {
  png2ilbm::Source s;
  std::string error;
  if (!png2ilbm::readPng(std::string(STARS_SKY_PHOTOS) + "/" + name + ".png", s, error))
    return false;
  w = 320;
  h = std::min(200, s.height * 320 * 200 / (s.width * 240));
  out.assign(size_t(w) * h, {});
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      out[size_t(y) * w + x] = s.pixels[size_t(y * s.height / h) * s.width + x * s.width / w];
    }
  }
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
