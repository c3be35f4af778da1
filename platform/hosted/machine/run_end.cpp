// run_end.cpp: the one end of a run, on the first program's display thread.
//
// Who takes part:
//   the first program's process ("the top"): its main thread runs the DOS
//     program; its display thread owns the display, takes the run's signals
//     (endSignals) and carries out every end here; its recording thread
//     encodes the recorded frames; a shot key's writer is the display thread.
//   each child program dosExec runs: a process of its own, its main thread
//     running the program, started and reaped by its parent (the top, or a
//     child for a grandchild).
//
// The states of a run, and who may still run in each:
//   running   every thread of every program. An end is asked for by any of
//             them (requestEnd: the first request wins) or comes to the
//             display thread itself (a signal, --timeout, a closed window).
//   ending    endOfRun below, on the display thread, which alone moves the
//             machine on from here. It freezes the machine under the lock:
//             any other thread that takes the lock afterwards gives it back,
//             writes the shots it took, and stays put (host.cpp), so the last
//             screen, the recording's last frames, --stats and the shot at
//             exit are of one moment. Shot writers still finish theirs
//             (waited for up to 2 s, then counted as lost); then the running
//             child is killed and reaped, and the end waits (up to 1 s) for
//             the top's main thread to park, its last pixels drawn. The
//             recording thread still drains the ring and finishes the file.
//             With the lock lost, all this goes on without it.
//   holding   the display shows the last screen until a key or a close; the
//             run's signals are plain handlers now that end it at once.
//   gone      the display thread exits the process with the final status; the
//             top's other threads end with it.
//
// Who reaps: each child is reaped by the one that takes its pid out of
// ProcessState::child under the machine's lock: dosExec once the child has
// ended (it reaps at once, still holding the lock), or endChild here, which
// kills it first. A frozen dosExec never takes the lock again, so no child
// is reaped twice and none is reported with a status it did not end with.
// A grandchild dies with its killed parent (PR_SET_PDEATHSIG) and, its
// parent gone, is reaped by init (or the nearest subreaper), not by us.
//
// Not through here: SIGKILL, which nothing survives, and the crash signals
// (crash.cpp), which only say in one line what is lost.
#include "hosted/machine/run_end.h"

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "hosted/base/run_name.h"
#include "hosted/machine/crash.h"
#include "hosted/machine/host_keys.h"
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
void onHoldSignal(int sig, siginfo_t *info, void *) {
  const int status = endStatusOfSignal(sig, *info);
  if (status < 0) return;
  if (Display *display = madeDisplay()) display->emergencyRestore();
  _exit(status);
}

void allowSignalsWhileHolding() {
  sigset_t set;
  endSignals(set);
  // What this thread's own writes raised (a --stats file past the size
  // limit) was told by the writer; it must not end the hold as it is let in.
  dropOwnWriteSignals();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&set, sig) != 1) continue;
    struct sigaction action {};
    action.sa_sigaction = onHoldSignal;
    action.sa_flags = SA_SIGINFO;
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

int endOfRun(int code, bool holdAllowed, Display *display) {
  endsRunOnThisThread();  // a lock that cannot be taken no longer stops this thread
  {
    MachineLock lock;
    freezeMachine();
  }
  // A program's thread may be writing a shot it took before the freeze;
  // a child's too, before it is killed.
  waitForShotsWritten();
  endChild();
  waitForProgramParked();  // its last pixels drawn
  const SharedMachine &m = shared();
  const RunOutputs &outputs = runOutputs();
  int status = code;
  bool lostOne = false;
  auto fail = [&](int output) {
    if (!lostOne) status = output;  // the first output lost says it
    lostOne = true;
  };
  auto last = std::make_unique<Frame>();
  uint32_t bells = 0;
  {
    MachineLock lock;
    pc::catchUpRetracesBegun(machine(), host(), true);
    pc::copyLiveFrame(machine(), host(), *last);
    bells = m.bells;
  }
  if (display) soundBells(*display, bells);  // a bell rung just before the end is heard too
  if (finishRecording(holdAllowed) != 0) fail(kExitRecording);
  // The shots the end itself took (those still due) are written as its lock
  // is given back; a shot still unwritten now was lost with its program.
  if (const uint32_t lost = shotsUnwritten()) {
    fprintf(stderr, "%s: shot: %u taken but not written: the program ended first\n", runName(),
            lost);
    fail(kExitOutput);
  }
  if (shotsFailed()) fail(kExitOutput);
  std::string error = "this program has no shot writer";
  if (m.shotAtExit[0]) {
    if (outputs.writeShot && outputs.writeShot(m.shotAtExit, *last, error)) {
      shared().shotAtExitWritten = true;
    } else {
      fprintf(stderr, "%s: shot at exit: %s\n", runName(), error.c_str());
      fail(kExitOutput);
    }
  }
  if (m.statsPath[0]) {
    if (writeRunStats(m.statsPath, status)) {
      shared().statsWritten = true;
    } else {
      fail(kExitOutput);
    }
  }
  const bool hold = display && holdAllowed &&
                    (m.hold || (m.startedDirectly && last->kind == pc::FrameKind::Pixels));
  if (hold) allowSignalsWhileHolding();
  if (display) {
    HeldKeys heldKeys(*display, *last);
    display->finish(*last, hold, heldKeys);
  }
  displayGone();
  noteMissingProgram();
  fflush(stdout);
  fflush(stderr);
  return status;
}

}  // namespace hosted
