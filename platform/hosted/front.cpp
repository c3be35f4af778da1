// front.cpp: the first program's front thread (the display, the person's
// keys, --timeout, the host signals) and every way a run ends: the program's
// own end, a clean end on a signal, and the emergency paths.
//
// The main thread runs the DOS program. The front thread owns the Display:
// it makes it, shows the latest whole frame about once per retrace, pumps
// host input into the keyboard, and finishes it. SIGINT, SIGTERM, SIGHUP and
// SIGUSR2 (a child or the main thread asking for the end) are blocked in
// every thread and taken by the front thread with sigtimedwait, which is also
// its sleep between frames.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "machine.h"

namespace hosted {
namespace {

struct Front {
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

Front gFront;                              // the top's front thread
std::atomic<Display *> gDisplay{nullptr};  // for the signal paths
struct sigaction gCrashDefaults[NSIG];     // what the crash signals did before us

class MachineKeys : public KeySink {
 public:
  void typeKeystroke(uint16_t word) override {
    MachineLock lock;
    deliverKeystroke(word, false);
  }
  void typeCtrlBreak() override {
    MachineLock lock;
    deliverKeystroke(kCtrlBreakKeystroke, true);
  }
};

int64_t hostNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void frontSignals(sigset_t &set) {
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGUSR2);
}

void killChild() {
  const pid_t child = self().child.load();
  if (child <= 0) return;
  kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The shots still due (all taken now), --shot-at-exit and --stats. Returns
// the last screen.
std::unique_ptr<Frame> writeOutputs(int code) {
  Machine &m = machine();
  auto frame = std::make_unique<Frame>();
  Stats stats;
  {
    MachineLock lock;
    takeShotsBegun(true);
    copyLiveFrame(*frame);
    stats = collectStats(code);
  }
  finishRecording();
  std::string error;
  if (m.shotAtExit[0] && !writeShot(m.shotAtExit, *frame, error)) {
    fprintf(stderr, "pcrun: shot at exit: %s\n", error.c_str());
  }
  if (m.statsPath[0]) {
    FILE *file = fopen(m.statsPath, "w");
    const std::string json = statsJson(stats);
    if (!file || fputs(json.c_str(), file) < 0 || fclose(file) != 0) {
      fprintf(stderr, "pcrun: cannot write %s: %s\n", m.statsPath, strerror(errno));
    }
  }
  return frame;
}

// On the front thread: the run ends now with code, whatever the program is
// doing. Returns only when the main thread is already ending the run.
void cleanEnd(int code, Display &display) {
  if (self().ending.exchange(true)) return;
  killChild();
  std::unique_ptr<Frame> last = writeOutputs(code);
  display.finish(*last, false);
  gDisplay = nullptr;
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

void frontMain() {
  Machine &m = machine();
  char error[256] = "";
  std::unique_ptr<Display> display = makeDisplay(m.display, m.scale, error, sizeof error);
  {
    std::lock_guard<std::mutex> guard(gFront.mutex);
    gFront.ready = true;
    if (!display) gFront.error = error[0] ? error : "the display cannot be opened";
  }
  gFront.readyChanged.notify_all();
  if (!display) return;
  gDisplay = display.get();

  MachineKeys keys;
  auto frame = std::make_unique<Frame>();
  sigset_t set;
  frontSignals(set);
  const int64_t timeoutNs = static_cast<int64_t>(m.timeoutSeconds * 1e9);
  for (;;) {
    const timespec tick{0, kRefreshNs};
    siginfo_t info;
    const int sig = sigtimedwait(&set, &info, &tick);
    {
      std::lock_guard<std::mutex> guard(gFront.mutex);
      if (gFront.finishRequested) break;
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
      const int64_t now = machineNow();
      serviceTime(now);
      copyFrontFrame(*frame, now);
      endRequest = m.endRequest;
    }
    if (endRequest) cleanEnd(endRequest, *display);
    display->show(*frame);
    if (!display->pump(keys)) cleanEnd(kExitClosed, *display);
    if (timeoutNs > 0 && hostNs() - m.originNs >= timeoutNs) {
      fprintf(stderr, "pcrun: timed out after %g s\n", m.timeoutSeconds);
      cleanEnd(kExitTimeout, *display);
    }
  }
  if (gFront.finishHold) allowSignalsWhileHolding();
  display->finish(*gFront.finishFrame, gFront.finishHold);
  gDisplay = nullptr;
}

void onCrash(int sig, siginfo_t *info, void *) {
  if (Display *display = gDisplay.load()) display->emergencyRestore();
  const pid_t child = self().child.load();
  if (child > 0) kill(child, SIGKILL);
  // Whatever handled the signal before us (the default, or a sanitizer) has it
  // now: a fault comes back when the instruction runs again, a sent one is
  // sent again.
  sigaction(sig, &gCrashDefaults[sig], nullptr);
  if (info->si_code <= 0 || sig == SIGABRT) raise(sig);
}

}  // namespace

void startFront() {
  sigset_t set;
  frontSignals(set);
  sigaddset(&set, SIGUSR1);  // the 1Bh notice goes to the main thread only
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  startRecording();  // its thread takes none of the signals either
  gFront.thread = std::thread(frontMain);
  gFront.handle = gFront.thread.native_handle();
  sigset_t notice;
  sigemptyset(&notice);
  sigaddset(&notice, SIGUSR1);
  pthread_sigmask(SIG_UNBLOCK, &notice, nullptr);
  {
    std::unique_lock<std::mutex> guard(gFront.mutex);
    gFront.readyChanged.wait(guard, [] { return gFront.ready; });
  }
  if (!gFront.error.empty()) {
    gFront.thread.join();
    fprintf(stderr, "pcrun: %s\n", gFront.error.c_str());
    fflush(stderr);
    _exit(kExitUsage);
  }
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGABRT}) {
    struct sigaction action {};
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, &gCrashDefaults[sig]);
  }
}

void endRunFromProgram(int code, bool holdAllowed) {
  Process &p = self();
  if (p.ending.exchange(true)) {
    for (;;) pause();  // the front thread is ending the run and will exit
  }
  killChild();
  std::unique_ptr<Frame> last = writeOutputs(code);
  const Machine &m = machine();
  const bool hold = holdAllowed && (m.hold || (m.startedDirectly && last->graphics));
  {
    std::lock_guard<std::mutex> guard(gFront.mutex);
    gFront.finishRequested = true;
    gFront.finishHold = hold;
    gFront.finishFrame = std::move(last);
  }
  if (gFront.thread.joinable()) {
    pthread_kill(gFront.handle, SIGUSR2);
    gFront.thread.join();
  }
  fflush(stdout);
  fflush(stderr);
  _exit(code);
}

void requestRunEnd(int code, const char *message) {
  Process &p = self();
  fputs(message, stderr);
  fflush(stderr);
  if (p.inProcess) {
    closeAllFiles();
    if (p.terminateJump) {
      p.terminateCode = code;
      longjmp(*p.terminateJump, 1);
    }
    _exit(code);
  }
  if (p.top) endRunFromProgram(code, false);
  {
    MachineLock lock;
    machine().endRequest = code;
  }
  kill(machine().topPid, SIGUSR2);
  for (;;) pause();  // the first program ends the run, and this child with it
}

void emergencyEnd(int code) {
  if (Display *display = gDisplay.load()) display->emergencyRestore();
  const pid_t child = self().child.load();
  if (child > 0) kill(child, SIGKILL);
  _exit(code);
}

}  // namespace hosted
