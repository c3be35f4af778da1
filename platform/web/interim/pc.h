// pc.h: INTERIM stand-in for the PC model until platform/pc/ lands: the
// machine state and its services, cut from the hosted machine, with no host.
#pragma once

#include <stdint.h>

#include "config.h"
#include "display.h"
#include "platform.h"

namespace pc {

constexpr int64_t kLineNs = 31778;
// 449 lines make 14,268,322 ns, about 70.1 refreshes a second.
constexpr int64_t kRefreshNs = 449 * kLineNs;
constexpr int64_t kRetraceNs = 2 * kLineNs;
constexpr int kVideoMemorySize = 65536;
constexpr int kTextRows = 25;
constexpr int kKeyBufferSlots = 16;
constexpr int kHeldMax = 16;
constexpr int kScriptMax = 4096;
constexpr int kShotMax = 64;

struct HeldKey {
  uint16_t word;
  bool ctrlBreak;
};
struct ShotEntry {
  uint64_t retrace;
  bool taken;
};
// A copy of what is displayed, filled by publishFrame, so that later drawing does not alter it. It
// keeps only the first 64,000 bytes of video memory, one mode 13h screen.
struct Screen {
  uint8_t mode, columns, cursorRow, cursorColumn;
  uint8_t dac[256][3];
  uint16_t text[kTextRows * hosted::kTextColumnsMax];
  uint8_t pixels[320 * 200];
};

struct Machine {
  hosted::ClockKind clock;
  // The time on the step clock, moved forward only by advanceStepClock; the real clock asks
  // hostNow instead.
  int64_t stepNs;
  uint8_t mode, columns, cursorRow, cursorColumn;
  uint16_t text[kTextRows * hosted::kTextColumnsMax];
  uint8_t videoMemory[kVideoMemorySize];
  uint8_t dac[256][3];
  uint8_t dacWriteIndex, dacWriteStep, dacReadIndex, dacReadStep;
  bool published;
  int64_t publishedNs;
  uint64_t publishedRetrace;
  Screen front;
  uint16_t keyBuffer[kKeyBufferSlots];
  // keyTail is the slot written next; the buffer is empty when both are equal.
  uint32_t keyHead, keyTail;
  HeldKey held[kHeldMax];
  uint32_t heldCount;
  bool interruptsMasked;
  uint32_t shotCount;
  ShotEntry shots[kShotMax];
  uint64_t frames;
  // Set by the first countFrame, so it means nothing while frames is 0.
  int64_t firstFrameNs;
  uint64_t missed;
  uint64_t lastFrameRetrace;
  int64_t lastFrameNs;
  // Script entries below scriptNext have been delivered.
  uint32_t scriptCount, scriptNext;
  hosted::ScriptedKey script[kScriptMax];
};

Machine &machine();

// What the PC asks of its host.
int64_t hostNow();
void hostShot(uint64_t retrace, const hosted::Frame &frame);
void hostCtrlBreak();

// Counts whole refreshes since time 0: 30,000,000 ns gives 2. A negative time would turn into a
// huge number in the cast.
inline uint64_t retraceAt(int64_t ns) {
  return static_cast<uint64_t>(ns / kRefreshNs);
}
// The retrace is the first 63,556 ns of each refresh, so a retrace and its number begin together.
// At 30,000,000 ns the remainder is 1,463,356, which is outside it.
inline bool inRetrace(int64_t ns) {
  return ns % kRefreshNs < kRetraceNs;
}
int64_t machineNow();
void setMode(uint8_t mode);
void serviceTime(int64_t now);
void advanceStepClock(int64_t t);
void takeShotsBegun(bool everything);
void deliverKeystroke(uint16_t word, bool ctrlBreak);
void releaseHeldKeys();
void copyLiveFrame(hosted::Frame &frame);
void copyFrontFrame(hosted::Frame &frame, int64_t now);
void publishFrame(int64_t now);
void countFrame(uint64_t retrace, int64_t now);
const uint8_t (&defaultPalette())[256][3];

}  // namespace pc
