// bios.cpp: the BIOS video and keyboard services, VGA memory and ports in a
// web page, on the PC model. A wait (3DAh, an empty keyboard) gives the
// browser its turn until the retrace bit changes or a key comes.
#include <string.h>

#include "host.h"
#include "pc.h"
#include "platform.h"
#include "program.h"

namespace web {
namespace {

uint8_t statusAt(int64_t t) {
  return pc::inRetrace(t) ? kVerticalRetrace : 0;
}

// The next moment at which bit 3 of 3DAh changes after t.
int64_t nextStatusChange(int64_t t) {
  const int64_t base = t - t % pc::kRefreshNs;
  return t % pc::kRefreshNs < pc::kRetraceNs ? base + pc::kRetraceNs : base + pc::kRefreshNs;
}

bool stepClock() {
  return pc::machine().clock == hosted::ClockKind::Step;
}

// Port 3DAh. The program remembers what its last read returned: a read that
// would return the same waits until the bit changes, the page running
// meanwhile, so a program polling for the retrace never spins.
uint8_t readInputStatus() {
  Program &p = program();
  const int64_t now = pc::machineNow();
  pc::serviceTime(now);
  const uint8_t value = statusAt(now);
  if (!p.haveStatus || value != p.lastStatus) {
    if (value && p.haveStatus) pc::countFrame(pc::retraceAt(now), now);
    p.haveStatus = true;
    p.lastStatus = value;
    return value;
  }
  int64_t change = nextStatusChange(now);
  // About to wait for a retrace to begin: the program's frame is complete.
  if (!value) pc::publishFrame(now);
  if (stepClock()) {
    pc::advanceStepClock(change);
    const uint8_t changed = statusAt(change);
    if (changed) pc::countFrame(pc::retraceAt(change), change);
    p.lastStatus = changed;
    web_host_yield();  // no time passes, but the page gets its turn
    return changed;
  }
  for (;;) {
    web_host_sleep(static_cast<double>(change));
    const int64_t woke = pc::machineNow();
    pc::serviceTime(woke);
    // A timer that fires late still reports the change it waited for, so that
    // no retrace is lost to the browser's latency; only a wake-up later than
    // half a frame reads the bit as it stands.
    const bool late = woke >= change + pc::kRefreshNs / 2;
    const uint8_t seen = late ? statusAt(woke) : statusAt(change);
    if (seen == p.lastStatus) {
      change = nextStatusChange(woke);
      if (!seen) pc::publishFrame(woke);
      continue;
    }
    if (seen) pc::countFrame(pc::retraceAt(late ? woke : change), woke);
    p.lastStatus = seen;
    return seen;
  }
}

uint8_t readDacData() {
  pc::Machine &m = pc::machine();
  const uint8_t value = m.dac[m.dacReadIndex][m.dacReadStep];
  if (++m.dacReadStep == 3) {
    m.dacReadStep = 0;
    ++m.dacReadIndex;  // wraps from 255 to 0
  }
  return value;
}

void writeDacData(uint8_t value) {
  pc::Machine &m = pc::machine();
  m.dac[m.dacWriteIndex][m.dacWriteStep] = value & 0x3F;  // the DAC keeps 6 bits
  if (++m.dacWriteStep == 3) {
    m.dacWriteStep = 0;
    ++m.dacWriteIndex;  // wraps from 255 to 0
  }
}

bool keyBufferEmpty() {
  return pc::machine().keyHead == pc::machine().keyTail;
}

}  // namespace

void childEnded() {
  pc::releaseHeldKeys();
}

}  // namespace web

using pc::machine;

void biosSetVideoMode(uint8_t mode) {
  pc::setMode(mode);
}

uint16_t biosGetVideoMode() {
  const pc::Machine &m = machine();
  return static_cast<uint16_t>(m.columns << 8 | m.mode);
}

// Of the BIOS data area we keep the mode byte; the rest reads as 0.
uint8_t biosDataByte(uint16_t offset) {
  return offset == kBiosVideoMode ? machine().mode : 0;
}

uint16_t biosReadCharAttr() {
  const pc::Machine &m = machine();
  return m.text[m.cursorRow * m.columns + m.cursorColumn];
}

uint16_t biosGetCursor() {
  const pc::Machine &m = machine();
  return static_cast<uint16_t>(m.cursorRow << 8 | m.cursorColumn);
}

void biosSetCursor(uint8_t row, uint8_t column) {
  pc::Machine &m = machine();
  m.cursorRow = row < pc::kTextRows ? row : pc::kTextRows - 1;
  m.cursorColumn = column < m.columns ? column : m.columns - 1;
}

void biosWriteCharAttr(uint8_t character, uint8_t attribute) {
  pc::Machine &m = machine();
  m.text[m.cursorRow * m.columns + m.cursorColumn] =
      static_cast<uint16_t>(attribute << 8 | character);
}

void biosScrollUp(uint8_t attribute) {
  pc::Machine &m = machine();
  const int columns = m.columns;
  memmove(m.text, m.text + columns, sizeof(uint16_t) * columns * (pc::kTextRows - 1));
  uint16_t *bottom = m.text + columns * (pc::kTextRows - 1);
  for (int c = 0; c < columns; ++c) bottom[c] = static_cast<uint16_t>(attribute << 8 | ' ');
}

uint8_t biosTextRowsLessOne() {
  return pc::kTextRows - 1;
}

uint8_t videoRead(uint16_t offset) {
  return machine().videoMemory[offset];
}
void videoWrite(uint16_t offset, uint8_t value) {
  machine().videoMemory[offset] = value;
}

void portWrite(uint16_t port, uint8_t value) {
  pc::Machine &m = machine();
  switch (port) {
    case kDacWriteIndex:
      m.dacWriteIndex = value;
      m.dacWriteStep = 0;
      break;
    case kDacReadIndex:
      m.dacReadIndex = value;
      m.dacReadStep = 0;
      break;
    case kDacData:
      web::writeDacData(value);
      break;
    default:
      break;
  }
}

uint8_t portRead(uint16_t port) {
  switch (port) {
    case kInputStatus1:
      return web::readInputStatus();
    case kDacData:
      return web::readDacData();
    case kDacWriteIndex:
      return machine().dacWriteIndex;
    default:
      return 0xFF;
  }
}

bool keyAvailable() {
  pc::serviceTime(pc::machineNow());
  return !web::keyBufferEmpty();
}

// An empty buffer waits for a person's key, or on the step clock jumps to
// the next scripted one; the page runs meanwhile.
uint16_t readKeystroke() {
  pc::Machine &m = machine();
  for (;;) {
    pc::serviceTime(pc::machineNow());
    if (!web::keyBufferEmpty()) {
      const uint16_t word = m.keyBuffer[m.keyHead];
      m.keyHead = (m.keyHead + 1) % pc::kKeyBufferSlots;
      return word;
    }
    const bool scripted = m.scriptNext < m.scriptCount;
    const int64_t due = scripted ? static_cast<int64_t>(m.script[m.scriptNext].retrace) * pc::kRefreshNs : -1;
    if (web::stepClock() && scripted) {
      pc::advanceStepClock(due);  // waiting takes no time on the step clock
      continue;
    }
    web_host_wait_key(web::stepClock() ? -1.0 : static_cast<double>(due));
  }
}

void maskInterrupts() {
  machine().interruptsMasked = true;
}

void unmaskInterrupts() {
  pc::releaseHeldKeys();
}
