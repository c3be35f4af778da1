// process_support.cpp: see process_support.h.
#include "process_support.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace testsupport {

namespace fs = std::filesystem;

// Observes a run from outside, through files, shell commands and the /proc and /dev/shm file
// systems. The /proc readers parse text fetched by readFile; a missing file reads as an empty
// string, so a process that vanishes meanwhile shows up as a failed search, not as an error.
// Nothing is remembered between calls: an answer is a snapshot that may be stale when the caller
// uses it.
std::string readFile(const fs::path &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

double statsValue(const std::string &json, const std::string &key) {
  // The match includes both quotes and the colon, which the + 3 below steps over: in {"fps":60}
  // the key fps is found at 1 and the number read from 1 + 3 + 3 = 7.
  const size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  return atof(json.c_str() + at + key.size() + 3);
}

std::string commandOutput(const std::string &command) {
  std::string text;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

int decodedFrames(const std::filesystem::path &video) {
  return atoi(commandOutput("ffmpeg -v error -i '" + video.string() +
                            "' -f framemd5 - 2>/dev/null | grep -vc '^#'")
                  .c_str());
}

std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code error;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  // Each entry is a thread, and its children file lists what that thread started. With the error
  // argument, a process already gone gives an empty loop instead of an exception.
  for (const auto &task : fs::directory_iterator(tasks, error)) {
    std::istringstream list(readFile(task.path() / "children"));
    for (pid_t child; list >> child;) children.push_back(child);
  }
  return children;
}

bool gone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  // A process whose parent died may linger as a zombie of a reaper that does
  // not reap: that is an ended process too.
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold spaces or a ")", so the last one is
  // taken: in "42 (a) b) Z 1" the state is two characters after it.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

long voluntarySwitches(pid_t tid) {
  const std::string status = readFile("/proc/" + std::to_string(tid) + "/status");
  const std::string key = "voluntary_ctxt_switches:";
  // The nonvoluntary line ends in the same words; the first match is the right one because the
  // voluntary line comes earlier in the file.
  const size_t at = status.find(key);
  return at == std::string::npos ? -1 : atol(status.c_str() + at + key.size());
}

std::set<std::string> sharedMemory() {
  std::set<std::string> names;
  for (const auto &e : fs::directory_iterator("/dev/shm")) names.insert(e.path().string());
  return names;
}

void placeProgram(const std::filesystem::path &program, const std::filesystem::path &at) {
  std::error_code crossesFileSystems;
  std::filesystem::create_hard_link(program, at, crossesFileSystems);
  // When the copy fails too, it throws.
  if (crossesFileSystems) std::filesystem::copy_file(program, at);
}

int crashStatus(int signal) {
#ifdef __SANITIZE_ADDRESS__
  if (signal == SIGSEGV || signal == SIGBUS) return 1;
#endif
#ifdef __SANITIZE_THREAD__
  if (signal == SIGSEGV || signal == SIGBUS) return 66;
#endif
  return 128 + signal;
}

}  // namespace testsupport
