// trap.cpp: a program for the web page's tests that traps its module at
// once (a wasm "unreachable", no handler can take it), whether the page runs
// it first or as a child in picdraw's place.
#include "platform.h"

const char programHelp[] = "usage: trap\nTraps at once.\n";

void programMain() {
  __builtin_trap();
}
