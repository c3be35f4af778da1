// display_thread.cpp: the first program's display thread: the display, the
// person's keys, --timeout and the host signals, and the end of the run
// when one comes (run_end.cpp).
//
// The main thread runs the DOS program. The display thread owns the Display:
// it makes it, shows the latest whole frame about once per retrace, pumps
// host input into the keyboard, and finishes it. The signals that end a run
// (endSignals: SIGINT, SIGTERM, SIGHUP, SIGUSR2 for an end asked for by
// requestEnd, and the rest whose default would end the process) are
// blocked in every thread and taken by the display thread with
// sigtimedwait, which is also its sleep between frames.
#include <signal.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosted/base/clock.h"
#include "hosted/base/run_name.h"
#include "hosted/machine/crash.h"
#include "hosted/machine/host_keys.h"
#include "hosted/machine/machine.h"
#include "hosted/machine/run.h"
#include "hosted/machine/run_end.h"

namespace hosted {
namespace {

struct DisplayThread {
  std::thread thread;
  std::mutex mutex;  // guards the fields below
  std::condition_variable readyChanged;
  bool ready = false;
  std::string error;  // the display could not be made
};

DisplayThread gThread;  // the top's display thread

class MachineKeys : public KeySink {
 public:
  // The host keys of one pump, for the display thread once it is done.
  std::vector<HostKey> hostKeys;
  void hostKey(HostKey key) override { hostKeys.push_back(key); }
  void typeKeystroke(uint16_t word) override {
    MachineLock lock;
    pc::deliverKeystroke(machine(), host(), word, false);
  }
  void typeCtrlBreak() override {
    MachineLock lock;
    pc::deliverKeystroke(machine(), host(), kCtrlBreakKeystroke, true);
  }
};

// The signals the display thread takes for the run (blocked everywhere else).
void runSignals(sigset_t &set) {
  endSignals(set);
}

// Why the run ends now, if it does: the status it ends with, or -1.
int endNowAsked(int sig, const siginfo_t &info, bool &holdAllowed) {
  int code = 0;
  holdAllowed = false;
  if (endRequested(code, holdAllowed)) return code;
  // Vector 23h: the program's Ctrl-C handler ends it with 255; without one
  // the run ends as a host program on SIGINT does.
  if (sig == SIGINT) return ctrlCHandlerInstalled() ? 255 : 128 + SIGINT;
  return endStatusOfSignal(sig, info);
}

// --refresh=host, before the program starts: the machine takes the
// display's rate from a new time 0, and the display presents in step with
// its refreshes where it can. Returns whether it does.
bool takeDisplayRate(Display &display) {
  pc::Period period;
  if (!periodOfDisplayRate(display.refreshRate(), period)) {
    fprintf(stderr,
            "%s: note: --refresh=host: the display does not say its refresh rate; the run is "
            "at vga (70.0863 Hz)\n",
            runName());
    return false;
  }
  const bool inStep = display.syncToRefresh();
  MachineLock lock;
  pc::Machine &pc = machine();
  pc.period = period;
  pc.originNs = host().now();
  return inStep;
}

void displayMain() {
  displayBeingMade();
  recordWithoutWaiting();  // a full ring must not keep this thread from the run's signals
  SharedMachine &m = shared();
  char error[256] = "";
  std::unique_ptr<Display> display = makeDisplay(m.display, m.scale, error, sizeof error);
  // Made before this thread first takes the machine's lock: a lock found
  // lost there ends the run from here, with this display.
  displayMade(display.get());
  const bool inStep = display && m.refreshHost && takeDisplayRate(*display);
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

  MachineKeys keys;
  auto frame = std::make_unique<Frame>();
  sigset_t set;
  runSignals(set);
  const int64_t timeoutNs = static_cast<int64_t>(m.timeoutSeconds * 1e9);
  for (;;) {
    // In step with the display, its present waits for the refresh; the
    // sleep before it only keeps a present that does not wait from spinning.
    const timespec tick{0, pc::periodNs(m.pc.period) / (inStep ? 2 : 1)};
    siginfo_t info;
    const int sig = sigtimedwait(&set, &info, &tick);
    bool holdAllowed = false;
    int code = endNowAsked(sig, info, holdAllowed);
    if (code < 0) {
      uint32_t bells = 0;
      {
        MachineLock lock;
        const int64_t now = pc::machineNow(m.pc, host());
        pc::catchUpSchedule(m.pc, host(), now);
        pc::copyDisplayFrame(m.pc, host(), *frame, now);
        bells = m.bells;
      }
      soundBells(*display, bells);
      if (display->show(*frame)) {
        MachineLock lock;
        pc::countPresented(m.pc, frame->retrace);
      }
      const bool open = display->pump(keys);
      for (const HostKey key : keys.hostKeys) doHostKey(key, *display, *frame);
      keys.hostKeys.clear();
      watchKeyRecording(*display);
      if (!open) {
        code = kExitClosed;
      } else if (timeoutNs > 0 && monotonicNs() - m.pc.originNs >= timeoutNs) {
        fprintf(stderr, "%s: timed out after %g s\n", runName(), m.timeoutSeconds);
        code = kExitTimeout;
      }
    }
    if (code >= 0) _exit(endOfRun(code, holdAllowed, display.get()));
  }
}

}  // namespace

void startDisplayThread() {
  // Before the display exists: a program that crashes at once still finds
  // the handlers, which wait for a display being made to put it back.
  installCrashHandlers();
  sigset_t set;
  runSignals(set);
  sigaddset(&set, SIGUSR1);  // the 1Bh notice goes to the main thread only
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  startRecording();  // its thread takes none of the signals either
  gThread.thread = std::thread(displayMain);
  sigset_t notice;
  sigemptyset(&notice);
  sigaddset(&notice, SIGUSR1);
  pthread_sigmask(SIG_UNBLOCK, &notice, nullptr);
  // A display named by the run must open before the program starts, or the
  // run ends with the reason and nothing was run. The automatic choice
  // cannot fail (it ends at no display at all), so the program starts at
  // once and the window opens beside it: its first frame does not wait the
  // tens of milliseconds that SDL and the display server take.
  // At the display's refresh rate, the rate is known before time 0.
  if (shared().display == DisplayKind::Auto && !shared().refreshHost) {
    gThread.thread.detach();  // the run ends from it
    return;
  }
  {
    std::unique_lock<std::mutex> guard(gThread.mutex);
    gThread.readyChanged.wait(guard, [] { return gThread.ready; });
  }
  if (!gThread.error.empty()) {
    gThread.thread.join();
    fprintf(stderr, "%s: %s\n", runName(), gThread.error.c_str());
    fflush(stderr);
    _exit(kExitUsage);
  }
  gThread.thread.detach();
}

}  // namespace hosted
