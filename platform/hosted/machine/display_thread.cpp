// display_thread.cpp: the first program's display thread (the display, the
// person's keys, --timeout, the host signals) and every way a run ends: the
// program's own end, a clean end on a signal, and the emergency paths.
//
// The main thread runs the DOS program. The display thread owns the Display:
// it makes it, shows the latest whole frame about once per retrace, pumps
// host input into the keyboard, and finishes it. SIGINT, SIGTERM, SIGHUP and
// SIGUSR2 (a child or the main thread asking for the end) are blocked in
// every thread and taken by the display thread with sigtimedwait, which is also
// its sleep between frames.
#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "hosted/clock.h"
#include "hosted/machine/machine.h"
#include "hosted/machine/run.h"

namespace hosted {
namespace {

struct DisplayThread {
  std::thread thread;
  pthread_t handle{};
  std::mutex mutex;  // guards the fields below
  std::condition_variable readyChanged;
  bool ready = false;
  std::string error;  // the display could not be made
  bool finishRequested = false;
  bool finishHold = false;
  std::unique_ptr<Frame> finishFrame;
};

// Crash handlers run on a stack of their own, so that one on an overflowed
// stack still puts the terminal back. Enough for the handler and for a
// sanitizer's report after it.
constexpr size_t kSignalStackSize = 64 * 1024;

DisplayThread gThread;                                   // the top's display thread
std::atomic<Display *> gDisplay{nullptr};                // for the signal paths
struct sigaction gCrashDefaults[NSIG];                   // what the crash signals did before us
alignas(16) char gMainSignalStack[kSignalStackSize];     // the program's thread
alignas(16) char gDisplaySignalStack[kSignalStackSize];  // the display thread

class MachineKeys : public KeySink {
 public:
  void typeKeystroke(uint16_t word) override {
    MachineLock lock;
    pc::deliverKeystroke(machine(), host(), word, false);
  }
  void typeCtrlBreak() override {
    MachineLock lock;
    pc::deliverKeystroke(machine(), host(), kCtrlBreakKeystroke, true);
  }
};

// Gives this thread the stack unless it has one (a sanitizer sets up its own).
void useSignalStack(char (&stack)[kSignalStackSize]) {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  stack_t ours{};
  ours.ss_sp = stack;
  ours.ss_size = sizeof stack;
  sigaltstack(&ours, nullptr);
}

// The signals the display thread takes for the run (blocked everywhere else).
void runSignals(sigset_t &set) {
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGUSR2);
}

// With the lock held: the figures of the run so far, for --stats.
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

// The shots still due (all taken now), --shot-at-exit and --stats. Returns
// the last screen.
std::unique_ptr<Frame> writeOutputs(int code) {
  const SharedMachine &m = shared();
  const RunOutputs &outputs = runOutputs();
  auto frame = std::make_unique<Frame>();
  Stats stats;
  {
    MachineLock lock;
    pc::takeShotsBegun(machine(), host(), true);
    pc::copyLiveFrame(machine(), host(), *frame);
    stats = collectStats(code);
  }
  finishRecording();
  std::string error = "this program has no shot writer";
  if (m.shotAtExit[0] && (!outputs.writeShot || !outputs.writeShot(m.shotAtExit, *frame, error))) {
    fprintf(stderr, "pcrun: shot at exit: %s\n", error.c_str());
  }
  error = "this program has no stats writer";
  if (m.statsPath[0] && (!outputs.writeStats || !outputs.writeStats(m.statsPath, stats, error))) {
    fprintf(stderr, "pcrun: cannot write the stats: %s\n", error.c_str());
  }
  return frame;
}

// Once the display has given the screen back: why a picture may have been
// missing, when a program could not start another one.
void noteMissingProgram() {
  const SharedMachine &m = shared();
  if (!m.missingProgram[0]) return;
  if (m.append[0]) {
    fprintf(stderr, "%s: note: %s was found neither in the current directory nor in %s\n",
            program_invocation_short_name, m.missingProgram, m.append);
  } else {
    fprintf(stderr, "%s: note: %s is not in the current directory, the only place looked in\n",
            program_invocation_short_name, m.missingProgram);
  }
}

// On the display thread: the run ends now with code, whatever the program is
// doing. Returns only when the main thread is already ending the run.
void cleanEnd(int code, Display &display) {
  if (self().ending.exchange(true)) return;
  endChild();
  std::unique_ptr<Frame> last = writeOutputs(code);
  waitForShotsWritten();  // the program's thread may be writing one
  display.finish(*last, false);
  gDisplay = nullptr;
  noteMissingProgram();
  fflush(stdout);
  fflush(stderr);
  _exit(code);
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

void displayMain() {
  useSignalStack(gDisplaySignalStack);
  SharedMachine &m = shared();
  char error[256] = "";
  std::unique_ptr<Display> display = makeDisplay(m.display, m.scale, error, sizeof error);
  if (display) {
    // The display that opened says whether a key can come; a program already
    // waiting for one looks again.
    MachineLock lock;
    m.pc.interactive = display->takesKeys();
    wakeKeyWaiters();
  }
  {
    std::lock_guard<std::mutex> guard(gThread.mutex);
    gThread.ready = true;
    if (!display) gThread.error = error[0] ? error : "the display cannot be opened";
  }
  gThread.readyChanged.notify_all();
  if (!display) return;
  gDisplay = display.get();

  MachineKeys keys;
  auto frame = std::make_unique<Frame>();
  sigset_t set;
  runSignals(set);
  const int64_t timeoutNs = static_cast<int64_t>(m.timeoutSeconds * 1e9);
  for (;;) {
    const timespec tick{0, pc::kRefreshNs};
    siginfo_t info;
    const int sig = sigtimedwait(&set, &info, &tick);
    {
      std::lock_guard<std::mutex> guard(gThread.mutex);
      if (gThread.finishRequested) break;
    }
    if (sig == SIGINT) {
      // Vector 23h: the program's Ctrl-C handler ends it with 255; without
      // one the run ends as a host program on SIGINT does.
      cleanEnd(ctrlCHandlerInstalled() ? 255 : 128 + SIGINT, *display);
    } else if (sig == SIGTERM || sig == SIGHUP) {
      cleanEnd(128 + sig, *display);
    }
    int endRequest = 0;
    {
      MachineLock lock;
      const int64_t now = pc::machineNow(m.pc, host());
      pc::serviceTime(m.pc, host(), now);
      pc::copyDisplayFrame(m.pc, host(), *frame, now);
      endRequest = m.endRequest;
    }
    if (endRequest) cleanEnd(endRequest, *display);
    display->show(*frame);
    if (!display->pump(keys)) cleanEnd(kExitClosed, *display);
    if (timeoutNs > 0 && monotonicNs() - m.pc.originNs >= timeoutNs) {
      fprintf(stderr, "pcrun: timed out after %g s\n", m.timeoutSeconds);
      cleanEnd(kExitTimeout, *display);
    }
  }
  if (gThread.finishHold) allowSignalsWhileHolding();
  display->finish(*gThread.finishFrame, gThread.finishHold);
  gDisplay = nullptr;
}

void onCrash(int sig, siginfo_t *info, void *) {
  if (Display *display = gDisplay.load()) display->emergencyRestore();
  killChild(false);
  // Whatever handled the signal before us (the default, or a sanitizer) has it
  // now: a fault comes back when the instruction runs again, a sent one is
  // sent again.
  sigaction(sig, &gCrashDefaults[sig], nullptr);
  if (info->si_code <= 0 || sig == SIGABRT) raise(sig);
}

// The main thread's alternate signal stack and the crash handlers.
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

}  // namespace

void startDisplayThread() {
  sigset_t set;
  runSignals(set);
  sigaddset(&set, SIGUSR1);  // the 1Bh notice goes to the main thread only
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  startRecording();  // its thread takes none of the signals either
  gThread.thread = std::thread(displayMain);
  gThread.handle = gThread.thread.native_handle();
  sigset_t notice;
  sigemptyset(&notice);
  sigaddset(&notice, SIGUSR1);
  pthread_sigmask(SIG_UNBLOCK, &notice, nullptr);
  // A display named by the run must open before the program starts, or the
  // run ends with the reason and nothing was run. The automatic choice
  // cannot fail (it ends at no display at all), so the program starts at
  // once and the window opens beside it: its first frame does not wait the
  // tens of milliseconds that SDL and the display server take.
  if (shared().display == DisplayKind::Auto) return installCrashHandlers();
  {
    std::unique_lock<std::mutex> guard(gThread.mutex);
    gThread.readyChanged.wait(guard, [] { return gThread.ready; });
  }
  if (!gThread.error.empty()) {
    gThread.thread.join();
    fprintf(stderr, "pcrun: %s\n", gThread.error.c_str());
    fflush(stderr);
    _exit(kExitUsage);
  }
  installCrashHandlers();
}

namespace {

// The top's end of the run, from the main thread: writes the shots and
// figures, lets the display finish (holding the last screen as the run asks
// when holdAllowed) and exits with code.
[[noreturn]] void endRunFromProgram(int code, bool holdAllowed) {
  ProgramState &p = self();
  if (p.ending.exchange(true)) {
    for (;;) pause();  // the display thread is ending the run and will exit
  }
  endChild();
  std::unique_ptr<Frame> last = writeOutputs(code);
  const SharedMachine &m = shared();
  const bool hold = holdAllowed && (m.hold || (m.startedDirectly && last->graphics));
  {
    std::lock_guard<std::mutex> guard(gThread.mutex);
    gThread.finishRequested = true;
    gThread.finishHold = hold;
    gThread.finishFrame = std::move(last);
  }
  if (gThread.thread.joinable()) {
    pthread_kill(gThread.handle, SIGUSR2);
    gThread.thread.join();
  }
  noteMissingProgram();
  fflush(stdout);
  fflush(stderr);
  _exit(code);
}

// Async-signal-safe: ends this process at once with code, its child killed
// and the host terminal put back.
[[noreturn]] void emergencyEnd(int code) {
  if (Display *display = gDisplay.load()) display->emergencyRestore();
  killChild(false);
  _exit(code);
}

void onDivideError(int) {
  if (runDivideErrorHandler()) emergencyEnd(255);
  signal(SIGFPE, SIG_DFL);
  raise(SIGFPE);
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
    if (self().top) endRunFromProgram(code, true);
    fflush(stdout);
    _exit(code);
  }

  void endNow(int code) override { emergencyEnd(code); }

  void endRun(int code, const char *message) override {
    fputs(message, stderr);
    fflush(stderr);
    if (self().top) endRunFromProgram(code, false);
    {
      MachineLock lock;
      shared().endRequest = code;
    }
    kill(shared().topPid, SIGUSR2);
    for (;;) pause();  // the first program ends the run, and this child with it
  }
};

ProcessEnds gProcessEnds;

}  // namespace

ProgramEnds &processEnds() {
  return gProcessEnds;
}

void installDivideErrorHandler() {
  struct sigaction action {};
  action.sa_handler = onDivideError;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
}

}  // namespace hosted
