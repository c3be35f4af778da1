// shot_queue.cpp: the shots of this process waiting to be written
// (shot_queue.h), counted for the whole run, and the run's look at them as
// it ends (machine.h).
#include "hosted/machine/shot_queue.h"

#include <stdio.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "hosted/base/run_name.h"
#include "hosted/machine/machine.h"

namespace hosted {
namespace {

struct PendingShot {
  std::string path;
  std::unique_ptr<pc::Frame> frame;
};
thread_local std::vector<PendingShot> tPendingShots;  // this thread's, copied, not yet written

}  // namespace

void queueShot(const char *path, const pc::Frame &frame) {
  ++shared().shotsQueued;  // counted run-wide: a program that dies with it loses it for the run
  tPendingShots.push_back({path, std::make_unique<pc::Frame>(frame)});
}

void writeQueuedShots() {
  if (tPendingShots.empty()) return;
  std::vector<PendingShot> shots = std::move(tPendingShots);
  tPendingShots.clear();
  const RunOutputs &outputs = runOutputs();
  for (const PendingShot &shot : shots) {
    std::string error = "this program has no shot writer";
    if (!outputs.writeShot || !outputs.writeShot(shot.path, *shot.frame, error)) {
      fprintf(stderr, "%s: shot: %s\n", runName(), error.c_str());
      ++shared().shotsFailed;
    } else {
      ++shared().shotsWritten;
    }
  }
}

void waitForShotsWritten() {
  // An encode takes a millisecond or two; a writer stuck much longer (a
  // shot named on a pipe no one reads) must not keep the run from ending.
  for (int waited = 0; shotsUnwritten() != 0 && waited < 2000; ++waited) {
    const timespec moment{0, 1000000};
    nanosleep(&moment, nullptr);
  }
}

uint32_t shotsFailed() {
  return shared().shotsFailed.load();
}

uint32_t shotsUnwritten() {
  const SharedMachine &m = shared();
  return m.shotsQueued.load() - m.shotsWritten.load() - m.shotsFailed.load();
}

}  // namespace hosted
