// services.cpp: the services that move along the timeline: a mode set (which
// takes the shots due first), the VGA ports with the retrace bit of 3DAh,
// and the keyboard's key test and key read, which may wait.
#include "pc/machine.h"

namespace pc {
namespace {

// Port 3DAh. Each program remembers what its last read returned: a read that
// would return the same sleeps until the bit changes, so a program polling
// for the retrace sleeps twice a frame instead of spinning.
uint8_t readInputStatus(Machine &m, Host &host, StatusWatch &watch) {
  int64_t change = 0;
  {
    Locked lock(host);
    const int64_t now = machineNow(m, host);
    serviceTime(m, host, now);
    const uint8_t value = inputStatusAt(m.period, now);
    if (!watch.have || value != watch.last) {
      if (value && watch.have) countFrame(m, host, retraceAt(m, now), now);
      watch.have = true;
      watch.last = value;
      return value;
    }
    change = nextStatusChange(m.period, now);
    // About to wait for a retrace to begin: the program's frame is complete.
    if (!value) publishFrame(m, now);
    if (m.clock == ClockKind::Step) {
      advanceStepClock(m, host, change);
      const uint8_t changed = inputStatusAt(m.period, change);
      if (changed) countFrame(m, host, retraceAt(m, change), change);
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
    const int64_t half = periodNs(m.period) / 2;
    uint8_t value = inputStatusAt(m.period, change);
    if (now >= change + half) value = inputStatusAt(m.period, now);
    if (value == watch.last) {
      change = nextStatusChange(m.period, now);
      if (!value) publishFrame(m, now);
      continue;
    }
    if (value) countFrame(m, host, retraceAt(m, now >= change + half ? now : change), now);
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

bool keyBufferEmpty(const Machine &m) {
  return m.keyHead == m.keyTail;
}

}  // namespace

void setMode(Machine &m, Host &host, uint8_t mode) {
  // A shot of a retrace whose frame is on screen is due before the screen goes.
  takeShotsBegun(m, host, false);
  applyMode(m, mode);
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
      const int64_t due = scripted ? retraceStart(m, m.script[m.scriptNext].retrace) : 0;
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
