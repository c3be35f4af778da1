// state.cpp: the program this process runs, which every service of the
// machine reads (declared in machine.h); it depends on nothing.
#include "hosted/machine/machine.h"

namespace hosted {

ProcessState gProcess;

}  // namespace hosted
