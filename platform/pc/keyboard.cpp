// keyboard.cpp: keystrokes arriving in the BIOS keyboard buffer, and held
// while interrupts are masked.
#include "pc/machine.h"

namespace pc {
void deliverKeystroke(Machine &m, Host &host, uint16_t word, bool ctrlBreak) {
  if (m.interruptsMasked) {
    // The keyboard interrupt waits for STI; beyond what we hold the
    // controller would have lost them too.
    if (m.heldCount < static_cast<uint32_t>(kHeldMax)) m.held[m.heldCount++] = {word, ctrlBreak};
    return;
  }
  const uint32_t next = (m.keyTail + 1) % kKeyBufferSlots;
  if (next != m.keyHead) {  // a full buffer drops the keystroke (the BIOS beeps)
    m.keyBuffer[m.keyTail] = word;
    m.keyTail = next;
  }
  if (ctrlBreak) ++m.breakNotices;
  host.keystrokeArrived();
  // The 1Bh notice runs in the foreground program, at "interrupt time".
  if (ctrlBreak) host.raiseBreakNotice();
}

void releaseHeldKeys(Machine &m, Host &host) {
  m.interruptsMasked = false;
  const uint32_t count = m.heldCount;
  m.heldCount = 0;
  for (uint32_t i = 0; i < count; ++i)
    deliverKeystroke(m, host, m.held[i].word, m.held[i].ctrlBreak);
}

void maskInterrupts(Machine &m, Host &host) {
  Locked lock(host);
  m.interruptsMasked = true;
}

void unmaskInterrupts(Machine &m, Host &host) {
  Locked lock(host);
  releaseHeldKeys(m, host);
}

}  // namespace pc
