// help_test.cpp: a program started directly with --help says what it is and
// ends at once, without making a machine or touching the screen.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace {

struct Answer {
  int status = -1;
  std::string output;
};

Answer ask(const std::string &command) {
  Answer answer;
  FILE *pipe = popen((command + " </dev/null 2>&1").c_str(), "r");
  if (!pipe) return answer;
  char chunk[256];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) answer.output.append(chunk, got);
  int status = pclose(pipe);
  if (WIFEXITED(status)) answer.status = WEXITSTATUS(status);
  return answer;
}

TEST(Help, EachProgramAnswersHelpAndEndsWithZero) {
  struct Case {
    const char *program;
    const char *usage;
  } cases[] = {
      {STARS_PATH, "usage: stars\n"},
      {PICDRAW_PATH, "usage: picdraw PICTURE\n"},
      {FIRE_PATH, "usage: fire [-n FRAMES] [PALETTE]\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    Answer answer = ask(std::string("DISPLAY= ") + c.program + " --help");
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.output.rfind(c.usage, 0), 0u) << answer.output;
  }
}

}  // namespace
