// video.cpp: the BIOS video services (modes, the text console) and the VGA:
// its memory, the DAC ports and the retrace bit of 3DAh on the timeline.
#include <string.h>

#include "pc/machine.h"
#include "pc/palette.h"

namespace pc {
namespace {

constexpr uint8_t kModeNumberMask = 0x7F;  // bit 7 of AL: keep the screen's contents
constexpr uint8_t kClearAttribute = 0x07;  // light grey on black
constexpr uint16_t kBlankCell = kClearAttribute << 8 | ' ';
constexpr uint8_t kGraphicsColumns = 40;  // what AH=0Fh reports in mode 13h
constexpr uint8_t kWideGraphicsColumns = 80;

uint8_t columnsOf(uint8_t mode) {
  if (mode <= 1) return 40;
  if (isTextMode(mode)) return 80;
  return mode == kMode13h ? kGraphicsColumns : kWideGraphicsColumns;
}

// Port 3DAh. Each program remembers what its last read returned: a read that
// would return the same sleeps until the bit changes, so a program polling
// for the retrace sleeps twice a frame instead of spinning.
uint8_t readInputStatus(Machine &m, Host &host, StatusWatch &watch) {
  int64_t change = 0;
  {
    Locked lock(host);
    const int64_t now = machineNow(m, host);
    serviceTime(m, host, now);
    const uint8_t value = inputStatusAt(now);
    if (!watch.have || value != watch.last) {
      if (value && watch.have) countFrame(m, host, retraceAt(now), now);
      watch.have = true;
      watch.last = value;
      return value;
    }
    change = nextStatusChange(now);
    // About to wait for a retrace to begin: the program's frame is complete.
    if (!value) publishFrame(m, now);
    if (m.clock == ClockKind::Step) {
      advanceStepClock(m, host, change);
      const uint8_t changed = inputStatusAt(change);
      if (changed) countFrame(m, host, retraceAt(change), change);
      watch.last = changed;
      return changed;
    }
  }
  for (;;) {
    host.sleepUntil(hostTimeOf(m, change));
    Locked lock(host);
    const int64_t now = machineNow(m, host);
    serviceTime(m, host, now);
    // A wake-up that the host scheduler delays past the change still reports
    // the change it waited for, so that no retrace is lost to latency; only a
    // wake-up later than half a frame reads the bit as it stands.
    uint8_t value = inputStatusAt(change);
    if (now >= change + kRefreshNs / 2) value = inputStatusAt(now);
    if (value == watch.last) {
      change = nextStatusChange(now);
      if (!value) publishFrame(m, now);
      continue;
    }
    if (value) countFrame(m, host, retraceAt(now >= change + kRefreshNs / 2 ? now : change), now);
    watch.last = value;
    return value;
  }
}

uint8_t readDacData(Machine &m) {
  const uint8_t value = m.dac[m.dacReadIndex][m.dacReadStep];
  if (++m.dacReadStep == 3) {
    m.dacReadStep = 0;
    ++m.dacReadIndex;  // wraps from 255 to 0
  }
  return value;
}

void writeDacData(Machine &m, uint8_t value) {
  m.dac[m.dacWriteIndex][m.dacWriteStep] = value & 0x3F;  // the DAC keeps 6 bits
  if (++m.dacWriteStep == 3) {
    m.dacWriteStep = 0;
    ++m.dacWriteIndex;  // wraps from 255 to 0
  }
}

}  // namespace

bool isTextMode(uint8_t mode) {
  return mode <= 3 || mode == kModeMonoText;
}

// Modes 0-3 and 7 are text modes. Every other number is treated as a
// graphics mode laid out as mode 13h (the framebuffer cleared, the default
// palette), which is all the programs could draw on; the mode byte records
// the number that was asked for.
void setMode(Machine &m, Host &host, uint8_t requested) {
  const uint8_t mode = requested & kModeNumberMask;
  // A shot of a retrace whose frame is on screen is due before the screen goes.
  takeShotsBegun(m, host, false);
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

uint16_t videoModeWord(const Machine &m) {
  return static_cast<uint16_t>(m.columns << 8 | m.mode);
}

// Of the BIOS data area we keep the mode byte; the rest reads as 0.
uint8_t biosDataByte(const Machine &m, uint16_t offset) {
  return offset == kBiosVideoMode ? m.mode : 0;
}

// The text screen exists in every mode; in graphics modes it is not shown.
uint16_t readCharAttr(const Machine &m) {
  return m.text[m.cursorRow * m.columns + m.cursorColumn];
}

uint16_t cursorWord(const Machine &m) {
  return static_cast<uint16_t>(m.cursorRow << 8 | m.cursorColumn);
}

// A position off the screen is clamped to its last row or column.
void setCursor(Machine &m, uint8_t row, uint8_t column) {
  m.cursorRow = row < kTextRows ? row : kTextRows - 1;
  m.cursorColumn = column < m.columns ? column : m.columns - 1;
}

void writeCharAttr(Machine &m, uint8_t character, uint8_t attribute) {
  m.text[m.cursorRow * m.columns + m.cursorColumn] =
      static_cast<uint16_t>(attribute << 8 | character);
}

void scrollUp(Machine &m, uint8_t attribute) {
  const int columns = m.columns;
  memmove(m.text, m.text + columns, sizeof(uint16_t) * columns * (kTextRows - 1));
  uint16_t *bottom = m.text + columns * (kTextRows - 1);
  for (int c = 0; c < columns; ++c) bottom[c] = static_cast<uint16_t>(attribute << 8 | ' ');
}

void writePort(Machine &m, uint16_t port, uint8_t value) {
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
      writeDacData(m, value);
      break;
    default:
      break;
  }
}

// Ports we do not model read as FFh, as an empty bus does.
uint8_t readPort(Machine &m, Host &host, StatusWatch &watch, uint16_t port) {
  switch (port) {
    case kInputStatus1:
      return readInputStatus(m, host, watch);
    case kDacData:
      return readDacData(m);
    case kDacWriteIndex:
      return m.dacWriteIndex;
    default:
      return 0xFF;
  }
}

}  // namespace pc
