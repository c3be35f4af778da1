// vectors.cpp: a program's interrupt vectors on the host: its 19 slots and
// their copies, the run-time handlers, and the Ctrl-Break notices that run
// its 1Bh slot.
#include <signal.h>
#include <unistd.h>

#include "hosted/machine/machine.h"
#include "platform.h"

namespace hosted {
namespace {

int slotOf(uint8_t vector) {
  for (int i = 0; i < kVectorSlots; ++i) {
    if (kVectorNumbers[i] == vector) return i;
  }
  return -1;
}

// The run-time handlers. Divide errors (00h) arrive as SIGFPE; Ctrl-C (23h)
// as SIGINT to the first program, which ends the run with 255 when this
// handler is in place; critical errors (24h) and overlay calls (3Fh) have no
// host counterpart and are never reached.
void runtimeDivideError() {
  static const char message[] = "divide error\n";
  (void)!write(STDERR_FILENO, message, sizeof message - 1);
}
void runtimeCtrlC() {}
void runtimeCriticalError() {}
void runtimeOverlay() {}

void onCtrlBreakSignal(int) {
  catchUpBreakNotices();
}

}  // namespace

void installBreakNoticeHandler() {
  struct sigaction action {};
  action.sa_handler = onCtrlBreakSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, nullptr);
}

void catchUpBreakNotices() {
  ProgramState &p = self();
  if (!p.shared || p.shared->foregroundPid != getpid()) return;
  const uint32_t raised = p.shared->pc.breakNotices.load();
  uint32_t seen = p.breakSeen.load();
  while (seen < raised) {
    if (!p.breakSeen.compare_exchange_weak(seen, seen + 1)) continue;
    const Handler handler = p.vectors[slotOf(0x1B)];
    if (handler) handler();  // the BIOS's own 1Bh does nothing
    seen = p.breakSeen.load();
  }
}

void becomeForeground() {
  ProgramState &p = self();
  p.breakSeen = p.shared->pc.breakNotices.load();
  p.shared->foregroundPid = getpid();
}

bool ctrlCHandlerInstalled() {
  return self().vectors[slotOf(0x23)] == runtimeCtrlC;
}

bool runDivideErrorHandler() {
  if (self().vectors[slotOf(0x00)] != runtimeDivideError) return false;
  runtimeDivideError();
  return true;
}

}  // namespace hosted

using hosted::self;

void installRuntimeHandlers() {
  hosted::ProgramState &p = self();
  for (int i = 0; i < kVectorSlots; ++i) p.copies[i] = p.vectors[i];
  p.vectors[hosted::slotOf(0x00)] = hosted::runtimeDivideError;
  p.vectors[hosted::slotOf(0x23)] = hosted::runtimeCtrlC;
  p.vectors[hosted::slotOf(0x24)] = hosted::runtimeCriticalError;
  p.vectors[hosted::slotOf(0x3F)] = hosted::runtimeOverlay;
}

void exchangeVectors() {
  hosted::ProgramState &p = self();
  for (int i = 0; i < kVectorSlots; ++i) {
    const hosted::Handler h = p.vectors[i];
    p.vectors[i] = p.copies[i];
    p.copies[i] = h;
  }
}

void restoreVectors() {
  hosted::ProgramState &p = self();
  for (int i = 0; i < kVectorSlots; ++i) p.vectors[i] = p.copies[i];
}

void setCtrlBreakHandler(void (*handler)()) {
  self().vectors[hosted::slotOf(0x1B)] = handler;
}
