// machine.h: the hosted PC on Linux. The PC (pc/machine.h) lives in shared
// memory that every program of a run maps, with what the run adds to it; each
// process keeps the state of the program it runs beside it.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

#include "emulated/backend.h"
#include "emulated/program.h"
#include "hosted/base/paths.h"
#include "hosted/base/run_name.h"
#include "hosted/machine/config.h"
#include "pc/machine.h"
#include "platform.h"

namespace hosted {

constexpr uint32_t kMachineMagic = 0x50435354;  // "TSCP": a machine of ours
constexpr char kMachineFdVariable[] = "STARS_PC_FD";

// Frames on their way to the recording: every retrace's frame, handed over
// by the PC (pc::Host::recordFrame) in whichever program of the run moves
// time past it, and taken out by the first program's recording thread,
// which encodes them (record_thread.cpp). It has a lock of its own. On the
// real clock a full ring never holds anyone up: the frame is left out of the
// video (counted in leftOut; the video holds the frame before it for its
// time). On the step clock, where waiting costs the PC no time, a full ring
// holds up the program that hands a frame in, with the machine's lock given
// up, until the encoder has taken one out (frames still go in strictly in
// order: pc::Recorded). When nothing is recorded only its first page is made
// (the lock, set up for every run); the slots' pages never are.
constexpr int kRecordSlots = 16;
struct RecordRing {
  pthread_mutex_t lock;  // process-shared and robust
  bool active;           // frames are taken in
  bool closing;          // no more frames come: the recording thread drains and ends
  uint64_t head;         // slots [head, tail) hold frames, indexed modulo kRecordSlots
  uint64_t tail;
  uint64_t leftOut;  // frames of the recording under way not in its video
  // Counts of changes that sleepers wait on as futexes (a futex keeps no
  // record of its sleepers, so one killed in its sleep harms no one).
  std::atomic<uint32_t> filled;  // a frame came in, or closing was set
  std::atomic<uint32_t> space;   // a slot was taken, or active was cleared
  pc::Frame slots[kRecordSlots];
};

// The shared memory of a run: the PC and the run around it. Plain data in a
// memfd that the first program creates and its children map.
struct SharedMachine {
  uint32_t magic;
  uint32_t size;
  char runName[kRunNameMax];  // what every program of the run begins its messages with
  pthread_mutex_t lock;       // process-shared and robust: the PC's lock (pc::Host)
  // Counts keystrokes put into the buffer, and other news for a key reader
  // (the display has opened); a reader sleeps on it as a futex.
  // A futex keeps no record of its sleepers, so a reader killed in its sleep
  // leaves nothing behind (a process-shared condition variable would: its
  // later broadcasts wait for the dead sleeper for ever).
  std::atomic<uint32_t> keysTyped;

  pid_t topPid;         // the first program; it owns the display
  pid_t foregroundPid;  // the program running now: the 1Bh notice goes to it
  DisplayKind display;
  bool hold;
  bool startedDirectly;
  double timeoutSeconds;

  // What happened in the run, whichever of its programs it happened in: the
  // end reads these, never a process's own counts, so that a loss in a child
  // program is the run's loss too.
  std::atomic<uint32_t> endRequest;  // the end of the run asked for (requestEnd), 0 none
  // Set under the lock as the end begins: the machine stays as it is from
  // then on (host.cpp), so the last frame, the recording's end, the shot at
  // exit and --stats describe one moment.
  bool ended;
  // Bells (07h output) rung by any program of the run, under the lock: the
  // first program's display thread, which owns the display, sounds the
  // bell when the count has moved since it last looked.
  uint32_t bells;
  std::atomic<uint32_t> shotsQueued;   // taken, waiting to be written by the taker's thread
  std::atomic<uint32_t> shotsWritten;  // written whole
  std::atomic<uint32_t> shotsFailed;   // could not be written (each said when it failed)
  // Written by the end, for the crash line: what a crash then no longer loses.
  std::atomic<bool> shotAtExitWritten;
  std::atomic<bool> statsWritten;
  // The paths of the run's shots, one after the other with their NULs: the
  // machine knows a shot by its index (pc::Host::writeShot).
  uint32_t shotPathAt[pc::kShotsMax];  // where each one begins
  char shotPaths[pc::kShotsMax * kPathMax];
  char shotAtExit[kPathMax];
  char statsPath[kPathMax];
  char append[kFolderListMax];    // DIR:DIR... searched for files after the current directory
  char programs[kFolderListMax];  // DIR:DIR... where dosExec runs a name without a folder from
  char missingProgram[kExecPathMax + 1];  // the first name dosExec found nowhere, for the note
  char recordPath[kPathMax];              // empty: no recording
  int recordScale;
  ScaleKind scale;   // how the window scales the picture
  bool refreshHost;  // the display sets the machine's refresh rate before the program starts

  pc::Machine pc;
  RecordRing record;
};

// Where the program of this process goes out: the characters it writes and
// its ends. A program's own process ends; a program run inside a test comes
// back to the test (inprocess/).
class ProgramOutlets {
 public:
  virtual ~ProgramOutlets() = default;
  // dosDisplayOutput.
  virtual void writeCharacter(uint8_t character) = 0;
  // dosTerminate, its files closed.
  [[noreturn]] virtual void terminate(uint8_t code) = 0;
  // The run must end with this status (message for standard error).
  [[noreturn]] virtual void endRun(int code, const char *message) = 0;
  // Without the machine's lock (a lock that can no longer be taken): the run
  // ends with this status; this thread goes no further. On the first
  // program's display thread this carries out the whole end (run_end.cpp),
  // so it is not async-signal-safe: a signal handler asks with requestEnd.
  [[noreturn]] virtual void endNow(int code) = 0;
};

// What one process of the run keeps for itself: the program it runs as a
// host process, its machine mapping, and its child (what the program keeps
// of its own beside the machine, vectors, files and tail, is the emulated
// PC's: emulated/program.h). Nothing here is seen by the run's other
// processes; a fact the run's end needs lives in SharedMachine.
struct ProcessState {
  SharedMachine *shared = nullptr;
  int fd = -1;
  bool top = false;  // the first program: display, signals, figures
  pthread_t mainThread{};
  ProgramOutlets *outlets = nullptr;
  // The program dosExec runs now, 0 when none. Whoever takes the pid out of
  // here, under the machine's lock, reaps it: dosExec once the child has
  // ended, or endChild as the run ends.
  std::atomic<pid_t> child{0};
  std::atomic<int> childSignallers{0};  // in killChild now: the pid is reaped only after them
  std::atomic<int> forking{0};          // dosExec is starting a child it has not published yet
  std::atomic<bool> ending{false};      // the run ends: dosExec starts no more children
  std::atomic<uint32_t> breakSeen{0};   // notices this program has run its 1Bh for
  // 1 once the program's main thread goes no further (the run ends): the end
  // takes the last screen once the program stopped writing it (a futex word).
  std::atomic<uint32_t> parked{0};
};

extern ProcessState gProcess;
inline ProcessState &self() {
  return gProcess;
}
inline SharedMachine &shared() {
  return *gProcess.shared;
}
inline pc::Machine &machine() {
  return gProcess.shared->pc;
}
// The PC's host: this process on Linux (host.cpp).
using emulated::host;

// Holds the machine's lock for a scope; survives an owner that died holding it.
// Shots taken in the scope are written when it ends, after the lock is given back.
class MachineLock {
 public:
  MachineLock();
  ~MachineLock();
  MachineLock(const MachineLock &) = delete;
  MachineLock &operator=(const MachineLock &) = delete;
};

// Makes a machine in a new sealed memfd (CLOEXEC) and maps it into self().
// Returns false with a message in error.
bool createMachine(const Config &config, std::string &error);
// Maps the machine whose descriptor is named in the environment; false when
// none is named (error empty) or it cannot be used (error says why).
bool attachMachine(std::string &error);
void releaseMachine();
// Only this user's processes of this run may reach the machine: keeps
// /proc/PID/fd closed to everyone else (and core dumps off).
void closeToOthers();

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

// The top's recording (record_thread.cpp): opens the file and starts the
// thread that encodes the recorded frames; on failure ends the run before
// the program starts. finishRecording, with the lock not held, records the
// last frames (the screen as the run ends is the frame of the retrace after
// the one under way), lets the thread drain and finish the file, and
// returns 0, or kExitRecording when the video is not finished or not whole
// (said on standard error): a frame or the finish failed, or the encoder did
// not finish in time. Frames left out (the encoder was slower than the PC)
// are told in one line and keep the status.
//
// How long the end waits: on the step clock, when the program ended the run
// itself (programEnded), for every frame, as long as the encoder takes one
// at least every kRecordStallSeconds. Otherwise nothing waits for room in
// the ring (the run's last frame takes the place of the newest one waiting),
// the frames still waiting get kRecordHurrySeconds, after which all but the
// last are left out, and the file must be finished within kRecordEndSeconds.
// Only time that this process runs counts (a stopped job's pause does not).
//
// A recording started by the window's key (host_keys.cpp) is finished
// there too, but the run keeps its status whatever it lost (said on
// standard error): the run was not asked for it.
constexpr int kRecordStallSeconds = 5;
constexpr int kRecordHurrySeconds = 1;
constexpr int kRecordEndSeconds = 2;
void startRecording();
int finishRecording(bool programEnded);
// Frames of the run's recordings so far: in their videos, and left out.
struct RecordedFrames {
  uint64_t recorded = 0;
  uint64_t notRecorded = 0;
};
RecordedFrames recordedFrames();
// Where the recorded frames go (pc::Host::recordFrame, leavesFrameOut);
// none: the recording stops at once. The program's start-up sets it
// (ringFrame, ringLeavesFrameOut).
struct FrameRecorder {
  pc::Recorded (*take)(const pc::Frame &frame) = nullptr;
  bool (*leavesOut)() = nullptr;
};
void setFrameRecorder(const FrameRecorder &recorder);
const FrameRecorder &frameRecorder();

// On the display thread: recordings started and stopped during the run.
enum class RecordingNow {
  None,       // nothing is recorded
  Asked,      // --record, for the whole run
  ByKey,      // started by the key, taking frames
  Finishing,  // started by the key, stopped or failed: its file being finished
};
RecordingNow recordingNow();
// Starts a recording into path (its kind by the extension), written through
// fd, the file its name was claimed with, which it takes over whatever the
// outcome; from the retrace under way. false with the reason in error. Only
// with RecordingNow::None.
bool startRecordingNow(const std::string &path, int fd, std::string &error);
// Hands in the frames through the retrace under way and lets the recording
// thread finish the file, without waiting for it.
void stopRecordingNow();
// Once a recording started by the key has its file finished (after a stop,
// or on its own after a failed write): its path, 0 or kExitRecording (said
// on standard error), and its frames; the next one may start.
struct KeyRecordingEnd {
  std::string path;
  int status = 0;
  RecordedFrames frames;
};
bool keyRecordingEnded(KeyRecordingEnd &end);
// Async-signal-safe: a recording's file is not finished yet.
bool recordingUnfinished();
// With the machine's lock held: the frame into the ring (pc::Host::recordFrame).
// On the real clock a full ring leaves the frame out. On the step clock it
// holds the caller, the lock given up, until there is room, except on a
// thread that said recordWithoutWaiting.
pc::Recorded ringFrame(const pc::Frame &frame);
// With the machine's lock held (pc::Host::leavesFrameOut): on the real clock,
// with the ring full, the next frame is left out (and counted) before the
// screen is copied for it. The run's last frame is never left out.
bool ringLeavesFrameOut();
// This thread never waits for room in the ring (the display thread, which
// must go on taking the run's signals).
void recordWithoutWaiting();

// The end of a run, asked for from any thread of any program of the run
// (async-signal-safe): the first program's display thread carries it out.
// The first request wins; holdAllowed: the program's own end, which may
// hold its last screen.
void requestEnd(int code, bool holdAllowed);
bool endRequested(int &code, bool &holdAllowed);
// The thread that ends the run goes on without the machine's lock once it
// can no longer be taken.
void endsRunOnThisThread();
// Async-signal-safe: whether this thread holds the machine's lock, and
// giving it back without anything else (a fault's end).
bool holdsMachineLock();
void dropMachineLock();
// With the lock held, on the thread that ends the run: the machine stays as
// it is from now on. Any other thread of any program that takes the lock
// afterwards gives it back, writes the shots it took, and goes no further.
void freezeMachine();
// Async-signal-safe: this thread goes no further; the run's end (or the kill
// of this child) ends it. The program's main thread says so first.
[[noreturn]] void parkForTheEnd();
// On the thread that ends the run, once the machine is frozen: returns once
// the program's main thread of this process has parked, or after a second
// (a program that computes without touching the machine's ports).
void waitForProgramParked();

// The signals whose default would end a process without a word, which end
// a run through its one end instead: blocked in every thread from a
// program's first instruction on, and taken by the first program's display
// thread (the crash signals, which a fault raises in the thread that
// faulted, have handlers of their own: crash.cpp). SIGPIPE and SIGXFSZ stay
// blocked in every program, so that a write to a closed pipe or past the
// size limit fails with EPIPE or EFBIG in the writer, which says so.
void endSignals(sigset_t &set);
// The status a run ends with for sig taken by the display thread (-1: it
// ends nothing): 128 + sig, as a shell reports a program killed by it.
// SIGPIPE or SIGXFSZ that our own write raised ends nothing here: the
// writer tells its failure.
int endStatusOfSignal(int sig, const siginfo_t &info);
// Takes away a SIGPIPE or SIGXFSZ that this thread's own failed writes left
// pending (the writer has told the failure), before the signals are let in.
void dropOwnWriteSignals();

// DOS side, for start-up and the ends of a run.
void installBreakNoticeHandler();  // SIGUSR1 runs the 1Bh slot
// Async-signal-safe: runs this program's 1Bh slot once for each notice raised
// since it last looked (the foreground program only). A signal brings the
// notice at once; the keyboard services also look, so that a program sees its
// handler's effect no later than the 0000h keystroke.
void catchUpBreakNotices();
// With the lock held: the program now in the foreground takes the notices
// from here on.
void becomeForeground();
bool ctrlCHandlerInstalled();  // slot 23h holds the program's handler
// Async-signal-safe: kills the program dosExec runs now, if any. The pid is
// never one that may have been reaped and given to another process: its
// reaper waits for every killChild under way.
void killChild();
// Without the lock, on the thread that ends the run, once the machine is
// frozen: dosExec starts no more children; the one it runs now, if any (one
// being started included), is killed and reaped here, so that none is left
// (not even a zombie waiting for init) by the time the run's status is
// reported. A child whose end dosExec has already taken out of ProcessState
// was reaped by dosExec under the lock, before this could take the lock.
void endChild();
// Locked: wakes every program that waits for a keystroke, to look again.
void wakeKeyWaiters();
// Without the lock: returns once every shot the run's threads have taken is
// written or has failed, or after two seconds (a writer stuck on a pipe, or a
// program killed before it wrote its shot). The shots still unwritten then
// are lost.
void waitForShotsWritten();
// Shots of the run that failed, and taken shots not written (yet, or ever).
uint32_t shotsFailed();
uint32_t shotsUnwritten();
// Async-signal-safe: with the run-time handler in slot 00h, runs it (it
// writes "divide error") and returns true.
bool runDivideErrorHandler();

}  // namespace hosted
