// system_test.cpp: the whole system through the real binaries under pcrun:
// stars starting the real picdraw on the real frond.pak. Every pixel that no
// star lights keeps the picture's value, and stars light only pixels that
// the picture left in colour 0.
#include <stdint.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numbered.h"
#include "shot_png.h"

namespace {

namespace fs = std::filesystem;

class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "system_e2e.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The picture in the current directory; stars runs the build's picdraw.
    fs::copy_file(FROND_PAK_PATH, dir_ / "frond.pak");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // pcrun with the step clock and no display, in the case's directory;
  // returns its exit status, -1 when it did not exit.
  int pcrun(std::vector<std::string> args) {
    args.insert(args.begin(), {PCRUN_PATH, "--clock=step", "--display=none", "--timeout=60"});
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  fs::path dir_;
};

TEST_F(SystemTest, StarsFlyOnlyOverColour0AndThePictureStaysWhole) {
  // The picture as the loader alone leaves it.
  ASSERT_EQ(pcrun({"--shot-at-exit=picture.png", PICDRAW_PATH, "frond.pak"}), 0);
  Shot picture = readShot(dir_ / "picture.png");
  ASSERT_TRUE(picture.ok);
  ASSERT_EQ(picture.palette.size(), 256u);
  int black = 0;
  for (uint8_t value : picture.pixels) black += value == 0;
  ASSERT_GT(black, 1000) << "the picture leaves the stars no room";

  const std::vector<int> frames = {1, 2, 37, 150, 400};
  std::vector<std::string> args = {"--keys=401:esc"};
  for (int frame : frames)
    args.push_back(
        testsupport::numbered("--shot=", frame, testsupport::numbered(":f", frame, ".png")));
  args.push_back(STARS_PATH);
  ASSERT_EQ(pcrun(args), 0);

  int lit = 0;
  for (int frame : frames) {
    SCOPED_TRACE(testsupport::numbered("frame ", frame));
    Shot shot = readShot(dir_ / testsupport::numbered("f", frame, ".png"));
    ASSERT_TRUE(shot.ok);
    ASSERT_EQ(shot.palette.size(), 256u);
    // The ramp takes 193 to 255; the picture's own colours stay.
    for (int i = 0; i <= 192; ++i) {
      const png_color &a = shot.palette[i], &b = picture.palette[i];
      ASSERT_TRUE(a.red == b.red && a.green == b.green && a.blue == b.blue) << "entry " << i;
    }
    for (int i = 0; i < 320 * 200; ++i) {
      if (shot.pixels[i] == picture.pixels[i]) continue;
      ASSERT_EQ(picture.pixels[i], 0)
          << "a star over the picture at (" << i % 320 << ", " << i / 320 << ")";
      ASSERT_GE(shot.pixels[i], 193)
          << "not a star colour at (" << i % 320 << ", " << i / 320 << ")";
      ++lit;
    }
  }
  EXPECT_GT(lit, 0) << "no star was seen in any frame";
}

}  // namespace
