// loader_bench.cpp: picdraw on frond.pak in process, from opening the file to
// closing it (mode set, palette, body), and a frame of the star field over the
// picture it leaves, which is what the demo draws on.
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdlib.h>

#include "fly_frames.h"
#include "hosted/inprocess/testing.h"
#include "platform.h"

namespace {

void loadFrond(benchmark::State &state) {
  const hosted::testing::RunResult run = hosted::testing::runInProcess(programMain, FROND_PAK_PATH);
  if (run.returnCode != 0) state.SkipWithError("picdraw failed on " FROND_PAK_PATH);
}

void BM_LoadFrond(benchmark::State &state) {
  hosted::testing::resetMachine();
  for (auto _ : state) loadFrond(state);
}
BENCHMARK(BM_LoadFrond)->Unit(benchmark::kMicrosecond);

// The grey ramp stars.cpp loads does not change which pixels are colour 0,
// so the frame's work is the same without it.
void BM_FrameOverFrond(benchmark::State &state) {
  hosted::testing::resetMachine();
  loadFrond(state);
  flyFrames(state);
}
BENCHMARK(BM_FrameOverFrond);

}  // namespace

BENCHMARK_MAIN();
