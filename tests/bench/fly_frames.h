// fly_frames.h: the timed frame of the star field, over whatever picture the
// benchmark has put on the screen.
#pragma once

#include <benchmark/benchmark.h>
#include <stdint.h>

#include "starfield.h"

// Starts the field, flies it past every star's first reset (from there on
// 300 of the 301 stars are in view in every frame), then times erasePass
// followed by stepPass, counting the stars drawn.
inline void flyFrames(benchmark::State &state) {
  seed = 0;
  initStars();
  for (int frame = 0; frame < 320; ++frame) {
    erasePass();
    stepPass();
  }
  int64_t drawn = 0;
  for (auto _ : state) {
    erasePass();
    stepPass();
    drawn += lastDrawn + 1;
  }
  state.SetItemsProcessed(state.iterations() * kStarCount);
  state.counters["drawn_per_frame"] =
      benchmark::Counter(static_cast<double>(drawn) / static_cast<double>(state.iterations()));
}
