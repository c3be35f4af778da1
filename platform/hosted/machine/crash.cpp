// crash.cpp: the crash signals of a program and its divide errors. The crash
// handlers can only do what is async-signal-safe: put the terminal back,
// kill the running child and say in one line what is lost (the run's
// outputs when the first program crashes; nothing of the run's when a child
// does: its parent reads 128 + the signal as its return code, and the run
// goes on); a divide error with the run-time handler in its slot ends the
// program as DOS does.
#include "hosted/machine/crash.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "hosted/base/run_name.h"
#include "hosted/machine/machine.h"
#include "hosted/machine/run.h"

namespace hosted {
namespace {

// Crash handlers run on a stack of their own, so that one on an overflowed
// stack still puts the terminal back. Enough for the handler and for a
// sanitizer's report after it.
constexpr size_t kSignalStackSize = 64 * 1024;
// A crash while the display is being made waits this long for it, so that a
// terminal made raw is put back.
constexpr int kDisplayWaitMs = 2000;

enum DisplayState { kNoDisplay, kMaking, kMade };
std::atomic<int> gDisplayState{kNoDisplay};
std::atomic<Display *> gDisplay{nullptr};                // for the signal paths
pthread_t gDisplayThread{};                              // set before kMaking
struct sigaction gCrashDefaults[NSIG];                   // what the crash signals did before us
alignas(16) char gMainSignalStack[kSignalStackSize];     // the program's thread
alignas(16) char gDisplaySignalStack[kSignalStackSize];  // the display thread

// Gives this thread the stack unless it has one (a sanitizer sets up its own).
void useSignalStack(char (&stack)[kSignalStackSize]) {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  stack_t ours{};
  ours.ss_sp = stack;
  ours.ss_size = sizeof stack;
  sigaltstack(&ours, nullptr);
}

// Async-signal-safe: the terminal as it was, even when the crash comes while
// the display thread is still making the display.
void restoreDisplayNow() {
  if (!onDisplayThread()) {
    for (int waited = 0; gDisplayState.load() == kMaking && waited < kDisplayWaitMs; ++waited) {
      const timespec moment{0, 1000000};
      nanosleep(&moment, nullptr);
    }
  }
  if (Display *display = gDisplay.load()) display->emergencyRestore();
}

// Async-signal-safe: appends text to a line being built.
void append(char *line, size_t size, const char *text) {
  size_t at = strlen(line);
  while (*text && at + 1 < size) line[at++] = *text++;
  line[at] = 0;
}

const char *signalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    case SIGFPE:
      return "SIGFPE";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGSYS:
      return "SIGSYS";
    default:
      return "a signal";
  }
}

// Async-signal-safe: whether a shot of the run is still to be taken.
bool shotsNotTaken(const SharedMachine &m) {
  for (uint32_t i = 0; i < m.pc.shotCount && i < pc::kShotsMax; ++i) {
    if (!m.pc.shots[i].taken) return true;
  }
  return false;
}

// Async-signal-safe: one line on what a crash of the first program loses.
void sayWhatTheCrashLoses(int sig) {
  const SharedMachine &m = shared();
  char line[256] = "";
  append(line, sizeof line, runName());
  append(line, sizeof line, ": the run crashed (");
  append(line, sizeof line, signalName(sig));
  append(line, sizeof line, ")");
  const char *lost[] = {recordingUnfinished() ? "the recording" : nullptr,
                        shotsNotTaken(m) ? "shots not yet taken" : nullptr,
                        shotsUnwritten() ? "shots taken but not yet written" : nullptr,
                        m.shotAtExit[0] && !m.shotAtExitWritten ? "the shot at exit" : nullptr,
                        m.statsPath[0] && !m.statsWritten ? "the stats" : nullptr};
  const char *separator = "; not written: ";
  for (const char *what : lost) {
    if (!what) continue;
    append(line, sizeof line, separator);
    append(line, sizeof line, what);
    separator = ", ";
  }
  append(line, sizeof line, "\n");
  (void)!write(STDERR_FILENO, line, strlen(line));
}

// Async-signal-safe: one line on a child program's crash. It loses nothing
// of the run's: its parent goes on, and a shot it took and had not written
// is counted as lost by the run's end.
void sayTheChildCrashed(int sig) {
  char line[256] = "";
  append(line, sizeof line, runName());
  append(line, sizeof line, ": the child program ");
  append(line, sizeof line, program_invocation_short_name);
  append(line, sizeof line, " crashed (");
  append(line, sizeof line, signalName(sig));
  append(line, sizeof line, "); its parent goes on\n");
  (void)!write(STDERR_FILENO, line, strlen(line));
}

void onCrash(int sig, siginfo_t *info, void *) {
  if (self().top) {
    restoreDisplayNow();
    sayWhatTheCrashLoses(sig);
  } else if (self().shared) {
    sayTheChildCrashed(sig);
  }
  killChild();
  // Whatever handled the signal before us (the default, or a sanitizer) has it
  // now: a fault comes back when the instruction runs again, a sent one is
  // sent again.
  sigaction(sig, &gCrashDefaults[sig], nullptr);
  if (info->si_code <= 0 || sig == SIGABRT) raise(sig);
}

// Vector 00h. With the run-time handler in the slot, a divide error in the
// program ends it with 255: a child's end is its own (its parent reads the
// code), the first program's is the run's, which the display thread carries
// out while this thread waits. Anything else is a crash.
void onDivideError(int sig, siginfo_t *info, void *context) {
  ProcessState &p = self();
  if (pthread_equal(pthread_self(), p.mainThread) && runDivideErrorHandler()) {
    if (!p.top) _exit(255);
    dropMachineLock();  // a fault under the lock: the end takes the machine as it is
    requestEnd(255, false);
    parkForTheEnd();
  }
  onCrash(sig, info, context);
}

}  // namespace

bool onDisplayThread() {
  return gDisplayState.load() != kNoDisplay && pthread_equal(pthread_self(), gDisplayThread);
}

Display *madeDisplay() {
  return gDisplay.load();
}

void displayBeingMade() {
  gDisplayThread = pthread_self();
  useSignalStack(gDisplaySignalStack);
  gDisplayState = kMaking;
}

void displayMade(Display *display) {
  gDisplay = display;
  gDisplayState = kMade;
}

void displayGone() {
  gDisplay = nullptr;
}

void installCrashHandlers() {
  useSignalStack(gMainSignalStack);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    struct sigaction action {};
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, &gCrashDefaults[sig]);
  }
}

void installDivideErrorHandler() {
  struct sigaction action {};
  action.sa_sigaction = onDivideError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, &gCrashDefaults[SIGFPE]);
}

}  // namespace hosted
