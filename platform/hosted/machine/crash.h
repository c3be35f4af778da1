// crash.h: what the signal paths of the first program know of its display
// (the display thread's Display, being made or made), and the crash and
// divide-error handlers (crash.cpp).
#pragma once

#include "hosted/display/display.h"

namespace hosted {

// The display thread's Display, for the signal paths: being made (on this
// thread), made (null: none), gone (once the end has finished it).
void displayBeingMade();
void displayMade(Display *display);
void displayGone();
// Async-signal-safe: the display made, if it is still there.
Display *madeDisplay();
// Async-signal-safe: whether this is the display thread.
bool onDisplayThread();

// The main thread's alternate signal stack and the crash handlers, before
// the display thread starts.
void installCrashHandlers();

}  // namespace hosted
