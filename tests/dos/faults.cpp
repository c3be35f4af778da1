// faults.cpp: faults.exe, a DOS test program that reaches the run-time
// handlers, which the demo itself never does: "divide" divides by zero,
// "ctrlc" and "overlay" raise INT 23h and INT 3Fh as DOS or an overlay
// call would. Each must end the program with code 255, vectors put back.
#include "platform.h"

namespace {

volatile uint16_t zero;  // a divisor the compiler cannot see through

bool tailIs(const char *word) {
  const char *tail = commandTail();
  while (*tail == ' ') ++tail;
  while (*word != 0 && *tail == *word) ++tail, ++word;
  return *word == 0 && static_cast<uint8_t>(*tail) == kCommandTailEnd;
}

}  // namespace

void programMain() {
  installRuntimeHandlers();
  if (tailIs("divide")) {
    volatile uint16_t quotient = static_cast<uint16_t>(1000 / zero);
    (void)quotient;
  } else if (tailIs("ctrlc")) {
    asm volatile("int $0x23");
  } else if (tailIs("overlay")) {
    asm volatile("int $0x3F");
  }
  // Not reached when the handler works: 0 would hide a handler that returned.
  restoreVectors();
  dosTerminate(0);
}
