// frond.cpp: the painting behind the stars. A fern grown by an iterated
// function system rises from the lower left; a moon hangs upper right; two
// ridges of hills close the bottom. Integer and fixed-point maths only.
#include "frond.h"

#include <stdint.h>

#include <algorithm>

namespace frond {

namespace {

constexpr int kW = ilbm::kWidth;
constexpr int kH = ilbm::kHeight;

// Fixed point with 16 fraction bits.
constexpr int64_t kOne = 1 << 16;
constexpr int64_t fix(int64_t thousandths) {
  return thousandths * kOne / 1000;
}
constexpr int64_t mul(int64_t a, int64_t b) {
  return (a * b) >> 16;
}

// xorshift32 with a fixed seed: the same numbers on every build.
struct Rng {
  uint32_t state = 0x2545F491u;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // 0 .. n-1 from the high bits, which are the better ones.
  uint32_t below(uint32_t n) { return uint32_t((uint64_t(next()) * n) >> 32); }
  int32_t between(int32_t lo, int32_t hi) { return lo + int32_t(below(uint32_t(hi - lo + 1))); }
};

uint32_t isqrt(uint64_t v) {
  uint64_t r = 0, bit = uint64_t(1) << 62;
  while (bit > v) bit >>= 2;
  while (bit) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return uint32_t(r);
}

// 6-bit intensities, stored with the top bits repeated in the low two so that
// the loader's 8-to-6-bit shift and an 8-bit reader see the same colour.
ilbm::Rgb rgb6(int r, int g, int b) {
  auto widen = [](int v) {
    v = std::clamp(v, 0, 63);
    return uint8_t((v << 2) | (v >> 4));
  };
  return {widen(r), widen(g), widen(b)};
}

// Linear blend of two 6-bit colours, t of n of the way from a to b.
ilbm::Rgb blend(const int a[3], const int b[3], int t, int n) {
  return rgb6(a[0] + (b[0] - a[0]) * t / n, a[1] + (b[1] - a[1]) * t / n,
              a[2] + (b[2] - a[2]) * t / n);
}

std::vector<ilbm::Rgb> palette() {
  std::vector<ilbm::Rgb> c(256, rgb6(0, 0, 0));
  const int glowLow[3] = {1, 1, 4}, glowHigh[3] = {4, 4, 11};
  for (int i = 0; i < kGlowCount; ++i)
    c[kGlowFirst + i] = blend(glowLow, glowHigh, i, kGlowCount - 1);
  const int farLow[3] = {2, 3, 7}, farHigh[3] = {9, 12, 20};
  for (int i = 0; i < kFarHillCount; ++i)
    c[kFarHillFirst + i] = blend(farLow, farHigh, i, kFarHillCount - 1);
  const int nearLow[3] = {0, 2, 2}, nearHigh[3] = {3, 8, 8};
  for (int i = 0; i < kNearHillCount; ++i)
    c[kNearHillFirst + i] = blend(nearLow, nearHigh, i, kNearHillCount - 1);
  const int haloLow[3] = {2, 2, 5}, haloHigh[3] = {11, 12, 18};
  for (int i = 0; i < kHaloCount; ++i)
    c[kHaloFirst + i] = blend(haloLow, haloHigh, i, kHaloCount - 1);
  const int moonLow[3] = {8, 9, 14}, moonHigh[3] = {63, 62, 54};
  for (int i = 0; i < kMoonCount; ++i)
    c[kMoonFirst + i] = blend(moonLow, moonHigh, i, kMoonCount - 1);
  // The frond: green at the base to teal at the tip; each hue dark to lit.
  const int green[3] = {20, 60, 10}, teal[3] = {4, 54, 48};
  for (int h = 0; h < kFernHues; ++h) {
    int full[3];
    for (int k = 0; k < 3; ++k) full[k] = green[k] + (teal[k] - green[k]) * h / (kFernHues - 1);
    const int dark[3] = {full[0] / 10, full[1] / 9, full[2] / 8};
    for (int l = 0; l < kFernLevels; ++l)
      c[kFernFirst + h * kFernLevels + l] = blend(dark, full, l, kFernLevels - 1);
  }
  ilbm::setStarColours(c);
  return c;
}

// ---------------------------------------------------------------------------
// Hills: ridges by midpoint displacement, each a height per column.

constexpr int kRidgeSpan = 512;  // ridge samples, a power of two

std::vector<int> ridge(Rng &rng, int left, int right, int amplitude, int roughness) {
  std::vector<int> h(kRidgeSpan + 1);
  h[0] = left << 8;
  h[kRidgeSpan] = right << 8;
  int amp = amplitude << 8;
  for (int step = kRidgeSpan; step > 1; step /= 2) {
    for (int i = step / 2; i < kRidgeSpan; i += step)
      h[i] = (h[i - step / 2] + h[i + step / 2]) / 2 + rng.between(-amp, amp);
    amp = amp * roughness / 100;
  }
  std::vector<int> column(kW);
  for (int x = 0; x < kW; ++x) column[x] = h[x * kRidgeSpan / (kW - 1)] >> 8;
  return column;
}

void paintSkyAndHills(ilbm::Bytes &px, Rng &rng) {
  const std::vector<int> far = ridge(rng, 166, 158, 14, 58);
  const std::vector<int> near = ridge(rng, 176, 190, 16, 52);
  constexpr int kGlowRows = 24;  // the haze reaches this far above the far ridge
  for (int x = 0; x < kW; ++x) {
    for (int y = std::max(far[x] - kGlowRows, 0); y < far[x]; ++y) {
      const int level = (kGlowRows - (far[x] - y)) * kGlowCount / kGlowRows;
      px[y * kW + x] = uint8_t(kGlowFirst + level);
    }
    for (int y = std::max(far[x], 0); y < kH; ++y) {
      // The crest catches the moonlight; lower slopes fall into shadow.
      const int depth = y - far[x];
      px[y * kW + x] = uint8_t(kFarHillFirst + std::max(0, kFarHillCount - 1 - depth / 2));
    }
    for (int y = std::max(near[x], 0); y < kH; ++y) {
      const int depth = y - near[x];
      px[y * kW + x] = uint8_t(kNearHillFirst + std::max(0, kNearHillCount - 1 - depth));
    }
  }
}

// ---------------------------------------------------------------------------
// The moon: a lit sphere seen from the front, with darker seas.

constexpr int kMoonX = 262, kMoonY = 40;  // centre
constexpr int kMoonRy = 18;               // radius in lines
constexpr int kMoonRx = kMoonRy * 6 / 5;  // pixels are 5:6, so wider in columns

struct Sea {
  int u, v, r, depth;  // centre and radius in thousandths of the moon's radius; darkening
};
constexpr Sea kSeas[] = {{-280, -320, 300, 300}, {120, -180, 380, 380}, {380, 160, 260, 260},
                         {-60, 420, 200, 220},   {-470, 120, 170, 180}, {220, 520, 140, 160}};

void paintMoon(ilbm::Bytes &px) {
  constexpr int kSub = 4;  // samples per pixel side
  // Sunlight from the upper left, a little in front: a gibbous moon.
  constexpr int64_t lx = fix(-560), ly = fix(-330), lz = fix(760);
  for (int y = kMoonY - 2 * kMoonRy; y <= kMoonY + 2 * kMoonRy; ++y) {
    for (int x = kMoonX - 2 * kMoonRx; x <= kMoonX + 2 * kMoonRx; ++x) {
      if (x < 0 || x >= kW || y < 0 || y >= kH) continue;
      int inside = 0;
      int64_t light = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          // The sample's centre relative to the moon's, in moon radii.
          const int64_t u = (((x - kMoonX) * kSub + sx) * 2 + 1) * kOne / (2 * kSub * kMoonRx);
          const int64_t v = (((y - kMoonY) * kSub + sy) * 2 + 1) * kOne / (2 * kSub * kMoonRy);
          const int64_t r2 = mul(u, u) + mul(v, v);
          if (r2 >= kOne) continue;
          ++inside;
          const int64_t w = isqrt(uint64_t(kOne - r2) << 16);
          int64_t lambert = std::max<int64_t>(0, mul(u, lx) + mul(v, ly) + mul(w, lz));
          int64_t albedo = kOne;
          for (const Sea &s : kSeas) {
            const int64_t du = u - fix(s.u), dv = v - fix(s.v), rr = fix(s.r);
            const int64_t d2 = mul(du, du) + mul(dv, dv), r2s = mul(rr, rr);
            if (d2 < r2s) albedo -= fix(s.depth) * (r2s - d2) / r2s;  // soft-edged
          }
          albedo = std::max<int64_t>(albedo, kOne / 3);
          light += kOne / 14 + mul(lambert, albedo);  // earthshine plus sunlight
        }
      }
      const int64_t dx = (x - kMoonX) * kOne / kMoonRx, dy = (y - kMoonY) * kOne / kMoonRy;
      const int64_t dist = isqrt(uint64_t(mul(dx, dx) + mul(dy, dy)) << 16);  // in radii
      int haloLevel = -1;
      if (dist < fix(1600)) haloLevel = int((fix(1600) - dist) * kHaloCount / fix(600));
      haloLevel = std::min(haloLevel, kHaloCount - 1);
      if (inside == 0) {
        if (haloLevel >= 0) px[y * kW + x] = uint8_t(kHaloFirst + haloLevel);
        continue;
      }
      // Edge pixels blend toward the halo by the share of samples inside.
      const int64_t mean = light / inside;
      int level = int(std::min<int64_t>(mean, kOne) * (kMoonCount - 1) / kOne);
      level = level * (inside + kSub * kSub) / (2 * kSub * kSub);
      if (inside < kSub * kSub / 3 && haloLevel >= 0) {
        px[y * kW + x] = uint8_t(kHaloFirst + kHaloCount - 1);
      } else {
        px[y * kW + x] = uint8_t(kMoonFirst + std::clamp(level, 0, kMoonCount - 1));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The fern: an iterated function system, rendered at twice the resolution
// and brought down so that its edges shade off instead of stepping.

struct Map {
  int64_t a, b, c, d, e, f;  // x' = a x + b y + e, y' = c x + d y + f
  uint32_t weight;           // in ten-thousandths
};
enum Part : uint8_t { kStem, kLeft, kRight, kTop };

constexpr int kCurl = 52;  // thousandths: how far each frond section turns right
constexpr Map kMaps[] = {
    {0, 0, 0, fix(160), 0, 0, 100},                                     // the stem
    {fix(850), fix(kCurl), fix(-kCurl), fix(850), 0, fix(1600), 8500},  // the rest, higher
    {fix(200), fix(-260), fix(230), fix(220), 0, fix(1600), 700},       // lowest left leaflet
    {fix(-150), fix(280), fix(260), fix(240), 0, fix(440), 700},        // lowest right leaflet
};
constexpr Part kPartOf[] = {kStem, kTop, kLeft, kRight};

constexpr int kScale = 2;  // supersampling
constexpr int kSW = kW * kScale, kSH = kH * kScale;
constexpr uint32_t kPoints = 3'000'000;

// Where the frond stands and how it leans. A 5-12-13 right triangle gives an
// exact rotation of about 22.6 degrees to the right.
constexpr int64_t kCos = 12, kSin = 5, kHyp = 13;
constexpr int64_t kUnitY = 20 * kScale;     // lines per fern unit
constexpr int64_t kUnitX = kUnitY * 6 / 5;  // columns per fern unit (5:6 pixels)
constexpr int64_t kBaseX = 24 * kScale, kBaseY = 212 * kScale;

void paintFern(ilbm::Bytes &px, Rng &rng) {
  std::vector<uint16_t> hits(kSW * kSH, 0);
  std::vector<uint32_t> lightSum(kSW * kSH, 0), hueSum(kSW * kSH, 0);

  int64_t x = 0, y = 0;
  Part side = kStem, subSide = kStem;  // leaflet side of the main stem; side within the leaflet
  for (uint32_t n = 0; n < kPoints + 20; ++n) {
    const uint32_t pick = rng.below(10000);
    uint32_t acc = 0;
    int m = 0;
    for (; m < 3; ++m) {
      acc += kMaps[m].weight;
      if (pick < acc) break;
    }
    const Map &t = kMaps[m];
    const int64_t nx = mul(t.a, x) + mul(t.b, y) + t.e;
    const int64_t ny = mul(t.c, x) + mul(t.d, y) + t.f;
    x = nx;
    y = ny;
    // Mapping onto the upper fern keeps the point's place in the leaf; a
    // leaflet map makes the old side the side within the new leaflet.
    const Part part = kPartOf[m];
    if (part == kStem) {
      side = subSide = kStem;
    } else if (part != kTop) {
      subSide = side;
      side = part;
    }
    if (n < 20) continue;  // let the point settle onto the fern

    const int64_t rx = (x * kCos + y * kSin) / kHyp;
    const int64_t ry = (-x * kSin + y * kCos) / kHyp;
    const int64_t sx = kBaseX + ((rx * kUnitX) >> 16);
    const int64_t sy = kBaseY - ((ry * kUnitY) >> 16);
    if (sx < 0 || sx >= kSW || sy < 0 || sy >= kSH) continue;

    // Light: the leaflets on the right face the moon, the upper halves of
    // leaflets more than the lower; the stem is in shade.
    int light = 150;
    if (side == kRight) light += 45;
    if (side == kStem) light -= 60;
    if (subSide == kRight) light += 30;
    if (subSide == kLeft) light -= 15;
    // Brighter toward the moon, up and to the right.
    light += int((sx * 40) / kSW) + int(((kSH - sy) * 30) / kSH);
    const size_t at = size_t(sy) * kSW + size_t(sx);
    if (hits[at] < 0xFFFF) ++hits[at];
    lightSum[at] += uint32_t(std::clamp(light, 0, 255));
    // Hue by height up the frond: fern y runs 0 to about 10.
    hueSum[at] +=
        uint32_t(std::clamp<int64_t>(y * (kFernHues * 64) / (10 * kOne), 0, kFernHues * 64 - 1));
  }

  for (int py = 0; py < kH; ++py) {
    for (int pxl = 0; pxl < kW; ++pxl) {
      int covered = 0;
      uint32_t light = 0, hue = 0, count = 0;
      for (int sy = 0; sy < kScale; ++sy) {
        for (int sx = 0; sx < kScale; ++sx) {
          const size_t at = size_t(py * kScale + sy) * kSW + size_t(pxl * kScale + sx);
          if (hits[at] >= 2) ++covered;
          light += lightSum[at];
          hue += hueSum[at];
          count += hits[at];
        }
      }
      if (covered == 0) continue;
      const int meanLight = int(light / count);                              // 0..255
      const int shaded = meanLight * (covered + 2) / (kScale * kScale + 2);  // thin edges darker
      const int level = std::clamp(shaded * kFernLevels / 256, 0, kFernLevels - 1);
      const int h = std::clamp(int(hue / count / 64), 0, kFernHues - 1);
      px[py * kW + pxl] = uint8_t(kFernFirst + h * kFernLevels + level);
    }
  }
}

}  // namespace

Picture paint() {
  Picture p;
  p.pixels.assign(size_t{kW} * kH, 0);
  p.colours = palette();
  Rng rng;
  paintSkyAndHills(p.pixels, rng);
  paintMoon(p.pixels);
  paintFern(p.pixels, rng);
  return p;
}

ilbm::Bytes file() {
  const Picture p = paint();
  return ilbm::picture(p.pixels, p.colours);
}

}  // namespace frond
