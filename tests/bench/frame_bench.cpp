// frame_bench.cpp: the time of one frame's work of the star field (erase,
// then step) on the in-process hosted PC, the whole field in its cycle and a
// picture under it.
#include <benchmark/benchmark.h>
#include <stdint.h>

#include "fly_frames.h"
#include "hosted/inprocess/testing.h"
#include "platform.h"

namespace {

// Diagonal bands of picture colours with black between them, so that the
// stars land on both and the colour-0 test goes both ways.
void paintBands() {
  for (uint16_t y = 0; y < kScreenHeight; ++y) {
    for (uint16_t x = 0; x < kScreenWidth; ++x) {
      uint8_t colour = ((x + y) / 16) % 2 ? static_cast<uint8_t>(1 + (x ^ y) % 191) : 0;
      videoWrite(static_cast<uint16_t>(y * kScreenWidth + x), colour);
    }
  }
}

void BM_Frame(benchmark::State &state) {
  hosted::testing::resetMachine(kMode13h);
  paintBands();
  flyFrames(state);
}
BENCHMARK(BM_Frame);

}  // namespace

BENCHMARK_MAIN();
