// signals_test.cpp: the real programs ended from outside at bad moments: the
// demo's loader killed while it loads, and SIGINT, SIGTERM, SIGHUP, SIGKILL
// and every other signal that would end a process to the first program
// (under pcrun or started directly, while its child loads or while it
// animates, with no display or on a terminal). Every program of the run must
// end and nothing may be left behind.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "run_support.h"

namespace faults {
namespace {

// The quick stand-in has ended and been reaped, and the demo has taken its
// vectors back: it is flying. Between the reaping and the vectors the demo's
// thread does not block; its next sleep is its first retrace wait, so a
// sleep counted after the reaping was seen means the vectors are back.
bool waitForFlight(const Scratch &scratch, pid_t top) {
  long sleeps = -1;
  return waitFor([&] {
           if (!fs::exists(scratch.run() / "loaded") || !childrenOf(top).empty()) return false;
           if (sleeps < 0) sleeps = voluntarySwitches(top);
           return true;
         }) &&
         waitFor([&] { return voluntarySwitches(top) > sleeps; });
}

// Starts argv as Scratch::start does, with signal blocked and already
// pending as it is executed.
pid_t startWithSignalPending(const Scratch &scratch, std::vector<std::string> args, int signal) {
  std::vector<std::string> env = scratch.environment();
  std::vector<char *> argv, envp;
  for (std::string &s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string &s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  const std::string folder = scratch.run().string();
  const std::string outPath = (scratch.out() / "stdout").string();
  const std::string errPath = (scratch.out() / "stderr").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(folder.c_str()) != 0) {
      _exit(126);
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    // Sent by another process, to the process, as kill(1) sends it.
    const pid_t program = getpid();
    const pid_t sender = fork();
    if (sender == 0) _exit(kill(program, signal) == 0 ? 0 : 1);
    int status = 0;
    if (sender < 0 || waitpid(sender, &status, 0) != sender || status != 0) _exit(125);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

TEST(LoaderKilled, WhileItLoadsTheDemoGoesOnAndEndsOnAKey) {
  Scratch scratch(Loader::Hanging);
  // On the step clock no time passes while the loader hangs: the key at
  // retrace 100 comes only after 100 frames of the demo.
  const pid_t top = scratch.start(pcrun({"--display=none", "--clock=step", "--keys=100:a",
                                         "--stats=" + (scratch.out() / "stats.json").string()}));
  ASSERT_TRUE(waitFor([&] { return fs::exists(scratch.run() / "loading"); })) << scratch.errors();
  std::vector<pid_t> children;
  ASSERT_TRUE(waitFor([&] { return !(children = childrenOf(top)).empty(); }));
  ASSERT_EQ(children.size(), 1u);
  ASSERT_EQ(kill(children[0], SIGKILL), 0);
  EXPECT_EQ(waitExit(top), 0) << scratch.errors();
  EXPECT_TRUE(gone(children[0]));
  const std::string stats = readFile(scratch.out() / "stats.json");
  EXPECT_EQ(statsValue(stats, "frames"), 100) << stats;
  EXPECT_EQ(statsValue(stats, "exit_code"), 0) << stats;
  EXPECT_EQ(scratch.errors(), "");
  EXPECT_TRUE(scratch.leftovers().empty());
}

enum class Start { Pcrun, Directly };
enum class Phase { Loading, Animating };

struct SignalCase {
  Start start;
  Phase phase;
  int signal;
  int status;  // the first program's exit status
};

std::string describe(const SignalCase &c) {
  return std::string(c.start == Start::Pcrun ? "pcrun" : "direct") +
         (c.phase == Phase::Loading ? ", loading, " : ", animating, ") + strsignal(c.signal);
}

// While the loader runs, the demo has given the DOS vectors back (its child
// gets them as found), so Ctrl-C ends it as a host program; while it
// animates, its own Ctrl-C handler ends it with 255.
const SignalCase kSignalCases[] = {
    {Start::Pcrun, Phase::Loading, SIGINT, 130},
    {Start::Pcrun, Phase::Loading, SIGTERM, 143},
    {Start::Pcrun, Phase::Loading, SIGHUP, 129},
    {Start::Pcrun, Phase::Loading, SIGKILL, 137},
    {Start::Pcrun, Phase::Animating, SIGINT, 255},
    {Start::Pcrun, Phase::Animating, SIGTERM, 143},
    {Start::Pcrun, Phase::Animating, SIGHUP, 129},
    {Start::Pcrun, Phase::Animating, SIGKILL, 137},
    {Start::Directly, Phase::Loading, SIGINT, 130},
    {Start::Directly, Phase::Loading, SIGTERM, 143},
    {Start::Directly, Phase::Loading, SIGHUP, 129},
    {Start::Directly, Phase::Loading, SIGKILL, 137},
    {Start::Directly, Phase::Animating, SIGINT, 255},
    {Start::Directly, Phase::Animating, SIGTERM, 143},
    {Start::Directly, Phase::Animating, SIGHUP, 129},
    {Start::Directly, Phase::Animating, SIGKILL, 137},
};

TEST(Signals, EndEveryProgramOfTheRunAndLeaveNothingBehind) {
  const std::set<std::string> shmBefore = sharedMemory();
  for (const SignalCase &c : kSignalCases) {
    SCOPED_TRACE(describe(c));
    Scratch scratch(c.phase == Phase::Loading ? Loader::Hanging : Loader::Quick);
    const std::string statsPath = (scratch.out() / "stats.json").string();
    const pid_t top = scratch.start(
        c.start == Start::Pcrun ? pcrun({"--display=none", "--clock=real", "--stats=" + statsPath})
                                : std::vector<std::string>{"./stars"});
    ASSERT_GT(top, 0);
    std::vector<pid_t> children;
    if (c.phase == Phase::Loading) {
      ASSERT_TRUE(waitFor([&] {
        return fs::exists(scratch.run() / "loading") && !(children = childrenOf(top)).empty();
      })) << scratch.errors();
    } else {
      ASSERT_TRUE(waitForFlight(scratch, top)) << scratch.errors();
    }
    ASSERT_EQ(kill(top, c.signal), 0);
    EXPECT_EQ(waitExit(top), c.status) << scratch.errors();
    for (pid_t child : children) EXPECT_TRUE(waitFor([&] { return gone(child); })) << child;
    if (c.start == Start::Pcrun && c.signal != SIGKILL) {
      EXPECT_EQ(statsValue(readFile(statsPath), "exit_code"), c.status);
    }
    EXPECT_EQ(scratch.leftovers(), std::set<std::string>{});
  }
  EXPECT_EQ(sharedMemory(), shmBefore);
}

// The rest of the signals whose default would end the process end the run
// through its one end too: every output written, the status 128 + the signal.
// One already waiting as the run starts (blocked and pending through the
// exec) is taken once the handlers are there.
TEST(Signals, EveryOtherSignalThatWouldEndAProcessEndsTheRunThroughItsEnd) {
  const int signals[] = {SIGQUIT, SIGPIPE, SIGALRM, SIGXCPU,   SIGXFSZ,  SIGVTALRM,
                         SIGPROF, SIGPWR,  SIGIO,   SIGSTKFLT, SIGRTMIN, SIGRTMAX};
  for (const bool early : {false, true}) {
    for (int signal : signals) {
      SCOPED_TRACE(std::string(early ? "pending at the start, " : "animating, ") +
                   strsignal(signal));
      Scratch scratch(Loader::Quick);
      const std::string statsPath = (scratch.out() / "stats.json").string();
      const std::vector<std::string> argv =
          pcrun({"--display=none", "--clock=real", "--stats=" + statsPath});
      pid_t top = -1;
      if (early) {
        top = startWithSignalPending(scratch, argv, signal);
      } else {
        top = scratch.start(argv);
        ASSERT_TRUE(waitForFlight(scratch, top)) << scratch.errors();
        ASSERT_EQ(kill(top, signal), 0);
      }
      ASSERT_GT(top, 0);
      EXPECT_EQ(waitExit(top), 128 + signal) << scratch.errors();
      EXPECT_EQ(statsValue(readFile(statsPath), "exit_code"), 128 + signal);
      EXPECT_EQ(scratch.errors(), "");
      EXPECT_EQ(scratch.leftovers(), std::set<std::string>{});
    }
  }
}

TEST(Crashes, OfTheFirstProgramTakeItsLoadingChildWithIt) {
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    SCOPED_TRACE(strsignal(signal));
    Scratch scratch(Loader::Hanging);
    const pid_t top = scratch.start(pcrun({"--display=none", "--clock=real"}));
    std::vector<pid_t> children;
    ASSERT_TRUE(waitFor([&] {
      return fs::exists(scratch.run() / "loading") && !(children = childrenOf(top)).empty();
    })) << scratch.errors();
    ASSERT_EQ(kill(top, signal), 0);
    EXPECT_EQ(waitExit(top), crashStatus(signal));
    for (pid_t child : children) EXPECT_TRUE(waitFor([&] { return gone(child); })) << child;
    EXPECT_EQ(scratch.leftovers(), std::set<std::string>{});
  }
}

// A run on the terminal display of a pty of the test's own: the terminal
// must be as it was after a signal ends the run, a crash included.
class OnATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 160;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    drainer_ = std::thread([this] { drain(); });
  }
  void TearDown() override {
    stopDrain();
    close(master_);
    close(slave_);
  }

  // Starts argv on the pty as its session's controlling terminal.
  pid_t start(const Scratch &scratch, std::vector<std::string> args) {
    std::vector<std::string> env = scratch.environment();
    env.push_back("TERM=xterm-256color");
    std::vector<char *> argv, envp;
    for (std::string &s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string &s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string folder = scratch.run().string();
    const pid_t pid = fork();
    if (pid == 0) {
      close(master_);
      if (login_tty(slave_) != 0 || chdir(folder.c_str()) != 0) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }

  // Keeps the pty's output flowing (a full pty would stop the display).
  void drain() {
    char buffer[65536];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      std::lock_guard<std::mutex> guard(mutex_);
      output_.append(buffer, static_cast<size_t>(n));
    }
  }
  void stopDrain() {
    stop_ = true;
    if (drainer_.joinable()) drainer_.join();
  }
  std::string output() {
    std::lock_guard<std::mutex> guard(mutex_);
    return output_;
  }
  void clearOutput() {
    std::lock_guard<std::mutex> guard(mutex_);
    output_.clear();
  }

  int master_ = -1, slave_ = -1;
  termios before_{};
  std::thread drainer_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string output_;
};

TEST_F(OnATerminal, ASignalPutsTheTerminalBack) {
  const struct {
    Start start;
    int signal;
    int status;
  } cases[] = {
      {Start::Pcrun, SIGTERM, 143},
      {Start::Pcrun, SIGHUP, 129},
      {Start::Pcrun, SIGINT, 255},
      {Start::Directly, SIGTERM, 143},
      {Start::Directly, SIGHUP, 129},
      {Start::Directly, SIGINT, 255},
      {Start::Pcrun, SIGQUIT, 128 + SIGQUIT},
      {Start::Directly, SIGXFSZ, 128 + SIGXFSZ},
      {Start::Pcrun, SIGALRM, 128 + SIGALRM},
      {Start::Directly, SIGPIPE, 128 + SIGPIPE},
      {Start::Directly, SIGIO, 128 + SIGIO},
      {Start::Pcrun, SIGSEGV, crashStatus(SIGSEGV)},
      {Start::Directly, SIGABRT, crashStatus(SIGABRT)},
      {Start::Pcrun, SIGTRAP, crashStatus(SIGTRAP)},
      {Start::Directly, SIGSYS, crashStatus(SIGSYS)},
  };
  constexpr char kAlternateScreen[] = "\x1b[?1049h", kMainScreen[] = "\x1b[?1049l";
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.start == Start::Pcrun ? "pcrun, " : "direct, ") +
                 strsignal(c.signal));
    Scratch scratch(Loader::Quick);
    clearOutput();
    const pid_t top =
        start(scratch, c.start == Start::Pcrun ? pcrun({"--display=terminal", "--clock=real"})
                                               : std::vector<std::string>{"./stars"});
    ASSERT_TRUE(waitFor([&] { return output().find(kAlternateScreen) != std::string::npos; }))
        << output();
    termios raw{};
    ASSERT_EQ(tcgetattr(slave_, &raw), 0);
    EXPECT_EQ(raw.c_lflag & ICANON, 0u) << "the display runs the terminal raw";
    ASSERT_TRUE(waitForFlight(scratch, top));
    ASSERT_EQ(kill(top, c.signal), 0);
    EXPECT_EQ(waitExit(top), c.status);
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(memcmp(after.c_cc, before_.c_cc, sizeof after.c_cc), 0);
    // The program wrote the main screen back before it ended; the drain may
    // not have read it off the pty yet on a busy machine.
    std::string text;
    EXPECT_TRUE(waitFor([&] {
      text = output();
      return text.rfind(kMainScreen) != std::string::npos &&
             text.rfind(kMainScreen) > text.rfind(kAlternateScreen);
    })) << text;
    EXPECT_EQ(scratch.leftovers(), std::set<std::string>{});
  }
}

}  // namespace
}  // namespace faults
