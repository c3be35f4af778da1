// robust_lock.cpp: the run's robust locks (robust_lock.h).
#include "hosted/base/robust_lock.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "hosted/base/run_name.h"

namespace hosted {
namespace {

std::atomic<bool> gLockLost{false};             // said once
std::atomic<LockLostHandler> gOnLost{nullptr};  // the run's end

}  // namespace

// The lock must lie in memory the processes share, and be set up once, before anyone takes it.
void initRobustLock(pthread_mutex_t &lock) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  // Without this, a holder's death would leave the waiters blocked forever instead of returning
  // EOWNERDEAD to one.
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&lock, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void setLockLostHandler(LockLostHandler handler) {
  gOnLost = handler;
}

bool takeRobustLock(pthread_mutex_t &lock, const char *what) {
  int error = pthread_mutex_lock(&lock);
  // EOWNERDEAD means this thread already holds the lock. Unlocking it without marking it
  // consistent would make it unusable for good.
  if (error == EOWNERDEAD) error = pthread_mutex_consistent(&lock);
  if (error == 0) return true;
  // ENOTRECOVERABLE, say.
  if (!gLockLost.exchange(true)) {
    fprintf(stderr, "%s: %s's lock cannot be taken (%s); the run ends\n", runName(), what,
            strerror(error));
    fflush(stderr);
  }
  // Loaded once, so the pointer tested is the one called. Threads that find the lock lost after
  // the message was printed still come through here.
  const LockLostHandler onLost = gOnLost.load();
  if (!onLost) _exit(kExitLockLost);  // a process that runs no program yet
  onLost();
  return false;
}

}  // namespace hosted
