// keyboard.cpp: the BIOS keyboard buffer and its services, keystrokes held
// while interrupts are masked, and key reads that wait on either clock.
#include "pc/machine.h"

namespace pc {
namespace {

bool keyBufferEmpty(const Machine &m) {
  return m.keyHead == m.keyTail;
}

}  // namespace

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

bool keyAvailable(Machine &m, Host &host) {
  Locked lock(host);
  serviceTime(m, host, machineNow(m, host));
  host.takeBreakNotices();
  return !keyBufferEmpty(m);
}

uint16_t readKeystroke(Machine &m, Host &host) {
  for (;;) {
    {
      Locked lock(host);
      const int64_t now = machineNow(m, host);
      serviceTime(m, host, now);
      host.takeBreakNotices();
      if (!keyBufferEmpty(m)) {
        const uint16_t word = m.keyBuffer[m.keyHead];
        m.keyHead = (m.keyHead + 1) % kKeyBufferSlots;
        return word;
      }
      const bool scripted = m.scriptNext < m.scriptCount;
      const int64_t due = scripted ? retraceStart(m.script[m.scriptNext].retrace) : 0;
      if (m.clock == ClockKind::Step && scripted) {
        advanceStepClock(m, host, due);  // waiting takes no time on the step clock
        continue;
      }
      if (scripted || m.interactive) {
        // Sleep until a key is typed, or the next scripted one is due.
        const int64_t until =
            scripted && m.clock == ClockKind::Real ? hostTimeOf(m, due) : host.now() + 1000000000;
        host.waitForKeystroke(until);
        continue;
      }
    }
    host.noKeyWillCome();
  }
}

}  // namespace pc
