// record_thread.cpp: the run's side of a recording (--record, or the
// window's key during the run): the ring that every program hands the
// recorded frames into (machine.h, RecordRing), the first program's thread
// that takes them out and hands them to the recorder, and the end of the
// recording.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "hosted/base/clock.h"
#include "hosted/base/futex.h"
#include "hosted/base/robust_lock.h"
#include "hosted/base/run_name.h"
#include "hosted/machine/machine.h"
#include "hosted/machine/record.h"

namespace hosted {

namespace {

constexpr int64_t kSecondNs = 1000000000;
constexpr int64_t kStallNs = kRecordStallSeconds * kSecondNs;
constexpr int64_t kHurryNs = kRecordHurrySeconds * kSecondNs;
constexpr int64_t kEndNs = kRecordEndSeconds * kSecondNs;
constexpr int64_t kRingWaitNs = 100 * 1000 * 1000;  // a waiter looks again this often
// A look that comes later than this after the one before counts as this
// much: the process was stopped (a shell's stopped job) or not scheduled,
// and the encoder was not running either.
constexpr int64_t kLookGapMaxNs = 2 * kRingWaitNs;

struct Recording {
  std::unique_ptr<Recorder> recorder;
  std::thread thread;
  std::string path;
  // Started by the window's key: its failure is said, and the run goes on
  // with its own status.
  bool byKey = false;
  bool stopped = false;             // the ring was closed for it (the key's second press)
  std::atomic<bool> failed{false};  // a frame could not be written (said when it happened)
  // The end of the run cannot wait for the frames still in the ring: all but
  // the last are left out.
  std::atomic<bool> hurry{false};
  std::atomic<uint32_t> done{0};  // the thread has finished the file (a futex word)
  bool finishedWell = false;      // what finish() said, once done
  std::string finishError;
  std::atomic<uint64_t> frames{0};  // frames written
};

// The recording under way or being finished, on the first program's display
// thread (which starts and stops recordings) and its recording thread.
std::unique_ptr<Recording> gRecordingNow;
// Whether a recording is not yet finished, for the crash path.
std::atomic<bool> gUnfinished{false};
// The frames of the run's recordings that have ended (display thread).
RecordedFrames gEndedFrames;

// How a thread hands frames into a full ring on the step clock (on the real
// clock no one waits: the frame is left out).
enum class RingWait {
  Always,   // a program: until there is room
  Never,    // the display thread during the run: the frame is still due
  Closing,  // the recording's last frames (closeRecording)
};
thread_local RingWait tRingWait = RingWait::Always;

// Time spent waiting on the encoder, added up look by look, so that a
// pause of the whole process counts as one look's worth.
class WaitClock {
 public:
  WaitClock() : last_(monotonicNs()) {}
  int64_t look() {
    const int64_t now = monotonicNs();
    waited_ += std::min(now - last_, kLookGapMaxNs);
    last_ = now;
    return waited_;
  }
  void restart() {
    last_ = monotonicNs();
    waited_ = 0;
  }

 private:
  int64_t last_;
  int64_t waited_ = 0;
};

// The close that waits for room (closeRecording with every frame kept):
// how long the encoder has taken none of the frames in the ring.
struct CloseWait {
  bool everyFrame = true;
  uint64_t head = 0;  // the ring's head when last looked at
  WaitClock untaken;
};
thread_local CloseWait tClose;

// Wakes everyone waiting on a change count (ring lock held).
void announce(std::atomic<uint32_t> &change) {
  change.fetch_add(1);
  futexWakeAll(change);
}

// Sleeps until change moves on from seen, or a while has passed.
void waitForChange(std::atomic<uint32_t> &change, uint32_t seen) {
  futexWait(change, seen, monotonicNs() + kRingWaitNs);
}

// Holds the ring's lock for a scope; survives an owner that died holding it,
// and ends the run as the machine's lock does when it cannot be taken.
class RingLock {
 public:
  RingLock() : ring_(shared().record) { take(); }
  ~RingLock() {
    if (held_) pthread_mutex_unlock(&ring_.lock);
  }
  RingLock(const RingLock &) = delete;
  RingLock &operator=(const RingLock &) = delete;
  // Gives the lock up until `change` moves on (or a while has passed: the
  // caller looks again), then takes it again.
  void wait(std::atomic<uint32_t> &change) {
    const uint32_t seen = change.load();
    release();
    waitForChange(change, seen);
    take();
  }
  void release() {
    if (held_) pthread_mutex_unlock(&ring_.lock);
    held_ = false;
  }

 private:
  void take() { held_ = takeRobustLock(ring_.lock, "the recording"); }
  RecordRing &ring_;
  bool held_ = false;
};

// Ring lock held, in a close that waits for room: whether the encoder has
// taken no frame for the stall time.
bool closeStalled(const RecordRing &r) {
  if (r.head != tClose.head) {
    tClose.head = r.head;
    tClose.untaken.restart();
  }
  return tClose.untaken.look() > kStallNs;
}

void drain(Recording *recording);

// Opens the file (fd: already open for path, taken over; -1: by name) and
// starts the thread, with the ring empty and taking frames; the machine's
// recording is the caller's to start.
bool begin(const std::string &path, int fd, RecordFormat format, int scale, bool byKey,
           std::string &error) {
  RecordRing &r = shared().record;
  {
    RingLock lock;
    r.head = r.tail = 0;
    r.leftOut = 0;
    r.closing = false;
    r.active = true;
  }
  auto recording = std::make_unique<Recording>();
  recording->path = path;
  recording->byKey = byKey;
  recording->recorder = openRecorder(path, fd, format, scale, shared().pc.period, error);
  if (!recording->recorder) {
    RingLock lock;
    r.active = false;
    return false;
  }
  gUnfinished = true;
  recording->thread = std::thread(drain, recording.get());
  gRecordingNow = std::move(recording);
  return true;
}

// Hands in the frames through `beyond` retraces after the one under way
// (the live screen as their frame), then closes the ring: no frame more,
// and the recording thread writes what it holds and finishes the file.
// With everyFrame on the step clock a full ring is waited for while the
// encoder takes frames; otherwise the last frame takes the newest one's
// place.
void closeRecording(uint64_t beyond, bool everyFrame) {
  const RingWait before = tRingWait;
  tRingWait = RingWait::Closing;
  tClose.everyFrame = everyFrame;
  tClose.untaken.restart();
  {
    MachineLock lock;
    pc::Machine &m = machine();
    const uint64_t current = pc::retraceAt(m, pc::machineNow(m, host()));
    pc::recordFramesThrough(m, host(), current + beyond);
    m.recording = false;
  }
  tRingWait = before;
  RecordRing &r = shared().record;
  RingLock lock;
  r.closing = true;
  r.active = false;
  announce(r.filled);
  announce(r.space);
  gRecordingNow->stopped = true;
}

// The frames of the recording under way, and (given) those still in the
// ring, which will not be written now.
RecordedFrames framesOf(const Recording &rec, bool countWaiting) {
  RecordedFrames frames;
  frames.recorded = rec.frames.load();
  RecordRing &r = shared().record;
  RingLock lock;
  frames.notRecorded = r.leftOut + (countWaiting ? r.tail - r.head : 0);
  return frames;
}

// Waits for the recording thread to finish the file: 0, or kExitRecording
// when the video is not finished or not whole (said on standard error).
// frames: what the video holds and what it left out.
int awaitFinished(bool everyFrame, RecordedFrames &frames) {
  Recording &rec = *gRecordingNow;
  const char *path = rec.path.c_str();
  WaitClock waited;   // since the end began to wait
  WaitClock untaken;  // since the encoder last took a frame
  uint64_t written = rec.frames.load();
  while (!rec.done.load()) {
    const int64_t waitedNs = waited.look();
    if (rec.frames.load() != written) {
      written = rec.frames.load();
      untaken.restart();
    }
    const bool stuck = untaken.look() > kStallNs;
    if (!everyFrame && waitedNs >= kHurryNs) rec.hurry = true;
    if (stuck || (!everyFrame && waitedNs >= kEndNs)) {
      // The encoder is stuck, or too slow for the end to wait: the run ends
      // without it, and the file is as far as it got.
      if (stuck) {
        fprintf(stderr,
                "%s: recording %s: the encoder took no frame for %d s; the video is not "
                "finished and may not play\n",
                runName(), path, kRecordStallSeconds);
      } else {
        fprintf(stderr,
                "%s: recording %s: the encoder did not finish the video within %d s of the end; "
                "the video is not finished and may not play\n",
                runName(), path, kRecordEndSeconds);
      }
      frames = framesOf(rec, true);
      gEndedFrames.recorded += frames.recorded;
      gEndedFrames.notRecorded += frames.notRecorded;
      rec.thread.detach();
      gRecordingNow.release();  // its thread may still use it
      return kExitRecording;
    }
    waitForChange(rec.done, 0);
  }
  rec.thread.join();
  frames = framesOf(rec, false);
  gEndedFrames.recorded += frames.recorded;
  gEndedFrames.notRecorded += frames.notRecorded;
  int status = 0;
  if (rec.failed) {
    status = kExitRecording;
  } else if (!rec.finishedWell) {
    fprintf(stderr, "%s: recording %s: %s; the video may end before its %llu frames\n", runName(),
            path, rec.finishError.c_str(), static_cast<unsigned long long>(frames.recorded));
    status = kExitRecording;
  }
  if (!rec.failed && frames.notRecorded > 0) {
    // Told, and the run keeps its status: the video plays at the run's pace,
    // holding a frame where the next ones are missing.
    fprintf(stderr,
            "%s: recording %s: %llu of %llu frames not recorded: the encoder was slower than the "
            "PC; record with --clock=step for every frame\n",
            runName(), path, static_cast<unsigned long long>(frames.notRecorded),
            static_cast<unsigned long long>(frames.recorded + frames.notRecorded));
  }
  fflush(stderr);
  gRecordingNow.reset();
  gUnfinished = false;
  return status;
}

// The recording thread: writes the frames of the ring in order, then, once
// the run closes the ring, finishes the file. A frame that cannot be written
// ends the run; the file is still finished, so that it plays up to the
// frames written.
void drain(Recording *recording) {
  Recording &rec = *recording;
  RecordRing &r = shared().record;
  auto frame = std::make_unique<pc::Frame>();
  uint64_t failedAt = 0;  // the retrace whose frame could not be written
  std::string failure;
  for (;;) {
    {
      RingLock lock;
      while (r.head == r.tail && !r.closing) lock.wait(r.filled);
      if (r.head == r.tail) break;  // closing, and everything written
      if (r.closing && rec.hurry && r.tail - r.head > 1) {
        // The end cannot wait for them; the last stays, so that the video
        // ends on the run's last screen at its time.
        r.leftOut += r.tail - r.head - 1;
        r.head = r.tail - 1;
      }
      *frame = r.slots[r.head % kRecordSlots];
      ++r.head;
      announce(r.space);
    }
    std::string error;
    if (rec.recorder->write(*frame, error)) {
      ++rec.frames;
      continue;
    }
    rec.failed = true;
    failedAt = frame->retrace;
    failure = error;
    {
      RingLock lock;
      r.active = false;
      r.head = r.tail;
      announce(r.space);
    }
    if (!rec.byKey) requestEnd(kExitRecording, false);
    break;
  }
  rec.finishedWell = rec.recorder->finish(rec.finishError);
  if (rec.failed) {
    // What the file holds once it is finished: an encoder keeps frames back
    // and a container writes whole fragments, so a write that fails at one
    // retrace can leave a video that ends well before it.
    const int64_t held = rec.recorder->framesInFile();
    char holds[96];
    if (held >= 0) {
      snprintf(holds, sizeof holds, "the video holds its first %lld frames",
               static_cast<long long>(held));
    } else {
      snprintf(holds, sizeof holds, "the video ends before retrace %llu",
               static_cast<unsigned long long>(failedAt));
    }
    fprintf(stderr, "%s: recording %s: %s; %s%s\n", runName(), rec.path.c_str(), failure.c_str(),
            holds, rec.byKey ? "; the run goes on" : "");
    fflush(stderr);
  }
  rec.done = 1;
  futexWakeAll(rec.done);
}

}  // namespace

pc::Recorded ringFrame(const pc::Frame &frame) {
  RecordRing &r = shared().record;
  RingLock lock;
  if (!r.active) return pc::Recorded::Stopped;
  if (r.tail - r.head < static_cast<uint64_t>(kRecordSlots)) {
    r.slots[r.tail % kRecordSlots] = frame;
    ++r.tail;
    announce(r.filled);
    return pc::Recorded::Taken;
  }
  const bool closing = tRingWait == RingWait::Closing;
  if (machine().clock == pc::ClockKind::Real || (closing && !tClose.everyFrame)) {
    // The PC's time goes on whatever the encoder does: the frame is left
    // out, and the video holds the one before it for its time. The run's
    // last frame takes the newest one's place, so that the video ends on
    // the screen the run ended with.
    if (closing) r.slots[(r.tail - 1) % kRecordSlots] = frame;
    ++r.leftOut;
    return pc::Recorded::Taken;
  }
  switch (tRingWait) {
    case RingWait::Never:
      return pc::Recorded::Later;
    case RingWait::Closing:
      if (closeStalled(r)) return pc::Recorded::Stopped;
      break;
    case RingWait::Always:
      break;
  }
  // The machine's lock is given up for the wait: the display thread, the
  // run's signals and the other programs go on meanwhile.
  const uint32_t seen = r.space.load();
  lock.release();
  host().unlock();
  waitForChange(r.space, seen);
  host().lock();
  return pc::Recorded::Again;
}

bool ringLeavesFrameOut() {
  if (tRingWait == RingWait::Closing || machine().clock != pc::ClockKind::Real) return false;
  RecordRing &r = shared().record;
  RingLock lock;
  if (!r.active || r.tail - r.head < static_cast<uint64_t>(kRecordSlots)) return false;
  ++r.leftOut;
  return true;
}

void recordWithoutWaiting() {
  tRingWait = RingWait::Never;
}

void startRecording() {
  SharedMachine &s = shared();
  if (!s.recordPath[0]) return;
  std::string error;
  if (!begin(s.recordPath, -1, recordFormatOf(s.recordPath), s.recordScale, false, error)) {
    fprintf(stderr, "%s: --record: %s\n", runName(), error.c_str());
    fflush(stderr);
    _exit(kExitUsage);
  }
}

RecordingNow recordingNow() {
  if (!gRecordingNow) return RecordingNow::None;
  if (!gRecordingNow->byKey) return RecordingNow::Asked;
  if (gRecordingNow->stopped || gRecordingNow->failed) return RecordingNow::Finishing;
  return RecordingNow::ByKey;
}

bool startRecordingNow(const std::string &path, int fd, std::string &error) {
  if (gRecordingNow) {
    close(fd);
    error = "a recording is under way";
    return false;
  }
  if (!begin(path, fd, recordFormatOf(path), kRecordScaleSharing, true, error)) return false;
  // From the retrace under way: its frame is the first, as a shot of it
  // would show it.
  MachineLock lock;
  pc::Machine &m = machine();
  m.nextRecorded = pc::retraceAt(m, pc::machineNow(m, host()));
  m.recording = true;
  return true;
}

void stopRecordingNow() {
  if (recordingNow() == RecordingNow::ByKey) closeRecording(0, true);
}

bool keyRecordingEnded(KeyRecordingEnd &end) {
  if (!gRecordingNow || !gRecordingNow->byKey || !gRecordingNow->done.load()) return false;
  end.path = gRecordingNow->path;
  end.status = awaitFinished(true, end.frames);
  return true;
}

bool recordingUnfinished() {
  return gUnfinished.load();
}

int finishRecording(bool programEnded) {
  if (!gRecordingNow) return 0;
  const bool everyFrame = programEnded && shared().pc.clock == pc::ClockKind::Step;
  // The run's last screen (a text screen the program left, say) as the
  // monitor would show it at the next retrace.
  if (!gRecordingNow->stopped) closeRecording(1, everyFrame);
  const bool byKey = gRecordingNow->byKey;
  RecordedFrames frames;
  const int status = awaitFinished(everyFrame, frames);
  // A recording of the person's own is not an output the run was asked
  // for: what it lost is said, and the run keeps its status.
  return byKey ? 0 : status;
}

RecordedFrames recordedFrames() {
  RecordedFrames frames = gEndedFrames;
  if (gRecordingNow) {
    const RecordedFrames now = framesOf(*gRecordingNow, false);
    frames.recorded += now.recorded;
    frames.notRecorded += now.notRecorded;
  }
  return frames;
}

}  // namespace hosted
