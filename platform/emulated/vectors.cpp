// vectors.cpp: a program's interrupt vectors on the emulated PC: its 19
// slots and their copies, the run-time handlers, and its 1Bh at a Ctrl-Break.
#include "emulated/program.h"
#include "platform.h"

namespace emulated {
namespace {

int slotOf(uint8_t vector) {
  for (int i = 0; i < kVectorSlots; ++i) {
    if (kVectorNumbers[i] == vector) return i;
  }
  return -1;
}

// The run-time handlers. What a divide error (00h) or a Ctrl-C (23h) does
// is the backend's, which asks whether these are in place
// (runtimeHandlerIn); critical errors (24h) and overlay calls (3Fh) have no
// counterpart on the emulated PC and are never reached.
void runtimeDivideError() {}
void runtimeCtrlC() {}
void runtimeCriticalError() {}
void runtimeOverlay() {}

struct RuntimeHandler {
  uint8_t vector;
  Handler handler;
};
constexpr RuntimeHandler kRuntimeHandlers[] = {
    {0x00, runtimeDivideError},
    {0x23, runtimeCtrlC},
    {0x24, runtimeCriticalError},
    {0x3F, runtimeOverlay},
};

}  // namespace

void runBreakHandler() {
  const Handler handler = program().vectors[slotOf(0x1B)];
  if (handler) handler();  // the BIOS's own 1Bh does nothing
}

bool runtimeHandlerIn(uint8_t vector) {
  for (const RuntimeHandler &r : kRuntimeHandlers) {
    if (r.vector == vector) return program().vectors[slotOf(vector)] == r.handler;
  }
  return false;
}

}  // namespace emulated

using emulated::program;

void installRuntimeHandlers() {
  emulated::Program &p = program();
  for (int i = 0; i < kVectorSlots; ++i) p.copies[i] = p.vectors[i];
  for (const emulated::RuntimeHandler &r : emulated::kRuntimeHandlers) {
    p.vectors[emulated::slotOf(r.vector)] = r.handler;
  }
}

void exchangeVectors() {
  emulated::Program &p = program();
  for (int i = 0; i < kVectorSlots; ++i) {
    const emulated::Handler h = p.vectors[i];
    p.vectors[i] = p.copies[i];
    p.copies[i] = h;
  }
}

void restoreVectors() {
  emulated::Program &p = program();
  for (int i = 0; i < kVectorSlots; ++i) p.vectors[i] = p.copies[i];
}

void setCtrlBreakHandler(void (*handler)()) {
  program().vectors[emulated::slotOf(0x1B)] = handler;
}
