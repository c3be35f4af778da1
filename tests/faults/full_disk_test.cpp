// full_disk_test.cpp: a recording that runs into a full disk (the file size
// limit stands in for it: with SIGXFSZ blocked a write past it fails as a
// full disk's does) ends the run with 121 and says how many frames the video
// holds, which is what a player decodes from it.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_support.h"

namespace faults {
namespace {

// Above the machine's own memfd (2.8 MB with the recording ring), which
// the limit counts too.
constexpr rlim_t kFileLimit = 3200 * 1024;

using testsupport::decodedFrames;

// Starts argv in run/ as Scratch::start does, under the file size limit.
pid_t startLimited(const Scratch &scratch, std::vector<std::string> args) {
  std::vector<std::string> env = scratch.environment();
  env.push_back("STARS_RECORD_MODULE=" RECORD_MODULE_PATH);  // run/ holds no module
  std::vector<char *> argv, envp;
  for (std::string &s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string &s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  const std::string folder = scratch.run().string();
  const std::string errPath = (scratch.out() / "stderr").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit limit{kFileLimit, kFileLimit};
    if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout) ||
        !freopen(errPath.c_str(), "w", stderr) || chdir(folder.c_str()) != 0 ||
        setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

TEST(FullDisk, AVideoCutShortSaysHowManyFramesItHolds) {
  if (system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
  const struct {
    const char *file;
    const char *scale;
  } cases[] = {{"run.mp4", "4"}, {"run.mkv", "2"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    Scratch scratch(Loader::Real);
    const fs::path video = scratch.out() / c.file;
    const pid_t top = startLimited(
        scratch, pcrun({"--display=none", "--clock=step", "--keys=4205:esc",
                        "--record=" + video.string(), std::string("--record-scale=") + c.scale}));
    ASSERT_GT(top, 0);
    EXPECT_EQ(waitExit(top), 121) << scratch.errors();
    const std::string errors = scratch.errors();
    const std::string holds = "the video holds its first ";
    const size_t at = errors.find(holds);
    ASSERT_NE(at, std::string::npos) << errors;
    const int held = atoi(errors.c_str() + at + holds.size());
    EXPECT_GT(held, 0) << errors;
    EXPECT_EQ(decodedFrames(video), held) << errors;
  }
}

}  // namespace
}  // namespace faults
