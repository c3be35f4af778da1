// tmux_pane.cpp: see tmux_pane.h.
#include "tmux_pane.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include "process_support.h"

namespace testsupport {
namespace {

// Runs tmux with args to its end; its standard output in output when asked.
bool tmux(const std::string &socket, std::vector<std::string> args, std::string *output = nullptr) {
  // A socket of its own keeps the test away from the user's tmux server, and /dev/null as
  // configuration from the user's settings. The insertion must come before argv is filled, as argv
  // points into these strings.
  args.insert(args.begin(), {"tmux", "-L", socket, "-f", "/dev/null"});
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char outPath[] = "/tmp/tmux-pane-XXXXXX";
  // Output goes to a file, not a pipe, so tmux can be waited for before anything is read: a full
  // pipe would block it.
  const int out = mkstemp(outPath);
  if (out < 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  pid_t pid = 0;
  const bool spawned = posix_spawnp(&pid, "tmux", &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(out);
  int status = 0;
  if (spawned) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (output) *output = readFile(outPath);
  unlink(outPath);
  return spawned && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TmuxPane::TmuxPane() {
  // Shared by all objects, so two panes in one process get different sockets; the pid separates
  // processes.
  static std::atomic<int> made{0};
  socket_ = "test_pane_" + std::to_string(getpid()) + "_" + std::to_string(made++);
}

TmuxPane::~TmuxPane() {
  // The result is ignored: this fails harmlessly when no server was started.
  tmux(socket_, {"kill-server"});
}

bool TmuxPane::available() {
  for (const char *dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    if (access((std::string(dir) + "/tmux").c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool TmuxPane::start(const std::string &command, const std::string &dir, int columns, int rows) {
  // The parentheses run the command in a subshell, so an "exit 3" in it ends only that and 3
  // reaches the status file. The final sleep keeps the pane open for screen() after the command
  // has ended.
  const std::string script = "cd '" + dir + "' && stty -g > before; ( " + command + " )" +
                             "; echo $? > status; stty -g > after; exec sleep 600";
  // Detached, so this returns once the session exists, not when the command ends.
  return tmux(socket_, {"new-session", "-d", "-x", std::to_string(columns), "-y",
                        std::to_string(rows), "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                        "COLORTERM=truecolor", "sh", "-c", script});
}

std::string TmuxPane::screen() const {
  std::string text;
  tmux(socket_, {"capture-pane", "-p", "-t", "0"}, &text);
  return text;
}

bool TmuxPane::sendKeys(const std::string &keys) const {
  // tmux takes a key name such as Enter as that key, and other text as characters.
  return tmux(socket_, {"send-keys", "-t", "0", keys});
}

}  // namespace testsupport
