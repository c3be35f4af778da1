// refresh_rate_test.cpp: the rate --refresh=host takes from what the system
// says of the display, with the rates injected as a display mode's timings
// and SDL's whole number would give them.
#include "hosted/display/refresh_rate.h"

#include <gtest/gtest.h>

namespace hosted {
namespace {

struct Mode {
  uint64_t dotClockHz;
  uint32_t hTotal, vTotal;
  bool interlaced, doubleScan;
};

TEST(RefreshRate, TheModesExactRateIsTakenOverSdlsWholeNumber) {
  const struct {
    const char *name;
    Mode mode;
    int sdlHz;
    int64_t numerator, denominator;              // the rate taken, Hz; 0: none
    int64_t periodNumerator, periodDenominator;  // the machine's period, ns
  } cases[] = {
      // 1080p at a dot clock of 148 351 648 Hz: 59.94006 Hz, not SDL's 60.
      {"59.94 Hz panel",
       {148351648, 2200, 1125, false, false},
       60,
       18543956,
       309375,
       77343750000000,
       4635989},
      {"60 Hz panel", {148500000, 2200, 1125, false, false}, 60, 60, 1, 50000000, 3},
      // The VGA's own 640 x 400 mode: the machine runs at the VGA's period.
      {"VGA 70 Hz", {25175000, 800, 449, false, false}, 70, 125875, 1796, 14368000000, 1007},
      {"interlaced 1080i", {74250000, 2200, 1125, true, false}, 60, 60, 1, 50000000, 3},
      {"double scan", {25175000, 800, 525, false, true}, 30, 5035, 168, 33600000000, 1007},
      // Xvfb's modes have no timings: SDL's number, or nothing.
      {"no timings", {0, 0, 0, false, false}, 60, 60, 1, 50000000, 3},
      {"nothing said", {0, 0, 0, false, false}, 0, 0, 1, 0, 0},
      // Timings of another monitor than SDL's: SDL's is the window's.
      {"another mode", {148500000, 2200, 1125, false, false}, 75, 75, 1, 40000000, 3},
      {"only the mode",
       {148351648, 2200, 1125, false, false},
       0,
       18543956,
       309375,
       77343750000000,
       4635989},
      // Outside the machine's bounds: no period; the run stays at the VGA's.
      {"too fast", {1000000000, 10, 10, false, false}, 0, 10000000, 1, 0, 0},
  };
  for (const auto &c : cases) {
    const RefreshRate exact = modeRate(c.mode.dotClockHz, c.mode.hTotal, c.mode.vTotal,
                                       c.mode.interlaced, c.mode.doubleScan);
    const RefreshRate taken = chooseRefreshRate(exact, c.sdlHz);
    EXPECT_EQ(taken.numerator, c.numerator) << c.name;
    EXPECT_EQ(taken.denominator, c.denominator) << c.name;
    pc::Period period;
    EXPECT_EQ(periodOfDisplayRate(taken, period), c.periodNumerator != 0) << c.name;
    if (c.periodNumerator == 0) continue;
    EXPECT_EQ(period.numerator, c.periodNumerator) << c.name;
    EXPECT_EQ(period.denominator, c.periodDenominator) << c.name;
  }
}

}  // namespace
}  // namespace hosted
