// bios.cpp: the platform's BIOS, VGA and keyboard services on the shared PC:
// each one the PC model's service, under the machine's lock where the model
// asks for it (what a frame may show mid-write: pc/machine.h).
#include "hosted/machine/machine.h"
#include "platform.h"

using hosted::host;
using hosted::machine;
using hosted::MachineLock;

void biosSetVideoMode(uint8_t mode) {
  MachineLock lock;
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
  MachineLock lock;
  pc::setCursor(machine(), row, column);
}

void biosWriteCharAttr(uint8_t character, uint8_t attribute) {
  MachineLock lock;
  pc::writeCharAttr(machine(), character, attribute);
}

void biosScrollUp(uint8_t attribute) {
  MachineLock lock;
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
  MachineLock lock;
  pc::writePort(machine(), port, value);
}

uint8_t portRead(uint16_t port) {
  return pc::readPort(machine(), host(), hosted::self().status, port);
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
