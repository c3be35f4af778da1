// tmux_pane.h: a command run in a pane of a tmux server of the test's own, as
// a person at a terminal would run it: its screen, keys typed into it, and the
// terminal mode before and after it.
#pragma once

#include <string>

namespace testsupport {

class TmuxPane {
 public:
  TmuxPane();   // a server socket named for this process and object
  ~TmuxPane();  // ends the server and whatever still runs in it
  TmuxPane(const TmuxPane &) = delete;
  TmuxPane &operator=(const TmuxPane &) = delete;

  static bool available();  // tmux is installed

  // Runs command under sh in a columns x rows pane, in dir, with no display
  // server named and a truecolor terminal. The terminal's mode is recorded
  // in dir/before and dir/after, and the command's exit status in
  // dir/status. False when tmux would not start it.
  bool start(const std::string &command, const std::string &dir, int columns = 100, int rows = 40);
  std::string screen() const;  // the text the pane shows now
  bool sendKeys(const std::string &keys) const;

 private:
  std::string socket_;
};

}  // namespace testsupport
