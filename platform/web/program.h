// program.h: what one program's module keeps for itself beside the machine
// (which the page hands from module to module at EXEC): its vectors, files,
// command tail, last 3DAh value and the return code of its last child.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform.h"

namespace web {

using Handler = void (*)();

constexpr int kVectorSlots = 19;  // 00h, 02h, 1Bh, 21h, 23h, 24h, 34h-3Fh, 75h
constexpr int kFirstHandle = 5;   // 0-4 are the standard devices
constexpr int kHandleCount = 20;
constexpr size_t kTailMax = 126;  // characters a PSP holds after the name

struct OpenFile {
  int file = -1;  // the page's number for it, -1: the handle is free
  int64_t position = 0;
};

struct Program {
  Handler vectors[kVectorSlots] = {};  // null: the handler DOS or the BIOS put there
  Handler copies[kVectorSlots] = {};
  OpenFile files[kHandleCount];
  char tail[kTailMax + 2] = {kCommandTailEnd};  // PSP 81h: the tail, its CR, a NUL
  uint8_t childReturnCode = 0;
  bool haveStatus = false;  // a 3DAh read has returned a value yet
  uint8_t lastStatus = 0;
};

Program &program();

void closeAllFiles();
// Runs the program's 1Bh handler: a Ctrl-Break has arrived.
void runBreakHandler();
bool divideHandlerInstalled();
// The page has handed the machine back after a child: interrupts are
// allowed again and the keys held meanwhile arrive.
void childEnded();

}  // namespace web
