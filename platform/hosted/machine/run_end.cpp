// run_end.cpp: every way a run ends goes through endOfRun, on the first
// program's display thread, except SIGKILL and the crash signals: the
// program's own end, a child's, a signal to the run, --timeout, a closed
// window, a recording that fails, a divide error, a lock that can no longer
// be taken. The crash handlers can only do what is async-signal-safe: put
// the terminal back, kill the running child and say in one line what is lost.
#include "hosted/machine/run_end.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "hosted/clock.h"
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
uint32_t gBellsHeard = 0;                                // the bell count last sounded
pthread_t gDisplayThread{};                              // set before kMaking
struct sigaction gCrashDefaults[NSIG];                   // what the crash signals did before us
alignas(16) char gMainSignalStack[kSignalStackSize];     // the program's thread
alignas(16) char gDisplaySignalStack[kSignalStackSize];  // the display thread

bool onDisplayThread() {
  return gDisplayState.load() != kNoDisplay && pthread_equal(pthread_self(), gDisplayThread);
}

// Gives this thread the stack unless it has one (a sanitizer sets up its own).
void useSignalStack(char (&stack)[kSignalStackSize]) {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  stack_t ours{};
  ours.ss_sp = stack;
  ours.ss_size = sizeof stack;
  sigaltstack(&ours, nullptr);
}

// With the lock held (or none to be had): the figures of the run, for --stats.
Stats collectStats(int exitCode) {
  const SharedMachine &m = shared();
  Stats stats;
  static_cast<pc::Figures &>(stats) = pc::figures(m.pc, host());
  rusage own{}, children{};
  getrusage(RUSAGE_SELF, &own);
  getrusage(RUSAGE_CHILDREN, &children);
  auto seconds = [](const timeval &tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
  stats.cpuSeconds = seconds(own.ru_utime) + seconds(own.ru_stime) + seconds(children.ru_utime) +
                     seconds(children.ru_stime);
  stats.wallSeconds = (monotonicNs() - m.pc.originNs) / 1e9;
  stats.maxRssKb = own.ru_maxrss;
  stats.childrenMaxRssKb = children.ru_maxrss;
  stats.exitCode = exitCode;
  return stats;
}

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
  if (Display *display = gDisplay.load()) display->emergencyRestore();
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
    default:
      return "a signal";
  }
}

// Async-signal-safe: one line on what a crash of the first program loses.
void sayWhatTheCrashLoses(int sig) {
  const SharedMachine &m = shared();
  char line[256] = "pcrun: the run crashed (";
  append(line, sizeof line, signalName(sig));
  append(line, sizeof line, ")");
  const char *lost[] = {recordingUnfinished() ? "the recording" : nullptr,
                        m.pc.shotCount ? "shots not yet taken" : nullptr,
                        m.shotAtExit[0] ? "the shot at exit" : nullptr,
                        m.statsPath[0] ? "the stats" : nullptr};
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

void onCrash(int sig, siginfo_t *info, void *) {
  if (self().top) {
    restoreDisplayNow();
    sayWhatTheCrashLoses(sig);
  }
  killChild(false);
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
  ProgramState &p = self();
  if (pthread_equal(pthread_self(), p.mainThread) && runDivideErrorHandler()) {
    if (!p.top) _exit(255);
    dropMachineLock();  // a fault under the lock: the end takes the machine as it is
    requestEnd(255, false);
    for (;;) pause();
  }
  onCrash(sig, info, context);
}

// A program in a process of its own: its output is standard output, and its
// end is the process's (and the run's, for the first program).
class ProcessEnds final : public ProgramEnds {
 public:
  void output(uint8_t character) override {
    while (write(STDOUT_FILENO, &character, 1) < 0 && errno == EINTR) {
    }
  }

  void terminate(uint8_t code) override {
    if (self().top) endFromHere(code, true);
    fflush(stdout);
    _exit(code);
  }

  void endRun(int code, const char *message) override {
    fputs(message, stderr);
    fflush(stderr);
    endFromHere(code, false);
  }

  void endNow(int code) override { endFromHere(code, false); }

 private:
  // The display thread ends the run; any other thread (of any program) asks
  // it to and goes no further: the end kills a child, and the first
  // program's threads end with it.
  [[noreturn]] static void endFromHere(int code, bool holdAllowed) {
    if (onDisplayThread()) {
      if (Display *display = gDisplay.load()) _exit(endOfRun(code, holdAllowed, *display));
    }
    requestEnd(code, holdAllowed);
    for (;;) pause();
  }
};

ProcessEnds gProcessEnds;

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
    pc::takeShotsBegun(machine(), host(), true);
    pc::copyLiveFrame(machine(), host(), *last);
    bells = m.bells;
  }
  soundBells(display, bells);  // a bell rung just before the end is heard too
  if (finishRecording() != 0) fail(kExitRecording);
  waitForShotsWritten();  // the program's thread may be writing one
  std::string error = "this program has no shot writer";
  if (m.shotAtExit[0] && (!outputs.writeShot || !outputs.writeShot(m.shotAtExit, *last, error))) {
    fprintf(stderr, "pcrun: shot at exit: %s\n", error.c_str());
    fail(kExitOutput);
  }
  if (shotsFailed()) fail(kExitOutput);
  if (m.statsPath[0]) {
    Stats stats;
    {
      MachineLock lock;
      stats = collectStats(status);
    }
    error = "this program has no stats writer";
    if (!outputs.writeStats || !outputs.writeStats(m.statsPath, stats, error)) {
      fprintf(stderr, "pcrun: cannot write the stats: %s\n", error.c_str());
      fail(kExitOutput);
    }
  }
  const bool hold =
      holdAllowed && (m.hold || (m.startedDirectly && last->kind == pc::FrameKind::Pixels));
  if (hold) allowSignalsWhileHolding();
  display.finish(*last, hold);
  gDisplay = nullptr;
  noteMissingProgram();
  fflush(stdout);
  fflush(stderr);
  return status;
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

void installCrashHandlers() {
  useSignalStack(gMainSignalStack);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGABRT}) {
    struct sigaction action {};
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, &gCrashDefaults[sig]);
  }
}

ProgramEnds &processEnds() {
  return gProcessEnds;
}

void installDivideErrorHandler() {
  struct sigaction action {};
  action.sa_sigaction = onDivideError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, &gCrashDefaults[SIGFPE]);
}

}  // namespace hosted
