// timeline.h: the CRT's timing, one timeline for the whole run. Time 0 is the
// start of retrace 0; retrace N starts at N periods and lasts two lines.
#pragma once

#include <stdint.h>

#include "platform.h"

namespace pc {

// Mode 13h: 449 lines of 31.778 us, 70.086 Hz, of which 2 lines are vertical
// retrace. Text modes run at about 70 Hz on a VGA; every mode gets the same
// timing so that one timeline serves the whole run.
constexpr int64_t kLineNs = 31778;
constexpr int64_t kRefreshNs = 449 * kLineNs;  // 14 268 322 ns
constexpr int64_t kRetraceNs = 2 * kLineNs;    // bit 3 of 3DAh is set this long

inline uint64_t retraceAt(int64_t ns) {
  return static_cast<uint64_t>(ns / kRefreshNs);
}
inline int64_t retraceStart(uint64_t retrace) {
  return static_cast<int64_t>(retrace) * kRefreshNs;
}
inline bool inRetrace(int64_t ns) {
  return ns % kRefreshNs < kRetraceNs;
}
// The value of 3DAh at t, as far as we model it: bit 3 alone.
inline uint8_t inputStatusAt(int64_t ns) {
  return inRetrace(ns) ? kVerticalRetrace : 0;
}
// The next moment after t at which bit 3 of 3DAh changes.
inline int64_t nextStatusChange(int64_t ns) {
  const int64_t base = ns - ns % kRefreshNs;
  return ns % kRefreshNs < kRetraceNs ? base + kRetraceNs : base + kRefreshNs;
}

}  // namespace pc
