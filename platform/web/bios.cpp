// bios.cpp: the BIOS video and keyboard services, VGA memory and ports in a
// web page, on the PC model; the model's waits (3DAh, an empty keyboard)
// give the browser its turn through the page's host. The lock is the
// model's (a no-op here: the page looks only while the program waits).
#include "pc/machine.h"
#include "pc/timeline.h"
#include "platform.h"
#include "web/host.h"
#include "web/program.h"

using web::host;
using web::machine;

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

// On the step clock a 3DAh read that waits takes no time at all; the page
// still gets its turn after it, so that a run on the step clock never holds
// the browser for long.
uint8_t portRead(uint16_t port) {
  pc::Machine &m = machine();
  pc::StatusWatch &watch = web::program().watch;
  const bool waits = port == kInputStatus1 && m.clock == pc::ClockKind::Step && watch.have &&
                     pc::inputStatusAt(m.period, m.stepNs) == watch.last;
  const uint8_t value = pc::readPort(m, host(), watch, port);
  if (waits) web_host_yield();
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

void web::childEnded() {
  pc::Locked lock(host());
  pc::releaseHeldKeys(machine(), host());
}
