// host.cpp: what the PC needs of Linux (pc::Host): the monotonic clock, the
// robust process-shared lock, sleeps and key waits, Ctrl-Break notices as
// signals to the foreground program, shots (into the queue: shot_queue.cpp)
// and recorded frames (to the start-up's recorder).
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "hosted/base/clock.h"
#include "hosted/base/futex.h"
#include "hosted/base/robust_lock.h"
#include "hosted/base/run_name.h"
#include "hosted/machine/machine.h"
#include "hosted/machine/shot_queue.h"

namespace hosted {
namespace {

timespec hostTimespec(int64_t ns) {
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// The program's main thread draws between its port reads without the lock:
// the end gives it this long to reach its next one.
constexpr int64_t kParkWaitNs = 1000000000;

thread_local bool tHolding = false;  // this thread holds the machine's lock
thread_local bool tEndsRun = false;  // this thread ends the run, with the lock or without it

// A lock of the run that can no longer be taken: the end goes on without it
// on the thread that ends the run (no one else can take it either); any
// other thread gives the machine's lock back, if it holds it (the
// recording's lock is taken under it), asks for the end and goes no further.
void endRunOnLostLock() {
  if (tEndsRun) return;
  dropMachineLock();
  if (gProcess.outlets) gProcess.outlets->endNow(kExitLockLost);
  _exit(kExitLockLost);  // a process that runs no program yet (pcrun making the machine)
}
const bool gLockLostHandled = (setLockLostHandler(endRunOnLostLock), true);

// The run is ending and its last moment is taken: this thread (a program's,
// or a shot key's writer) must not move the machine on. It gives the lock
// back, writes the shots it took before, and waits to be ended with its
// process (the first program's end, or the kill of a child).
[[noreturn]] void stayOutOfTheEnd() {
  tHolding = false;
  pthread_mutex_unlock(&shared().lock);
  writeQueuedShots();
  parkForTheEnd();
}

class LinuxHost final : public pc::Host {
 public:
  int64_t now() override { return monotonicNs(); }
  void lock() override {
    tHolding = takeRobustLock(shared().lock, "the machine");
    if (tHolding && shared().ended && !tEndsRun) stayOutOfTheEnd();
  }
  void unlock() override {
    if (tHolding) {
      tHolding = false;
      pthread_mutex_unlock(&shared().lock);
    }
    writeQueuedShots();
  }

  void sleepUntil(int64_t t) override {
    const timespec until = hostTimespec(t);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
  }

  // The count is read under the lock: a keystroke typed once it is given
  // back makes the futex wait return at once.
  void waitForKeystroke(int64_t t) override {
    std::atomic<uint32_t> &typed = shared().keysTyped;
    const uint32_t seen = typed.load();
    unlock();
    futexWait(typed, seen, t);
    lock();
  }

  void keystrokeArrived() override { wakeKeyWaiters(); }

  // The 1Bh notice runs in the foreground program, at "interrupt time": at
  // once on its main thread, else through SIGUSR1.
  void raiseBreakNotice() override {
    const pid_t foreground = shared().foregroundPid;
    if (foreground == getpid()) {
      if (pthread_equal(pthread_self(), gProcess.mainThread)) {
        catchUpBreakNotices();
      } else {
        pthread_kill(gProcess.mainThread, SIGUSR1);
      }
    } else if (foreground > 0) {
      kill(foreground, SIGUSR1);
    }
  }

  void takeBreakNotices() override { catchUpBreakNotices(); }

  pc::Recorded recordFrame(const pc::Frame &frame) override {
    const FrameRecorder &recorder = frameRecorder();
    return recorder.take ? recorder.take(frame) : pc::Recorded::Stopped;
  }
  bool leavesFrameOut() override {
    const FrameRecorder &recorder = frameRecorder();
    return recorder.leavesOut && recorder.leavesOut();
  }

  void writeShot(uint32_t shot, const pc::Frame &frame) override {
    const SharedMachine &m = shared();
    queueShot(m.shotPaths + m.shotPathAt[shot], frame);
  }

  void noKeyWillCome() override {
    // Not on the stack: a program run inside a test leaves by a longjmp.
    static char message[kRunNameMax + 64];
    snprintf(message, sizeof message,
             "%s: the program waits for a key and the script has no more\n", runName());
    gProcess.outlets->endRun(kExitNoMoreKeys, message);
  }
};

LinuxHost gHost;

}  // namespace

}  // namespace hosted

pc::Host &emulated::host() {
  return hosted::gHost;
}

namespace hosted {

void wakeKeyWaiters() {
  std::atomic<uint32_t> &typed = shared().keysTyped;
  typed.fetch_add(1);
  futexWakeAll(typed);
}

MachineLock::MachineLock() {
  gHost.lock();
}
MachineLock::~MachineLock() {
  gHost.unlock();
}

void endsRunOnThisThread() {
  tEndsRun = true;
}

void freezeMachine() {
  shared().ended = true;
  wakeKeyWaiters();  // a program waiting for a key comes to the lock, and parks
}

void parkForTheEnd() {
  ProcessState &p = self();
  if (pthread_equal(pthread_self(), p.mainThread)) {
    p.parked = 1;
    futexWakeAll(p.parked);
  }
  for (;;) pause();
}

void waitForProgramParked() {
  ProcessState &p = self();
  const int64_t until = monotonicNs() + kParkWaitNs;
  while (p.parked.load() == 0 && monotonicNs() < until) futexWait(p.parked, 0, until);
}

bool holdsMachineLock() {
  return tHolding;
}

void dropMachineLock() {
  if (!tHolding) return;
  tHolding = false;
  pthread_mutex_unlock(&shared().lock);
}

}  // namespace hosted
