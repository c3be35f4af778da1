// stats.cpp: the figures of a run as one JSON object, for --stats.
#include <math.h>
#include <stdio.h>

#include <string>

#include "hosted/pcrun/outputs.h"

namespace hosted {
namespace {

// A figure to that many decimals; JSON has no NaN or infinity, so a figure
// that could not be measured is written as null.
std::string fixed(double value, int decimals) {
  if (!isfinite(value)) return "null";
  char text[64];
  snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}
// Milliseconds and seconds to the microsecond and the millisecond.
std::string fixed3(double value) {
  return fixed(value, 3);
}

}  // namespace

std::string statsJson(const Stats &stats) {
  std::string json = "{";
  json += "\"retraces\": " + std::to_string(stats.retraces);
  json += ", \"frames\": " + std::to_string(stats.frames);
  json += ", \"missed\": " + std::to_string(stats.missed);
  json += ", \"interval_mean_ms\": " + fixed3(stats.intervalMeanMs);
  json += ", \"interval_p99_dev_ms\": " + fixed3(stats.intervalP99DevMs);
  json += ", \"cpu_s\": " + fixed3(stats.cpuSeconds);
  json += ", \"wall_s\": " + fixed3(stats.wallSeconds);
  json += ", \"final_mode\": " + std::to_string(stats.finalMode);
  json += ", \"exit_code\": " + std::to_string(stats.exitCode);
  json += ", \"first_frame_ms\": " + fixed3(stats.firstFrameMs);
  json += ", \"max_rss_kb\": " + std::to_string(stats.maxRssKb);
  json += ", \"children_max_rss_kb\": " + std::to_string(stats.childrenMaxRssKb);
  // A rate to four decimals tells the VGA's 70.0863 from 449 lines of a
  // rounded 31.778 us (70.0853) and 59.94 from 60 * 1000 / 1001 (59.9401).
  json += ", \"refresh_hz\": " + fixed(stats.refreshHz, 4);
  json += ", \"frames_per_s\": " + fixed3(stats.framesPerSecond);
  json += ", \"presented\": " + std::to_string(stats.presented);
  json += ", \"never_shown\": " + std::to_string(stats.neverShown);
  json += ", \"shown_again\": " + std::to_string(stats.shownAgain);
  json += ", \"recorded\": " + std::to_string(stats.recorded);
  json += ", \"not_recorded\": " + std::to_string(stats.notRecorded);
  json += "}\n";
  return json;
}

bool writeStats(const std::string &path, const Stats &stats, std::string &error) {
  return writeTextFile(path, statsJson(stats), error);
}

}  // namespace hosted
