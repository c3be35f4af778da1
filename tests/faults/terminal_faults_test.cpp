// terminal_faults_test.cpp: faults of runs on the terminal display, in a tmux
// pane as a person would see them. A program killed while it waits for a
// keystroke must not stop the run: its parent goes on to read the keys
// typed, and a SIGTERM still ends the run with the terminal given back. A
// first program that overflows its stack still puts the terminal back.
#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "run_support.h"
#include "tmux_pane.h"

namespace faults {
namespace {

// The process is asleep (in its key wait, once it has said where it is).
bool sleeping(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'S';
}

int lineCount(const std::string &text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Waits for the end of what a pane runs in dir: its exit status (-1 when it
// did not end), and whether the terminal's mode was given back.
int finishInPane(const fs::path &dir, bool &modeBack) {
  std::string status;
  modeBack = false;
  if (!waitFor([&] { return !(status = readFile(dir / "status")).empty(); })) return -1;
  if (!waitFor([&] { return !readFile(dir / "after").empty(); })) return -1;
  modeBack = readFile(dir / "before") == readFile(dir / "after");
  return std::stoi(status);
}

TEST(KeyWaitKilled, TheParentReadsEveryKeyAndASignalStillEndsTheRun) {
  if (!testsupport::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  const struct {
    const char *name;
    const char *keys;  // typed one by one once the parent reads
    bool sigterm;      // sent after the keys
    int status;
    const char *words;  // what the parent read
  } cases[] = {
      {"every key taken", "abc", false, 42, "1E61\n3062\n2E63\n"},
      {"SIGTERM while reading", "ab", true, 143, "1E61\n3062\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch(Loader::Quick);
    testsupport::placeProgram(KEY_WAITER_PATH, scratch.run() / "key_waiter");
    testsupport::TmuxPane pane;
    const fs::path run = scratch.run();
    ASSERT_TRUE(pane.start("sh -c 'echo $$ > top.pid; exec " PCRUN_PATH
                           " --display=terminal ./key_waiter'",
                           run.string()));
    pid_t child = 0;
    ASSERT_TRUE(waitFor([&] {
      const std::string pid = readFile(run / "child.pid");
      child = pid.empty() ? 0 : std::stoi(pid);
      return child > 0 && sleeping(child);
    })) << pane.screen();
    ASSERT_EQ(kill(child, SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return fs::exists(run / "reading"); })) << pane.screen();
    for (int typed = 1; c.keys[typed - 1]; ++typed) {
      ASSERT_TRUE(pane.sendKeys(std::string(1, c.keys[typed - 1])));
      ASSERT_TRUE(waitFor([&] { return lineCount(readFile(run / "keys.txt")) == typed; }))
          << "key " << typed << " was not taken";
    }
    if (c.sigterm) {
      ASSERT_EQ(kill(std::stoi(readFile(run / "top.pid")), SIGTERM), 0);
    }
    bool modeBack = false;
    EXPECT_EQ(finishInPane(run, modeBack), c.status);
    EXPECT_TRUE(modeBack);
    EXPECT_EQ(readFile(run / "keys.txt"), c.words);
  }
}

TEST(StackOverflow, OfTheFirstProgramStillPutsTheTerminalBack) {
  if (!testsupport::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  // The display named, made before the program starts; or chosen, made
  // while the program already runs (and crashes).
  for (const char *display : {"--display=terminal", "--display=auto"}) {
    SCOPED_TRACE(display);
    Scratch scratch(Loader::Quick);
    fs::create_symlink(STACK_OVERFLOW_PATH, scratch.run() / "stack_overflow");
    testsupport::TmuxPane pane;
    ASSERT_TRUE(pane.start(PCRUN_PATH " " + std::string(display) + " ./stack_overflow",
                           scratch.run().string()));
    bool modeBack = false;
    EXPECT_EQ(finishInPane(scratch.run(), modeBack), crashStatus(SIGSEGV));
    EXPECT_TRUE(modeBack);
  }
}

}  // namespace
}  // namespace faults
