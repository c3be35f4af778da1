// end_request.cpp: the end of a run asked for from any thread of any
// program of the run, which the first program's display thread carries out
// (run_end.cpp).
#include <signal.h>

#include "hosted/machine/machine.h"

namespace hosted {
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

}  // namespace hosted
