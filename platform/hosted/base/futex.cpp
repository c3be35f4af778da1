// futex.cpp: the futex waits (futex.h).
#include "hosted/base/futex.h"

#include <limits.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace hosted {
namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "a futex is a plain 32-bit word");

// The word may be in memory shared between processes: the shared operations
// (no FUTEX_PRIVATE_FLAG), which the kernel keys by the memfd's page.
uint32_t *futexWord(std::atomic<uint32_t> &word) {
  return reinterpret_cast<uint32_t *>(&word);
}

}  // namespace

void futexWait(std::atomic<uint32_t> &word, uint32_t seen, int64_t untilNs) {
  // Absolute, on CLOCK_MONOTONIC.
  const timespec until{static_cast<time_t>(untilNs / 1000000000),
                       static_cast<long>(untilNs % 1000000000)};
  syscall(SYS_futex, futexWord(word), FUTEX_WAIT_BITSET, seen, &until, nullptr,
          FUTEX_BITSET_MATCH_ANY);
}

void futexWakeAll(std::atomic<uint32_t> &word) {
  syscall(SYS_futex, futexWord(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace hosted
