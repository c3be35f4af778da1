// run.h: the run around the first program: its display thread
// (display_thread.cpp), and how a program in a process of its own goes out
// (process_outlets.cpp) and takes a divide error (crash.cpp).
#pragma once

#include "hosted/machine/machine.h"

namespace hosted {

// Starts the display and the display thread of the top (start-up); ends the
// process with kExitUsage when the display cannot be made.
void startDisplayThread();

// The ends of a program in a process of its own.
ProgramOutlets &processOutlets();

// SIGFPE runs the program's 00h slot (start-up of a program's own process).
void installDivideErrorHandler();

}  // namespace hosted
