// stats_test.cpp: the JSON of --stats, and how a run's text files are written.
#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "hosted/pcrun/outputs.h"

namespace {

// Each value is picked to show one formatting rule: 14.26812 becomes 14.268 and 10.0016 becomes
// 10.002, so milliseconds and seconds are rounded to three decimals, not cut.
TEST(StatsJson, HasEveryFigureInOrderOnOneLine) {
  hosted::Stats stats;
  stats.retraces = 700;
  stats.frames = 698;
  stats.missed = 1;
  stats.intervalMeanMs = 14.26812;
  // Rounds to 0.000, so a tiny figure keeps its decimals and is not written with an exponent.
  stats.intervalP99DevMs = 0.0004;
  stats.cpuSeconds = 0.25;
  stats.wallSeconds = 10.0016;
  // Expected in decimal, as 19.
  stats.finalMode = 0x13;
  stats.exitCode = 255;
  stats.firstFrameMs = 12.3456;
  stats.maxRssKb = 5120;
  stats.childrenMaxRssKb = 4096;
  // The refresh rate alone has four decimals, 59.9400; the frame rate below has three, 59.940.
  stats.refreshHz = 59.94;
  stats.framesPerSecond = 59.9399;
  stats.presented = 600;
  stats.neverShown = 2;
  stats.shownAgain = 3;
  stats.recorded = 650;
  stats.notRecorded = 52;
  EXPECT_EQ(
      hosted::statsJson(stats),
      "{\"retraces\": 700, \"frames\": 698, \"missed\": 1, \"interval_mean_ms\": 14.268, "
      "\"interval_p99_dev_ms\": 0.000, \"cpu_s\": 0.250, \"wall_s\": 10.002, "
      "\"final_mode\": 19, \"exit_code\": 255, \"first_frame_ms\": 12.346, \"max_rss_kb\": 5120, "
      "\"children_max_rss_kb\": 4096, \"refresh_hz\": 59.9400, \"frames_per_s\": 59.940, "
      "\"presented\": 600, \"never_shown\": 2, \"shown_again\": 3, \"recorded\": 650, "
      "\"not_recorded\": 52}\n");
}

TEST(StatsJson, FiguresThatCouldNotBeMeasuredAreNull) {
  hosted::Stats stats;
  stats.intervalMeanMs = std::nan("");
  stats.firstFrameMs = std::nan("");  // no frame at all
  const std::string json = hosted::statsJson(stats);
  EXPECT_NE(json.find("\"interval_mean_ms\": null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"first_frame_ms\": null"), std::string::npos) << json;
  // JSON has no literal for NaN, so a bare nan anywhere would make the line unparsable.
  EXPECT_EQ(json.find("nan"), std::string::npos) << json;
}

// The count includes the descriptor that the iterator itself holds on the folder. Both calls in a
// comparison include it, so it cancels out.
int openDescriptors() {
  const std::filesystem::directory_iterator fds("/proc/self/fd");
  return static_cast<int>(std::distance(begin(fds), end(fds)));
}

TEST(TextFile, AFileThatCannotBeWrittenIsReportedAndLeftClosed) {
  const std::string small = "{}\n";
  const std::string large(1 << 16, 'x');  // more than the stream's buffer
  const struct {
    const char *name;
    std::string path;
    // A reference, so the strings above must outlive the table.
    const std::string &text;
  } cases[] = {
      {"no folder", "/nonexistent/stats.json", small},
      {"full at the close", "/dev/full", small},
      {"full while writing", "/dev/full", large},
  };
  for (const auto &c : cases) {
    const int before = openDescriptors();
    std::string error;
    EXPECT_FALSE(hosted::writeTextFile(c.path, c.text, error)) << c.name;
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message begins with the path.
    EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << c.name << ": " << error;
    EXPECT_EQ(openDescriptors(), before) << c.name;
  }
}

}  // namespace
