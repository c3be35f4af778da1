// soak_test.cpp: a million frames of the demo over frond.pak on the step
// clock. Afterwards every pixel that no star lights still holds the picture,
// and the programs' memory is what a thousand frames need.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_support.h"

namespace faults {
namespace {

struct Flight {
  int status = -1;
  std::string stats;
  std::vector<unsigned char> last;  // the screen of the last frame
};

Flight fly(const Scratch &scratch, long frames) {
  // The key comes at retrace `frames`; the shot is of the frame before it.
  const std::string shot = (scratch.out() / "last.png").string();
  const std::string stats = (scratch.out() / "stats.json").string();
  Flight flight;
  flight.status = waitExit(scratch.start(
      pcrun({"--display=none", "--clock=step", "--keys=" + std::to_string(frames) + ":a",
             "--shot=" + std::to_string(frames - 1) + ":" + shot, "--stats=" + stats})));
  flight.stats = readFile(stats);
  flight.last = pngPixels(shot);
  return flight;
}

TEST(Soak, AMillionFramesLeaveThePictureAndUseNoMoreMemory) {
  Scratch scratch(Loader::Real);
  const std::string picturePath = (scratch.out() / "picture.png").string();
  ASSERT_EQ(waitExit(scratch.start(
                pcrun({"--display=none", "--clock=step", "--shot-at-exit=" + picturePath},
                      {"./picdraw", "frond.pak"}))),
            0)
      << scratch.errors();
  const std::vector<unsigned char> picture = pngPixels(picturePath);
  ASSERT_EQ(picture.size(), 320u * 200u);

  const Flight shortFlight = fly(scratch, 1000);
  const Flight longFlight = fly(scratch, 1000000);
  ASSERT_EQ(shortFlight.status, 0) << scratch.errors();
  ASSERT_EQ(longFlight.status, 0) << scratch.errors();
  EXPECT_EQ(statsValue(longFlight.stats, "frames"), 1000000) << longFlight.stats;
  EXPECT_EQ(statsValue(longFlight.stats, "missed"), 0) << longFlight.stats;

  ASSERT_EQ(longFlight.last.size(), picture.size());
  int stars = 0;
  for (size_t i = 0; i < picture.size(); ++i) {
    if (longFlight.last[i] == picture[i]) continue;
    // A star: only on a colour-0 pixel, in a colour of the ramp, never in
    // the last column or row.
    ASSERT_EQ(picture[i], 0) << "pixel (" << i % 320 << ", " << i / 320 << ")";
    ASSERT_GE(longFlight.last[i], 192) << "pixel (" << i % 320 << ", " << i / 320 << ")";
    ASSERT_LE(longFlight.last[i], 254);
    ASSERT_NE(i % 320, 319u);
    ASSERT_LT(i / 320, 199u);
    ++stars;
  }
  EXPECT_GT(stars, 0);
  EXPECT_LE(stars, 301);

  // The same peak resident sizes, give or take a little of the host's noise.
  for (const char *key : {"max_rss_kb", "children_max_rss_kb"}) {
    const double small = statsValue(shortFlight.stats, key);
    const double large = statsValue(longFlight.stats, key);
    ASSERT_GT(small, 0) << key;
    EXPECT_LE(large, small * 1.05 + 512) << key << ": " << small << " KiB after 1000 frames";
  }
}

}  // namespace
}  // namespace faults
