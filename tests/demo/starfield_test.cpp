// starfield_test.cpp: the star field on an in-process hosted PC in mode 13h:
// the generator, the depth cycle, projection and clipping, and that the
// picture under the stars survives every frame.
#include "starfield.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <vector>

#include "hosted/inprocess/testing.h"
#include "platform.h"

namespace {

constexpr int kPixels = kScreenWidth * kScreenHeight;
using Picture = std::vector<uint8_t>;

class StarfieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hosted::testing::resetMachine(kMode13h);
    seed = 0;
  }

  static void paint(const Picture &picture) {
    for (int i = 0; i < kPixels; ++i) videoWrite(static_cast<uint16_t>(i), picture[i]);
  }
  static Picture screen() {
    const uint8_t *video = hosted::testing::videoMemory();
    return Picture(video, video + kPixels);
  }
  static uint8_t pixel(int x, int y) {
    return hosted::testing::videoMemory()[y * kScreenWidth + x];
  }

  // Every star far beyond view at the centre, none drawn: a blank table
  // for cases that place one or two stars by hand.
  static void parkAllStars() {
    for (int i = 0; i < kStarCount; ++i) {
      starX[i] = 0;
      starY[i] = 0;
      starZ[i] = 15999;
    }
    lastDrawn = -1;
  }
};

// A picture with blocks of colour 0 between blocks of colours 1 to 255, so
// that stars land on both; column 319 and row 199 are 0, so any star drawn
// there would show.
Picture patternPicture() {
  Picture picture(kPixels);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      bool block = ((x / 7) + (y / 5)) % 3 == 0;
      bool edge = x == kScreenWidth - 1 || y == kScreenHeight - 1;
      picture[y * kScreenWidth + x] = block && !edge ? static_cast<uint8_t>(1 + (x + y) % 255) : 0;
    }
  }
  return picture;
}

TEST_F(StarfieldTest, FreshGeneratorGivesTheFirstStar) {
  EXPECT_EQ(random(500), 0);
  EXPECT_EQ(random(500), 15);
  EXPECT_EQ(random(8000), 6888);

  seed = 0;
  initStars();
  EXPECT_EQ(starX[0], -250);
  EXPECT_EQ(starY[0], -235);
  EXPECT_EQ(starZ[0], 14888);
  for (int i = 0; i < kStarCount; ++i) {
    EXPECT_TRUE(starX[i] >= -250 && starX[i] <= 249) << i;
    EXPECT_TRUE(starY[i] >= -250 && starY[i] <= 249) << i;
    EXPECT_TRUE(starZ[i] >= 8000 && starZ[i] <= 15999) << i;
  }
}

// The result is the high half of the 48-bit product seed * n; check it
// against 64-bit arithmetic for bounds at both ends.
TEST_F(StarfieldTest, GeneratorScalesTheSeedToTheBound) {
  for (uint32_t n : {1u, 2u, 3u, 500u, 8000u, 32768u, 65535u}) {
    seed = 0x9E3779B9u * n;
    for (int call = 0; call < 5000; ++call) {
      uint32_t next = seed * 134775813u + 1u;
      uint16_t expected = static_cast<uint16_t>((static_cast<uint64_t>(next) * n) >> 32);
      ASSERT_EQ(random(static_cast<uint16_t>(n)), expected) << "n " << n << " call " << call;
      ASSERT_EQ(seed, next);
    }
  }
}

// From their first reset on, every star runs the same 160-frame cycle:
// 7950, 7900, ..., 50 in view, then 0, which puts it back to 8000 undrawn.
TEST_F(StarfieldTest, EveryStarRepeatsAHundredSixtyFrameCycle) {
  initStars();
  for (int frame = 0; frame < 320; ++frame) stepPass();  // all past their first reset
  int16_t start[kStarCount];
  for (int i = 0; i < kStarCount; ++i) {
    ASSERT_EQ(starZ[i] % 50, 0) << i;
    start[i] = starZ[i];
  }
  int resets[kStarCount] = {};
  for (int frame = 0; frame < 160; ++frame) {
    int16_t before[kStarCount];
    for (int i = 0; i < kStarCount; ++i) before[i] = starZ[i];
    stepPass();
    for (int i = 0; i < kStarCount; ++i) {
      if (before[i] == 50) {
        EXPECT_EQ(starZ[i], 8000) << i;
        ++resets[i];
      } else {
        EXPECT_EQ(starZ[i], before[i] - 50) << i;
        EXPECT_GE(starZ[i], 50) << i;
      }
    }
  }
  for (int i = 0; i < kStarCount; ++i) {
    EXPECT_EQ(resets[i], 1) << i;
    EXPECT_EQ(starZ[i], start[i]) << i;
  }
}

// One star placed by hand, every other star parked out of view.
struct PlacedStar {
  const char *name;
  int16_t x, y, z;  // before the step
  bool drawn;
  int16_t sx, sy;  // where it lands when drawn
  uint8_t colour;
  int16_t zAfter;
};

const PlacedStar kPlacedStars[] = {
    {"DepthZeroResetsUndrawn", 0, 0, 50, false, 0, 0, 0, 8000},
    {"DepthBelowZeroResetsUndrawn", 0, 0, 30, false, 0, 0, 0, 8000},
    {"Depth8000IsNotInView", 0, 0, 8050, false, 0, 0, 0, 8000},
    {"Depth7999IsFarthestColour", 0, 0, 8049, true, 160, 100, 254, 7999},
    {"Depth128IsBrightestRampColour", 0, 0, 178, true, 160, 100, 193, 128},
    {"DivisorOneMagnifiesBy64", 1, -1, 51, true, 224, 36, 192, 1},
    {"NegativeQuotientTruncatesTowardZero", -250, 0, 8000, true, 96, 100, 254, 7950},
    {"Column318IsDrawn", 158, 0, 2066, true, 318, 100, 207, 2016},
    {"Column319IsNeverDrawn", 159, 0, 2066, false, 0, 0, 0, 2016},
    {"Row198IsDrawn", 0, 98, 2066, true, 160, 198, 207, 2016},
    {"Row199IsNeverDrawn", 0, 99, 2066, false, 0, 0, 0, 2016},
    {"LeftOfTheScreenIsNotDrawn", -200, 0, 1066, false, 0, 0, 0, 1016},
};

void PrintTo(const PlacedStar &star, std::ostream *out) {
  *out << star.name;
}

class PlacedStarTest : public StarfieldTest, public ::testing::WithParamInterface<PlacedStar> {};

TEST_P(PlacedStarTest, StepDrawsAndListsAsProjected) {
  const PlacedStar &star = GetParam();
  parkAllStars();
  starX[0] = star.x;
  starY[0] = star.y;
  starZ[0] = star.z;
  stepPass();

  EXPECT_EQ(starZ[0], star.zAfter);
  Picture after = screen();
  int lit = 0;
  for (uint8_t value : after) lit += value != 0;
  if (!star.drawn) {
    EXPECT_EQ(lastDrawn, -1);
    EXPECT_EQ(lit, 0);
    return;
  }
  ASSERT_EQ(lastDrawn, 0);
  EXPECT_EQ(drawnX[0], star.sx);
  EXPECT_EQ(drawnY[0], star.sy);
  EXPECT_EQ(pixel(star.sx, star.sy), star.colour);
  EXPECT_EQ(lit, 1);

  erasePass();
  EXPECT_EQ(pixel(star.sx, star.sy), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlacedStarTest, ::testing::ValuesIn(kPlacedStars),
                         [](const auto &info) { return std::string(info.param.name); });

// Two stars on one line of sight: the pixel goes to the lower index, whichever
// of them is nearer, and only that one is listed.
TEST_F(StarfieldTest, LowerIndexWinsASharedPixel) {
  struct Case {
    int16_t x0, y0, z0, x1, y1, z1;
    uint8_t colour;
  };
  // (10, 5) at d = 64 and (20, 10) at d = 128 both land on (170, 105).
  const Case cases[] = {{10, 5, 2066, 20, 10, 4114, 207}, {20, 10, 4114, 10, 5, 2066, 223}};
  for (const Case &c : cases) {
    hosted::testing::resetMachine(kMode13h);
    parkAllStars();
    starX[0] = c.x0, starY[0] = c.y0, starZ[0] = c.z0;
    starX[1] = c.x1, starY[1] = c.y1, starZ[1] = c.z1;
    stepPass();
    EXPECT_EQ(pixel(170, 105), c.colour);
    ASSERT_EQ(lastDrawn, 0);
    EXPECT_EQ(drawnX[0], 170);
    EXPECT_EQ(drawnY[0], 105);
  }
}

// initStars empties whatever list an earlier run left, so the first erase
// cannot clear pixels of the picture.
TEST_F(StarfieldTest, FirstEraseWritesNothing) {
  Picture picture(kPixels, 9);
  paint(picture);
  for (int k = 0; k < kStarCount; ++k) drawnX[k] = static_cast<int16_t>(k), drawnY[k] = 7;
  lastDrawn = kStarCount - 1;
  initStars();
  erasePass();
  EXPECT_EQ(screen(), picture);
}

// Over a picture, for 1000 frames: each frame lights only colour-0 pixels,
// in ramp colours, lists exactly what it lit and never touches column 319 or
// row 199, and the next erase gives back the picture unchanged.
TEST_F(StarfieldTest, StarsPassBehindThePictureAndEraseRestoresIt) {
  const Picture picture = patternPicture();
  paint(picture);
  initStars();
  int framesWithStars = 0;
  int starsOnBlack = 0;
  for (int frame = 1; frame <= 1000; ++frame) {
    erasePass();
    ASSERT_EQ(screen(), picture) << "after the erase of frame " << frame;
    stepPass();

    Picture now = screen();
    int changed = 0;
    for (int i = 0; i < kPixels; ++i) {
      if (now[i] == picture[i]) continue;
      ++changed;
      ASSERT_EQ(picture[i], 0) << "frame " << frame << " drew over the picture at " << i;
      ASSERT_TRUE(now[i] >= 193 && now[i] <= 254) << "frame " << frame << " colour " << +now[i];
      ASSERT_NE(i % kScreenWidth, kScreenWidth - 1) << "frame " << frame;
      ASSERT_LT(i / kScreenWidth, kScreenHeight - 1) << "frame " << frame;
    }
    ASSERT_EQ(changed, lastDrawn + 1) << "frame " << frame;
    for (int k = 0; k <= lastDrawn; ++k) {
      ASSERT_NE(now[drawnY[k] * kScreenWidth + drawnX[k]], 0) << "frame " << frame;
    }
    framesWithStars += changed > 0;
    starsOnBlack += changed;
  }
  EXPECT_GT(framesWithStars, 900);
  EXPECT_GT(starsOnBlack, 1000 * 50);
}

}  // namespace
