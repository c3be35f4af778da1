// refresh_rate.cpp: a display's exact refresh rate and the machine's period
// at it.
#include "hosted/display/refresh_rate.h"

#include <numeric>

namespace hosted {
namespace {

// Denominators past this would overflow the period's nanoseconds (1e9 x
// the denominator); real modes have a few million dots a frame.
constexpr int64_t kDenominatorMax = 1000000000;

RefreshRate reduced(int64_t numerator, int64_t denominator) {
  const int64_t common = std::gcd(numerator, denominator);
  return RefreshRate{numerator / common, denominator / common};
}

}  // namespace

RefreshRate modeRate(uint64_t dotClockHz, uint32_t hTotal, uint32_t vTotal, bool interlaced,
                     bool doubleScan) {
  if (dotClockHz == 0 || hTotal == 0 || vTotal == 0 || dotClockHz > INT64_MAX / 2) return {};
  int64_t numerator = static_cast<int64_t>(dotClockHz);
  int64_t denominator = int64_t{hTotal} * vTotal;
  if (interlaced) numerator *= 2;
  if (doubleScan) denominator *= 2;
  return reduced(numerator, denominator);
}

RefreshRate chooseRefreshRate(const RefreshRate &exact, int wholeHz) {
  if (exact.known() && exact.denominator <= kDenominatorMax) {
    // |exact - whole| <= 1/2, in integers.
    const int64_t twice = 2 * exact.numerator;
    const int64_t whole = 2 * int64_t{wholeHz} * exact.denominator;
    if (wholeHz <= 0 ||
        (twice - whole <= exact.denominator && whole - twice <= exact.denominator)) {
      return exact;
    }
  }
  if (wholeHz > 0) return RefreshRate{wholeHz, 1};
  return {};
}

bool periodOfDisplayRate(const RefreshRate &rate, pc::Period &period) {
  if (!rate.known() || rate.denominator > kDenominatorMax ||
      rate.numerator < pc::kRefreshHzMin * rate.denominator ||
      rate.numerator > pc::kRefreshHzMax * rate.denominator) {
    return false;
  }
  period = pc::periodOfRate(rate.numerator, rate.denominator);
  return true;
}

}  // namespace hosted
