// terminal_info.h: whether the terminal named by TERM can show the terminal
// display, as its terminfo entry says.
#pragma once

#include <string>

namespace hosted {

// Whether a terminal of that TERM can be drawn on: it must be named, and a
// terminal terminfo knows must address the cursor and not be a printing
// one (dumb, hard copy). One terminfo does not know is taken to speak the
// sequences every terminal emulator in use speaks. False with a line saying
// why in why.
bool terminalCanDraw(const char *term, std::string &why);

}  // namespace hosted
