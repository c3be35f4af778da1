// stars_test.cpp: the real stars binary run under pcrun with the step clock,
// each case in a fresh directory: the frame count, the modes it gives back,
// the ramp and the stars on screen, and the ends by key, Ctrl-C and Ctrl-Break.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shot_png.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // pcrun's exit status
  std::string stats;
};

class StarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "stars_e2e.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Runs stars under pcrun inside the case's directory with the step clock,
  // no display and a 60-second bound, plus the given options.
  Outcome runStars(std::vector<std::string> options) {
    std::vector<std::string> args = {PCRUN_PATH, "--clock=step", "--display=none", "--timeout=60",
                                     "--stats=stats.json"};
    if (!loaderFolder_.empty()) args.push_back("--append=" + loaderFolder_.string());
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(STARS_PATH);
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    Outcome run;
    pid_t child = fork();
    if (child == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (child < 0) return run;
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.stats = read("stats.json");
    return run;
  }

  std::string read(const std::string &name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Puts the stand-in loader in a folder of programs as picdraw.exe, which
  // the runs name with --append in place of the build's own folder.
  void provideLoader() {
    loaderFolder_ = dir_ / "loader";
    fs::create_directory(loaderFolder_);
    fs::copy_file(MODE13_CHILD_PATH, loaderFolder_ / "picdraw.exe");
  }

  fs::path dir_, loaderFolder_;
};

// A whole-number figure of the stats JSON, -1 when it is missing.
long long statsFigure(const std::string &json, const std::string &key) {
  const std::string label = "\"" + key + "\":";
  size_t at = json.find(label);
  if (at == std::string::npos) return -1;
  return strtoll(json.c_str() + at + label.size(), nullptr, 10);
}

// A figure of the stats JSON, NaN when it is missing or null.
double statsNumber(const std::string &json, const std::string &key) {
  const std::string label = "\"" + key + "\":";
  const size_t at = json.find(label);
  if (at == std::string::npos) return NAN;
  char *end = nullptr;
  const double value = strtod(json.c_str() + at + label.size(), &end);
  return end == json.c_str() + at + label.size() ? NAN : value;
}

// The real clock at 60 Hz: the demo sees a frame at each of its retraces, 60
// a second of the machine's timeline (a retrace missed under load only
// lowers the figure), and the key at retrace 120 ends it there.
TEST_F(StarsTest, TheRealClockAtSixtyHertzGivesSixtyFramesASecond) {
  provideLoader();
  Outcome run = runStars({"--clock=real", "--refresh=60", "--keys=120:esc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(statsNumber(run.stats, "refresh_hz"), 60.0) << run.stats;
  const double rate = statsNumber(run.stats, "frames_per_s");
  EXPECT_GT(rate, 30) << run.stats;
  EXPECT_LE(rate, 60.5) << run.stats;  // a frame's wake-up may come late, never early
  const long long retraces = statsFigure(run.stats, "retraces");
  EXPECT_GE(retraces, 120) << run.stats;
  EXPECT_LE(statsFigure(run.stats, "frames") + statsFigure(run.stats, "missed"), retraces + 1)
      << run.stats;
}

// No display says its rate: --refresh=host runs at the VGA's.
TEST_F(StarsTest, TheHostsRateWithoutADisplayIsTheVgas) {
  Outcome run = runStars({"--refresh=host", "--keys=5:esc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(statsNumber(run.stats, "refresh_hz"), 70.0863) << run.stats;
  EXPECT_EQ(statsFigure(run.stats, "presented"), 0) << run.stats;
}

TEST_F(StarsTest, KeyWaitingAtStartEndsAfterExactlyOneFrame) {
  Outcome run = runStars({"--keys=0:esc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(statsFigure(run.stats, "frames"), 1) << run.stats;
}

// Without a loader the demo still runs its frames (invisible in text mode,
// so the screen stays as it was) and ends on the key with code 0. The empty
// --append leaves the PC no folder to run programs from.
TEST_F(StarsTest, RunsWithoutLoaderAndEndsOnAKey) {
  Outcome run = runStars({"--append=", "--keys=30:space", "--shot=20:during.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_GE(statsFigure(run.stats, "frames"), 25) << run.stats;
  EXPECT_EQ(statsFigure(run.stats, "final_mode"), 3) << run.stats;
  EXPECT_EQ(read("during.txt"), std::string(25, '\n'));
}

// With a loader that leaves mode 13h and a half-covered screen: the ramp is
// in 193 to 255, the picture keeps its pixels (in grey now), and stars fly on
// the black half only, in ramp colours.
TEST_F(StarsTest, StarsFlyInRampColoursBehindThePicture) {
  provideLoader();
  Outcome run = runStars({"--keys=200:esc", "--shot=120:stars.png"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(statsFigure(run.stats, "final_mode"), 3) << run.stats;

  Shot shot = readShot(dir_ / "stars.png");
  ASSERT_TRUE(shot.ok);
  ASSERT_EQ(shot.palette.size(), 256u);
  for (int i = 1; i <= 63; ++i) {
    const int grey = ((64 - i) << 2) | ((64 - i) >> 4);
    const png_color &entry = shot.palette[192 + i];
    EXPECT_TRUE(entry.red == grey && entry.green == grey && entry.blue == grey)
        << "entry " << 192 + i;
  }
  EXPECT_EQ(shot.palette[0].red | shot.palette[0].green | shot.palette[0].blue, 0);

  int stars = 0;
  for (int i = 0; i < 320 * 200; ++i) {
    const uint8_t value = shot.pixels[i];
    if (i < 320 * 100) {
      ASSERT_EQ(value, 200) << "picture pixel " << i;
    } else if (value != 0) {
      ASSERT_TRUE(value >= 193 && value <= 254) << "pixel " << i << " colour " << +value;
      ++stars;
    }
  }
  EXPECT_GT(stars, 10);
}

TEST_F(StarsTest, GivesBackTheModeInEffectAfterStartUp) {
  struct Case {
    const char *started;
    long long ended;
  };
  for (Case c : {Case{"13", 3}, Case{"7", 7}, Case{"3", 3}}) {
    SCOPED_TRACE(std::string("started in mode ") + c.started);
    Outcome run = runStars({std::string("--mode=") + c.started, "--keys=3:a"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(statsFigure(run.stats, "final_mode"), c.ended) << run.stats;
  }
}

TEST_F(StarsTest, CtrlBreakWritesTheNoticeAndEndsWith255) {
  Outcome run = runStars({"--keys=5:ctrl+break", "--shot-at-exit=exit.txt"});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(statsFigure(run.stats, "exit_code"), 255) << run.stats;
  EXPECT_EQ(read("exit.txt"), "^C\n" + std::string(24, '\n'));
}

TEST_F(StarsTest, CtrlCIsAnOrdinaryKey) {
  Outcome run = runStars({"--keys=5:ctrl+c", "--shot-at-exit=exit.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(statsFigure(run.stats, "exit_code"), 0) << run.stats;
  EXPECT_EQ(read("exit.txt"), std::string(25, '\n'));
}

}  // namespace

namespace {

// With no display server to reach, a window named by the run is refused
// before stars starts (no figures written); the automatic choice, which
// opens its window beside the running program, falls back and runs.
TEST_F(StarsTest, AWindowThatCannotOpen) {
  const char *display = getenv("DISPLAY");
  const std::string saved = display ? display : "";
  setenv("DISPLAY", ":65000", 1);
  struct Case {
    const char *option;
    int status;
    bool ran;
  } cases[] = {{"--display=window", 2, false}, {"--display=auto", 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.option);
    fs::remove(dir_ / "stats.json");
    const Outcome run = runStars({c.option, "--keys=3:esc"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(!run.stats.empty(), c.ran);
  }
  if (display) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

}  // namespace
