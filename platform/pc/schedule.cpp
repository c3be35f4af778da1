// schedule.cpp: what the run has planned on the timeline: the scripted keys,
// typed when their retrace begins, the shots, taken when their frame is on
// the screen, and the recording of every retrace's frame; and the step
// clock, which moves only when a program waits.
#include <memory>

#include "pc/machine.h"

namespace pc {
namespace {

void takeShot(Machine &m, Host &host, uint32_t index) {
  ShotEntry &shot = m.shots[index];
  shot.taken = true;
  auto frame = std::make_unique<Frame>();
  copyLiveFrame(m, host, *frame);
  frame->retrace = shot.retrace;
  host.writeShot(index, *frame);
}

}  // namespace

void catchUpSchedule(Machine &m, Host &host, int64_t now) {
  while (m.scriptNext < m.scriptCount && retraceStart(m, m.script[m.scriptNext].retrace) <= now) {
    const ScriptedKey &key = m.script[m.scriptNext++];
    deliverKeystroke(m, host, key.ctrlBreak ? kCtrlBreakKeystroke : key.word, key.ctrlBreak);
  }
  if (m.clock == ClockKind::Real) {
    if (now >= kRetraceNs) recordFramesThrough(m, host, retraceAt(m, now - kRetraceNs));
    // The screen after retrace N's frame: the display period after it has begun.
    for (uint32_t i = 0; i < m.shotCount; ++i) {
      const ShotEntry &shot = m.shots[i];
      if (!shot.taken && retraceStart(m, shot.retrace) + kRetraceNs <= now) takeShot(m, host, i);
    }
  }
}

void advanceStepClock(Machine &m, Host &host, int64_t t) {
  if (t <= m.stepNs) return;
  // The program is waiting, so the screen is the frame of every retrace
  // whose successor begins by t.
  for (uint32_t i = 0; i < m.shotCount; ++i) {
    const ShotEntry &shot = m.shots[i];
    if (!shot.taken && retraceStart(m, shot.retrace + 1) <= t) takeShot(m, host, i);
  }
  if (t >= retraceStart(m, 1)) recordFramesThrough(m, host, retraceAt(m, t) - 1);
  m.stepNs = t;
  catchUpSchedule(m, host, t);
}

void catchUpRetracesBegun(Machine &m, Host &host, bool everything) {
  const uint64_t current = retraceAt(m, machineNow(m, host));
  for (uint32_t i = 0; i < m.shotCount; ++i) {
    const ShotEntry &shot = m.shots[i];
    if (!shot.taken && (everything || shot.retrace <= current)) takeShot(m, host, i);
  }
  recordFramesThrough(m, host, current);
}

void recordFramesThrough(Machine &m, Host &host, uint64_t last) {
  if (!m.recording || m.nextRecorded > last) return;
  // The live screen, copied once a frame is to be handed over. The copy
  // stays right across a wait: whoever records meanwhile holds the lock
  // later, so records a later moment through at least last.
  std::unique_ptr<Frame> frame;
  while (m.recording && m.nextRecorded <= last) {
    if (host.leavesFrameOut()) {
      ++m.nextRecorded;
      continue;
    }
    if (!frame) {
      frame = std::make_unique<Frame>();
      copyLiveFrame(m, host, *frame);
    }
    frame->retrace = m.nextRecorded;
    switch (host.recordFrame(*frame)) {
      case Recorded::Taken:
        ++m.nextRecorded;
        break;
      case Recorded::Stopped:
        m.recording = false;
        break;
      case Recorded::Later:
        return;
      case Recorded::Again:
        break;
    }
  }
}

}  // namespace pc
