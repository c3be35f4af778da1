// terminal_info_test.cpp: which terminals the terminal display draws on, as
// the terminfo entries that ship with the system describe them.
#include "hosted/display/terminal_info.h"

#include <gtest/gtest.h>

#include <string>

namespace hosted {
namespace {

TEST(TerminalInfo, DumbAndUnnamedTerminalsAreRefusedInALine) {
  const struct {
    const char *term;
    bool draws;
    const char *said;  // part of the line when refused
  } cases[] = {
      {nullptr, false, "TERM to name the terminal, and it is not set"},
      {"", false, "TERM to name the terminal, and it is not set"},
      {"dumb", false, "without cursor addressing (TERM=dumb)"},
      {"xterm-256color", true, ""},
      {"vt100", true, ""},
      {"linux", true, ""},
      // Not in terminfo: an emulator that speaks what they all speak.
      {"no-such-terminal-anywhere", true, ""},
  };
  for (const auto &c : cases) {
    const std::string name = c.term ? c.term : "(unset)";
    std::string why;
    EXPECT_EQ(terminalCanDraw(c.term, why), c.draws) << name;
    if (c.draws) {
      EXPECT_EQ(why, "") << name;
    } else {
      EXPECT_NE(why.find(c.said), std::string::npos) << name << ": " << why;
      EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
  }
}

}  // namespace
}  // namespace hosted
