// sky_test.cpp: the sky finder's rules, each on its threshold, and painted
// scenes of the pictures that fooled a flood that compares neighbours only.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "convert.h"
#include "sky.h"

namespace {

using png2ilbm::Rgba;
using png2ilbm::SkyRegion;
namespace sky = png2ilbm::sky;

// The rule tests and the painted scenes share this size: 320 x 200 is 64000 pixels. Thresholds
// given as a share of the picture are turned into pixel counts by integer division of kN.
constexpr int kW = 320, kH = 200, kN = kW * kH;

// A clear blue sky over the top quarter, as the finder measures it.
SkyRegion clearSky() {
  // 16000 pixels over 50 rows is an average width of 320, the whole line, so the thin-strip rule
  // stays out of the way until a case changes rows or count. The members not set here, such as
  // reachesBottom and cut, keep their defaults.
  SkyRegion r;
  r.count = kN / 4, r.rows = kH / 4, r.spanTop = 100;
  r.l = 60, r.a = 0, r.b = -30, r.texture = 1;
  return r;
}

// Overcast: grey, no blue in it.
SkyRegion greySky() {
  // Only b differs from clearSky, so a grey case that fails where the blue one passes does so
  // because of the stricter rules for skies without blue.
  SkyRegion r = clearSky();
  r.b = 5;
  return r;
}

// Each case starts from a region that passes and moves the fields of one rule exactly onto its
// threshold or one step past it. Swapping a strict comparison for an inclusive one in looksLikeSky
// therefore makes a case fail.
TEST(SkyRules, EachThresholdIsOnTheSideItSays) {
  struct Case {
    const char *name;
    std::function<void(SkyRegion &)> change;
    bool sky;
  };
  // The step past a threshold for the fractional measures; pixel counts step by 1 instead. It is
  // const but not constexpr, so a lambda that reads it has to capture it.
  const float tiny = 0.01f;
  // Texture is compared with squared thresholds, so it is itself a squared measure. The
  // smallest-region and small-blue cases set rows to 1: a few hundred pixels in a single row can't
  // count as a thin strip, which leaves size and colour to decide. The strip cases do the reverse:
  // with 120 rows the average width is 320 / kThinStrip, and one pixel less must fail.
  const Case cases[] = {
      {"clear sky", [](SkyRegion &) {}, true},
      {"smallest region", [](SkyRegion &r) { r.count = kN / sky::kSmallestShare, r.rows = 1; },
       true},
      {"one pixel under the smallest",
       [](SkyRegion &r) { r.count = kN / sky::kSmallestShare - 1, r.rows = 1; }, false},
      {"as dark as a day sky may be", [](SkyRegion &r) { r.l = sky::kDark; }, true},
      {"darker, and not flat like a night sky", [&](SkyRegion &r) { r.l = sky::kDark - tiny; },
       false},
      {"night sky just flat enough",
       [&](SkyRegion &r) {
         // A night sky must be flat and at least faintly blue, both strictly: b a hair under 0
         // passes and 0 fails, texture just under the squared threshold passes and the threshold
         // itself fails.
         r.l = 5, r.b = -tiny, r.texture = sky::kNightFlat * sky::kNightFlat - tiny;
       },
       true},
      {"night sky on the flatness threshold",
       [](SkyRegion &r) { r.l = 5, r.b = -1, r.texture = sky::kNightFlat * sky::kNightFlat; },
       false},
      {"night sky with no blue in it", [](SkyRegion &r) { r.l = 5, r.b = 0, r.texture = 0; },
       false},
      {"texture at the limit", [](SkyRegion &r) { r.texture = sky::kTexture * sky::kTexture; },
       true},
      {"texture over it", [&](SkyRegion &r) { r.texture = sky::kTexture * sky::kTexture + tiny; },
       false},
      {"strip exactly as wide as a sky must be",
       [](SkyRegion &r) { r.rows = 120, r.count = 120 * kW / sky::kThinStrip; }, true},
      {"a pixel thinner",
       [](SkyRegion &r) { r.rows = 120, r.count = 120 * kW / sky::kThinStrip - 1; }, false},
      {"small and clearly blue",
       [](SkyRegion &r) { r.count = kN / 100, r.rows = 1, r.b = sky::kPaleBlue; }, true},
      {"small and pale",
       [&](SkyRegion &r) { r.count = kN / 100, r.rows = 1, r.b = sky::kPaleBlue + tiny; }, false},
      {"pale and large enough",
       [](SkyRegion &r) { r.count = kN / sky::kPaleShare, r.b = sky::kBlue; }, true},
      {"pale and a pixel too small",
       [](SkyRegion &r) { r.count = kN / sky::kPaleShare - 1, r.b = sky::kBlue; }, false},
      {"blue, running to the bottom", [](SkyRegion &r) { r.reachesBottom = true; }, true},
  };
  for (const Case &c : cases) {
    // A fresh region for each case, so one case's change can't carry over into the next.
    SkyRegion r = clearSky();
    c.change(r);
    EXPECT_EQ(png2ilbm::looksLikeSky(r, kW, kN), c.sky) << c.name;
  }

  // These run on greySky, where the limits are tighter. The bound on a is the same on both sides
  // and inclusive. Reaching the bottom, which a blue sky may do, rules a grey region out unless
  // cut is set as well.
  const Case grey[] = {
      {"overcast", [](SkyRegion &) {}, true},
      {"as dark as a grey sky may be", [](SkyRegion &r) { r.l = sky::kGreyDark; }, true},
      {"darker", [&](SkyRegion &r) { r.l = sky::kGreyDark - tiny; }, false},
      {"as red as it may be", [](SkyRegion &r) { r.a = sky::kGreyRed; }, true},
      {"as green as it may be", [](SkyRegion &r) { r.a = -sky::kGreyRed; }, true},
      {"greener", [&](SkyRegion &r) { r.a = -sky::kGreyRed - tiny; }, false},
      {"spanning enough of the top", [](SkyRegion &r) { r.spanTop = sky::kGreySpan; }, true},
      {"spanning less", [](SkyRegion &r) { r.spanTop = sky::kGreySpan - 1; }, false},
      {"large enough", [](SkyRegion &r) { r.count = kN / sky::kGreyShare; }, true},
      {"a pixel too small", [](SkyRegion &r) { r.count = kN / sky::kGreyShare - 1; }, false},
      {"running to the bottom: a wall", [](SkyRegion &r) { r.reachesBottom = true; }, false},
      {"running to the bottom past a horizon",
       [](SkyRegion &r) { r.reachesBottom = true, r.cut = true; }, true},
  };
  for (const Case &c : grey) {
    SkyRegion r = greySky();
    c.change(r);
    EXPECT_EQ(png2ilbm::looksLikeSky(r, kW, kN), c.sky) << "grey: " << c.name;
  }
}

// looksLikeCloud can accept a neighbour in three ways: as a white cloud, as something the sky
// surrounds, or as a glow. The cases take them in that order.
TEST(SkyRules, CloudsAndGlowBesideTheSky) {
  // constexpr matters here: the glow lambdas capture nothing and can still read kSkyL because it
  // is a constant expression.
  constexpr float kSkyL = 60, tiny = 0.01f;
  // A white cloud facing the sky on a tenth of its border.
  auto cloud = [] {
    // bySky / border is the share of the outline that faces the sky, here 10 of 100. With a border
    // of 100, the surrounded cases can set bySky to 50 for exactly half and 49 for just short of
    // it.
    png2ilbm::SkyNeighbour r;
    r.l = 90, r.a = 0, r.b = -5, r.texture = 2, r.border = 100, r.bySky = 10;
    return r;
  };
  // Texture is a squared measure, so four times the sky's limit lets a cloud be twice as rough as
  // the sky. The chroma bound is strict while the texture bound is inclusive. The chroma cases set
  // a to 0 so that b alone makes up the chroma.
  const float chroma = sky::kCloudChroma, flat = 4 * sky::kTexture * sky::kTexture;
  struct Case {
    const char *name;
    std::function<void(png2ilbm::SkyNeighbour &)> change;
    bool sky;
  };
  const Case cases[] = {
      {"white cloud", [](png2ilbm::SkyNeighbour &) {}, true},
      {"not facing the sky at all", [](png2ilbm::SkyNeighbour &r) { r.bySky = 0; }, false},
      {"as dark as a white cloud may be", [](png2ilbm::SkyNeighbour &r) { r.l = sky::kCloudWhite; },
       true},
      {"darker", [&](png2ilbm::SkyNeighbour &r) { r.l = sky::kCloudWhite - tiny; }, false},
      {"just under the chroma", [&](png2ilbm::SkyNeighbour &r) { r.a = 0, r.b = -(chroma - tiny); },
       true},
      {"on it", [&](png2ilbm::SkyNeighbour &r) { r.a = 0, r.b = -chroma; }, false},
      {"as textured as it may be", [&](png2ilbm::SkyNeighbour &r) { r.texture = flat; }, true},
      {"more", [&](png2ilbm::SkyNeighbour &r) { r.texture = flat + tiny; }, false},
      // Surrounded: the sky faces half its border or more.
      {"surrounded, coloured, as dark as may be",
       [&](png2ilbm::SkyNeighbour &r) {
         // With half the border facing the sky, a strong colour and a texture of 100 are accepted,
         // provided l is no more than kCloudDarker under the sky's. The grey case further down, at
         // l = 20, shows that this limit on darkness is not applied to a grey region.
         r.l = kSkyL - sky::kCloudDarker, r.b = -40, r.texture = 100, r.bySky = 50;
       },
       true},
      {"surrounded, coloured, darker",
       [&](png2ilbm::SkyNeighbour &r) {
         r.l = kSkyL - sky::kCloudDarker - tiny, r.b = -40, r.texture = 100, r.bySky = 50;
       },
       false},
      {"surrounded, dark but grey",
       [](png2ilbm::SkyNeighbour &r) { r.l = 20, r.b = -5, r.texture = 100, r.bySky = 50; }, true},
      {"a side short of half",
       [](png2ilbm::SkyNeighbour &r) { r.l = 20, r.b = -5, r.texture = 100, r.bySky = 49; }, false},
      // Glow: warm, brighter than the sky, ending not far below it.
      {"glow",
       [](png2ilbm::SkyNeighbour &r) {
         // Both limits are inclusive, and bySky stays at 10, so a glow needn't be surrounded.
         // linesBelowSky is the last permitted line, 200 / kGlowBelow rounded down; the final case
         // adds one line and must fail.
         r.l = kSkyL + sky::kGlowBrighter, r.b = sky::kGlowWarm, r.a = 30,
         r.linesBelowSky = kH / sky::kGlowBelow;
       },
       true},
      {"glow not as bright",
       [&](png2ilbm::SkyNeighbour &r) {
         r.l = kSkyL + sky::kGlowBrighter - tiny, r.b = sky::kGlowWarm, r.a = 30;
       },
       false},
      {"glow not as warm",
       [&](png2ilbm::SkyNeighbour &r) {
         r.l = kSkyL + sky::kGlowBrighter, r.b = sky::kGlowWarm - tiny, r.a = 30;
       },
       false},
      {"glow running a line further down",
       [](png2ilbm::SkyNeighbour &r) {
         r.l = kSkyL + sky::kGlowBrighter, r.b = sky::kGlowWarm, r.a = 30,
         r.linesBelowSky = kH / sky::kGlowBelow + 1;
       },
       false},
  };
  for (const Case &c : cases) {
    png2ilbm::SkyNeighbour r = cloud();
    c.change(r);
    // The same neighbour can be cloud beside one sky and not beside another: it is judged against
    // the sky's l, here 60, and against the picture's height for how far down it runs.
    EXPECT_EQ(png2ilbm::looksLikeCloud(r, kSkyL, kH), c.sky) << c.name;
  }
}

// A painted picture: a colour for each pixel, with a little noise as a
// camera gives.
struct Painting {
  std::vector<Rgba> pixels = std::vector<Rgba>(kN);
  std::vector<uint8_t> truth = std::vector<uint8_t>(kN, 0);  // 1 where it is sky
  // A fixed start, so a scene gets the same noise on each run and its scores can be held to tight
  // bounds.
  uint32_t state = 7;

  // A linear congruential generator on unsigned arithmetic, which wraps without overflow. The
  // upper bits are used because the low ones repeat quickly. The result lies in -spread..spread: a
  // spread of 1 takes the remainder by 3, giving 0..2, then subtracts 1. A spread of 0 gives 0 but
  // still advances the state.
  int noise(int spread) {
    state = state * 1103515245u + 12345u;
    return int((state >> 16) % uint32_t(2 * spread + 1)) - spread;
  }
  void paint(int x, int y, int r, int g, int b, bool sky, int spread = 1) {
    // Noise is drawn separately for each channel. The clamp comes before the narrowing to uint8_t,
    // otherwise 255 + 1 would wrap to 0 and leave a black speck in a white area.
    auto c = [&](int v) { return uint8_t(std::clamp(v + noise(spread), 0, 255)); };
    pixels[size_t(y) * kW + x] = {c(r), c(g), c(b), 255};
    truth[size_t(y) * kW + x] = sky;
  }

  // recall is the share of true sky that was found, leak the share of what was found that isn't
  // sky, and taken the share of the whole picture. any is findSky's own answer, kept apart so that
  // it can be checked against the pixels.
  struct Found {
    double recall, leak, taken;
    bool any;
  };
  // Works on a copy, because findSky marks sky in the pixels it is given; one painting can thus be
  // searched again with other seeds.
  Found find(const std::vector<png2ilbm::SkySeed> &seeds = {}) const {
    std::vector<Rgba> p = pixels;
    const bool any = png2ilbm::findSky(p, kW, kH, seeds);
    int sky = 0, found = 0, both = 0;
    for (int i = 0; i < kN; ++i) {
      // paint writes 255 into the fourth channel, so on a fully painted picture a 0 there can only
      // have come from findSky.
      sky += truth[size_t(i)], found += p[size_t(i)].a == 0;
      both += truth[size_t(i)] && p[size_t(i)].a == 0;
    }
    // The empty cases avoid dividing by zero: a picture without sky scores a recall of 1, and one
    // where nothing was found scores a leak of 0.
    return {sky ? double(both) / sky : 1.0, found ? double(found - both) / found : 0.0,
            double(found) / kN, any};
  }
};

// Deep blue at the top to pale at row `horizon`.
void paintSky(Painting &p, int x, int y, int horizon) {
  // Rows below the horizon keep its colour. horizon is a divisor and must not be 0. With 119, the
  // colour goes from 40, 80, 200 at the top to 180, 200, 240, little more than one level a line,
  // so neighbouring lines look almost alike.
  const int t = std::min(y, horizon);
  p.paint(x, y, 40 + t * 140 / horizon, 80 + t * 120 / horizon, 200 + t * 40 / horizon, true);
}

// In the row-by-row pixel array, the last pixel of a line sits directly before the first of the
// next. A flood that steps to index + 1 without checking the column would pass from the strip into
// the pool.
TEST(SkyScenes, TheFloodDoesNotWrapFromTheRightEdgeToTheNextLine) {
  // Sky over the top 20 lines and down a strip at the right edge; a pool of
  // the sky's colour at the left edge below a dark band, cut off from it.
  Painting p;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // The strip is what brings sky to the right edge beside the pool's rows. It holds 1440 of
      // the 7840 sky pixels, so a recall above 0.95 also proves that the flood followed it down.
      if (y < 20 || x >= kW - 8) {
        p.paint(x, y, 70, 130, 220, true);
      } else if (x < 6 && y >= 23 && y < 33) {
        p.paint(x, y, 70, 130, 220, false);
      } else if (y < 23) {
        p.paint(x, y, 30, 30, 30, false);
      } else {
        p.paint(x, y, 60, 140, 40, false);
      }
    }
  }
  const auto f = p.find();
  EXPECT_GT(f.recall, 0.95);
  // Exactly 0, because the pool has only 60 pixels: joined to the sky, it would be a leak of under
  // 1 %, which a looser bound would let through.
  EXPECT_EQ(f.leak, 0.0) << "the pool beside the left edge was joined";
}

TEST(SkyScenes, PaintedFailuresOfANeighbourFlood) {
  struct Case {
    const char *name;
    std::function<void(Painting &, int, int)> paint;
    // A scene uses one group of bounds or the other, depending on whether it painted any true sky.
    // The unused ones are given values that can't fail.
    double minRecall, maxLeak;  // for a picture with sky
    double maxTaken;            // for one without
  };
  const Case cases[] = {
      {"dusk mirrored in a lake: a slow drift across the horizon",
       [](Painting &p, int x, int y) {
         if (y < 120) return paintSky(p, x, y, 119);
         // The water below gives back the sky, a shade darker.
         const int t = std::max(0, 239 - y);
         // The ramp runs backwards below the horizon. Row 120 is 144, 160, 192 against 180, 200,
         // 240 just above it, and the water then deepens towards the bottom as the sky does
         // towards the top.
         p.paint(x, y, (40 + t * 140 / 119) * 4 / 5, (80 + t * 120 / 119) * 4 / 5,
                 (200 + t * 40 / 119) * 4 / 5, false);
       },
       0.95, 0.03, 1},
      {"a dark forest whose trunks reach the top",
       [](Painting &p, int x, int y) {
         // Columns 6 pixels wide, one trunk in three, running through all rows, so the top edge is
         // made of trunks and gaps alike.
         const bool trunk = (x / 6) % 3 == 0;
         p.paint(x, y, trunk ? 20 : 12, trunk ? 16 : 22, trunk ? 12 : 10, false, 6);
         (void)y;
       },
       0, 1, 0.01},
      {"a black frame round the photo",
       [](Painting &p, int x, int y) {
         if (x < 10 || x >= kW - 10 || y < 10 || y >= kH - 10)
           return p.paint(x, y, 0, 0, 0, false, 0);
         if (y < 100) return paintSky(p, x, y, 99);
         p.paint(x, y, 90, 110, 50, false, 8);
       },
       0.95, 0.03, 1},
      {"sky between two cables",
       [](Painting &p, int x, int y) {
         // Each cable is 5 lines thick. One falls from row 20 to 99, the other climbs from row 110
         // to 31, and they cross near x = 180. That cuts the sky into four pieces, of which only
         // the uppermost touches the top of the picture.
         const bool cable = std::abs(y - (20 + x / 4)) < 3 || std::abs(y - (110 - x / 4)) < 3;
         if (y >= 120) return p.paint(x, y, 120, 100, 60, false, 8);
         if (cable) return p.paint(x, y, 200, 200, 205, false);
         paintSky(p, x, y, 119);
       },
       0.93, 0.03, 1},
      {"white clouds in a blue sky",
       [](Painting &p, int x, int y) {
         if (y >= 130) return p.paint(x, y, 70, 90, 40, false, 8);
         const int dx = x % 100 - 50, dy = y - 60;
         // Ellipses 59 pixels wide and 29 high, centred at x = 50, 150 and 250. They count as sky
         // and make up about a tenth of it, so a finder that left them out would miss the 0.95
         // recall.
         if (dx * dx + 4 * dy * dy < 30 * 30) return p.paint(x, y, 240, 240, 245, true);
         p.paint(x, y, 70, 120, 210, true);
       },
       0.95, 0.03, 1},
      {"fog drifting from a blue sky into a field, no line between",
       [](Painting &p, int x, int y) {
         // Blue at the top, warm at the bottom, a level a line or less; the
         // sky is the third nearest the top.
         const int t = y * 255 / (kH - 1);
         // The colour goes from 90, 110, 190 to 175, 141, 20 with no edge anywhere. Where the sky
         // ends is a matter of convention, rows 0 to 65 here, hence the looser bounds.
         p.paint(x, y, 90 + t / 3, 110 + t / 8, 190 - t * 2 / 3, y < kH / 3);
       },
       0.85, 0.10, 1},
      {"a pier in fog: a faint line between sky and water, the pier's edge below",
       [](Painting &p, int x, int y) {
         if (y >= 150 && x >= 100 && x < 220) return p.paint(x, y, 60, 60, 62, false, 3);
         if (y >= 100) return p.paint(x, y, 170, 170, 172, false);  // water, a shade darker
         // 178 against the water's 170: with noise of one level either way, at least 6 levels
         // remain between the two, while the pier's edge further down is a far stronger line.
         p.paint(x, y, 178, 178, 180, true);
       },
       0.95, 0.03, 1},
      {"a pale wooden wall",
       [](Painting &p, int x, int y) {
         // One row in nine is 6 levels darker, which gives the wall faint lines like boards.
         p.paint(x, y, 225 - (y % 9 == 0) * 6, 205 - (y % 9 == 0) * 6, 170, false, 2);
         (void)x;
       },
       0, 1, 0.01},
      {"a white ceiling with a lamp",
       [](Painting &p, int x, int y) {
         const int dx = x - 160, dy = y - 40;
         if (dx * dx + dy * dy < 20 * 20) return p.paint(x, y, 255, 250, 235, false, 0);
         // The ceiling darkens by only 24 levels from top to bottom and fills the whole picture
         // around the lamp.
         p.paint(x, y, 235 - y / 8, 235 - y / 8, 232 - y / 8, false);
       },
       0, 1, 0.01},
  };
  for (const Case &c : cases) {
    Painting p;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) c.paint(p, x, y);
    }
    const auto f = p.find();
    bool hasSky = false;
    // Whether a scene has sky is read from what it painted, so the table needs no flag that could
    // disagree with it.
    for (uint8_t t : p.truth) hasSky = hasSky || t;
    if (hasSky) {
      EXPECT_GE(f.recall, c.minRecall) << c.name;
      EXPECT_LE(f.leak, c.maxLeak) << c.name;
    } else {
      EXPECT_LE(f.taken, c.maxTaken) << c.name;
      // findSky must return true exactly when it marked at least one pixel.
      EXPECT_EQ(f.any, f.taken > 0) << c.name;
    }
  }
}

TEST(SkyScenes, AFrameIsSkippedUpToAQuarterOfTheSide) {
  // 1, 49 and 50 pixels: the thinnest frame, the widest still skipped, and the first that is not.
  // The limit is a quarter of the shorter side.
  for (const int frame : {1, kH / 4 - 1, kH / 4}) {
    Painting p;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (x < frame || x >= kW - frame || y < frame || y >= kH - frame) {
          p.paint(x, y, 0, 0, 0, false, 0);
        } else if (y < kH / 2) {
          p.paint(x, y, 70, 120, 210, true);
        } else {
          p.paint(x, y, 90, 110, 50, false, 8);
        }
      }
    }
    const auto f = p.find();
    if (frame < kH / 4) {
      EXPECT_GT(f.recall, 0.9) << frame;
      EXPECT_EQ(f.leak, 0) << frame;
    } else {
      // Blue is still there in rows 50 to 99, but behind so wide a border nothing at all may be
      // taken.
      EXPECT_FALSE(f.any) << "a quarter of the picture is no frame: " << frame;
    }
  }
}

TEST(SkyScenes, SeedsMakeARegionSkyOrPicture) {
  // A beige wall (no sky) with a pale blue panel in it.
  Painting p;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const bool panel = x >= 100 && x < 200 && y >= 60 && y < 140;
      p.paint(x, y, panel ? 170 : 220, panel ? 200 : 200, panel ? 230 : 170, panel);
    }
  }
  // Stops the test if the picture already yields sky without seeds, since the cases below would
  // then not show what the seeds do.
  ASSERT_FALSE(p.find().any) << "the wall was taken for sky";
  struct Case {
    const char *name;
    std::vector<png2ilbm::SkySeed> seeds;
    double recall, leak;
  };
  // The panel ends at 199, 139 inclusive. Seeds apply in order and the later one wins: both points
  // lie in the same panel, so sky followed by not leaves nothing, and the reverse order leaves the
  // panel. Coordinates equal to the width or height, or negative, have no effect.
  const Case cases[] = {
      {"sky at the panel", {{150, 100, true}}, 0.9, 0.0},
      {"sky at its last pixel", {{199, 139, true}}, 0.9, 0.0},
      {"then not", {{150, 100, true}, {120, 70, false}}, 0.0, 0.0},
      {"not, then sky", {{120, 70, false}, {150, 100, true}}, 0.9, 0.0},
      {"outside the picture", {{kW, 100, true}, {150, kH, true}, {-1, 0, true}}, 0.0, 0.0},
  };
  for (const Case &c : cases) {
    const auto f = p.find(c.seeds);
    EXPECT_GE(f.recall, c.recall) << c.name;
    // A minimum recall of 0 can't fail, so these cases are checked by requiring that no pixel was
    // taken.
    if (c.recall == 0) {
      EXPECT_EQ(f.taken, 0) << c.name;
    }
    EXPECT_LE(f.leak, c.leak) << c.name;
  }
}

TEST(SkyScenes, SeedsAreInTheSourcesPixels) {
  // A 640 x 480 wall with a panel at its bottom right corner: a seed on the
  // source's last pixel lands on the screen's last.
  png2ilbm::Source s;
  s.width = 640, s.height = 480;
  s.pixels.resize(size_t(s.width) * s.height);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const bool panel = x >= 560 && y >= 400;
      s.pixels[size_t(y) * s.width + x] =
          panel ? Rgba{170, 200, 230, 255} : Rgba{220, 200, 170, 255};
    }
  }
  png2ilbm::Options options;
  options.background = png2ilbm::Background::kSky;
  png2ilbm::Result r;
  std::string error;
  ASSERT_TRUE(png2ilbm::convert(s, options, png2ilbm::quantizeWithLibimagequant, r, error))
      << error;
  // The baseline: finding no sky is not an error, convert succeeds and reports it in noSky.
  EXPECT_TRUE(r.noSky);
  options.skySeeds = {{639, 479, true}};
  ASSERT_TRUE(png2ilbm::convert(s, options, png2ilbm::quantizeWithLibimagequant, r, error))
      << error;
  EXPECT_FALSE(r.noSky);
  EXPECT_EQ(r.pixels[size_t(kH) * kW - 1], 0);              // the panel
  EXPECT_NE(r.pixels[0], 0);                                // the wall
  // One past the last column and one past the last row. r still holds false in noSky from the run
  // before, so the check below also shows that convert sets it anew.
  options.skySeeds = {{640, 479, true}, {639, 480, true}};  // past its edges: ignored
  ASSERT_TRUE(png2ilbm::convert(s, options, png2ilbm::quantizeWithLibimagequant, r, error))
      << error;
  EXPECT_TRUE(r.noSky);
}

}  // namespace
