// host.cpp: what the PC needs of Linux (pc::Host): the monotonic clock, the
// robust process-shared lock, sleeps and key waits, Ctrl-Break notices as
// signals to the foreground program, the run's shot writer, and the asking
// for the end of a run that the first program's display thread carries out.
#include <errno.h>
#include <limits.h>
#include <linux/futex.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <vector>

#include "hosted/clock.h"
#include "hosted/machine/machine.h"

namespace hosted {
namespace {

constexpr const char kNoMoreKeys[] =
    "pcrun: the program waits for a key and the script has no more\n";

timespec hostTimespec(int64_t ns) {
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

thread_local bool tHolding = false;  // this thread holds the machine's lock
thread_local bool tEndsRun = false;  // this thread ends the run, with the lock or without it
std::atomic<bool> gLockLost{false};  // said once

// False only on the thread that ends the run, once the lock cannot be taken:
// the end goes on without it (no one else can take it either).
bool takeLock(pthread_mutex_t &lock) {
  int error = pthread_mutex_lock(&lock);
  if (error == EOWNERDEAD) {
    // A program was killed while it held the lock; the state is plain data
    // that every writer leaves whole, so carry on.
    error = pthread_mutex_consistent(&lock);
  }
  if (error == 0) return tHolding = true;
  // ENOTRECOVERABLE, say: no program can share the machine safely any more,
  // and none may go on without the lock.
  if (!gLockLost.exchange(true)) {
    fprintf(stderr, "pcrun: the machine's lock cannot be taken (%s); the run ends\n",
            strerror(error));
    fflush(stderr);
  }
  if (tEndsRun) return false;
  if (gProgram.ends) gProgram.ends->endNow(kExitLockLost);
  _exit(kExitLockLost);  // a process that runs no program yet (pcrun making the machine)
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "a futex is a plain 32-bit word");

// The futex is in memory shared between processes: the shared operations
// (no FUTEX_PRIVATE_FLAG), which the kernel keys by the memfd's page.
uint32_t *futexWord(std::atomic<uint32_t> &word) {
  return reinterpret_cast<uint32_t *>(&word);
}

// Shots are copied under the lock and encoded once it is given back, so
// that no program and no display waits for a PNG encode.
struct PendingShot {
  std::string path;
  std::unique_ptr<pc::Frame> frame;
};
thread_local std::vector<PendingShot> tPendingShots;  // this thread's, copied, not yet written
std::atomic<int> gShotsUnwritten{0};                  // this process's, any thread
std::atomic<int> gShotsFailed{0};                     // this process's, any thread

RunOutputs gOutputs;  // set by the program's start-up

class LinuxHost final : public pc::Host {
 public:
  int64_t now() override { return monotonicNs(); }
  void lock() override { takeLock(shared().lock); }
  void unlock() override {
    if (tHolding) {
      tHolding = false;
      pthread_mutex_unlock(&shared().lock);
    }
    if (!tPendingShots.empty()) writePendingShots();
  }

  void sleepUntil(int64_t t) override {
    const timespec until = hostTimespec(t);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
  }

  // The count is read under the lock: a keystroke typed once it is given
  // back makes the futex wait return at once.
  void waitForKeystroke(int64_t t) override {
    const timespec until = hostTimespec(t);  // absolute, on CLOCK_MONOTONIC
    std::atomic<uint32_t> &typed = shared().keysTyped;
    const uint32_t seen = typed.load();
    unlock();
    syscall(SYS_futex, futexWord(typed), FUTEX_WAIT_BITSET, seen, &until, nullptr,
            FUTEX_BITSET_MATCH_ANY);
    lock();
  }

  void keystrokeArrived() override { wakeKeyWaiters(); }

  // The 1Bh notice runs in the foreground program, at "interrupt time": at
  // once on its main thread, else through SIGUSR1.
  void raiseBreakNotice() override {
    const pid_t foreground = shared().foregroundPid;
    if (foreground == getpid()) {
      if (pthread_equal(pthread_self(), gProgram.mainThread)) {
        catchUpBreakNotices();
      } else {
        pthread_kill(gProgram.mainThread, SIGUSR1);
      }
    } else if (foreground > 0) {
      kill(foreground, SIGUSR1);
    }
  }

  void takeBreakNotices() override { catchUpBreakNotices(); }

  pc::Recorded recordFrame(const pc::Frame &frame) override {
    return gOutputs.recordFrame ? gOutputs.recordFrame(frame) : pc::Recorded::Stopped;
  }

  void writeShot(const char *path, const pc::Frame &frame) override {
    ++gShotsUnwritten;
    tPendingShots.push_back({path, std::make_unique<pc::Frame>(frame)});
  }

 private:
  static void writePendingShots() {
    std::vector<PendingShot> shots = std::move(tPendingShots);
    tPendingShots.clear();
    for (const PendingShot &shot : shots) {
      std::string error = "this program has no shot writer";
      if (!gOutputs.writeShot || !gOutputs.writeShot(shot.path, *shot.frame, error)) {
        fprintf(stderr, "pcrun: shot: %s\n", error.c_str());
        ++gShotsFailed;
      }
      --gShotsUnwritten;
    }
  }

  void noKeyWillCome() override { gProgram.ends->endRun(kExitNoMoreKeys, kNoMoreKeys); }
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
  syscall(SYS_futex, futexWord(typed), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

MachineLock::MachineLock() {
  gHost.lock();
}
MachineLock::~MachineLock() {
  gHost.unlock();
}

void waitForShotsWritten() {
  // An encode takes a millisecond or two; a writer stuck much longer (a
  // shot named on a pipe no one reads) must not keep the run from ending.
  for (int waited = 0; gShotsUnwritten.load() != 0 && waited < 2000; ++waited) {
    const timespec moment{0, 1000000};
    nanosleep(&moment, nullptr);
  }
}

bool shotsFailed() {
  return gShotsFailed.load() != 0;
}

void endsRunOnThisThread() {
  tEndsRun = true;
}

bool holdsMachineLock() {
  return tHolding;
}

void dropMachineLock() {
  if (!tHolding) return;
  tHolding = false;
  pthread_mutex_unlock(&shared().lock);
}

namespace {

constexpr uint32_t kEndAsked = 1u << 16;
constexpr uint32_t kEndMayHold = 1u << 8;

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

void setRunOutputs(const RunOutputs &outputs) {
  gOutputs = outputs;
}
const RunOutputs &runOutputs() {
  return gOutputs;
}

}  // namespace hosted
