// bios.cpp: the platform's BIOS video and keyboard services, VGA memory and
// ports, and CLI/STI on the emulated PC: each one the PC model's service,
// under the host's lock where the model asks for it (what a frame may show
// mid-write: pc/machine.h).
#include "emulated/backend.h"
#include "emulated/program.h"
#include "pc/machine.h"
#include "platform.h"

using emulated::host;
using emulated::machine;

void biosSetVideoMode(uint8_t mode) {
  pc::Locked lock(host());
  pc::setMode(machine(), host(), mode);
}

uint16_t biosGetVideoMode() {
  return pc::videoModeWord(machine());
}

uint8_t biosDataByte(uint16_t offset) {
  return pc::biosDataByte(machine(), offset);
}

uint16_t biosReadCharAttr() {
  return pc::readCharAttr(machine());
}

uint16_t biosGetCursor() {
  return pc::cursorWord(machine());
}

void biosSetCursor(uint8_t row, uint8_t column) {
  pc::Locked lock(host());
  pc::setCursor(machine(), row, column);
}

void biosWriteCharAttr(uint8_t character, uint8_t attribute) {
  pc::Locked lock(host());
  pc::writeCharAttr(machine(), character, attribute);
}

void biosScrollUp(uint8_t attribute) {
  pc::Locked lock(host());
  pc::scrollUp(machine(), attribute);
}

uint8_t biosTextRowsLessOne() {
  return pc::kTextRows - 1;
}

uint8_t videoRead(uint16_t offset) {
  return pc::readVideo(machine(), offset);
}

void videoWrite(uint16_t offset, uint8_t value) {
  pc::writeVideo(machine(), offset, value);
}

void portWrite(uint16_t port, uint8_t value) {
  pc::Locked lock(host());
  pc::writePort(machine(), port, value);
}

// A 3DAh read that waits on the step clock takes no time at all: virtual
// time jumps to the change. The host then gets its turn (pc::Host::stepWaited).
uint8_t portRead(uint16_t port) {
  pc::Machine &m = machine();
  const int64_t before = m.stepNs;
  const uint8_t value = pc::readPort(m, host(), emulated::program().watch, port);
  if (port == kInputStatus1 && m.clock == pc::ClockKind::Step && m.stepNs != before) {
    host().stepWaited();
  }
  return value;
}

bool keyAvailable() {
  return pc::keyAvailable(machine(), host());
}

uint16_t readKeystroke() {
  return pc::readKeystroke(machine(), host());
}

void maskInterrupts() {
  pc::maskInterrupts(machine(), host());
}

void unmaskInterrupts() {
  pc::unmaskInterrupts(machine(), host());
}
