// terminal_view_test.cpp: the terminal view in a real terminal (a tmux pane
// of the test's own): what it draws, the keys it reads, and the terminal
// mode it gives back on each way of ending.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "view_support.h"

namespace {

constexpr double kWait = 20;  // seconds: a bound on hangs, never a measure
const char kHalfBlock[] = "\u2580";

class TerminalView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!view::haveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
    socket_ = "display_view_" + std::to_string(getpid());
  }
  void TearDown() override {
    if (!socket_.empty()) view::run({"tmux", "-L", socket_, "kill-server"});
  }

  // Runs command in a 100 x 40 pane under sh, in dir, between two records
  // of the terminal's mode; its exit status goes to the file "status".
  void startInPane(const std::string &command, const std::string &dir) {
    const std::string script = "cd '" + dir + "' && stty -g > before; ( " + command + " )" +
                               "; echo $? > status; stty -g > after; exec sleep 600";
    ASSERT_EQ(view::run({"tmux",
                         "-L",
                         socket_,
                         "-f",
                         "/dev/null",
                         "new-session",
                         "-d",
                         "-x",
                         "100",
                         "-y",
                         "40",
                         "env",
                         "-u",
                         "DISPLAY",
                         "-u",
                         "WAYLAND_DISPLAY",
                         "COLORTERM=truecolor",
                         "sh",
                         "-c",
                         script}),
              0);
  }
  std::string pane() {
    std::string text;
    view::run({"tmux", "-L", socket_, "capture-pane", "-p", "-t", "0"}, &text);
    return text;
  }
  bool paneShows(const std::string &text, double seconds = kWait) {
    return view::waitUntil([&] { return pane().find(text) != std::string::npos; }, seconds);
  }
  void sendKeys(const std::string &keys) {
    ASSERT_EQ(view::run({"tmux", "-L", socket_, "send-keys", "-t", "0", keys}), 0);
  }
  // The status the command ended with, once the pane's script has it.
  int status(const view::Scratch &dir) {
    std::string text;
    view::waitUntil(
        [&] {
          text = view::readFile(dir / "status");
          return !text.empty() && text.back() == '\n';
        },
        kWait);
    return text.empty() ? -1 : std::stoi(text);
  }
  void expectModeGivenBack(const view::Scratch &dir) {
    ASSERT_TRUE(view::waitUntil([&] { return !view::readFile(dir / "after").empty(); }, kWait));
    EXPECT_EQ(view::readFile(dir / "before"), view::readFile(dir / "after"));
  }

  std::string socket_;
};

TEST_F(TerminalView, DrawsWithHalfBlocksAndReadsAKey) {
  view::Scratch dir;
  startInPane(std::string(DRIVER_PATH) + " terminal --keys keys.txt", dir.path());
  ASSERT_TRUE(paneShows(kHalfBlock)) << pane();
  sendKeys("Up");
  EXPECT_EQ(status(dir), 0);
  EXPECT_EQ(view::readFile(dir / "keys.txt"), "4800\n");
  expectModeGivenBack(dir);
  // The alternate screen is gone with the picture.
  EXPECT_EQ(pane().find(kHalfBlock), std::string::npos) << pane();
}

TEST_F(TerminalView, CtrlBackslashIsCtrlBreakAndCtrlCIsAKey) {
  view::Scratch dir;
  startInPane(std::string(DRIVER_PATH) + " terminal --keys keys.txt", dir.path());
  ASSERT_TRUE(paneShows(kHalfBlock)) << pane();
  sendKeys("C-\\");
  EXPECT_EQ(status(dir), 255);
  EXPECT_EQ(view::readFile(dir / "keys.txt"), "0000\n");
  expectModeGivenBack(dir);

  TearDown();
  view::Scratch again;
  startInPane(std::string(DRIVER_PATH) + " terminal --keys keys.txt", again.path());
  ASSERT_TRUE(paneShows(kHalfBlock)) << pane();
  sendKeys("C-c");
  EXPECT_EQ(status(again), 0);
  EXPECT_EQ(view::readFile(again / "keys.txt"), "2E03\n");
}

TEST_F(TerminalView, TextLeftOnTheScreenStaysInFront) {
  view::Scratch dir;
  startInPane(std::string(DRIVER_PATH) + " terminal --text", dir.path());
  ASSERT_TRUE(paneShows("C:\\>stars")) << pane();
  sendKeys("q");
  EXPECT_EQ(status(dir), 0);
  expectModeGivenBack(dir);
  const std::string after = pane();
  EXPECT_NE(after.find("C:\\>stars\n^C\n"), std::string::npos) << after;
  EXPECT_NE(after.find("╔══╗ box"), std::string::npos) << after;
}

TEST_F(TerminalView, SigtermGivesTheTerminalBack) {
  view::Scratch dir;
  startInPane("sh -c 'echo $$ > pid; exec " + std::string(DRIVER_PATH) + " terminal'", dir.path());
  ASSERT_TRUE(paneShows(kHalfBlock)) << pane();
  const std::string pid = view::readFile(dir / "pid");
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(view::run({"kill", "-TERM", pid.substr(0, pid.size() - 1)}), 0);
  EXPECT_EQ(status(dir), 143);
  expectModeGivenBack(dir);
  EXPECT_EQ(pane().find(kHalfBlock), std::string::npos) << pane();
}

// A terminal that cannot be drawn on is sent nothing of the display: asked
// for, the run is refused in one line; chosen by auto, a note says why
// nothing shows and the run goes on headless.
TEST_F(TerminalView, ADumbTerminalIsSentNoDisplay) {
  const struct {
    const char *environment, *display;
    int status;
    const char *said;
  } cases[] = {
      {"TERM=dumb", "--display=terminal", 2,
       "pcrun: the terminal display cannot draw on a terminal without cursor addressing "
       "(TERM=dumb)"},
      {"-u TERM", "--display=terminal", 2,
       "pcrun: the terminal display needs TERM to name the terminal, and it is not set"},
      {"TERM=dumb", "--display=auto", 0,
       "pcrun: note: the terminal display cannot draw on a terminal without cursor addressing "
       "(TERM=dumb); nothing is shown"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.environment) + " " + c.display);
    view::Scratch dir;
    startInPane(std::string("env ") + c.environment + " '" PCRUN_PATH "' " + c.display +
                    " --keys=3:esc '" STARS_PATH "' 2> said",
                dir.path());
    EXPECT_EQ(status(dir), c.status);
    EXPECT_EQ(view::readFile(dir / "said"), std::string(c.said) + "\n");
    expectModeGivenBack(dir);
    // No escape sequence reached the terminal: the pane holds plain text only.
    std::string escaped;
    view::run({"tmux", "-L", socket_, "capture-pane", "-p", "-e", "-t", "0"}, &escaped);
    EXPECT_EQ(escaped.find('\x1b'), std::string::npos) << escaped;
    TearDown();
  }
}

// stars itself, started directly in the folder of the programs.
TEST_F(TerminalView, StarsDrawsAndEndsOnAKey) {
  view::Scratch dir;
  startInPane("cd '" PROGRAMS_DIR "' && '" STARS_PATH "'", dir.path());
  ASSERT_TRUE(paneShows(kHalfBlock)) << pane();
  sendKeys("a");
  EXPECT_EQ(status(dir), 0);
  expectModeGivenBack(dir);
}

}  // namespace
