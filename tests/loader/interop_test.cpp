// interop_test.cpp: a picture written by netpbm's ppmtoilbm, an ILBM writer
// of its own, is shown by picdraw with the very pixels that netpbm's
// ilbmtoppm reads back from it, each 8-bit intensity shifted to 6 bits.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ilbm.h"
#include "loader_run.h"

namespace loadertest {
namespace {

// P6 with maxval 255, as netpbm writes it: "P6", width, height, maxval, one
// whitespace byte, then the samples.
bool readPpm(const std::string &path, std::vector<uint8_t> &rgb) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  in.get();
  if (!in || magic != "P6" || width != 320 || height != 200 || maxval != 255) return false;
  rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return rgb.size() == 320u * 200 * 3;
}

TEST(PicdrawInterop, ShowsWhatNetpbmWroteAsNetpbmReadsIt) {
  if (std::string(PPMTOILBM).empty() || std::string(ILBMTOPPM).empty()) {
    GTEST_SKIP() << "netpbm's ppmtoilbm and ilbmtoppm are not installed";
  }
  enterScratchFolder();

  // 240 colours: flat blocks that pack into repeat packets, broken by
  // diagonal streaks that need literal ones.
  std::string ppm = "P6\n320 200\n255\n";
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      int index = (x + y) % 37 == 0 ? 200 + (x * y) % 40 : (x / 20 + 16 * (y / 20)) % 200;
      ppm += char(index * 53 % 256);
      ppm += char(255 - index);
      ppm += char(index * 11 % 256);
    }
  }
  std::ofstream("source.ppm", std::ios::binary) << ppm;
  ASSERT_EQ(system((std::string(PPMTOILBM) +
                    " -fixplanes 8 -compress source.ppm > netpbm.iff 2>/dev/null")
                       .c_str()),
            0);
  ASSERT_EQ(system((std::string(ILBMTOPPM) + " netpbm.iff > back.ppm 2>/dev/null").c_str()), 0);
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(readPpm("back.ppm", rgb));

  LoaderRun run = runPicdraw("netpbm.iff");
  ASSERT_EQ(run.returnCode, 0);
  for (int i = 0; i < 320 * 200; ++i) {
    const uint8_t *shown = run.frame->dac[run.frame->pixels[i]];
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(shown[c], rgb[i * 3 + c] >> 2)
          << "pixel (" << i % 320 << ", " << i / 320 << ") component " << c;
    }
  }
}

}  // namespace
}  // namespace loadertest
