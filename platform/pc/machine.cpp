// machine.cpp: starting a machine, its clock, the key script and the shot
// schedule, copying out frames, and the frame figures.
#include "pc/machine.h"

#include <math.h>
#include <string.h>

#include <memory>

namespace pc {
namespace {

void takeShot(Machine &m, Host &host, ShotEntry &shot) {
  shot.taken = true;
  auto frame = std::make_unique<Frame>();
  copyLiveFrame(m, host, *frame);
  frame->retrace = shot.retrace;
  host.writeShot(shot.path, *frame);
}

void fillFrame(Frame &frame, uint8_t mode, uint8_t columns, uint8_t cursorRow, uint8_t cursorColumn,
               const uint8_t (&dac)[256][3], const uint16_t *text, const uint8_t *pixels) {
  frame.mode = mode;
  frame.graphics = !isTextMode(mode);
  memcpy(frame.dac, dac, sizeof frame.dac);
  memcpy(frame.pixels, pixels, sizeof frame.pixels);
  frame.columns = columns;
  frame.rows = kTextRows;
  memcpy(frame.text, text, sizeof(uint16_t) * kTextRows * columns);
  frame.cursorRow = cursorRow;
  frame.cursorColumn = cursorColumn;
}

}  // namespace

bool fitsMachine(const Setup &setup, std::string &error) {
  if (setup.keys.size() > static_cast<size_t>(kScriptKeysMax)) {
    error = "too many scripted keys: " + std::to_string(setup.keys.size()) + " (at most " +
            std::to_string(kScriptKeysMax) + ")";
    return false;
  }
  if (setup.shots.size() > static_cast<size_t>(kShotsMax)) {
    error = "too many shots: " + std::to_string(setup.shots.size()) + " (at most " +
            std::to_string(kShotsMax) + ")";
    return false;
  }
  for (const Shot &shot : setup.shots) {
    if (shot.path.size() >= static_cast<size_t>(kPathMax)) {
      error = "a shot path is " + std::to_string(shot.path.size()) + " bytes long (at most " +
              std::to_string(kPathMax - 1) + "): " + shot.path.substr(0, 60) + "...";
      return false;
    }
  }
  return true;
}

void startMachine(Machine &m, Host &host, const Setup &setup, bool interactive) {
  m.clock = setup.clock;
  m.interactive = interactive;
  m.originNs = host.now();
  {
    // The screen as the machine starts: no shot is due yet, so this comes
    // before the shots are loaded.
    Locked lock(host);
    setMode(m, host, setup.mode);
  }
  for (const ScriptedKey &key : setup.keys) m.script[m.scriptCount++] = key;
  for (const Shot &shot : setup.shots) {
    ShotEntry &entry = m.shots[m.shotCount++];
    entry.retrace = shot.retrace;
    memcpy(entry.path, shot.path.c_str(), shot.path.size() + 1);
  }
}

int64_t machineNow(const Machine &m, Host &host) {
  if (m.clock == ClockKind::Step) return m.stepNs;
  return host.now() - m.originNs;
}

void serviceTime(Machine &m, Host &host, int64_t now) {
  while (m.scriptNext < m.scriptCount && retraceStart(m.script[m.scriptNext].retrace) <= now) {
    const ScriptedKey &key = m.script[m.scriptNext++];
    deliverKeystroke(m, host, key.ctrlBreak ? kCtrlBreakKeystroke : key.word, key.ctrlBreak);
  }
  if (m.clock == ClockKind::Real) {
    if (now >= kRetraceNs) recordFramesThrough(m, host, retraceAt(now - kRetraceNs));
    // The screen after retrace N's frame: the display period after it has begun.
    for (uint32_t i = 0; i < m.shotCount; ++i) {
      ShotEntry &shot = m.shots[i];
      if (!shot.taken && retraceStart(shot.retrace) + kRetraceNs <= now) takeShot(m, host, shot);
    }
  }
}

void advanceStepClock(Machine &m, Host &host, int64_t t) {
  if (t <= m.stepNs) return;
  // The program is waiting, so the screen is the frame of every retrace
  // whose successor begins by t.
  for (uint32_t i = 0; i < m.shotCount; ++i) {
    ShotEntry &shot = m.shots[i];
    if (!shot.taken && retraceStart(shot.retrace + 1) <= t) takeShot(m, host, shot);
  }
  if (t >= kRefreshNs) recordFramesThrough(m, host, retraceAt(t) - 1);
  m.stepNs = t;
  serviceTime(m, host, t);
}

void takeShotsBegun(Machine &m, Host &host, bool everything) {
  const uint64_t current = retraceAt(machineNow(m, host));
  for (uint32_t i = 0; i < m.shotCount; ++i) {
    ShotEntry &shot = m.shots[i];
    if (!shot.taken && (everything || shot.retrace <= current)) takeShot(m, host, shot);
  }
  recordFramesThrough(m, host, current);
}

void recordFramesThrough(Machine &m, Host &host, uint64_t last) {
  if (!m.recording || m.nextRecorded > last) return;
  auto frame = std::make_unique<Frame>();
  copyLiveFrame(m, host, *frame);
  while (m.recording && m.nextRecorded <= last) {
    frame->retrace = m.nextRecorded++;
    if (!host.recordFrame(*frame)) m.recording = false;
  }
}

void copyLiveFrame(const Machine &m, Host &host, Frame &frame) {
  fillFrame(frame, m.mode, m.columns, m.cursorRow, m.cursorColumn, m.dac, m.text, m.videoMemory);
  frame.retrace = retraceAt(machineNow(m, host));
}

void copyDisplayFrame(const Machine &m, Host &host, Frame &frame, int64_t now) {
  // A program that waits for retraces publishes its frames; one that does
  // not (the loader drawing) is shown as it goes.
  if (!m.published || now - m.publishedNs > 2 * kRefreshNs) {
    copyLiveFrame(m, host, frame);
    return;
  }
  const Frame &s = m.publishedFrame;
  fillFrame(frame, s.mode, s.columns, s.cursorRow, s.cursorColumn, s.dac, s.text, s.pixels);
  frame.retrace = s.retrace;
}

void publishFrame(Machine &m, int64_t now) {
  fillFrame(m.publishedFrame, m.mode, m.columns, m.cursorRow, m.cursorColumn, m.dac, m.text,
            m.videoMemory);
  m.publishedFrame.retrace = retraceAt(now);
  m.published = true;
  m.publishedNs = now;
}

void countFrame(Machine &m, Host &host, uint64_t retrace, int64_t now) {
  if (m.frames > 0) {
    if (retrace > m.lastFrameRetrace) m.missed += retrace - m.lastFrameRetrace - 1;
    const int64_t interval = now - m.lastFrameNs;
    m.intervalSumNs += interval;
    ++m.intervals;
    int64_t deviation = (interval - kRefreshNs) / 1000;
    if (deviation < 0) deviation = -deviation;
    ++m.histogram[deviation < kHistogramBins ? deviation : kHistogramBins];
  }
  // Host time on either clock: how long the programs took to get going.
  if (m.frames == 0) m.firstFrameHostNs = host.now() - m.originNs;
  ++m.frames;
  m.lastFrameRetrace = retrace;
  m.lastFrameNs = now;
}

Figures figures(const Machine &m, Host &host) {
  Figures f;
  f.retraces = retraceAt(machineNow(m, host));
  f.frames = m.frames;
  f.missed = m.missed;
  if (m.intervals > 0) {
    f.intervalMeanMs = static_cast<double>(m.intervalSumNs) / m.intervals / 1e6;
    const uint64_t wanted = (m.intervals * 99 + 99) / 100;  // ceiling of 99 %
    uint64_t seen = 0;
    for (int bin = 0; bin <= kHistogramBins; ++bin) {
      seen += m.histogram[bin];
      if (seen >= wanted) {
        f.intervalP99DevMs = bin / 1000.0;
        break;
      }
    }
  }
  f.firstFrameMs = m.frames > 0 ? m.firstFrameHostNs / 1e6 : NAN;
  f.finalMode = m.mode;
  return f;
}

}  // namespace pc
