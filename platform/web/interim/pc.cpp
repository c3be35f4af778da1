// pc.cpp: INTERIM stand-in for the PC model until platform/pc/ lands: the
// hosted machine's state services without the host.
#include "pc.h"

#include <string.h>

namespace hosted {
const uint8_t (&defaultPalette())[256][3];
}

namespace pc {
namespace {

// Static storage starts as zeros, so the key buffer is empty, nothing is published and no frame is
// counted before the first call.
Machine gMachine;

bool textMode(uint8_t mode) {
  return mode <= 3 || mode == kModeMonoText;
}

// Mode 13h counts as 40 columns: 320 pixels in cells 8 wide.
uint8_t columnsOf(uint8_t mode) {
  if (mode <= 1) return 40;
  if (textMode(mode)) return 80;
  return mode == kMode13h ? 40 : 80;
}

void takeShot(ShotEntry &shot) {
  // Marked before hostShot runs, so a pass over the shots made during that call cannot take this
  // one twice.
  shot.taken = true;
  static hosted::Frame frame;
  pc::copyLiveFrame(frame);
  // copyLiveFrame stamped the current retrace; the shot carries the one it was asked for, which
  // may be earlier.
  frame.retrace = shot.retrace;
  hostShot(shot.retrace, frame);
}

void fillFrame(hosted::Frame &frame, uint8_t mode, uint8_t columns, uint8_t cursorRow,
               uint8_t cursorColumn, const uint8_t (&dac)[256][3], const uint16_t *text,
               const uint8_t *pixels) {
  frame.mode = mode;
  frame.graphics = !textMode(mode);
  memcpy(frame.dac, dac, sizeof frame.dac);
  memcpy(frame.pixels, pixels, sizeof frame.pixels);
  frame.columns = columns;
  frame.rows = kTextRows;
  // Cells are packed at the mode's own width: 25 rows of 40 columns copy 2000 bytes, and the rest
  // of frame.text keeps its old contents.
  memcpy(frame.text, text, sizeof(uint16_t) * kTextRows * columns);
  frame.cursorRow = cursorRow;
  frame.cursorColumn = cursorColumn;
}

}  // namespace

Machine &machine() {
  return gMachine;
}

const uint8_t (&defaultPalette())[256][3] {
  return hosted::defaultPalette();
}

int64_t machineNow() {
  return gMachine.clock == hosted::ClockKind::Step ? gMachine.stepNs : hostNow();
}

void setMode(uint8_t requested) {
  Machine &m = gMachine;
  const uint8_t mode = requested & 0x7F;
  // Must come before any change below: shots whose retrace has begun still show the old screen.
  takeShotsBegun(false);
  m.mode = mode;
  m.columns = columnsOf(mode);
  m.cursorRow = 0;
  m.cursorColumn = 0;
  // Makes copyFrontFrame fall back to the live screen, so a frame of the old mode is not shown
  // after the switch.
  m.published = false;
  memcpy(m.dac, defaultPalette(), sizeof m.dac);
  m.dacWriteIndex = m.dacWriteStep = m.dacReadIndex = m.dacReadStep = 0;
  // Bit 7 keeps text and video memory: 93h sets mode 13h with the cursor and palette reset but the
  // pixels untouched.
  if (requested & 0x80) return;
  for (uint16_t &cell : m.text) cell = 0x0720;
  memset(m.videoMemory, 0, sizeof m.videoMemory);
}

// Delivers the scripted keys due by now, then, on the real clock only, takes the shots whose
// retrace has ended. The key loop stops at the first key not yet due, so the script must be in
// retrace order.
void serviceTime(int64_t now) {
  Machine &m = gMachine;
  while (m.scriptNext < m.scriptCount &&
         static_cast<int64_t>(m.script[m.scriptNext].retrace) * kRefreshNs <= now) {
    const hosted::ScriptedKey &key = m.script[m.scriptNext++];
    deliverKeystroke(key.ctrlBreak ? kCtrlBreakKeystroke : key.word, key.ctrlBreak);
  }
  if (m.clock == hosted::ClockKind::Real) {
    for (uint32_t i = 0; i < m.shotCount; ++i) {
      ShotEntry &shot = m.shots[i];
      if (!shot.taken && static_cast<int64_t>(shot.retrace) * kRefreshNs + kRetraceNs <= now) {
        takeShot(shot);
      }
    }
  }
}

void advanceStepClock(int64_t t) {
  Machine &m = gMachine;
  if (t <= m.stepNs) return;
  for (uint32_t i = 0; i < m.shotCount; ++i) {
    ShotEntry &shot = m.shots[i];
    // A shot waits for the end of its refresh: one of retrace 2 is taken once t reaches 3 *
    // 14,268,322 = 42,804,966 ns. This runs before stepNs moves and serviceTime delivers keys, so
    // the shot shows the screen as it was before them.
    if (!shot.taken && static_cast<int64_t>(shot.retrace + 1) * kRefreshNs <= t) takeShot(shot);
  }
  m.stepNs = t;
  serviceTime(t);
}

void takeShotsBegun(bool everything) {
  Machine &m = gMachine;
  const uint64_t current = retraceAt(machineNow());
  for (uint32_t i = 0; i < m.shotCount; ++i) {
    ShotEntry &shot = m.shots[i];
    if (!shot.taken && (everything || shot.retrace <= current)) takeShot(shot);
  }
}

void deliverKeystroke(uint16_t word, bool ctrlBreak) {
  Machine &m = gMachine;
  if (m.interruptsMasked) {
    // A 17th keystroke while masked is dropped, its Ctrl-Break included.
    if (m.heldCount < static_cast<uint32_t>(kHeldMax)) m.held[m.heldCount++] = {word, ctrlBreak};
    return;
  }
  const uint32_t next = (m.keyTail + 1) % kKeyBufferSlots;
  // Head equal to tail means empty, so one slot stays free and 15 keystrokes fit. On a full buffer
  // the word is lost, but a Ctrl-Break still reaches the host.
  if (next != m.keyHead) {
    m.keyBuffer[m.keyTail] = word;
    m.keyTail = next;
  }
  if (ctrlBreak) hostCtrlBreak();
}

void releaseHeldKeys() {
  Machine &m = gMachine;
  // The mask is cleared first, or deliverKeystroke would put each key straight back into held.
  m.interruptsMasked = false;
  const uint32_t count = m.heldCount;
  m.heldCount = 0;
  for (uint32_t i = 0; i < count; ++i) deliverKeystroke(m.held[i].word, m.held[i].ctrlBreak);
}

void copyLiveFrame(hosted::Frame &frame) {
  const Machine &m = gMachine;
  fillFrame(frame, m.mode, m.columns, m.cursorRow, m.cursorColumn, m.dac, m.text, m.videoMemory);
  frame.retrace = retraceAt(machineNow());
}

void copyFrontFrame(hosted::Frame &frame, int64_t now) {
  const Machine &m = gMachine;
  // A published frame older than two refreshes (28,536,644 ns) gives way to the live screen, so
  // drawing that is no longer published still shows.
  if (!m.published || now - m.publishedNs > 2 * kRefreshNs) {
    pc::copyLiveFrame(frame);
    return;
  }
  const Screen &s = m.front;
  fillFrame(frame, s.mode, s.columns, s.cursorRow, s.cursorColumn, s.dac, s.text, s.pixels);
  frame.retrace = m.publishedRetrace;
}

void publishFrame(int64_t now) {
  Machine &m = gMachine;
  Screen &s = m.front;
  s.mode = m.mode;
  s.columns = m.columns;
  s.cursorRow = m.cursorRow;
  s.cursorColumn = m.cursorColumn;
  memcpy(s.dac, m.dac, sizeof s.dac);
  memcpy(s.text, m.text, sizeof s.text);
  memcpy(s.pixels, m.videoMemory, sizeof s.pixels);
  m.published = true;
  m.publishedNs = now;
  m.publishedRetrace = retraceAt(now);
}

void countFrame(uint64_t retrace, int64_t now) {
  Machine &m = gMachine;
  // Retraces skipped between two frames: 10 followed by 13 adds 2. The guard keeps a second frame
  // in the same retrace from wrapping the unsigned subtraction.
  if (m.frames > 0 && retrace > m.lastFrameRetrace) m.missed += retrace - m.lastFrameRetrace - 1;
  if (m.frames == 0) m.firstFrameNs = now;
  ++m.frames;
  m.lastFrameRetrace = retrace;
  m.lastFrameNs = now;
}

}  // namespace pc
