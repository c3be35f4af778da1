// fire_test.cpp: the example program fire run under pcrun on the step clock,
// each case in a fresh folder: its palette file and the complaints about
// one, its command tail, the keys that put the fire out and end it, and
// -n's last frame.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shot_png.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;     // pcrun's exit status
  std::string output;  // standard output and error
};

class FireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "fire_e2e.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // pcrun on the step clock, no display, in the case's folder; options go
  // before the program, the tail after it.
  Outcome run(const std::string &options, const std::string &tail) {
    std::string command = "cd '" + dir_.string() +
                          "' && '" PCRUN_PATH "' --clock=step --display=none --timeout=60 " +
                          options + " '" FIRE_PATH "' " + tail + " </dev/null 2>&1";
    Outcome outcome;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char chunk[256];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) outcome.output.append(chunk, got);
    int status = pclose(pipe);
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    return outcome;
  }

  void write(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  Shot shot(const std::string &name) const { return readShot(dir_ / name); }

  fs::path dir_;
};

size_t litPixels(const Shot &shot) {
  size_t lit = 0;
  for (uint8_t pixel : shot.pixels) lit += pixel != 0;
  return lit;
}

// The flames in the shipped palette's colours (found in the programs' own
// folder, as none lies in the current one): every DAC entry is the file's.
TEST_F(FireTest, BurnsInThePalettesColours) {
  Outcome outcome = run("--shot=200:at200.png --keys=300:esc", "");
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  Shot at200 = shot("at200.png");
  ASSERT_TRUE(at200.ok);
  std::ifstream in(FIRE_PALETTE_PATH, std::ios::binary);
  std::vector<uint8_t> palette{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(palette.size(), 768u);
  ASSERT_EQ(at200.palette.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(at200.palette[i].red >> 2, palette[i * 3]);
    EXPECT_EQ(at200.palette[i].green >> 2, palette[i * 3 + 1]);
    EXPECT_EQ(at200.palette[i].blue >> 2, palette[i * 3 + 2]);
  }
  // Flames at the bottom, cold air at the top.
  EXPECT_GT(litPixels(at200), 320u * 60);
  for (int i = 0; i < 320 * 100; ++i) ASSERT_EQ(at200.pixels[i], 0) << "pixel " << i;
}

// -n N ends on frame N, left on the screen: the frame --shot=N takes of a
// run that goes on.
TEST_F(FireTest, FramesEndsOnTheFrameAShotOfThatRetraceTakes) {
  ASSERT_EQ(run("--shot=200:at200.png --keys=300:esc", "").status, 0);
  Outcome counted = run("--shot-at-exit=end.png", "-n 200");
  ASSERT_EQ(counted.status, 0) << counted.output;
  Shot at200 = shot("at200.png"), end = shot("end.png");
  ASSERT_TRUE(at200.ok && end.ok);
  EXPECT_TRUE(at200.pixels == end.pixels);
}

// Space puts the fire out (the flames die away) and lights it again; Esc
// ends in text mode; Ctrl-Break ends with 255.
TEST_F(FireTest, SpacePutsTheFireOutAndLightsItAgain) {
  Outcome outcome =
      run("--keys=100:space,300:space,400:esc --shot=299:out.png --shot=399:again.png", "");
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_EQ(litPixels(shot("out.png")), 0u);
  EXPECT_GT(litPixels(shot("again.png")), 320u * 60);
}

TEST_F(FireTest, EndsInTextModeOnAKeyAndWith255OnCtrlBreak) {
  struct Case {
    const char *key;
    int status;
  } cases[] = {{"esc", 0}, {"a", 0}, {"ctrl+break", 255}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    Outcome outcome = run(std::string("--keys=50:") + c.key + " --shot-at-exit=end.txt", "");
    EXPECT_EQ(outcome.status, c.status) << outcome.output;
    EXPECT_TRUE(fs::exists(dir_ / "end.txt")) << "no text screen at the end";
  }
}

// A palette that cannot be used, or a tail that makes no sense, ends with 1
// and one line (DOS's CR LF), before the mode is set.
TEST_F(FireTest, RefusesABadPaletteOrTail) {
  std::vector<uint8_t> good(768, 10);
  std::vector<uint8_t> short_(767, 10), long_(769, 10), bright = good;
  bright[500] = 64;
  write("good.pal", good);
  write("short.pal", short_);
  write("long.pal", long_);
  write("bright.pal", bright);
  struct Case {
    const char *tail;
    const char *line;
  } cases[] = {
      {"nosuch.pal", "fire: cannot open nosuch.pal\r\n"},
      {"short.pal", "fire: a palette is 768 bytes of red, green, blue: short.pal\r\n"},
      {"long.pal", "fire: a palette is 768 bytes of red, green, blue: long.pal\r\n"},
      {"bright.pal", "fire: a palette's colours go from 0 to 63: bright.pal\r\n"},
      {"-n", "fire: -n takes a number of frames from 1 to 99999999\r\n"},
      {"-n 0", "fire: -n takes a number of frames from 1 to 99999999\r\n"},
      {"-n 12x", "fire: -n takes a number of frames from 1 to 99999999\r\n"},
      {"-n 123456789", "fire: -n takes a number of frames from 1 to 99999999\r\n"},
      {"-x", "fire: usage: fire [-n FRAMES] [PALETTE], not -x\r\n"},
      {"good.pal good.pal", "fire: usage: fire [-n FRAMES] [PALETTE], not good.pal\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tail);
    Outcome outcome = run("--shot-at-exit=end.txt", c.tail);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, c.line);
    EXPECT_TRUE(fs::exists(dir_ / "end.txt")) << "left the text mode it started in";
  }
  Outcome taken = run("--shot-at-exit=good.png", "-n 3 good.pal");
  ASSERT_EQ(taken.status, 0) << taken.output;
  Shot end = shot("good.png");
  ASSERT_TRUE(end.ok);
  EXPECT_EQ(end.palette[255].red >> 2, 10);
}

}  // namespace
