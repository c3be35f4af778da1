// refresh_rate.h: a display's refresh rate as an exact fraction, where it
// comes from (a display mode's timings, or a whole number), and the
// machine's period at that rate, for --refresh=host.
#pragma once

#include <stdint.h>

#include "pc/timeline.h"

namespace hosted {

// numerator / denominator Hz, in lowest terms; 0 / 1 when the display does
// not say.
struct RefreshRate {
  int64_t numerator = 0;
  int64_t denominator = 1;
  bool known() const { return numerator > 0; }
};

// The rate of a display mode from its timings: the dot clock over the dots
// of a frame, hTotal x vTotal; an interlaced mode refreshes a field at a
// time (twice that), a double-scanned one shows each line twice (half).
// Unknown when a timing is 0 (a virtual X server's modes have none).
RefreshRate modeRate(uint64_t dotClockHz, uint32_t hTotal, uint32_t vTotal, bool interlaced,
                     bool doubleScan);

// The rate to run at: the mode's exact one where the system gives it and it
// is the rate the whole number stands for (within half a hertz: the same
// mode, rounded), else the whole number (SDL's), else unknown.
RefreshRate chooseRefreshRate(const RefreshRate &exact, int wholeHz);

// The machine's period at a display's rate; false when the rate is unknown
// or outside the machine's bounds.
bool periodOfDisplayRate(const RefreshRate &rate, pc::Period &period);

}  // namespace hosted
