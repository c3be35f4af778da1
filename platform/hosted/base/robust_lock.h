// robust_lock.h: the process-shared locks of a run (the machine's, the
// recording's), which survive a program killed while it held one. A lock
// that can no longer be taken at all ends the run: no program could share
// what it guards safely any more, and none may go on without it.
#pragma once

#include <pthread.h>

namespace hosted {

constexpr int kExitLockLost = 123;  // the status of a run whose lock can no longer be taken

// Sets lock up as process-shared and robust.
void initRobustLock(pthread_mutex_t &lock);

// What ends the run when a lock is lost (the run's one end, set by the
// machine): it returns only on the thread that ends the run, which goes on
// without the lock. Until one is set, the process ends with kExitLockLost.
using LockLostHandler = void (*)();
void setLockLostHandler(LockLostHandler handler);

// Takes lock; true once held. An owner that died holding it leaves plain
// data that every writer keeps whole, so the lock is made consistent and
// taken. A lock that cannot be taken is said once on standard error, naming
// what it guards ("the machine"), and the run ends through the handler;
// false on the thread that ends the run, where the handler returns.
bool takeRobustLock(pthread_mutex_t &lock, const char *what);

}  // namespace hosted
