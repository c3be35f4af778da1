// view_support.h: what the view tests share: programs started and reaped,
// files read, a scratch folder, and waiting for something to happen.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace view {

// Whether a program of that name is on PATH.
bool haveProgram(const std::string &name);

// Starts argv[0] (searched on PATH) in dir, with the extra environment
// entries ("NAME=value"; "NAME=" alone unsets NAME), its output to outPath
// when given (else /dev/null), its standard error to errPath when given
// (else the test's). Returns the pid, or -1.
pid_t start(const std::vector<std::string> &argv, const std::string &dir,
            const std::vector<std::string> &environment = {}, const std::string &outPath = "",
            const std::string &errPath = "");

// Waits up to seconds for the process to end: its exit status, 128 + the
// signal that ended it, or -1 when it was still running (it is then killed).
int finish(pid_t pid, double seconds);

// Runs a command to its end: the exit status (as finish), output in output.
int run(const std::vector<std::string> &argv, std::string *output = nullptr, double seconds = 20);

// Asks again every 50 ms until ready() says yes or seconds have passed.
bool waitUntil(const std::function<bool()> &ready, double seconds);

std::string readFile(const std::string &path);

// A fresh folder under the temporary folder, removed with the object.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace view
