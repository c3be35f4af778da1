// host.cpp: what the PC needs of Linux (pc::Host): the monotonic clock, the
// robust process-shared lock, sleeps and key waits, Ctrl-Break notices as
// signals to the foreground program, and the run's shot writer.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "hosted/clock.h"
#include "hosted/machine/machine.h"

namespace hosted {
namespace {

constexpr const char kNoMoreKeys[] =
    "pcrun: the program waits for a key and the script has no more\n";

timespec hostTimespec(int64_t ns) {
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

void takeLock(pthread_mutex_t &lock) {
  if (pthread_mutex_lock(&lock) == EOWNERDEAD) {
    // A program was killed while it held the lock; the state is plain data
    // that every writer leaves whole, so carry on.
    pthread_mutex_consistent(&lock);
  }
}

RunOutputs gOutputs;  // set by the program's start-up

class LinuxHost final : public pc::Host {
 public:
  int64_t now() override { return monotonicNs(); }
  void lock() override { takeLock(shared().lock); }
  void unlock() override { pthread_mutex_unlock(&shared().lock); }

  void sleepUntil(int64_t t) override {
    const timespec until = hostTimespec(t);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
  }

  void waitForKeystroke(int64_t t) override {
    const timespec until = hostTimespec(t);
    SharedMachine &s = shared();
    if (pthread_cond_timedwait(&s.keyTyped, &s.lock, &until) == EOWNERDEAD) {
      pthread_mutex_consistent(&s.lock);
    }
  }

  void keystrokeArrived() override { pthread_cond_broadcast(&shared().keyTyped); }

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

  void writeShot(const char *path, const pc::Frame &frame) override {
    std::string error = "this program has no shot writer";
    if (!gOutputs.writeShot || !gOutputs.writeShot(path, frame, error)) {
      fprintf(stderr, "pcrun: shot: %s\n", error.c_str());
    }
  }

  void noKeyWillCome() override { gProgram.ends->endRun(kExitNoMoreKeys, kNoMoreKeys); }
};

LinuxHost gHost;

}  // namespace

pc::Host &host() {
  return gHost;
}

MachineLock::MachineLock() {
  gHost.lock();
}
MachineLock::~MachineLock() {
  gHost.unlock();
}

void setRunOutputs(const RunOutputs &outputs) {
  gOutputs = outputs;
}
const RunOutputs &runOutputs() {
  return gOutputs;
}

}  // namespace hosted
