// figures.cpp: the frame figures of a run: frames, missed retraces and the
// intervals between frames.
#include <math.h>

#include "pc/machine.h"

namespace pc {
// Keeps running totals in the Machine as frames are finished and presented, and turns them into a
// summary on request. Both counters compare each retrace number with the one before, so a gap from
// 10 to 13 counts two retraces; figures leaves the totals unchanged.
void countFrame(Machine &m, Host &host, uint64_t retrace, int64_t now) {
  if (m.frames > 0) {
    if (retrace > m.lastFrameRetrace) m.missed += retrace - m.lastFrameRetrace - 1;
    const int64_t interval = now - m.lastFrameNs;
    m.intervalSumNs += interval;
    ++m.intervals;
    int64_t deviation = (interval - periodNs(m.period)) / 1000;
    if (deviation < 0) deviation = -deviation;
    // Bins are whole microseconds; the extra last one collects every larger deviation, so the
    // array needs kHistogramBins + 1 entries.
    ++m.histogram[deviation < kHistogramBins ? deviation : kHistogramBins];
  }
  // Host time on either clock: how long the programs took to get going.
  if (m.frames == 0) {
    m.firstFrameHostNs = host.now() - m.originNs;
    m.firstFrameNs = now;
  }
  ++m.frames;
  m.lastFrameRetrace = retrace;
  m.lastFrameNs = now;
}

void countPresented(Machine &m, uint64_t retrace) {
  if (m.presented > 0 && retrace == m.lastPresented) {
    // Retraces 5, 5, 5 add one to shownAgain but two to repeats.
    if (!m.lastPresentedAgain) ++m.shownAgain;
    ++m.repeats;
    m.lastPresentedAgain = true;
  } else {
    if (m.presented > 0 && retrace > m.lastPresented) m.neverShown += retrace - m.lastPresented - 1;
    m.lastPresentedAgain = false;
  }
  ++m.presented;
  m.lastPresented = retrace;
}

Figures figures(const Machine &m, Host &host) {
  Figures f;
  f.retraces = retraceAt(m, machineNow(m, host));
  f.frames = m.frames;
  f.missed = m.missed;
  if (m.intervals > 0) {
    f.intervalMeanMs = static_cast<double>(m.intervalSumNs) / m.intervals / 1e6;
    const uint64_t wanted = (m.intervals * 99 + 99) / 100;  // ceiling of 99 %
    uint64_t seen = 0;
    for (int bin = 0; bin <= kHistogramBins; ++bin) {
      seen += m.histogram[bin];
      // With 200 intervals wanted is 198, so the two largest deviations may lie above this bin.
      if (seen >= wanted) {
        f.intervalP99DevMs = bin / 1000.0;
        break;
      }
    }
  }
  f.firstFrameMs = m.frames > 0 ? m.firstFrameHostNs / 1e6 : NAN;
  f.finalMode = m.mode;
  f.refreshHz = rateOf(m.period);
  const int64_t span = m.lastFrameNs - m.firstFrameNs;
  // Intervals, not frames, are divided: 71 frames span 70. A zero span gives NAN.
  f.framesPerSecond = m.intervals > 0 && span > 0 ? m.intervals / (span / 1e9) : NAN;
  f.presented = m.presented;
  f.neverShown = m.neverShown;
  f.shownAgain = m.shownAgain;
  f.repeats = m.repeats;
  return f;
}

}  // namespace pc
