// program.cpp: the program the emulated PC runs, which every service reads
// (declared in program.h); it depends on nothing.
#include "emulated/program.h"

namespace emulated {

constinit Program gThisProgram;

}  // namespace emulated
