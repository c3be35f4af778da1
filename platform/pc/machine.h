// machine.h: the PC as one block of plain data (video, DAC, the CRT clock,
// keyboard, interrupt flag, the run's key script, shots and frame figures),
// the services a backend runs over it, and the host interface it calls back.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "pc/frame.h"
#include "pc/timeline.h"

namespace pc {

enum class ClockKind {
  Real,  // retraces at the machine's refresh rate of host time
  Step,  // virtual time that moves only while the program waits
};

constexpr int kVideoMemorySize = 65536;  // VGA memory at A000h
constexpr int kTextRows = 25;
constexpr int kKeyBufferSlots = 16;    // a ring of 16 words holds 15 keystrokes
constexpr int kHeldMax = 16;           // keystrokes held while interrupts are masked
constexpr int kHistogramBins = 50000;  // 1 us bins of |interval - period|, to 50 ms

// What one machine holds of a run's script and outputs.
constexpr int kScriptKeysMax = 65536;
constexpr int kShotsMax = 64;
// The last retrace a script may name: about 40 years in at the VGA's rate,
// and at the slowest rate (10 Hz, 9e18 ns) still inside the machine's
// 64-bit nanosecond timeline.
constexpr uint64_t kRetraceMax = 90000000000;

// A keystroke typed by the script: in the buffer when retrace `retrace` begins.
struct ScriptedKey {
  uint64_t retrace = 0;
  uint16_t word = 0;       // BIOS keystroke word
  bool ctrlBreak = false;  // also raises the 1Bh notice (word is then 0000h)
};

struct Shot {
  uint64_t retrace = 0;  // the screen after this retrace's frame
  std::string path;      // what the host's shot writer makes of it (the host keeps it)
};

// How a machine starts.
struct Setup {
  ClockKind clock = ClockKind::Real;
  Period period;                  // the refresh: the VGA's 70.0863 Hz unless a run asks for another
  uint8_t mode = kModeText80;     // the mode the machine is in when the program starts
  std::vector<ScriptedKey> keys;  // in order of retrace
  std::vector<Shot> shots;
};

struct HeldKey {
  uint16_t word;
  bool ctrlBreak;  // also raises the 1Bh notice when it arrives
};

// A shot as the machine keeps it: when it is due and whether it is taken.
// The host knows the shot by its index, the order of Setup::shots.
struct ShotEntry {
  uint64_t retrace;
  bool taken;
};

// The machine. Everything is plain data, so that a backend may keep it in
// memory that several processes map; it starts zero-filled.
struct Machine {
  // The clock.
  ClockKind clock;
  Period period;  // from one retrace to the next
  bool interactive;
  int64_t originNs;                    // host time at creation: time 0, retrace 0 begins
  int64_t stepNs;                      // step clock: virtual time
  std::atomic<uint32_t> breakNotices;  // Ctrl-Break notices raised so far

  // Video.
  uint8_t mode;  // also the BIOS data area byte 0040:0049
  uint8_t columns;
  uint8_t cursorRow;
  uint8_t cursorColumn;
  uint16_t text[kTextRows * kTextColumnsMax];  // row * columns + column
  // Written by the program without the lock (writeVideo), byte by byte.
  uint8_t videoMemory[kVideoMemorySize];
  uint8_t dac[256][3];
  uint8_t dacWriteIndex;
  uint8_t dacWriteStep;  // 0 red, 1 green, 2 blue
  uint8_t dacReadIndex;
  uint8_t dacReadStep;

  // The last whole frame, published by a program about to wait for a retrace.
  bool published;
  int64_t publishedNs;
  Frame publishedFrame;

  // Keyboard and the interrupt flag.
  uint16_t keyBuffer[kKeyBufferSlots];
  uint32_t keyHead;  // next to read
  uint32_t keyTail;  // next to write
  HeldKey held[kHeldMax];
  uint32_t heldCount;
  bool interruptsMasked;

  // The run's shots and key script.
  uint32_t shotCount;
  ShotEntry shots[kShotsMax];
  uint32_t scriptCount;
  uint32_t scriptNext;  // the first key not yet typed
  ScriptedKey script[kScriptKeysMax];

  // Frame figures.
  uint64_t frames;
  int64_t firstFrameHostNs;  // host time since originNs when the first frame was counted
  int64_t firstFrameNs;      // machine time of the first frame
  uint64_t missed;
  uint64_t lastFrameRetrace;
  int64_t lastFrameNs;
  int64_t intervalSumNs;
  uint64_t intervals;
  uint32_t histogram[kHistogramBins + 1];  // the last bin holds everything beyond

  // What the display did: at each of its refreshes, the frame of a retrace.
  uint64_t presented;
  uint64_t lastPresented;  // the retrace of the frame presented last
  bool lastPresentedAgain;
  uint64_t neverShown;
  uint64_t shownAgain;
  uint64_t repeats;

  // The recording: every retrace's frame, at the moment its shot is taken.
  bool recording;
  uint64_t nextRecorded;  // the next retrace to hand to the host
};

// What the host did with a frame handed to the recording.
enum class Recorded {
  Taken,    // the recording has dealt with it (a host that may not wait
            // may have left it out, and counted it)
  Stopped,  // the recording has stopped: no more frames
  Later,    // no room, and this caller may not wait: the frame is still due
  Again,    // not taken: the lock was given up while waiting for room, so
            // another caller may have recorded it; look again
};

// What the machine needs of the system it runs on. Times are the host's
// monotonic nanoseconds; "locked" means between lock() and unlock().
class Host {
 public:
  virtual ~Host() = default;
  virtual int64_t now() = 0;
  // The machine's lock: the keyboard, the clock, shots and figures change
  // only under it (other programs and the display look at them).
  virtual void lock() = 0;
  virtual void unlock() = 0;
  // Unlocked: returns at host time t, or as soon after as the host manages.
  virtual void sleepUntil(int64_t t) = 0;
  // Locked: gives the lock up until keystrokeArrived() or host time t, then
  // takes it again. May return early.
  virtual void waitForKeystroke(int64_t t) = 0;
  // Locked: a keystroke is in the buffer; wakes waitForKeystroke.
  virtual void keystrokeArrived() = 0;
  // Locked: a Ctrl-Break arrived; the foreground program's 1Bh is to run.
  virtual void raiseBreakNotice() = 0;
  // Locked: the keyboard services are about to look at the buffer; the 1Bh
  // of every notice raised so far must have run by then.
  virtual void takeBreakNotices() = 0;
  // Locked: frame is the screen of Setup::shots[shot], which the host writes
  // (reporting its own failures) now or once the lock is given back.
  virtual void writeShot(uint32_t shot, const Frame &frame) = 0;
  // Locked: the frame of retrace frame.retrace for the recording, every
  // retrace once and in order (see Recorded).
  virtual Recorded recordFrame(const Frame &) { return Recorded::Stopped; }
  // Locked, recording: whether the host leaves the next retrace's frame out
  // of the recording now, without waiting (it counts it); the machine then
  // makes no copy of the screen for it, and goes on to the next retrace.
  virtual bool leavesFrameOut() { return false; }
  // Unlocked: a 3DAh read on the step clock has waited, which takes no time;
  // a host that must share its thread gives the rest their turn here.
  virtual void stepWaited() {}
  // Unlocked: a key read that nothing will ever answer (step clock, no
  // scripted key left, no one typing). Ends the run.
  [[noreturn]] virtual void noKeyWillCome() = 0;
};

// Holds the host's lock for a scope.
class Locked {
 public:
  explicit Locked(Host &host) : host_(host) { host_.lock(); }
  ~Locked() { host_.unlock(); }
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;

 private:
  Host &host_;
};

// What one program's last 3DAh read returned: a read that would return the
// same waits until the bit changes.
struct StatusWatch {
  bool have = false;
  uint8_t last = 0;
};

// --- Making a machine ------------------------------------------------------

// Whether setup fits in a machine (keys, shots); false with a message in
// error.
bool fitsMachine(const Setup &setup, std::string &error);
// Unlocked: m zero-filled, setup fitting. Time 0 is now. interactive: a
// person can type, so a key read with no scripted key left waits.
void startMachine(Machine &m, Host &host, const Setup &setup, bool interactive);

// --- Time ------------------------------------------------------------------

// Time on the machine's timeline: 0 is the start of retrace 0.
inline int64_t machineNow(const Machine &m, Host &host) {
  return m.clock == ClockKind::Step ? m.stepNs : host.now() - m.originNs;
}
// The host time of machine time t (real clock).
inline int64_t hostTimeOf(const Machine &m, int64_t t) {
  return m.originNs + t;
}
inline uint64_t retraceAt(const Machine &m, int64_t t) {
  return retraceAt(m.period, t);
}
inline int64_t retraceStart(const Machine &m, uint64_t retrace) {
  return retraceStart(m.period, retrace);
}
// Locked: carries out what the run planned up to now: types the scripted
// keys that are due and, on the real clock, takes the shots that are due and
// records the frames of the retraces that have ended.
void catchUpSchedule(Machine &m, Host &host, int64_t now);
// Locked, step clock: moves virtual time on to t, taking the shots whose
// screen is complete before it and typing the keys due by it.
void advanceStepClock(Machine &m, Host &host, int64_t t);
// Locked: takes every shot not yet taken whose retrace has begun (all of
// them with everything true: the end of the run), and records the frames
// of those retraces.
void catchUpRetracesBegun(Machine &m, Host &host, bool everything);
// Locked: recording, hands the host the live screen as the frame of every
// retrace up to and including last not yet recorded.
void recordFramesThrough(Machine &m, Host &host, uint64_t last);

// --- Video (INT 10h and the VGA) --------------------------------------------

bool isTextMode(uint8_t mode);
// The screen as a mode set leaves it (bit 7 of mode keeps the contents).
void applyMode(Machine &m, uint8_t mode);
// Locked: AH=00h: takes the shots due on the screen as it was, then applies
// the mode.
void setMode(Machine &m, Host &host, uint8_t mode);
uint16_t videoModeWord(const Machine &m);  // AH=0Fh: columns high, mode low
uint8_t biosDataByte(const Machine &m, uint16_t offset);
// What a display's copy of the screen may show while the program changes
// it: the text, the cursor and the DAC change under the lock, one service
// call or port write at a time, so a frame holds a whole character with its
// attribute and each DAC component as last written (an entry whose red is
// new and whose blue is not yet, as on a VGA). Video memory is written
// without the lock, one byte at a time, each byte a relaxed atomic store,
// and copied into frames with relaxed loads: a frame copied while the
// program draws holds every byte either old or new, so part of the new
// picture and part of the old, as a VGA's scan-out shows a screen being
// drawn. A program that waits for the retrace publishes whole frames, and
// those are what the display shows.
uint16_t readCharAttr(const Machine &m);
uint16_t cursorWord(const Machine &m);
// Locked: the BIOS text services.
void setCursor(Machine &m, uint8_t row, uint8_t column);
void writeCharAttr(Machine &m, uint8_t character, uint8_t attribute);
void scrollUp(Machine &m, uint8_t attribute);
// Unlocked: a byte of video memory (A000:offset).
uint8_t readVideo(const Machine &m, uint16_t offset);
void writeVideo(Machine &m, uint16_t offset, uint8_t value);
// Locked: port output; ports we do not model ignore it.
void writePort(Machine &m, uint16_t port, uint8_t value);
// Port input; 3DAh may wait for its bit to change (taking the lock itself);
// ports we do not model read as FFh.
uint8_t readPort(Machine &m, Host &host, StatusWatch &watch, uint16_t port);

// --- Keyboard (INT 16h) and the interrupt flag ------------------------------

// Locked: a keystroke arrives (held while interrupts are masked).
void deliverKeystroke(Machine &m, Host &host, uint16_t word, bool ctrlBreak);
// AH=01h, AH=00h (which waits), CLI and STI; each takes the lock itself.
bool keyAvailable(Machine &m, Host &host);
uint16_t readKeystroke(Machine &m, Host &host);
void maskInterrupts(Machine &m, Host &host);
void unmaskInterrupts(Machine &m, Host &host);
// Locked: the interrupt flag is set again; held keys arrive.
void releaseHeldKeys(Machine &m, Host &host);

// --- Frames -----------------------------------------------------------------

// Locked: the live screen.
void copyLiveFrame(const Machine &m, Host &host, Frame &frame);
// Locked: the program has finished a frame's work (it is about to wait for
// a retrace to begin).
void publishFrame(Machine &m, int64_t now);
// Locked: a 3DAh read saw the retrace `retrace` begin at now.
void countFrame(Machine &m, Host &host, uint64_t retrace, int64_t now);
// Locked: whether a display shows the live screen at now rather than the
// last published frame: the program does not publish (the loader drawing),
// or has not for two periods.
bool showsLiveFrame(const Machine &m, int64_t now);
// Locked: what a display shows at now: the last published frame, or the
// live screen (showsLiveFrame).
void copyDisplayFrame(const Machine &m, Host &host, Frame &frame, int64_t now);

// Locked: a display refresh showed the frame of that retrace.
void countPresented(Machine &m, uint64_t retrace);

// The frame figures of a run so far.
struct Figures {
  uint64_t retraces = 0;  // retraces elapsed since the machine was made
  uint64_t frames = 0;    // times a program's retrace wait saw a retrace begin
  uint64_t missed = 0;    // retraces passed between two frames, beyond the one
  double intervalMeanMs = 0;
  double intervalP99DevMs = 0;  // 99th percentile of |interval - refresh period|
  double firstFrameMs = 0;      // host time from the start to the first frame (NaN: none)
  double refreshHz = 0;
  double framesPerSecond = 0;  // frames counted per second of the timeline between the first
                               // and the last (NaN: fewer than two)
  uint64_t presented = 0;      // refreshes of the display
  uint64_t neverShown = 0;     // retraces between two presented ones whose frame no refresh showed
  uint64_t shownAgain = 0;     // retraces whose frame more than one refresh showed
  uint64_t repeats = 0;        // refreshes that showed a retrace a refresh before had shown
  uint8_t finalMode = 0;
};
// Locked.
Figures figures(const Machine &m, Host &host);

}  // namespace pc
