// bios.cpp: the BIOS video and keyboard services, VGA memory and the VGA ports
// of the hosted PC, over the shared machine state.
#include <errno.h>
#include <string.h>
#include <time.h>

#include "machine.h"
#include "platform.h"

namespace hosted {
namespace {

constexpr uint8_t kModeNumberMask = 0x7F;  // bit 7 of AL: keep the screen's contents
constexpr uint8_t kClearAttribute = 0x07;  // light grey on black
constexpr uint16_t kBlankCell = kClearAttribute << 8 | ' ';
constexpr uint8_t kGraphicsColumns = 40;  // what AH=0Fh reports in mode 13h
constexpr uint8_t kWideGraphicsColumns = 80;

bool isTextMode(uint8_t mode) {
  return mode <= 3 || mode == kModeMonoText;
}

uint8_t columnsOf(uint8_t mode) {
  if (mode <= 1) return 40;
  if (isTextMode(mode)) return 80;
  return mode == kMode13h ? kGraphicsColumns : kWideGraphicsColumns;
}

uint8_t statusAt(int64_t t) {
  return inRetrace(t) ? kVerticalRetrace : 0;
}

// The next moment at which bit 3 of 3DAh changes after t.
int64_t nextStatusChange(int64_t t) {
  const int64_t base = t - t % kRefreshNs;
  return t % kRefreshNs < kRetraceNs ? base + kRetraceNs : base + kRefreshNs;
}

timespec hostTime(int64_t machineNs) {
  const int64_t ns = machine().originNs + machineNs;
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// Port 3DAh. Each process remembers what its last read returned: a read that
// would return the same sleeps until the bit changes, so a program polling
// for the retrace sleeps twice a frame instead of spinning.
uint8_t readInputStatus() {
  Process &p = self();
  Machine &m = machine();
  int64_t change = 0;
  {
    MachineLock lock;
    const int64_t now = machineNow();
    serviceTime(now);
    const uint8_t value = statusAt(now);
    if (!p.haveStatus || value != p.lastStatus) {
      if (value && p.haveStatus) countFrame(retraceAt(now), now);
      p.haveStatus = true;
      p.lastStatus = value;
      return value;
    }
    change = nextStatusChange(now);
    // About to wait for a retrace to begin: the program's frame is complete.
    if (!value) publishFrame(now);
    if (m.clock == ClockKind::Step) {
      advanceStepClock(change);
      const uint8_t changed = statusAt(change);
      if (changed) countFrame(retraceAt(change), change);
      p.lastStatus = changed;
      return changed;
    }
  }
  for (;;) {
    const timespec until = hostTime(change);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    MachineLock lock;
    const int64_t now = machineNow();
    serviceTime(now);
    // A wake-up that the host scheduler delays past the change still reports
    // the change it waited for, so that no retrace is lost to latency; only a
    // wake-up later than half a frame reads the bit as it stands.
    uint8_t value = statusAt(change);
    if (now >= change + kRefreshNs / 2) value = statusAt(now);
    if (value == p.lastStatus) {
      change = nextStatusChange(now);
      if (!value) publishFrame(now);
      continue;
    }
    if (value) countFrame(retraceAt(now >= change + kRefreshNs / 2 ? now : change), now);
    p.lastStatus = value;
    return value;
  }
}

uint8_t readDacData() {
  Machine &m = machine();
  const uint8_t value = m.dac[m.dacReadIndex][m.dacReadStep];
  if (++m.dacReadStep == 3) {
    m.dacReadStep = 0;
    ++m.dacReadIndex;  // wraps from 255 to 0
  }
  return value;
}

void writeDacData(uint8_t value) {
  Machine &m = machine();
  m.dac[m.dacWriteIndex][m.dacWriteStep] = value & 0x3F;  // the DAC keeps 6 bits
  if (++m.dacWriteStep == 3) {
    m.dacWriteStep = 0;
    ++m.dacWriteIndex;  // wraps from 255 to 0
  }
}

bool keyBufferEmpty() {
  return machine().keyHead == machine().keyTail;
}

}  // namespace

// Modes 0-3 and 7 are text modes. Every other number is treated as a
// graphics mode laid out as mode 13h (the framebuffer cleared, the default
// palette), which is all the programs could draw on; the mode byte records
// the number that was asked for.
void setModeLocked(uint8_t requested) {
  Machine &m = machine();
  const uint8_t mode = requested & kModeNumberMask;
  // A shot of a retrace whose frame is on screen is due before the screen goes.
  takeShotsBegun(false);
  m.mode = mode;
  m.columns = columnsOf(mode);
  m.cursorRow = 0;
  m.cursorColumn = 0;
  m.published = false;
  memcpy(m.dac, defaultPalette(), sizeof m.dac);
  m.dacWriteIndex = m.dacWriteStep = m.dacReadIndex = m.dacReadStep = 0;
  if (requested & ~kModeNumberMask) return;
  for (uint16_t &cell : m.text) cell = kBlankCell;
  memset(m.videoMemory, 0, sizeof m.videoMemory);
}

}  // namespace hosted

using hosted::machine;
using hosted::MachineLock;

void biosSetVideoMode(uint8_t mode) {
  MachineLock lock;
  hosted::setModeLocked(mode);
}

uint16_t biosGetVideoMode() {
  const hosted::Machine &m = machine();
  return static_cast<uint16_t>(m.columns << 8 | m.mode);
}

// Of the BIOS data area we keep the mode byte; the rest reads as 0.
uint8_t biosDataByte(uint16_t offset) {
  return offset == kBiosVideoMode ? machine().mode : 0;
}

// The text screen exists in every mode; in graphics modes it is not shown.
uint16_t biosReadCharAttr() {
  const hosted::Machine &m = machine();
  return m.text[m.cursorRow * m.columns + m.cursorColumn];
}

uint16_t biosGetCursor() {
  const hosted::Machine &m = machine();
  return static_cast<uint16_t>(m.cursorRow << 8 | m.cursorColumn);
}

// A position off the screen is clamped to its last row or column.
void biosSetCursor(uint8_t row, uint8_t column) {
  hosted::Machine &m = machine();
  m.cursorRow = row < hosted::kTextRows ? row : hosted::kTextRows - 1;
  m.cursorColumn = column < m.columns ? column : m.columns - 1;
}

void biosWriteCharAttr(uint8_t character, uint8_t attribute) {
  hosted::Machine &m = machine();
  m.text[m.cursorRow * m.columns + m.cursorColumn] =
      static_cast<uint16_t>(attribute << 8 | character);
}

void biosScrollUp(uint8_t attribute) {
  hosted::Machine &m = machine();
  const int columns = m.columns;
  memmove(m.text, m.text + columns, sizeof(uint16_t) * columns * (hosted::kTextRows - 1));
  uint16_t *bottom = m.text + columns * (hosted::kTextRows - 1);
  for (int c = 0; c < columns; ++c) bottom[c] = static_cast<uint16_t>(attribute << 8 | ' ');
}

uint8_t biosTextRowsLessOne() {
  return hosted::kTextRows - 1;
}

uint8_t videoRead(uint16_t offset) {
  return machine().videoMemory[offset];
}
void videoWrite(uint16_t offset, uint8_t value) {
  machine().videoMemory[offset] = value;
}

// Ports we do not model ignore writes and read as FFh, as an empty bus does.
void portWrite(uint16_t port, uint8_t value) {
  hosted::Machine &m = machine();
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
      hosted::writeDacData(value);
      break;
    default:
      break;
  }
}

uint8_t portRead(uint16_t port) {
  switch (port) {
    case kInputStatus1:
      return hosted::readInputStatus();
    case kDacData:
      return hosted::readDacData();
    case kDacWriteIndex:
      return machine().dacWriteIndex;
    default:
      return 0xFF;
  }
}

bool keyAvailable() {
  MachineLock lock;
  hosted::serviceTime(hosted::machineNow());
  hosted::catchUpBreakNotices();
  return !hosted::keyBufferEmpty();
}

uint16_t readKeystroke() {
  hosted::Machine &m = machine();
  for (;;) {
    bool nobodyTypes = false;
    uint32_t seen = 0;
    timespec until{};
    {
      MachineLock lock;
      int64_t now = hosted::machineNow();
      hosted::serviceTime(now);
      hosted::catchUpBreakNotices();
      if (!hosted::keyBufferEmpty()) {
        const uint16_t word = m.keyBuffer[m.keyHead];
        m.keyHead = (m.keyHead + 1) % hosted::kKeyBufferSlots;
        return word;
      }
      const bool scripted = m.scriptNext < m.scriptCount;
      const int64_t due =
          scripted ? static_cast<int64_t>(m.script[m.scriptNext].retrace) * hosted::kRefreshNs : 0;
      if (m.clock == hosted::ClockKind::Step && scripted) {
        hosted::advanceStepClock(due);  // waiting takes no time on the step clock
        continue;
      }
      if (!scripted && !m.interactive) {
        nobodyTypes = true;  // ending the run takes the lock: leave its scope first
      } else {
        // Sleep until a key is typed, or the next scripted one is due.
        seen = m.keysTyped.load();
        if (scripted && m.clock == hosted::ClockKind::Real) {
          until = hosted::hostTime(due);
        } else {
          clock_gettime(CLOCK_MONOTONIC, &until);
          until.tv_sec += 1;
        }
      }
    }
    if (nobodyTypes) {
      hosted::requestRunEnd(hosted::kExitNoMoreKeys,
                            "pcrun: the program waits for a key and the script has no more\n");
    }
    hosted::waitForKeystroke(seen, until);
  }
}
