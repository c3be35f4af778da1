// screen.cpp: the screen's state: the video modes' geometry and what a mode
// set leaves, the BIOS text services, and whole frames copied out of it.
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

// Video memory's bytes with relaxed loads: the program may be storing them.
// (The compilers' atomic built-ins: the web's C++ library has no atomic_ref.)
void copyVideoBytes(uint8_t *to, const uint8_t *from, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    to[i] = __atomic_load_n(&from[i], __ATOMIC_RELAXED);
  }
}

void fillFrame(Frame &frame, uint8_t mode, uint8_t columns, uint8_t cursorRow, uint8_t cursorColumn,
               const uint8_t (&dac)[256][3], const uint16_t *text, const uint8_t *pixels) {
  frame.mode = mode;
  frame.kind = isTextMode(mode) ? FrameKind::Text : FrameKind::Pixels;
  // Every pixel mode is laid out as mode 13h.
  frame.width = kScreenWidth;
  frame.height = kScreenHeight;
  memcpy(frame.dac, dac, sizeof frame.dac);
  copyVideoBytes(frame.pixels, pixels, kScreenWidth * kScreenHeight);
  frame.columns = columns;
  frame.rows = kTextRows;
  memcpy(frame.text, text, sizeof(uint16_t) * kTextRows * columns);
  frame.cursorRow = cursorRow;
  frame.cursorColumn = cursorColumn;
}

}  // namespace

bool isTextMode(uint8_t mode) {
  return mode <= 3 || mode == kModeMonoText;
}

// Modes 0-3 and 7 are text modes. Every other number is treated as a
// graphics mode laid out as mode 13h (the framebuffer cleared, the default
// palette), which is all the programs could draw on; the mode byte records
// the number that was asked for.
void applyMode(Machine &m, uint8_t requested) {
  const uint8_t mode = requested & kModeNumberMask;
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

uint8_t readVideo(const Machine &m, uint16_t offset) {
  return __atomic_load_n(&m.videoMemory[offset], __ATOMIC_RELAXED);
}

void writeVideo(Machine &m, uint16_t offset, uint8_t value) {
  __atomic_store_n(&m.videoMemory[offset], value, __ATOMIC_RELAXED);
}

void copyLiveFrame(const Machine &m, Host &host, Frame &frame) {
  fillFrame(frame, m.mode, m.columns, m.cursorRow, m.cursorColumn, m.dac, m.text, m.videoMemory);
  frame.retrace = retraceAt(m, machineNow(m, host));
}

void copyDisplayFrame(const Machine &m, Host &host, Frame &frame, int64_t now) {
  // A program that waits for retraces publishes its frames; one that does
  // not (the loader drawing) is shown as it goes.
  if (!m.published || now - m.publishedNs > 2 * periodNs(m.period)) {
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
  m.publishedFrame.retrace = retraceAt(m, now);
  m.published = true;
  m.publishedNs = now;
}

}  // namespace pc
