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

// The time from one retrace to the next, ns / per nanoseconds in lowest
// terms: retrace N begins at N * ns / per, rounded down. The VGA's is a whole
// number (per 1); another refresh rate (60 Hz: 50000000 / 3) keeps every
// retrace on its exact place, with no error that grows over a long run.
struct Period {
  int64_t ns = kRefreshNs;
  int64_t per = 1;
};
constexpr Period kVgaPeriod{};
// Refresh rates a machine may run at, in Hz; the retrace's two lines fit in
// the period of either bound many times over.
constexpr double kRefreshHzMin = 10;
constexpr double kRefreshHzMax = 1000;
// The period of numerator / denominator Hz (both positive, the rate between
// the bounds).
Period periodOfRate(int64_t numerator, int64_t denominator);
// The rate of a period in Hz.
inline double rateOf(const Period &p) {
  return 1e9 * static_cast<double>(p.per) / static_cast<double>(p.ns);
}
// The period rounded down to whole nanoseconds.
inline int64_t periodNs(const Period &p) {
  return p.per == 1 ? p.ns : p.ns / p.per;
}

inline int64_t retraceStart(const Period &p, uint64_t retrace) {
  if (p.per == 1) return static_cast<int64_t>(retrace) * p.ns;
  __extension__ using Wide = __int128;
  return static_cast<int64_t>(static_cast<Wide>(retrace) * p.ns / p.per);
}
// The retrace under way at ns >= 0: the last one begun by then.
inline uint64_t retraceAt(const Period &p, int64_t ns) {
  if (p.per == 1) return static_cast<uint64_t>(ns / p.ns);
  __extension__ using Wide = __int128;
  // The largest N with floor(N * ns / per) <= t, that is N * ns < (t + 1) * per.
  return static_cast<uint64_t>((static_cast<Wide>(ns + 1) * p.per - 1) / p.ns);
}
// How far into its retrace's period ns lies.
inline int64_t intoPeriod(const Period &p, int64_t ns) {
  return p.per == 1 ? ns % p.ns : ns - retraceStart(p, retraceAt(p, ns));
}
inline bool inRetrace(const Period &p, int64_t ns) {
  return intoPeriod(p, ns) < kRetraceNs;
}
// The value of 3DAh at t, as far as we model it: bit 3 alone.
inline uint8_t inputStatusAt(const Period &p, int64_t ns) {
  return inRetrace(p, ns) ? kVerticalRetrace : 0;
}
// The next moment after t at which bit 3 of 3DAh changes.
inline int64_t nextStatusChange(const Period &p, int64_t ns) {
  if (p.per == 1) {
    const int64_t base = ns - ns % p.ns;
    return ns % p.ns < kRetraceNs ? base + kRetraceNs : base + p.ns;
  }
  const uint64_t retrace = retraceAt(p, ns);
  const int64_t base = retraceStart(p, retrace);
  return ns - base < kRetraceNs ? base + kRetraceNs : retraceStart(p, retrace + 1);
}

}  // namespace pc
