// run_end.cpp: every way a run ends goes through endOfRun, on the first
// program's display thread, except SIGKILL and the crash signals: the
// program's own end, a child's, a signal to the run, --timeout, a closed
// window, a recording that fails, a divide error, a lock that can no longer
// be taken (the crash signals: crash.cpp).
#include "hosted/machine/run_end.h"

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "hosted/base/run_name.h"
#include "hosted/machine/crash.h"
#include "hosted/machine/machine.h"

namespace hosted {
namespace {

uint32_t gBellsHeard = 0;  // the bell count last sounded

// Once the display has given the screen back: why a picture may have been
// missing, when a program could not start another one.
void noteMissingProgram() {
  const SharedMachine &m = shared();
  if (!m.missingProgram[0]) return;
  if (m.programs[0]) {
    fprintf(stderr, "%s: note: %s was not found in %s, where programs are run from\n",
            program_invocation_short_name, m.missingProgram, m.programs);
  } else {
    fprintf(stderr,
            "%s: note: %s was not run: there is no folder to run programs from (--append= names "
            "none), and the current directory is never one\n",
            program_invocation_short_name, m.missingProgram);
  }
}

// The program has ended and everything is written; the display holds its
// last screen until a key or a close. A signal now ends the hold at once,
// with the terminal given back: this thread, the only one that may take the
// run's signals, takes them as plain handlers from here on.
void onHoldSignal(int sig) {
  if (Display *display = madeDisplay()) display->emergencyRestore();
  _exit(128 + sig);
}

void allowSignalsWhileHolding() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&set, sig);
    struct sigaction action {};
    action.sa_handler = onHoldSignal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void soundBells(Display &display, uint32_t bells) {
  if (bells != gBellsHeard) display.ringBell();
  gBellsHeard = bells;
}

int endOfRun(int code, bool holdAllowed, Display &display) {
  endsRunOnThisThread();  // a lock that cannot be taken no longer stops this thread
  endChild();
  const SharedMachine &m = shared();
  const RunOutputs &outputs = runOutputs();
  int status = code;
  auto fail = [&](int output) {
    if (status == code) status = output;  // the first output lost says it
  };
  auto last = std::make_unique<Frame>();
  uint32_t bells = 0;
  {
    MachineLock lock;
    pc::catchUpRetracesBegun(machine(), host(), true);
    pc::copyLiveFrame(machine(), host(), *last);
    bells = m.bells;
  }
  soundBells(display, bells);  // a bell rung just before the end is heard too
  if (finishRecording(holdAllowed) != 0) fail(kExitRecording);
  waitForShotsWritten();  // the program's thread may be writing one
  std::string error = "this program has no shot writer";
  if (m.shotAtExit[0] && (!outputs.writeShot || !outputs.writeShot(m.shotAtExit, *last, error))) {
    fprintf(stderr, "%s: shot at exit: %s\n", runName(), error.c_str());
    fail(kExitOutput);
  }
  if (shotsFailed()) fail(kExitOutput);
  if (m.statsPath[0] && !writeRunStats(m.statsPath, status)) fail(kExitOutput);
  const bool hold =
      holdAllowed && (m.hold || (m.startedDirectly && last->kind == pc::FrameKind::Pixels));
  if (hold) allowSignalsWhileHolding();
  display.finish(*last, hold);
  displayGone();
  noteMissingProgram();
  fflush(stdout);
  fflush(stderr);
  return status;
}

}  // namespace hosted
