// clock.h: the host's monotonic clock, which every part of the hosted PC
// reads: the machine's real-clock timeline, the display thread, the displays.
#pragma once

#include <stdint.h>
#include <time.h>

namespace hosted {

inline int64_t monotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace hosted
