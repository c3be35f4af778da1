// run_name.h: the name the messages of a run begin with: the program that
// started the run (pcrun, or a program started directly), whichever program
// of the run says them.
#pragma once

#include <stddef.h>

namespace hosted {

constexpr size_t kRunNameMax = 64;  // bytes kept of the name, with its NUL

// Async-signal-safe. This process's own name until setRunName.
const char *runName();
// The run's name, as the machine that this process joins keeps it (cut to
// what kRunNameMax holds).
void setRunName(const char *name);

}  // namespace hosted
