// futex.h: sleeping on a 32-bit count until it moves, for waits that other
// processes of the run end (the keyboard's keystrokes, the recording's ring).
// A futex keeps no record of its sleepers, so a sleeper killed in its sleep
// leaves nothing behind (a process-shared condition variable would: its later
// broadcasts wait for the dead sleeper for ever).
#pragma once

#include <stdint.h>

#include <atomic>

namespace hosted {

// Sleeps while word still holds seen, until a wake or host time untilNs
// (monotonicNs). May return early (a signal, a spurious wake): the caller
// looks again.
void futexWait(std::atomic<uint32_t> &word, uint32_t seen, int64_t untilNs);
// Wakes every sleeper on word, in any process that maps it.
void futexWakeAll(std::atomic<uint32_t> &word);

}  // namespace hosted
