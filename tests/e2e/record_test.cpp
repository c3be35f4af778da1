// record_test.cpp: pcrun --record read back by ffprobe and ffmpeg: one frame
// per retrace at the machine's refresh rate, frame N equal to --shot=N (lossless) or
// close to it (H.264), pixels 5:6, and the ways a recording can fail.
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process_support.h"

namespace {

namespace fs = std::filesystem;

constexpr double kFrameSeconds = 1796.0 / 125875;  // one retrace at the VGA's 70.0863 Hz

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

using testsupport::decodedFrames;
using testsupport::statsValue;

// Standard output of a shell command.
std::string output(const std::string &command) {
  return testsupport::commandOutput(command);
}

// "key=value" of ffprobe's default output.
std::string probe(const fs::path &video, const std::string &key) {
  const std::string text = output("ffprobe -v error -select_streams v -show_entries stream=" + key +
                                  " -of default=nw=1:nk=1 " + video.string());
  return text.substr(0, text.find('\n'));
}

std::vector<double> packetTimes(const fs::path &video) {
  std::vector<double> times;
  const std::string text = output(
      "ffprobe -v error -select_streams v -show_entries packet=pts_time"
      " -of csv=p=0 " +
      video.string() + " 2>/dev/null");
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    times.push_back(atof(text.substr(at, end - at).c_str()));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::sort(times.begin(), times.end());
  return times;
}

// Frame n of the video in RGB, decoded by ffmpeg.
Image decodeFrame(const fs::path &video, int n, int width, int height) {
  Image image;
  image.rgb.resize(static_cast<size_t>(width) * height * 3);
  const std::string command = "ffmpeg -v error -i " + video.string() + " -vf 'select=eq(n\\," +
                              std::to_string(n) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return image;
  const size_t got = fread(image.rgb.data(), 1, image.rgb.size(), pipe);
  pclose(pipe);
  if (got == image.rgb.size()) {
    image.width = width;
    image.height = height;
  }
  return image;
}

// A shot, blown up by nearest neighbour to the video's size.
Image shotAt(const fs::path &path, int width, int height) {
  Image image;
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t from = (static_cast<size_t>(y) * png.height / height * png.width +
                           static_cast<size_t>(x) * png.width / width) *
                          3;
      for (int c = 0; c < 3; ++c)
        image.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] = rgb[from + c];
    }
  }
  return image;
}

double psnr(const Image &a, const Image &b) {
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    const double d = static_cast<double>(a.rgb[i]) - b.rgb[i];
    sum += d * d;
  }
  const double mse = sum / a.rgb.size();
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "record_e2e.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::copy_file(FROND_PAK_PATH, dir_ / "frond.pak");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // pcrun in the case's folder through the shell (prefix: shell commands
  // before it); its exit status, and its standard error in errors_.
  int pcrun(const std::string &options, const std::string &prefix = "") {
    const std::string command = "cd " + dir_.string() + " && " + prefix +
                                "exec " PCRUN_PATH " --display=none --timeout=60 " + options +
                                " " STARS_PATH " 2>errors.txt";
    const int status = system(command.c_str());
    errors_ = output("cat " + (dir_ / "errors.txt").string());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
  std::string errors_;
};

TEST_F(RecordTest, LosslessFramesAreTheShotsOnePerRetrace) {
  // The key at 300 ends the demo; its last screen (text) is frame 301.
  ASSERT_EQ(pcrun("--clock=step --keys=300:esc --record=run.mkv --shot=1:1.png --shot=150:150.png"
                  " --shot=299:299.png --shot-at-exit=301.png"),
            0)
      << errors_;
  const fs::path video = dir_ / "run.mkv";
  EXPECT_EQ(probe(video, "codec_name"), "ffv1");
  EXPECT_EQ(probe(video, "width"), "640");
  EXPECT_EQ(probe(video, "height"), "400");
  EXPECT_EQ(probe(video, "sample_aspect_ratio"), "5:6");
  // Matroska keeps times in milliseconds: frame N at N x 14.268322 ms to
  // the nearest one, every retrace once.
  const std::vector<double> times = packetTimes(video);
  ASSERT_EQ(times.size(), 302u);
  for (size_t n = 0; n < times.size(); ++n) {
    ASSERT_NEAR(times[n], n * kFrameSeconds, 0.00051) << "frame " << n;
  }
  for (int n : {1, 150, 299, 301}) {
    SCOPED_TRACE("frame " + std::to_string(n));
    const Image frame = decodeFrame(video, n, 640, 400);
    const Image shot = shotAt(dir_ / (std::to_string(n) + ".png"), 640, 400);
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(shot.width, 640);
    EXPECT_TRUE(frame.rgb == shot.rgb);
  }
}

TEST_F(RecordTest, SharingVideoIsH264At4To3CloseToTheShots) {
  struct Case {
    const char *scale;
    int width, height;
  } cases[] = {{"", 1280, 800}, {"--record-scale=2", 640, 400}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scale);
    ASSERT_EQ(
        pcrun(std::string("--clock=step --keys=200:esc --record=run.mp4 --shot=150:150.png ") +
              c.scale),
        0)
        << errors_;
    const fs::path video = dir_ / "run.mp4";
    EXPECT_EQ(probe(video, "codec_name"), "h264");
    EXPECT_EQ(probe(video, "pix_fmt"), "yuv420p");
    EXPECT_EQ(probe(video, "width"), std::to_string(c.width));
    EXPECT_EQ(probe(video, "height"), std::to_string(c.height));
    EXPECT_EQ(probe(video, "sample_aspect_ratio"), "5:6");
    EXPECT_EQ(probe(video, "r_frame_rate"), "125875/1796");  // 70.0863 a second
    EXPECT_EQ(packetTimes(video).size(), 202u);
    const Image frame = decodeFrame(video, 150, c.width, c.height);
    ASSERT_EQ(frame.width, c.width);
    EXPECT_GT(psnr(frame, shotAt(dir_ / "150.png", c.width, c.height)), 40);
  }
}

TEST_F(RecordTest, AnotherRefreshRateIsTheVideosFrameRate) {
  // Frame N is still the screen --shot=N writes, N periods of the rate in.
  struct Case {
    const char *options;
    const char *rate;  // ffprobe's r_frame_rate
    double frameSeconds;
    double slack;  // Matroska keeps milliseconds; ffprobe writes microseconds
    bool exact;    // lossless: the frames are the shots
  } cases[] = {
      {"--refresh=60 --record=run.mp4 --record-scale=2", "60/1", 1 / 60.0, 2e-6, false},
      {"--refresh=59.94 --record=run.mkv", "2997/50", 50 / 2997.0, 0.00051, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(pcrun(std::string("--clock=step --keys=240:esc --shot=1:1.png --shot=120:120.png "
                                "--shot=239:239.png ") +
                    c.options),
              0)
        << errors_;
    const fs::path video = dir_ / (c.exact ? "run.mkv" : "run.mp4");
    EXPECT_EQ(probe(video, "r_frame_rate"), c.rate);
    const std::vector<double> times = packetTimes(video);
    ASSERT_EQ(times.size(), 242u);
    // From the first frame (H.264's decoding delay shifts them all).
    for (size_t n = 0; n < times.size(); ++n) {
      ASSERT_NEAR(times[n] - times[0], n * c.frameSeconds, c.slack) << "frame " << n;
    }
    for (int n : {1, 120, 239}) {
      SCOPED_TRACE("frame " + std::to_string(n));
      const Image frame = decodeFrame(video, n, 640, 400);
      const Image shot = shotAt(dir_ / (std::to_string(n) + ".png"), 640, 400);
      ASSERT_EQ(frame.width, 640);
      if (c.exact) {
        EXPECT_TRUE(frame.rgb == shot.rgb);
      } else {
        EXPECT_GT(psnr(frame, shot), 40);
      }
    }
  }
}

// On the real clock the video runs at the run's pace: each of its frames at
// its retrace's time, from retrace 0 to the run's last screen. A retrace
// whose frame the encoder could not take in time (a loaded machine) is
// left out, and the video holds the frame before it; --stats counts both,
// and a line tells how many were left out.
TEST_F(RecordTest, RealClockVideoKeepsTheRunsTimeAndCountsWhatItLeavesOut) {
  ASSERT_EQ(pcrun("--keys=100:esc --record=run.mkv --stats=stats.json"), 0) << errors_;
  std::vector<long> retraces;
  for (double t : packetTimes(dir_ / "run.mkv")) retraces.push_back(std::lround(t / kFrameSeconds));
  ASSERT_FALSE(retraces.empty());
  EXPECT_EQ(retraces.front(), 0);
  EXPECT_GE(retraces.back(), 101);
  EXPECT_EQ(std::set<long>(retraces.begin(), retraces.end()).size(), retraces.size());
  const std::string stats = output("cat " + (dir_ / "stats.json").string());
  const long recorded = std::lround(statsValue(stats, "recorded"));
  const long left = std::lround(statsValue(stats, "not_recorded"));
  EXPECT_EQ(recorded, static_cast<long>(retraces.size())) << stats;
  EXPECT_EQ(recorded + left, retraces.back() + 1) << stats;
  if (left == 0) {
    EXPECT_EQ(errors_, "");
  } else {
    EXPECT_EQ(errors_, "pcrun: recording run.mkv: " + std::to_string(left) + " of " +
                           std::to_string(recorded + left) +
                           " frames not recorded: the encoder was slower than the PC; record "
                           "with --clock=step for every frame\n");
  }
  EXPECT_GE(decodedFrames(dir_ / "run.mkv"), recorded);
}

// --stats counts what the program did whether or not the run records: frames
// are its retrace waits that saw a retrace begin, from its first frame (at
// first_frame_ms) to its end at the key, the retraces between them missed.
// An H.264 video at 1280 x 800 and 300 frames a second is more than an
// encoder keeps up with, and changes none of it.
TEST_F(RecordTest, StatsCountTheProgramsFramesWhateverTheRecording) {
  for (const char *record : {"", "--record=run.mp4"}) {
    SCOPED_TRACE(*record ? record : "no recording");
    ASSERT_EQ(pcrun(std::string("--refresh=300 --keys=900:esc --stats=stats.json ") + record), 0)
        << errors_;
    const std::string stats = output("cat " + (dir_ / "stats.json").string());
    const double frames = statsValue(stats, "frames");
    const double firstMs = statsValue(stats, "first_frame_ms");
    // The demo is flying well before the key at 3 s (a sanitizer's build
    // may miss most retraces: their frames copied byte by byte).
    EXPECT_GT(firstMs, 0) << stats;
    EXPECT_LT(firstMs, 2000) << stats;
    EXPECT_GT(frames, 0) << stats;
    // Frames and misses cover the retraces from the first frame to the key
    // (and the few before the program sees it, under a sanitizer more).
    const double firstRetrace = firstMs * 300 / 1000;
    EXPECT_NEAR(frames + statsValue(stats, "missed") + firstRetrace, 900, 45) << stats;
  }
}

TEST_F(RecordTest, RecordingsThatCannotBeMadeAreRefusedBeforeTheRun) {
  fs::create_symlink("/dev/full", dir_ / "full.mp4");
  struct Case {
    const char *options;
    const char *message;
  } cases[] = {
      {"--record=run.avi", "unknown kind of video"},
      {"--record=missing/run.mkv", "cannot be written"},
      {"--record=run.mkv --record-scale=3", "an even factor"},
      {"--record-scale=4", "needs --record"},
      {"--record=full.mp4", "No space left on device"},
      // A frame time of 10^9 / 59123456789 s has no fraction of 32-bit terms.
      {"--record=run.mkv --refresh=59.123456789", "no exact fraction the encoder takes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(pcrun(std::string("--clock=step --keys=10:esc ") + c.options), 2);
    EXPECT_NE(errors_.find(c.message), std::string::npos) << errors_;
    EXPECT_FALSE(fs::exists(dir_ / "run.mkv"));
  }
}

// A colon in the name is part of the name, not a protocol for libavformat:
// the video goes into that file, and none of it to standard output.
TEST_F(RecordTest, NamesWithAColonAreFiles) {
  for (const char *name : {"pipe:1.mkv", "take-10:52.mkv"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(pcrun(std::string("--clock=step --keys=10:esc --record=") + name + " >out.bin"), 0)
        << errors_;
    EXPECT_EQ(errors_, "");
    EXPECT_EQ(fs::file_size(dir_ / "out.bin"), 0u);
    EXPECT_EQ(packetTimes(dir_ / name).size(), 12u);
  }
}

TEST_F(RecordTest, AFullDiskEndsTheRunAndLeavesAPlayableFile) {
  // A file size limit, with SIGXFSZ ignored, fails writes as a full disk
  // does (ulimit -f counts blocks of 512 bytes in dash, 1024 in bash; the
  // machine, a memory file of about 2 MB, must fit under it too).
  EXPECT_EQ(
      pcrun("--clock=step --keys=3000:esc --record=run.mkv", "trap '' XFSZ; ulimit -f 10000; "),
      121);
  EXPECT_NE(errors_.find("recording run.mkv"), std::string::npos) << errors_;
  const std::vector<double> times = packetTimes(dir_ / "run.mkv");
  EXPECT_GT(times.size(), 10u);
  EXPECT_LT(times.size(), 3000u);
  // Decodes to its end: no frame lost in the middle.
  EXPECT_GE(decodedFrames(dir_ / "run.mkv"), static_cast<int>(times.size()) - 1);
}

}  // namespace

TEST_F(RecordTest, ARecordingThatCannotBeFinishedEndsTheRunWith121) {
  // A short run on a small disk: the muxer and the encoder hold the frames
  // until the recording is finished, so only the finish finds the disk full.
  // The disk is a tmpfs in a mount namespace of the run's own.
  if (system("unshare -rm true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespaces here";
  fs::create_directory(dir_ / "disk");
  const std::string command =
      "cd " + dir_.string() +
      " && unshare -rm sh -c 'mount -t tmpfs -o size=400k none disk || exit 99; " PCRUN_PATH
      " --display=none --clock=step --keys=30:esc --record=disk/run.mkv "
      "--stats=stats.json " STARS_PATH
      " 2>errors.txt; status=$?; cp disk/run.mkv run.mkv; exit $status'";
  const int status = system(command.c_str());
  errors_ = output("cat " + (dir_ / "errors.txt").string());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 99) << "the disk could not be made";
  EXPECT_EQ(WEXITSTATUS(status), 121) << errors_;
  EXPECT_NE(errors_.find("recording disk/run.mkv"), std::string::npos) << errors_;
  EXPECT_NE(output("cat " + (dir_ / "stats.json").string()).find("\"exit_code\": 121"),
            std::string::npos);
  // What reached the disk plays to its end.
  const std::vector<double> times = packetTimes(dir_ / "run.mkv");
  EXPECT_GT(times.size(), 0u);
  EXPECT_LT(times.size(), 31u);
  EXPECT_GE(decodedFrames(dir_ / "run.mkv"), static_cast<int>(times.size()) - 1);
}
