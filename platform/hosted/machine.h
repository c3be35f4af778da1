// machine.h: the hosted PC's hardware as one block of shared memory that every
// program of a run maps (video, DAC, CRT clock, keyboard, interrupt flag, the
// run's script and figures), and the state each process keeps beside it.
#pragma once

#include <pthread.h>
#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

#include "config.h"
#include "display.h"
#include "platform.h"

namespace hosted {

// CRT timing. Mode 13h: 449 lines of 31.778 us, 70.086 Hz, of which 2 lines
// are vertical retrace. Text modes run at about 70 Hz on a VGA; we give every
// mode the same timing so that one timeline serves the whole run.
constexpr int64_t kLineNs = 31778;
constexpr int64_t kRefreshNs = 449 * kLineNs;  // 14 268 322 ns
constexpr int64_t kRetraceNs = 2 * kLineNs;    // bit 3 of 3DAh is set this long

constexpr uint32_t kMachineMagic = 0x50435354;  // "TSCP": a machine of ours
constexpr int kVideoMemorySize = 65536;         // VGA memory at A000h
constexpr int kFramebufferSize = kScreenWidth * kScreenHeight;
constexpr int kTextRows = 25;
constexpr int kKeyBufferSlots = 16;    // a ring of 16 words holds 15 keystrokes
constexpr int kHeldMax = 16;           // keystrokes held while interrupts are masked
constexpr int kHistogramBins = 50000;  // 1 us bins of |interval - period|, to 50 ms
constexpr int kVectorSlots = 19;       // 00h, 02h, 1Bh, 21h, 23h, 24h, 34h-3Fh, 75h
constexpr char kMachineFdVariable[] = "STARS_PC_FD";

struct HeldKey {
  uint16_t word;
  bool ctrlBreak;  // also raises the 1Bh notice when it arrives
};

struct ShotEntry {
  uint64_t retrace;
  bool taken;
  char path[kPathMax];
};

// What a display or a shot needs of the screen: the live one, and the copy a
// program publishes when it has finished a frame.
struct Screen {
  uint8_t mode;
  uint8_t columns;
  uint8_t cursorRow;
  uint8_t cursorColumn;
  uint8_t dac[256][3];
  uint16_t text[kTextRows * kTextColumnsMax];  // row * columns + column
  uint8_t pixels[kFramebufferSize];
};

// Frames on their way to the recording: every retrace's screen, captured by
// whichever program of the run moves time past it (at the moments a shot of
// that retrace is taken, so that frame N is what --shot=N shows) and taken
// out by the first program's recording thread, which encodes them. Untouched
// when nothing is recorded (the pages are never made).
constexpr int kRecordSlots = 8;
struct RecordRing {
  bool active;    // frames are captured
  bool closing;   // no more frames come: the recording thread drains and ends
  uint64_t next;  // the next retrace to capture
  uint64_t head;  // slots [head, tail) hold frames, indexed modulo kRecordSlots
  uint64_t tail;
  pthread_cond_t filled;  // a frame was captured, or closing was set
  pthread_cond_t space;   // a slot was taken, or active was cleared
  uint64_t retrace[kRecordSlots];
  Screen slots[kRecordSlots];
};

// The shared machine. Everything is plain data: it lives in a memfd that the
// first program creates and its children map at the same contents.
struct Machine {
  uint32_t magic;
  uint32_t size;
  pthread_mutex_t lock;     // process-shared and robust: keyboard, clock, shots, figures
  pthread_cond_t keyTyped;  // signalled when the keyboard buffer gains a keystroke

  // The run.
  pid_t topPid;         // the first program; it owns the display
  pid_t foregroundPid;  // the program running now: the 1Bh notice goes to it
  ClockKind clock;
  DisplayKind display;
  ScaleKind scale;   // how the window scales the picture
  bool interactive;  // a person can type (a window or terminal display)
  bool hold;
  bool startedDirectly;
  double timeoutSeconds;
  int64_t originNs;                    // CLOCK_MONOTONIC at creation: time 0, retrace 0 begins
  int64_t stepNs;                      // step clock: virtual time
  int endRequest;                      // a child asks the top to end the run with this status
  std::atomic<uint32_t> breakNotices;  // Ctrl-Break notices raised so far

  // Video.
  uint8_t mode;  // also the BIOS data area byte 0040:0049
  uint8_t columns;
  uint8_t cursorRow;
  uint8_t cursorColumn;
  uint16_t text[kTextRows * kTextColumnsMax];
  uint8_t videoMemory[kVideoMemorySize];
  uint8_t dac[256][3];
  uint8_t dacWriteIndex;
  uint8_t dacWriteStep;  // 0 red, 1 green, 2 blue
  uint8_t dacReadIndex;
  uint8_t dacReadStep;

  // The last whole frame, published by a program about to wait for a retrace.
  bool published;
  int64_t publishedNs;
  uint64_t publishedRetrace;
  Screen front;

  // Keyboard and the interrupt flag.
  uint16_t keyBuffer[kKeyBufferSlots];
  uint32_t keyHead;  // next to read
  uint32_t keyTail;  // next to write
  HeldKey held[kHeldMax];
  uint32_t heldCount;
  bool interruptsMasked;

  // The run's script and outputs.
  uint32_t shotCount;
  ShotEntry shots[kShotsMax];
  char shotAtExit[kPathMax];
  char statsPath[kPathMax];
  char recordPath[kPathMax];  // empty: no recording
  int recordScale;

  // Figures for --stats.
  uint64_t frames;
  int64_t firstFrameHostNs;  // host time since originNs when the first frame was counted
  uint64_t missed;
  uint64_t lastFrameRetrace;
  int64_t lastFrameNs;
  int64_t intervalSumNs;
  uint64_t intervals;
  uint32_t histogram[kHistogramBins + 1];  // the last bin holds everything beyond

  uint32_t scriptCount;
  uint32_t scriptNext;  // the first key not yet typed
  ScriptedKey script[kScriptKeysMax];

  RecordRing record;
};

// Holds the machine's lock for a scope; survives an owner that died holding it.
class MachineLock {
 public:
  MachineLock();
  ~MachineLock();
  MachineLock(const MachineLock &) = delete;
  MachineLock &operator=(const MachineLock &) = delete;
};

using Handler = void (*)();

// One DOS file handle: a host descriptor, or -1 when free.
constexpr int kFirstHandle = 5;  // 0-4 are the standard devices
constexpr int kHandleCount = 20;

// What one process of the run keeps for itself.
struct Process {
  Machine *machine = nullptr;
  int fd = -1;
  bool top = false;        // the first program: display, signals, figures
  bool inProcess = false;  // inside a test (testing.h)
  pthread_t mainThread{};
  bool haveStatus = false;  // a 3DAh read has returned a value yet
  uint8_t lastStatus = 0;
  Handler vectors[kVectorSlots] = {};  // null: the handler DOS or the BIOS put there
  Handler copies[kVectorSlots] = {};
  int files[kHandleCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  char tail[128] = {kCommandTailEnd};  // PSP 81h: the tail and its CR
  uint8_t childReturnCode = 0;
  std::atomic<pid_t> child{0};  // the program dosExec runs now, 0 when none
  std::atomic<bool> ending{false};
  std::atomic<uint32_t> breakSeen{0};  // notices this process has run its 1Bh for
  // In a test: dosTerminate comes back through here.
  jmp_buf *terminateJump = nullptr;
  int terminateCode = 0;
  std::string *output = nullptr;
};

// Inline: every pixel a program reads or writes goes through machine().
extern Process gProcess;
inline Process &self() {
  return gProcess;
}
inline Machine &machine() {
  return *gProcess.machine;
}

// Makes a machine in a new sealed memfd (CLOEXEC) and maps it into self().
// Returns false with a message in error.
bool createMachine(const Config &config, std::string &error);
// Maps the machine whose descriptor is named in the environment; false when
// none is named (error empty) or it cannot be used (error says why).
bool attachMachine(std::string &error);
void releaseMachine();

// The environment a program of this machine is started with: ours, with the
// machine's descriptor named in kMachineFdVariable. Built before fork, so
// that the child needs no allocation between fork and exec.
class ProgramEnvironment {
 public:
  explicit ProgramEnvironment(int machineFd);
  char **envp() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char *> pointers_;
};

// Time on the machine's timeline: 0 is the start of retrace 0.
int64_t machineNow();
inline uint64_t retraceAt(int64_t ns) {
  return static_cast<uint64_t>(ns / kRefreshNs);
}
inline bool inRetrace(int64_t ns) {
  return ns % kRefreshNs < kRetraceNs;
}

// With the lock held: types the scripted keys that are due, takes the shots
// that are due (real clock), and wakes readers.
void serviceTime(int64_t now);
// With the lock held: step clock: moves virtual time on to t, taking the
// shots whose screen is complete before it and typing the keys due by it.
void advanceStepClock(int64_t t);
// With the lock held: takes every shot not yet taken whose retrace has begun
// (all of them with everything true: the end of the run).
void takeShotsBegun(bool everything);
// With the lock held: every retrace up to and including `last` not yet
// recorded is captured with the live screen (waiting for a free slot).
void recordFramesThrough(uint64_t last);
// With the lock held, waits on a condition of the machine (robust to a
// holder that died).
void waitOn(pthread_cond_t &condition);
// With the lock held: a keystroke arrives (held while interrupts are masked).
void deliverKeystroke(uint16_t word, bool ctrlBreak);
// With the lock held: the interrupt flag is set again; held keys arrive.
void releaseHeldKeys();
// With the lock held: copies the live screen (or the published frame).
void copyLiveFrame(Frame &frame);
void copyFrontFrame(Frame &frame, int64_t now);
// With the lock held: the live screen into s.
void captureScreen(Screen &s);
// A captured screen as a frame of that retrace.
void screenToFrame(const Screen &screen, uint64_t retrace, Frame &frame);
// With the lock held: the program has finished a frame's work.
void publishFrame(int64_t now);
// With the lock held: a 3DAh read saw the retrace `retrace` begin at now.
void countFrame(uint64_t retrace, int64_t now);
Stats collectStats(int exitCode);

// The standard VGA palette a mode set loads into the DAC.
const uint8_t (&defaultPalette())[256][3];

// BIOS: fills the live screen for a mode (with the lock held).
void setModeLocked(uint8_t mode);

// DOS side, for start-up and the run's end.
void closeAllFiles();
void setCommandTail(const char *tail, size_t length);
void installHostHandlers();  // SIGUSR1 (1Bh) and SIGFPE (00h)
// Async-signal-safe: runs this process's 1Bh slot once for each notice raised
// since it last looked (the foreground program only). A signal brings the
// notice at once; the keyboard services also look, so that a program sees its
// handler's effect no later than the 0000h keystroke.
void catchUpBreakNotices();
// The program now in the foreground takes the notices from here on.
void becomeForeground();
bool ctrlCHandlerInstalled();  // slot 23h holds the program's handler

// The top's end of the run, from the main thread: writes the shots and
// figures, lets the display finish (holding the last screen as the run asks
// when holdAllowed) and exits with code.
[[noreturn]] void endRunFromProgram(int code, bool holdAllowed);
// Async-signal-safe: ends this process at once with code, its child killed
// and the host terminal put back.
[[noreturn]] void emergencyEnd(int code);
// Any process: the run must end with this status (the top does it).
[[noreturn]] void requestRunEnd(int code, const char *message);
// Starts the display and the front thread of the top (startup).
void startFront();

// The top's recording (record_thread.cpp): opens the file and starts the
// thread that encodes the captured frames; on failure ends the run before
// the program starts. finishRecording, with the lock not held, captures the
// last frames (the screen as the run ends is the frame of the retrace after
// the one under way), lets the thread drain, and closes the file.
void startRecording();
void finishRecording();

}  // namespace hosted
