// run_test.cpp: whole runs of the hosted PC through pcrun and the test child:
// frames and retraces on the step clock, the Ctrl-Break notice reaching a
// child process, the ways a run ends, and what a run leaves behind.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "hosted/machine/host_keys.h"
#include "process_support.h"

namespace {

namespace fs = std::filesystem;

using testsupport::crashStatus;
using testsupport::gone;
using testsupport::readFile;
using testsupport::sharedMemory;
using testsupport::statsValue;

void pause(int ms) {
  const timespec t{0, ms * 1000000L};
  nanosleep(&t, nullptr);
}

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hosted-run-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    testsupport::placeProgram(TEST_CHILD_PATH, dir_ / "child");  // runs itself as child.exe
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Starts argv in the test's directory with stdout and stderr to files, in
  // this process's environment or in env.
  // Starts args in dir_; as a job of its own (a process group, as a shell's
  // job control makes one) when asked, so that stopping it leaves no
  // orphaned process group behind, which the kernel would send SIGHUP.
  pid_t start(std::vector<std::string> args, char *const *env = environ, bool job = false) {
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const fs::path here = fs::current_path();
    fs::current_path(dir_);
    pid_t pid = 0;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (job) {
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
      posix_spawnattr_setpgroup(&attributes, 0);
    }
    const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), env);
    fs::current_path(here);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(failed, 0);
    return pid;
  }
  int wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int run(std::vector<std::string> args, char *const *env = environ) {
    return wait(start(std::move(args), env));
  }
  std::string stats() { return readFile(dir_ / "stats.json"); }
  std::string errors() { return readFile(dir_ / "stderr"); }

  fs::path dir_;
};

std::vector<std::string> pcrun(std::vector<std::string> options, std::string tail) {
  std::vector<std::string> args{PCRUN_PATH, "--display=none", "--timeout=60"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("./child");
  std::istringstream words(tail);
  for (std::string w; words >> w;) args.push_back(w);
  return args;
}

TEST_F(Run, StepClockCountsOneFramePerRetraceWait) {
  ASSERT_EQ(run(pcrun({"--clock=step", "--stats=stats.json"}, "frames 25")), 0);
  const std::string json = stats();
  EXPECT_EQ(statsValue(json, "frames"), 25) << json;
  EXPECT_EQ(statsValue(json, "retraces"), 25) << json;
  EXPECT_EQ(statsValue(json, "missed"), 0) << json;
  EXPECT_NEAR(statsValue(json, "interval_mean_ms"), 14.268, 0.001) << json;
  EXPECT_EQ(statsValue(json, "interval_p99_dev_ms"), 0) << json;
  // Host figures: the start-up took some time, the program some memory, and
  // it ran no child.
  EXPECT_GT(statsValue(json, "first_frame_ms"), 0) << json;
  EXPECT_GT(statsValue(json, "max_rss_kb"), 100) << json;
  EXPECT_EQ(statsValue(json, "children_max_rss_kb"), 0) << json;

  // The same waits in a child count as frames of the run too.
  ASSERT_EQ(run(pcrun({"--clock=step", "--stats=stats.json"}, "exec frames 5")), 0);
  EXPECT_EQ(statsValue(stats(), "frames"), 5) << stats();
  EXPECT_GT(statsValue(stats(), "children_max_rss_kb"), 100) << stats();

  // No frame at all: no first frame to time.
  ASSERT_EQ(run(pcrun({"--clock=step", "--stats=stats.json"}, "exit 0")), 0);
  EXPECT_NE(stats().find("\"first_frame_ms\": null"), std::string::npos) << stats();
}

// The first pixel of an indexed PNG shot, or -1.
int firstPixel(const fs::path &path) {
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return -1;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  int value = -1;
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_read_info(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    png_read_row(png, row.data(), nullptr);
    value = row[0];
  }
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(file);
  return value;
}

TEST_F(Run, AStepClockShotIsTheScreenAfterItsRetracesFrame) {
  // The child's frame k (drawn after it saw retrace k begin) is on screen
  // until retrace k + 1; a shot whose retrace never came is of the last screen.
  ASSERT_EQ(run(pcrun({"--clock=step", "--shot=1:a.png", "--shot=4:b.png", "--shot=99:c.png"},
                      "count 6")),
            0);
  EXPECT_EQ(firstPixel(dir_ / "a.png"), 1);
  EXPECT_EQ(firstPixel(dir_ / "b.png"), 4);
  EXPECT_EQ(firstPixel(dir_ / "c.png"), 6);
}

TEST_F(Run, AShotOfRetraceZeroIsTheScreenTheProgramStartedOn) {
  // The machine's own first mode set takes no shot: retrace 0's screen is
  // the text screen the program found, taken when it sets mode 13h.
  ASSERT_EQ(run(pcrun({"--clock=step", "--shot=0:zero.txt", "--shot=0:zero.png"}, "count 2")), 0)
      << errors();
  EXPECT_EQ(errors(), "");
  EXPECT_TRUE(fs::exists(dir_ / "zero.png"));
  ASSERT_TRUE(fs::exists(dir_ / "zero.txt"));
  EXPECT_EQ(readFile(dir_ / "zero.txt").find_first_not_of('\n'), std::string::npos);
}

TEST_F(Run, CtrlBreakRunsTheForegroundProgramsHandlerBeforeItsKeystroke) {
  // 42: the handler had run when readKeystroke returned 0000h.
  EXPECT_EQ(run(pcrun({"--clock=step", "--keys=3:ctrl+break"}, "break")), 42);
  EXPECT_EQ(run(pcrun({"--clock=step", "--keys=3:ctrl+break"}, "exec break")), 42);
  // On the real clock the child must be running by then: a second is ample.
  EXPECT_EQ(run(pcrun({"--clock=real", "--keys=70:ctrl+break"}, "exec break")), 42);
}

TEST_F(Run, WaitingForAKeyNoOneWillTypeEndsTheRun) {
  EXPECT_EQ(run(pcrun({"--clock=step"}, "exec break")), 125);
  EXPECT_NE(errors().find("no more"), std::string::npos) << errors();
}

TEST_F(Run, OnTheAutomaticDisplayAKeyComesOnlyFromADisplayThatOpened) {
  // Output to a file and a display server named that is not there: the
  // automatic choice ends at no display, so no key can come.
  for (const char *x11 : {"DISPLAY=", "DISPLAY=:77"}) {
    std::vector<std::string> entries{x11};
    for (char **e = environ; *e; ++e) {
      if (strncmp(*e, "DISPLAY=", 8) != 0 && strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) {
        entries.emplace_back(*e);
      }
    }
    std::vector<char *> env;
    for (std::string &entry : entries) env.push_back(entry.data());
    env.push_back(nullptr);
    for (const char *clock : {"--clock=step", "--clock=real"}) {
      EXPECT_EQ(run({PCRUN_PATH, clock, "--timeout=30", "./child", "exec", "break"}, env.data()),
                125)
          << x11 << " " << clock << ": " << errors();
    }
  }
}

TEST_F(Run, StartedDirectlyTheTailIsBuiltFromTheArguments) {
  // No machine in the environment: the program makes its own.
  EXPECT_EQ(run({(dir_ / "child").string(), "exit", "17"}), 17);
  EXPECT_EQ(run({(dir_ / "child").string(), "exec", "exit", "9"}), 9);
}

TEST_F(Run, TimeoutEndsTheRunAndItsChildren) {
  const std::string pidFile = (dir_ / "child.pid").string();
  EXPECT_EQ(
      run(pcrun({"--clock=real", "--timeout=1", "--stats=stats.json"}, "exec hang " + pidFile)),
      124);
  EXPECT_NE(errors().find("timed out"), std::string::npos) << errors();
  EXPECT_EQ(statsValue(stats(), "exit_code"), 124) << stats();
  const pid_t child = atoi(readFile(pidFile).c_str());
  ASSERT_GT(child, 0);
  EXPECT_NE(kill(child, 0), 0) << "the child was reaped";
}

TEST_F(Run, AChildDiesWithItsKilledParentAndNothingIsLeft) {
  const std::set<std::string> before = sharedMemory();
  const std::string pidFile = (dir_ / "child.pid").string();
  const pid_t top = start(pcrun({"--clock=real"}, "exec hang " + pidFile));
  for (int i = 0; i < 1000 && readFile(pidFile).empty(); ++i) pause(10);
  const pid_t child = atoi(readFile(pidFile).c_str());
  ASSERT_GT(child, 0);
  EXPECT_FALSE(gone(child));
  kill(top, SIGKILL);
  EXPECT_EQ(wait(top), 128 + SIGKILL);
  for (int i = 0; i < 1000 && !gone(child); ++i) pause(10);
  EXPECT_TRUE(gone(child));
  EXPECT_EQ(sharedMemory(), before);
}

TEST_F(Run, TermEndsTheRunCleanly) {
  const std::string pidFile = (dir_ / "child.pid").string();
  const pid_t top = start(pcrun({"--clock=real", "--stats=stats.json"}, "exec hang " + pidFile));
  for (int i = 0; i < 1000 && readFile(pidFile).empty(); ++i) pause(10);
  const pid_t child = atoi(readFile(pidFile).c_str());
  ASSERT_GT(child, 0);
  kill(top, SIGTERM);
  EXPECT_EQ(wait(top), 128 + SIGTERM);
  EXPECT_TRUE(gone(child));
  EXPECT_EQ(statsValue(stats(), "exit_code"), 128 + SIGTERM) << stats();
}

}  // namespace

// Every way a run ends, with every output asked for: its status, what
// --stats says of it, whether the shot at exit was written and the recording
// finished, and what the run said of it on standard error. The folder gone/
// is there as the run starts; "rmdir gone N" takes it away, so that a shot
// named in it cannot be written.
struct EndCase {
  const char *name;
  std::vector<std::string> options;
  const char *tail;      // for the test child; PID: a file the hanging child writes its pid to
  const char *recorder;  // how the test recorder fails, "" not at all
  int signal;            // sent once the hanging child runs, 0 none
  int status;
  bool outputs;                       // the stats and the shot at exit written
  bool finished;                      // the recording finished
  std::vector<std::string> messages;  // on standard error, each; none: nothing at all
};

const EndCase kEndCases[] = {
    {"the program's code", {"--clock=step"}, "exit 7", "", 0, 7, true, true, {}},
    {"Ctrl-Break",
     {"--clock=step", "--keys=3:ctrl+break"},
     "exec break",
     "",
     0,
     42,
     true,
     true,
     {}},
    {"no key will come", {"--clock=step"}, "break", "", 0, 125, true, true, {"no more"}},
    {"SIGINT", {"--clock=real"}, "exec hang PID", "", SIGINT, 130, true, true, {}},
    {"SIGTERM", {"--clock=real"}, "exec hang PID", "", SIGTERM, 143, true, true, {}},
    {"timeout",
     {"--clock=real", "--timeout=1"},
     "exec hang PID",
     "",
     0,
     124,
     true,
     true,
     {"timed out"}},
    {"divide error", {"--clock=step"}, "divide", "", 0, 255, true, true, {"divide error"}},
    {"crash", {"--clock=step"}, "crash", "", 0, crashStatus(SIGSEGV), false, false, {"crashed"}},
    // The parent reads the crashed child's return code and ends with it;
    // nothing of the run is lost.
    {"a child's crash",
     {"--clock=step"},
     "exec crash",
     "",
     0,
     crashStatus(SIGSEGV),
     true,
     true,
     {"the child program child crashed (SIGSEGV); its parent goes on"}},
    // 128 + the signal, as a shell gives it, in every build.
    {"a child killed by a signal", {"--clock=step"}, "exec killed", "", 0, 137, true, true, {}},
    {"lost lock", {"--clock=step"}, "lose-lock", "", 0, 123, true, true, {"cannot be taken"}},
    {"a shot cannot be written",
     {"--clock=step", "--shot=1:gone/shot.png"},
     "rmdir gone 5",
     "",
     0,
     122,
     true,
     true,
     {"shot: "}},
    {"a child's shot cannot be written",
     {"--clock=step", "--shot=1:gone/shot.png"},
     "exec rmdir gone 5",
     "",
     0,
     122,
     true,
     true,
     {"shot: "}},
    {"a frame cannot be written",
     {"--clock=step"},
     "frames 20",
     "fail-write",
     0,
     121,
     true,
     true,
     {"the video ends before retrace 1"}},
    // Two outputs lost: both are said, and the first one lost gives the status.
    {"a frame and a shot cannot be written",
     {"--clock=step", "--shot=1:gone/shot.png"},
     "rmdir gone 20",
     "fail-write",
     0,
     121,
     true,
     true,
     {"the video ends before retrace 1", "shot: "}},
    {"the recording cannot be finished",
     {"--clock=step"},
     "exit 0",
     "fail-finish",
     0,
     121,
     true,
     false,
     {"finishing: No space left on device"}},
    {"stuck encoder, SIGTERM",
     {"--clock=real"},
     "hang PID",
     "stall",
     SIGTERM,
     121,
     true,
     false,
     {"the video is not finished"}},
    {"stuck encoder, timeout",
     {"--clock=real", "--timeout=1"},
     "hang PID",
     "stall",
     0,
     121,
     true,
     false,
     {"the video is not finished"}},
    // The step clock's own end waits for every frame, but not for ever.
    {"stuck encoder, the program's end on the step clock",
     {"--clock=step"},
     "frames 5",
     "stall",
     0,
     121,
     true,
     false,
     {"the encoder took no frame for 5 s"}},
};

TEST_F(Run, EveryEndFinishesTheOutputsAndTellsTheTruth) {
#ifndef TEST_RECORDER_PATH
  GTEST_SKIP() << "built without recording";
#else
  setenv("STARS_RECORD_MODULE", TEST_RECORDER_PATH, 1);
  for (const EndCase &c : kEndCases) {
    SCOPED_TRACE(c.name);
    for (const char *file : {"stats.json", "exit.png", "run.mkv", "child.pid"}) {
      fs::remove(dir_ / file);
    }
    fs::create_directory(dir_ / "gone");
    setenv("STARS_TEST_RECORDER", c.recorder, 1);
    std::vector<std::string> args{
        PCRUN_PATH,           "--display=none",          "--timeout=60",
        "--stats=stats.json", "--shot-at-exit=exit.png", "--record=run.mkv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("./child");
    std::istringstream words(c.tail);
    for (std::string w; words >> w;) args.push_back(w == "PID" ? (dir_ / "child.pid").string() : w);
    const pid_t top = start(args);
    const bool hangs = strstr(c.tail, "hang") != nullptr;
    if (hangs) {
      for (int i = 0; i < 1000 && readFile(dir_ / "child.pid").empty(); ++i) pause(10);
      ASSERT_FALSE(readFile(dir_ / "child.pid").empty()) << errors();
    }
    if (c.signal) kill(top, c.signal);
    EXPECT_EQ(wait(top), c.status) << errors();
    if (hangs) {
      const pid_t child = atoi(readFile(dir_ / "child.pid").c_str());
      EXPECT_NE(kill(child, 0), 0) << "the hanging program was ended and reaped";
    }
    if (c.outputs) {
      EXPECT_EQ(statsValue(stats(), "exit_code"), c.status) << stats();
      EXPECT_TRUE(fs::exists(dir_ / "exit.png"));
    } else {
      EXPECT_FALSE(fs::exists(dir_ / "stats.json"));
    }
    const std::string recording = readFile(dir_ / "run.mkv");
    EXPECT_EQ(recording.find("finished") != std::string::npos, c.finished) << recording;
    for (const std::string &message : c.messages) {
      EXPECT_NE(errors().find(message), std::string::npos) << message << " in: " << errors();
    }
    if (c.messages.empty()) {
      EXPECT_EQ(errors(), "");
    }
  }
  unsetenv("STARS_RECORD_MODULE");
  unsetenv("STARS_TEST_RECORDER");
#endif
}

// A standard output that no one reads ends the run through its end, whichever
// program writes to it: the outputs are written and the status is SIGPIPE's,
// as a shell gives it.
TEST_F(Run, AClosedStandardOutputEndsTheRunWithEveryOutputWritten) {
  for (const char *tail : {"bells 1 0", "exec bells 1 0"}) {
    SCOPED_TRACE(tail);
    fs::remove(dir_ / "stats.json");
    fs::remove(dir_ / "exit.png");
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    close(pipeFds[0]);  // no one will read
    std::vector<std::string> args =
        pcrun({"--clock=step", "--stats=stats.json", "--shot-at-exit=exit.png"}, tail);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err = (dir_ / "stderr").string();
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    EXPECT_EQ(wait(pid), 128 + SIGPIPE) << errors();
    EXPECT_EQ(statsValue(stats(), "exit_code"), 128 + SIGPIPE) << stats();
    EXPECT_TRUE(fs::exists(dir_ / "exit.png"));
    EXPECT_NE(errors().find("the standard output is closed"), std::string::npos) << errors();
  }
}

// On the real clock the program draws while the end begins: the end stops
// it first, so that the shot at exit shows the frame --stats counts last
// (the test child puts the number of its retrace waits in pixel 0).
TEST_F(Run, TheShotAtExitAndTheStatsAreOfOneMoment) {
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(run(pcrun({"--clock=real", "--refresh=1000", "--timeout=0.3", "--stats=stats.json",
                         "--shot-at-exit=exit.png"},
                        "count 1000000")),
              124)
        << errors();
    EXPECT_EQ(firstPixel(dir_ / "exit.png"), static_cast<int>(statsValue(stats(), "frames")) % 256)
        << stats();
  }
}

#ifdef TEST_RECORDER_PATH
// The retraces of the frames a test recorder's file lists, in order, and
// whether the file was finished.
struct RecorderFile {
  std::vector<long> retraces;
  bool finished = false;
};
RecorderFile recorderFile(const fs::path &path) {
  RecorderFile file;
  std::istringstream lines(readFile(path));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("frame ", 0) == 0) file.retraces.push_back(atol(line.c_str() + 6));
    if (line == "finished") file.finished = true;
  }
  return file;
}

// The status of pid once it ends within `seconds`, or -1 (and it is killed).
int waitWithin(pid_t pid, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    pause(5);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Every thread of pid is stopped (by SIGSTOP): its state is T.
bool stopped(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'T';
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the recording may add to the end of a run, and room for a loaded
// machine around it (the run's own end: its child, its stats; a sanitizer's
// exit, ThreadSanitizer's a second).
constexpr double kRecordingEndSeconds = 2;
constexpr double kEndSlackSeconds = 5;

class RecordingRun : public Run {
 protected:
  void SetUp() override {
    Run::SetUp();
    setenv("STARS_RECORD_MODULE", TEST_RECORDER_PATH, 1);
  }
  void TearDown() override {
    unsetenv("STARS_RECORD_MODULE");
    unsetenv("STARS_TEST_RECORDER");
    Run::TearDown();
  }
  // Starts `hang` with a recording and waits until the encoder has written
  // `frames` frames.
  pid_t startHanging(std::vector<std::string> options, size_t frames, bool job = false) {
    for (const char *file : {"stats.json", "run.mkv", "child.pid"}) fs::remove(dir_ / file);
    options.insert(options.end(), {"--stats=stats.json", "--record=run.mkv"});
    const pid_t top = start(pcrun(options, "hang " + (dir_ / "child.pid").string()), environ, job);
    for (int i = 0; i < 2000 && recorderFile(dir_ / "run.mkv").retraces.size() < frames; ++i) {
      pause(5);
    }
    EXPECT_GE(recorderFile(dir_ / "run.mkv").retraces.size(), frames) << errors();
    return top;
  }
};

// An encoder four times slower than a frame a second and a PC at 1000 Hz:
// the PC goes on at its pace, each end comes within the recording's bound
// with the file finished, and the video holds every retrace from 0 to the
// run's last screen, as a frame of its own or left out, counted and told.
TEST_F(RecordingRun, OnTheRealClockEveryEndIsBoundedAndTellsWhatWasLeftOut) {
  setenv("STARS_TEST_RECORDER", "slow=250", 1);
  struct Case {
    const char *name;
    const char *timeout;
    int signal;
    int status;
  } cases[] = {
      {"SIGTERM", "--timeout=60", SIGTERM, 143},
      {"SIGINT", "--timeout=60", SIGINT, 130},
      {"--timeout", "--timeout=1.5", 0, 124},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Three frames written: the machine is 0.75 s in, at retrace 750 or later.
    const pid_t top = startHanging({"--refresh=1000", c.timeout}, 3);
    const auto asked = std::chrono::steady_clock::now();
    if (c.signal) kill(top, c.signal);
    const double bound = kRecordingEndSeconds + kEndSlackSeconds + (c.signal ? 0 : 1.5);
    ASSERT_EQ(waitWithin(top, bound), c.status) << "ended " << secondsSince(asked) << " s later\n"
                                                << errors();
    const RecorderFile video = recorderFile(dir_ / "run.mkv");
    EXPECT_TRUE(video.finished);
    ASSERT_GE(video.retraces.size(), 3u);
    EXPECT_EQ(video.retraces.front(), 0);
    EXPECT_GE(video.retraces.back(), 750) << "the video ends on the run's last screen";
    EXPECT_TRUE(std::is_sorted(video.retraces.begin(), video.retraces.end()));
    const std::string json = stats();
    const long recorded = static_cast<long>(statsValue(json, "recorded"));
    const long left = static_cast<long>(statsValue(json, "not_recorded"));
    EXPECT_EQ(recorded, static_cast<long>(video.retraces.size())) << json;
    EXPECT_EQ(recorded + left, video.retraces.back() + 1) << json;
    EXPECT_NE(errors().find(std::to_string(left) + " of " + std::to_string(recorded + left) +
                            " frames not recorded: the encoder was slower than the PC; record "
                            "with --clock=step for every frame"),
              std::string::npos)
        << errors();
    // The program's retrace waits went on meanwhile (a sanitizer's build
    // misses many, copying the frames): its first frame came long before
    // the end was asked for, and more followed.
    EXPECT_LT(statsValue(json, "first_frame_ms"), 750) << json;
    EXPECT_GT(statsValue(json, "frames"), 1) << json;
  }
}

// On the step clock the same encoder gets every frame, and the run waits.
TEST_F(RecordingRun, OnTheStepClockASlowEncoderGetsEveryFrame) {
  setenv("STARS_TEST_RECORDER", "slow=20", 1);
  ASSERT_EQ(run(pcrun({"--clock=step", "--stats=stats.json", "--record=run.mkv"}, "frames 40")), 0)
      << errors();
  const RecorderFile video = recorderFile(dir_ / "run.mkv");
  EXPECT_TRUE(video.finished);
  std::vector<long> every(42);
  for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<long>(i);
  EXPECT_EQ(video.retraces, every);
  EXPECT_EQ(statsValue(stats(), "recorded"), 42) << stats();
  EXPECT_EQ(statsValue(stats(), "not_recorded"), 0) << stats();
  EXPECT_EQ(errors(), "");
}

// A stopped job (SIGSTOP for longer than an encoder may stall, then SIGTERM
// and SIGCONT, as a shell's kill of it sends them), stopped while the
// encoder was busy with a frame: the pause is no stall, and the run ends as
// SIGTERM ends it, with the video finished.
TEST_F(RecordingRun, AStoppedJobEndsByItsSignalWithTheVideoFinished) {
  setenv("STARS_TEST_RECORDER", "slow=200", 1);
  const pid_t top = startHanging({"--timeout=60"}, 2, true);
  kill(top, SIGSTOP);
  for (int i = 0; i < 2000 && !stopped(top); ++i) pause(5);
  ASSERT_TRUE(stopped(top));
  // The length of the pause is the case: beyond the encoder's stall time.
  sleep(6);
  kill(top, SIGTERM);
  kill(top, SIGCONT);
  ASSERT_EQ(waitWithin(top, kRecordingEndSeconds + kEndSlackSeconds), 143) << errors();
  EXPECT_TRUE(recorderFile(dir_ / "run.mkv").finished);
  EXPECT_EQ(errors().find("not finished"), std::string::npos) << errors();
  EXPECT_EQ(statsValue(stats(), "exit_code"), 143) << stats();
}
#endif

// A file the window's keys save is named by the local time, and a name
// already there is never written over: the next free suffix is taken.
TEST_F(Run, TimedFilesTakeTheNextFreeName) {
  tm moment{};
  moment.tm_year = 2026 - 1900;
  moment.tm_mon = 11;
  moment.tm_mday = 24;
  moment.tm_hour = 13;
  moment.tm_min = 5;
  moment.tm_sec = 7;
  moment.tm_isdst = -1;
  const time_t when = mktime(&moment);
  const std::string stem = std::string(program_invocation_short_name) + "-2026-12-24-13-05-07";
  const fs::path here = fs::current_path();
  fs::current_path(dir_);
  std::ofstream(stem + ".png") << "kept";
  std::ofstream(stem + "-3.png") << "kept too";
  std::string error;
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) names.push_back(hosted::createTimedFile(".png", when, error));
  const std::string video = hosted::createTimedFile(".mp4", when, error);
  // A folder that is gone takes no file: the reason, and no name.
  fs::create_directory(dir_ / "gone");
  fs::current_path(dir_ / "gone");
  fs::remove(dir_ / "gone");
  std::string refusal;
  const std::string refused = hosted::createTimedFile(".png", when, refusal);
  fs::current_path(here);
  EXPECT_EQ(names, (std::vector<std::string>{stem + "-2.png", stem + "-4.png"})) << error;
  EXPECT_EQ(video, stem + ".mp4");
  EXPECT_EQ(readFile(dir_ / (stem + ".png")), "kept");
  EXPECT_EQ(readFile(dir_ / (stem + "-3.png")), "kept too");
  EXPECT_EQ(refused, "");
  EXPECT_NE(refusal.find("No such file or directory"), std::string::npos) << refusal;
}
