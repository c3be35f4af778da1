// end_request.cpp: the end of a run asked for from any thread of any
// program of the run, which the first program's display thread carries out
// (run_end.cpp), and the signals that ask for it.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "hosted/machine/machine.h"

namespace hosted {
namespace {

constexpr uint32_t kEndAsked = 1u << 16;
constexpr uint32_t kEndMayHold = 1u << 8;

// Every signal whose default action ends a process, but for SIGKILL, which
// nothing can take, SIGUSR1 (the 1Bh notice, with a handler of its own) and
// the crash signals (crash.cpp). SIGUSR2 is requestEnd's.
constexpr int kEndSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM,   SIGXCPU,
                               SIGXFSZ, SIGVTALRM, SIGPROF, SIGPWR,  SIGIO,   SIGSTKFLT, SIGUSR2};

}  // namespace

void requestEnd(int code, bool holdAllowed) {
  SharedMachine &m = shared();
  uint32_t none = 0;
  const uint32_t asked =
      kEndAsked | (holdAllowed ? kEndMayHold : 0) | static_cast<uint32_t>(code & 0xFF);
  m.endRequest.compare_exchange_strong(none, asked);
  kill(m.topPid, SIGUSR2);
}

bool endRequested(int &code, bool &holdAllowed) {
  const uint32_t asked = shared().endRequest.load();
  if (!(asked & kEndAsked)) return false;
  code = static_cast<int>(asked & 0xFF);
  holdAllowed = (asked & kEndMayHold) != 0;
  return true;
}

void endSignals(sigset_t &set) {
  sigemptyset(&set);
  for (int sig : kEndSignals) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
}

int endStatusOfSignal(int sig, const siginfo_t &info) {
  if (sig <= 0 || sig == SIGUSR2) return -1;
  // The kernel raises these in the thread whose write failed, as if this
  // process sent them; that write's failure is told where it happened.
  if ((sig == SIGPIPE || sig == SIGXFSZ) && info.si_code == SI_USER && info.si_pid == getpid()) {
    return -1;
  }
  return 128 + sig;
}

void dropOwnWriteSignals() {
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, SIGPIPE);
  sigaddset(&own, SIGXFSZ);
  const timespec none{0, 0};
  while (sigtimedwait(&own, nullptr, &none) > 0) {
  }
}

}  // namespace hosted
