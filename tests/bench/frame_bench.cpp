// frame_bench.cpp: the time of one frame's work of the star field (erase,
// then step) on the in-process hosted PC, the whole field in its cycle and a
// picture under it; and the display's copy of the screen it shows.
#include <benchmark/benchmark.h>
#include <stdint.h>

#include <memory>

#include "emulated/backend.h"
#include "emulated/program.h"
#include "fly_frames.h"
#include "hosted/inprocess/testing.h"
#include "pc/machine.h"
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

// What the display thread does each tick, under the lock: the live screen
// into a frame (video memory a byte at a time, as a program may be writing it).
void BM_CopyLiveFrame(benchmark::State &state) {
  hosted::testing::resetMachine(kMode13h);
  paintBands();
  auto frame = std::make_unique<pc::Frame>();
  for (auto _ : state) {
    pc::copyLiveFrame(emulated::machine(), emulated::host(), *frame);
    benchmark::DoNotOptimize(frame->pixels[kScreenWidth * kScreenHeight - 1]);
  }
}
BENCHMARK(BM_CopyLiveFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
