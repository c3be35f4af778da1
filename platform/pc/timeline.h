// timeline.h: the CRT's timing, one timeline for the whole run. Time 0 is the
// start of retrace 0; retrace N starts at N periods and lasts two lines.
#pragma once

#include <stdint.h>

#include "platform.h"

namespace pc {

// The VGA's timing in mode 13h: a 25.175 MHz dot clock, 800 dots a line and
// 449 lines a frame, of which 2 lines are vertical retrace. One refresh is
// 359 200 dots, 14 268 123.1 ns (70.0863 Hz). Text modes run at about 70 Hz
// on a VGA; every mode gets the same timing so that one timeline serves the
// whole run.
constexpr int64_t kDotClockHz = 25175000;
constexpr int64_t kDotsPerLine = 800;
constexpr int64_t kLinesPerFrame = 449;
constexpr int64_t kRetraceLines = 2;
// Bit 3 of 3DAh is set this long: two lines, 63 555.1 ns, to the nanosecond
// below.
constexpr int64_t kRetraceNs = kRetraceLines * kDotsPerLine * 1000000000 / kDotClockHz;

// The time from one retrace to the next, numerator / denominator nanoseconds
// in lowest terms: retrace N begins at N * numerator / denominator ns,
// rounded down, so every retrace keeps its exact place with no error that
// grows over a long run (60 Hz: 50000000 / 3). The VGA's is the default:
// 359 200 dots at 25 175 000 a second, 14368000000 / 1007 ns.
struct Period {
  int64_t numerator = 14368000000;
  int64_t denominator = 1007;
};
constexpr Period kVgaPeriod{};
static_assert(kVgaPeriod.numerator * kDotClockHz ==
                  kDotsPerLine * kLinesPerFrame * 1000000000 * kVgaPeriod.denominator,
              "the VGA's period is its dots over its dot clock");
// Refresh rates a machine may run at, in Hz; the retrace's two lines fit in
// the period of either bound many times over.
constexpr double kRefreshHzMin = 10;
constexpr double kRefreshHzMax = 1000;
// The decimal places a rate may be given with: a billionth of a hertz, as
// far as the period's exact fraction of nanoseconds keeps within 64 bits
// (1e9 * 10^9 ns a numerator at most).
constexpr int kRefreshDecimalsMax = 9;
// The period of numerator / denominator Hz (both positive, the rate between
// the bounds).
Period periodOfRate(int64_t numerator, int64_t denominator);
// The rate of a period in Hz.
inline double rateOf(const Period &p) {
  return 1e9 * static_cast<double>(p.denominator) / static_cast<double>(p.numerator);
}
// The period rounded down to whole nanoseconds.
inline int64_t periodNs(const Period &p) {
  return p.numerator / p.denominator;
}

inline int64_t retraceStart(const Period &p, uint64_t retrace) {
  if (p.denominator == 1) return static_cast<int64_t>(retrace) * p.numerator;
  __extension__ using Wide = __int128;
  return static_cast<int64_t>(static_cast<Wide>(retrace) * p.numerator / p.denominator);
}
// The retrace under way at ns >= 0: the last one begun by then.
inline uint64_t retraceAt(const Period &p, int64_t ns) {
  if (p.denominator == 1) return static_cast<uint64_t>(ns / p.numerator);
  __extension__ using Wide = __int128;
  // The largest N with floor(N * numerator / denominator) <= ns, that is
  // N * numerator < (ns + 1) * denominator.
  return static_cast<uint64_t>((static_cast<Wide>(ns + 1) * p.denominator - 1) / p.numerator);
}
// How far into its retrace's period ns lies.
inline int64_t intoPeriod(const Period &p, int64_t ns) {
  return p.denominator == 1 ? ns % p.numerator : ns - retraceStart(p, retraceAt(p, ns));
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
  if (p.denominator == 1) {
    const int64_t base = ns - ns % p.numerator;
    return ns % p.numerator < kRetraceNs ? base + kRetraceNs : base + p.numerator;
  }
  const uint64_t retrace = retraceAt(p, ns);
  const int64_t base = retraceStart(p, retrace);
  return ns - base < kRetraceNs ? base + kRetraceNs : retraceStart(p, retrace + 1);
}

}  // namespace pc
