// run_name.cpp: the name a run's messages begin with (run_name.h).
#include "hosted/base/run_name.h"

#include <errno.h>
#include <string.h>

namespace hosted {
namespace {

char gName[kRunNameMax] = "";  // empty: this process's own name

}  // namespace

const char *runName() {
  return gName[0] ? gName : program_invocation_short_name;
}

void setRunName(const char *name) {
  strncpy(gName, name, sizeof gName - 1);
  gName[sizeof gName - 1] = 0;
}

}  // namespace hosted
