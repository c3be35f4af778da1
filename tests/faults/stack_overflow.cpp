// stack_overflow.cpp: a program for the fault tests that overflows its stack
// as soon as it starts.
#include <stdint.h>

#include "platform.h"

namespace {

// Never returns: n never reaches the end of its range before the stack does.
uint64_t descend(uint64_t n) {
  volatile uint8_t frame[4096];  // a page of stack each call
  frame[n % sizeof frame] = static_cast<uint8_t>(n);
  if (n == UINT64_MAX) return 0;
  return descend(n + 1) + frame[0];
}

}  // namespace

void programMain() {
  dosTerminate(static_cast<uint8_t>(descend(0)));
}
