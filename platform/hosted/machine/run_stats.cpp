// run_stats.cpp: the figures of a run as it ends, measured here (processor
// time, peak sizes) beside the machine's, through the run's stats writer.
#include "hosted/machine/run_end.h"

#include <stdio.h>
#include <sys/resource.h>

#include <string>

#include "hosted/base/clock.h"
#include "hosted/base/run_name.h"
#include "hosted/machine/machine.h"

namespace hosted {
namespace {

// With the lock held (or none to be had): the figures of the run, for --stats.
Stats collectStats(int exitCode) {
  const SharedMachine &m = shared();
  Stats stats;
  static_cast<pc::Figures &>(stats) = pc::figures(m.pc, host());
  rusage own{}, children{};
  getrusage(RUSAGE_SELF, &own);
  getrusage(RUSAGE_CHILDREN, &children);
  auto seconds = [](const timeval &tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
  stats.cpuSeconds = seconds(own.ru_utime) + seconds(own.ru_stime) + seconds(children.ru_utime) +
                     seconds(children.ru_stime);
  stats.wallSeconds = (monotonicNs() - m.pc.originNs) / 1e9;
  stats.maxRssKb = own.ru_maxrss;
  stats.childrenMaxRssKb = children.ru_maxrss;
  stats.exitCode = exitCode;
  const RecordedFrames recorded = recordedFrames();
  stats.recorded = recorded.recorded;
  stats.notRecorded = recorded.notRecorded;
  return stats;
}

}  // namespace

bool writeRunStats(const char *path, int status) {
  Stats stats;
  {
    MachineLock lock;
    stats = collectStats(status);
  }
  const RunOutputs &outputs = runOutputs();
  std::string error = "this program has no stats writer";
  if (!outputs.writeStats || !outputs.writeStats(path, stats, error)) {
    fprintf(stderr, "%s: cannot write the stats: %s\n", runName(), error.c_str());
    return false;
  }
  return true;
}

}  // namespace hosted
