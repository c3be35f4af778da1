// run_end.h: the one end of a run, which the first program's display thread
// carries out, and what the signal paths can still do (run_end.cpp).
#pragma once

#include "hosted/display/display.h"

namespace hosted {

// On the display thread, without the machine's lock: ends the run with code
// (the program's, or the status of what ended it). Freezes the machine,
// ends the running child, finishes the recording, writes the shots still
// due, --shot-at-exit and --stats, lets the display finish (holding the last
// screen when holdAllowed and the run asks for it) and returns the final
// status: an output that failed or was lost overrides code with its own
// status, the first one lost saying it; each loss is said on standard
// error. The caller exits with it. display is null when the end comes
// before the display was made (a lost lock): there is nothing to finish.
int endOfRun(int code, bool holdAllowed, Display *display);

// On the display thread: rings the display's bell once when the machine's
// bell count (bells, read under the lock) has moved since it last looked, so
// that bells rung in a row never pile up.
void soundBells(Display &display, uint32_t bells);

// As the run ends, with the lock not held: the figures of the run, with
// status as its exit code, into the --stats file at path (run_stats.cpp).
// False when it cannot be written (said on standard error).
bool writeRunStats(const char *path, int status);

}  // namespace hosted
