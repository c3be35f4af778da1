// program.h: one emulated PC's program as the services see it: the machine
// it runs on and what it keeps of its own beside it (vectors, DOS files, the
// command tail, its last 3DAh value, its last child's return code).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pc/machine.h"
#include "platform.h"

namespace emulated {

using Handler = void (*)();

// DOS file handles.
constexpr int kFirstHandle = 5;  // 0-4 are the standard devices
constexpr int kHandleCount = 20;

// The status a run ends with when the program waits for a key that no one
// will ever type (step clock, no scripted key left).
constexpr int kExitNoMoreKeys = 125;

struct OpenFile {
  int file = -1;  // the backend's number for it (backend.h), -1: the handle is free
  int64_t position = 0;
};

struct Program {
  pc::Machine *machine = nullptr;      // set by the backend before the program runs
  Handler vectors[kVectorSlots] = {};  // null: the handler DOS or the BIOS put there
  Handler copies[kVectorSlots] = {};
  OpenFile files[kHandleCount];
  char tail[kCommandTailMax + 2] = {kCommandTailEnd};  // PSP 81h: the tail, its CR, a NUL
  uint8_t childReturnCode = 0;
  pc::StatusWatch watch;  // what this program's last 3DAh read returned
};

// Inline: every pixel a program reads or writes goes through machine().
extern Program gThisProgram;
inline Program &program() {
  return gThisProgram;
}
inline pc::Machine &machine() {
  return *gThisProgram.machine;
}

// The program's vectors, files and child as a program starts: nothing open
// (files still open are closed), no handler of its own.
void resetProgram();
// PSP 81h: the first kCommandTailMax characters of tail, then its CR.
void setCommandTail(const char *tail, size_t length);
// Closes every file the program has open (as DOS does when it ends).
void closeAllFiles();

// Interrupt time, a Ctrl-Break: runs the program's 1Bh handler, if it has set
// one (the BIOS's own does nothing). Async-signal-safe.
void runBreakHandler();
// Whether the vector holds the run-time handler installRuntimeHandlers put
// there (00h, 23h, 24h, 3Fh). Async-signal-safe.
bool runtimeHandlerIn(uint8_t vector);

}  // namespace emulated
