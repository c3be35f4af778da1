// vectors.cpp: what the host does with a program's interrupt vectors (kept by
// the emulated PC): the Ctrl-Break notices that run its 1Bh slot, and the
// run-time handlers' divide error and Ctrl-C.
#include <signal.h>
#include <unistd.h>

#include "emulated/program.h"
#include "hosted/machine/machine.h"

namespace hosted {
namespace {

// Divide errors (00h) arrive as SIGFPE; with the run-time handler in place
// the program ends after this message (runDivideErrorHandler). Ctrl-C (23h)
// arrives as SIGINT to the first program, which ends the run with 255 when
// the run-time handler is in place.
void writeDivideError() {
  static const char message[] = "divide error\n";
  (void)!write(STDERR_FILENO, message, sizeof message - 1);
}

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
  ProcessState &p = self();
  if (!p.shared || p.shared->foregroundPid != getpid()) return;
  const uint32_t raised = p.shared->pc.breakNotices.load();
  uint32_t seen = p.breakSeen.load();
  while (seen < raised) {
    if (!p.breakSeen.compare_exchange_weak(seen, seen + 1)) continue;
    emulated::runBreakHandler();
    seen = p.breakSeen.load();
  }
}

void becomeForeground() {
  ProcessState &p = self();
  p.breakSeen = p.shared->pc.breakNotices.load();
  p.shared->foregroundPid = getpid();
}

bool ctrlCHandlerInstalled() {
  return emulated::runtimeHandlerIn(0x23);
}

bool runDivideErrorHandler() {
  if (!emulated::runtimeHandlerIn(0x00)) return false;
  writeDivideError();
  return true;
}

}  // namespace hosted
