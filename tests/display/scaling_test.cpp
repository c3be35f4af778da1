// scaling_test.cpp: the window's layout of the picture for each way of
// scaling, and the taps of sharp scaling, without a window.
#include "hosted/base/scaling.h"

#include <gtest/gtest.h>

namespace {

using hosted::ScaleKind;

TEST(Scaling, LayoutOfEachKind) {
  struct Case {
    const char *name;
    ScaleKind kind;
    int width, height, sourceWidth, sourceHeight;
    hosted::Area area;
    int prescaleX, prescaleY;
  } cases[] = {
      {"sharp 960x720", ScaleKind::Sharp, 960, 720, 320, 200, {0, 0, 960, 720}, 3, 3},
      {"sharp wide", ScaleKind::Sharp, 1920, 1080, 320, 200, {240, 0, 1440, 1080}, 4, 5},
      {"sharp text", ScaleKind::Sharp, 960, 720, 640, 400, {0, 0, 960, 720}, 1, 1},
      {"nearest tall", ScaleKind::Nearest, 400, 800, 320, 200, {0, 250, 400, 300}, 1, 1},
      {"integer 960x720", ScaleKind::Integer, 960, 720, 320, 200, {0, 60, 960, 600}, 1, 1},
      {"integer 1920x1080", ScaleKind::Integer, 1920, 1080, 320, 200, {320, 40, 1280, 1000}, 1, 1},
      {"integer exact 4:3", ScaleKind::Integer, 1600, 1200, 320, 200, {0, 0, 1600, 1200}, 1, 1},
      {"integer text", ScaleKind::Integer, 1280, 1024, 640, 400, {0, 112, 1280, 800}, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const hosted::Layout layout =
        hosted::layoutPicture(c.kind, c.width, c.height, c.sourceWidth, c.sourceHeight);
    EXPECT_EQ(layout.area.x, c.area.x);
    EXPECT_EQ(layout.area.y, c.area.y);
    EXPECT_EQ(layout.area.w, c.area.w);
    EXPECT_EQ(layout.area.h, c.area.h);
    EXPECT_EQ(layout.prescaleX, c.prescaleX);
    EXPECT_EQ(layout.prescaleY, c.prescaleY);
  }
}

// 200 rows over 720 through a prescale of 3: every source row gets the same
// weight within a few percent, and blends happen only between neighbours.
TEST(Scaling, SharpTapsWeighEveryRowAlike) {
  const std::vector<hosted::Tap> taps = hosted::axisTaps(200, 720, 3);
  std::vector<double> weight(200, 0);
  for (const hosted::Tap &tap : taps) {
    ASSERT_TRUE(tap.second == tap.first || tap.second == tap.first + 1);
    weight[tap.first] += 1 - tap.weight / 256.0;
    weight[tap.second] += tap.weight / 256.0;
  }
  for (int row = 1; row < 199; ++row) EXPECT_NEAR(weight[row], 3.6, 0.2) << "row " << row;
  // Across, 320 over 960 at a prescale of 3: whole copies, no blending.
  for (const hosted::Tap &tap : hosted::axisTaps(320, 960, 3)) EXPECT_EQ(tap.weight, 0);
}

}  // namespace
