// run_end.h: the one end of a run, which the first program's display thread
// carries out, and what the signal paths can still do (run_end.cpp).
#pragma once

#include "hosted/display/display.h"

namespace hosted {

// On the display thread, without the machine's lock: ends the run with code
// (the program's, or the status of what ended it). Ends the running child,
// finishes the recording, writes the shots still due, --shot-at-exit and
// --stats, lets the display finish (holding the last screen when
// holdAllowed and the run asks for it) and returns the final status: an
// output that failed overrides code with its own status, said on standard
// error. The caller exits with it.
int endOfRun(int code, bool holdAllowed, Display &display);

// On the display thread: rings the display's bell once when the machine's
// bell count (bells, read under the lock) has moved since it last looked, so
// that bells rung in a row never pile up.
void soundBells(Display &display, uint32_t bells);

// The display thread's Display, for the signal paths: being made (on this
// thread), made (null: none), gone.
void displayBeingMade();
void displayMade(Display *display);

// The main thread's alternate signal stack and the crash handlers, before
// the display thread starts.
void installCrashHandlers();

}  // namespace hosted
