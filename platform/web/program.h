// program.h: what one program's module keeps for itself beside the machine
// (which the page hands from module to module at EXEC): its vectors, files,
// command tail, last 3DAh value and the return code of its last child.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pc/machine.h"
#include "platform.h"

namespace web {

using Handler = void (*)();

constexpr int kFirstHandle = 5;  // 0-4 are the standard devices
constexpr int kHandleCount = 20;

struct OpenFile {
  int file = -1;  // the page's number for it, -1: the handle is free
  int64_t position = 0;
};

struct Program {
  Handler vectors[kVectorSlots] = {};  // null: the handler DOS or the BIOS put there
  Handler copies[kVectorSlots] = {};
  OpenFile files[kHandleCount];
  char tail[kCommandTailMax + 2] = {kCommandTailEnd};  // PSP 81h: the tail, its CR, a NUL
  uint8_t childReturnCode = 0;
  pc::StatusWatch watch;  // what this program's last 3DAh read returned
};

Program &program();
// The machine, which the page hands from module to module, and this
// module's host for it.
pc::Machine &machine();
pc::Host &host();

void closeAllFiles();
// Runs the program's 1Bh handler: a Ctrl-Break has arrived.
void runBreakHandler();
bool divideHandlerInstalled();
// The page has handed the machine back after a child: interrupts are
// allowed again and the keys held meanwhile arrive.
void childEnded();

}  // namespace web
