// view_support.cpp: processes, files and waiting for the view tests.
#include "view_support.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace view {

namespace {

// Monotonic time, so that a change of the wall clock can neither shorten nor stretch the deadlines
// that finish and waitUntil build from it.
double nowSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

void pause50ms() {
  const timespec step{0, 50 * 1000 * 1000};
  nanosleep(&step, nullptr);
}

// Folds both ways of ending into one number, as a shell's $? does: exit(2) gives 2, death by
// SIGTERM (15) gives 128 + 15 = 143.
int statusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

bool haveProgram(const std::string &name) {
  const char *path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The <= lets a PATH ending in ':' take one last turn with an empty entry, which the test below
  // passes over: empty entries are not read as the current folder here.
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

pid_t start(const std::vector<std::string> &argv, const std::string &dir,
            const std::vector<std::string> &environment, const std::string &outPath,
            const std::string &errPath) {
  // The pointers lead into argv's own strings, which the child still has in its copy of memory
  // when it calls execvp. The closing null is what ends the list for it.
  std::vector<char *> args;
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  // The parent leaves here with the child's pid, or with -1 when fork failed; everything below
  // runs in the child alone, which must end in exec or _exit and never return into the test.
  if (pid != 0) return pid;
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
  for (const std::string &entry : environment) {
    const size_t equals = entry.find('=');
    const std::string name = entry.substr(0, equals);
    if (equals + 1 == entry.size()) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), entry.c_str() + equals + 1, 1);
    }
  }
  // Opened after the chdir, so a relative outPath or errPath is taken from dir, not from the
  // test's folder.
  const int in = open("/dev/null", O_RDONLY);
  const int out = outPath.empty() ? open("/dev/null", O_WRONLY)
                                  : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in >= 0) dup2(in, STDIN_FILENO);
  if (out >= 0) dup2(out, STDOUT_FILENO);
  if (!errPath.empty()) {
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, STDERR_FILENO);
  }
  setsid();  // not in the test's terminal, nor in its process group
  // Ends with the test, however the test ends.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The search uses PATH as the entries above left it. It returns only on failure, and then 127 is
  // the status, as in a shell.
  execvp(args[0], args.data());
  _exit(127);
}

// Polls without blocking, looking at the process before the clock, so one that has already ended
// gives its status even when seconds is 0. It also reaps the process: a second call for the same
// pid finds no child and gives -1.
int finish(pid_t pid, double seconds) {
  const double deadline = nowSeconds() + seconds;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return statusOf(status);
    if (done < 0) return -1;
    if (nowSeconds() >= deadline) break;
    pause50ms();
  }
  kill(pid, SIGKILL);
  // Blocking is fine after SIGKILL, and without this wait the killed child would stay a zombie.
  waitpid(pid, &status, 0);
  return -1;
}

// Output goes through a file rather than a pipe, so a command that prints a lot cannot stall on a
// full pipe while finish waits. After a timeout, output still receives what was written until
// then.
int run(const std::vector<std::string> &argv, std::string *output, double seconds) {
  Scratch scratch;
  const std::string outPath = scratch / "out";
  const pid_t pid = start(argv, "", {}, outPath);
  if (pid < 0) return -1;
  const int status = finish(pid, seconds);
  if (output) *output = readFile(outPath);
  return status;
}

bool waitUntil(const std::function<bool()> &ready, double seconds) {
  const double deadline = nowSeconds() + seconds;
  for (;;) {
    // Asked before the deadline is checked, so ready runs at least once, even with seconds at 0.
    if (ready()) return true;
    if (nowSeconds() >= deadline) return false;
    pause50ms();
  }
}

// A file that cannot be opened reads as an empty string, which lets callers poll for one that is
// not there yet.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Scratch::Scratch() {
  std::string pattern = (std::filesystem::temp_directory_path() / "display_view.XXXXXX").string();
  // mkdtemp replaces the X's in pattern itself. On failure path_ stays empty, and the destructor
  // then removes nothing.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

Scratch::~Scratch() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace view
