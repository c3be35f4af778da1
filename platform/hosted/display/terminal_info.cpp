// terminal_info.cpp: what terminfo says of the terminal, in a file of its own
// because <term.h> defines macros (columns, lines) of ordinary names.
#include "hosted/display/terminal_info.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace hosted {

bool terminalCanDraw(const char *term, std::string &why) {
  if (!term || !*term) {
    why = "the terminal display needs TERM to name the terminal, and it is not set";
    return false;
  }
  const std::string name = term;
  int status = 0;
  // The entry is read for its capabilities alone: no output goes to the
  // descriptor given, and the entry is let go at once.
  if (setupterm(term, STDOUT_FILENO, &status) != OK) {
    if (status == 1) {
      why = "the terminal display cannot draw on a printing terminal (TERM=" + name + ")";
      return false;
    }
    return true;  // not in terminfo (or no terminfo at all)
  }
  const bool hardCopy = tigetflag(const_cast<char *>("hc")) > 0;
  const char *cup = tigetstr(const_cast<char *>("cup"));
  const bool addressesCursor = cup && cup != reinterpret_cast<char *>(-1);
  del_curterm(cur_term);
  if (hardCopy || !addressesCursor) {
    why = "the terminal display cannot draw on a terminal without cursor addressing (TERM=" + name +
          ")";
    return false;
  }
  return true;
}

}  // namespace hosted
