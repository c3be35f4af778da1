// record_thread.cpp: the run's side of a recording (--record, or the
// window's key during the run): the ring that every program hands the
// recorded frames into (machine.h, RecordRing), the first program's thread
// that takes them out and hands them to the recorder, and the end of the
// recording.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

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

constexpr int64_t kStallNs = int64_t{kRecordStallSeconds} * 1000000000;
constexpr int64_t kRingWaitNs = 100 * 1000 * 1000;  // a waiter looks again this often

struct Recording {
  std::unique_ptr<Recorder> recorder;
  std::thread thread;
  std::string path;
  // Started by the window's key: its failure is said, and the run goes on
  // with its own status.
  bool byKey = false;
  bool stopped = false;                // the ring was closed for it (the key's second press)
  std::atomic<bool> failed{false};     // a frame could not be written (said when it happened)
  std::atomic<int64_t> progressNs{0};  // when the encoder last took a frame
  std::atomic<uint32_t> done{0};       // the thread has finished the file (a futex word)
  bool finishedWell = false;           // what finish() said, once done
  std::string finishError;
  uint64_t frames = 0;  // frames written
};

// The recording under way or being finished, on the first program's display
// thread (which starts and stops recordings) and its recording thread.
std::unique_ptr<Recording> gRecordingNow;
// Whether a recording is not yet finished, for the crash path.
std::atomic<bool> gUnfinished{false};

// How a thread waits for room in a full ring.
enum class RingWait {
  Always,         // a program: until there is room
  Never,          // the display thread during the run
  WhileProgress,  // the end of the run: while the encoder takes frames
};
thread_local RingWait tRingWait = RingWait::Always;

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

bool stalled() {
  return gRecordingNow && monotonicNs() - gRecordingNow->progressNs.load() > kStallNs;
}

void drain(Recording *recording);

// Opens the file and starts the thread, with the ring empty and taking
// frames; the machine's recording is the caller's to start.
bool begin(const std::string &path, RecordFormat format, int scale, bool byKey,
           std::string &error) {
  RecordRing &r = shared().record;
  {
    RingLock lock;
    r.head = r.tail = 0;
    r.closing = false;
    r.active = true;
  }
  auto recording = std::make_unique<Recording>();
  recording->path = path;
  recording->byKey = byKey;
  recording->recorder = openRecorder(path, format, scale, shared().pc.period, error);
  if (!recording->recorder) {
    RingLock lock;
    r.active = false;
    return false;
  }
  recording->progressNs = monotonicNs();
  gUnfinished = true;
  recording->thread = std::thread(drain, recording.get());
  gRecordingNow = std::move(recording);
  return true;
}

// Hands in the frames through `beyond` retraces after the one under way
// (the live screen as their frame), then closes the ring: no frame more,
// and the recording thread writes what it holds and finishes the file. A
// full ring is waited for while the encoder takes frames.
void closeRecording(uint64_t beyond) {
  const RingWait before = tRingWait;
  tRingWait = RingWait::WhileProgress;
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

// Waits for the recording thread to finish the file: 0, or kExitRecording
// when the video is not whole (said on standard error).
int awaitFinished() {
  Recording &rec = *gRecordingNow;
  const char *path = rec.path.c_str();
  while (!rec.done.load()) {
    if (stalled()) {
      // The encoder is stuck (a write that never returns): the run ends
      // without it, and the file is as far as it got.
      fprintf(stderr,
              "%s: recording %s: the encoder took no frame for %d s; the video is not "
              "finished and may not play\n",
              runName(), path, kRecordStallSeconds);
      rec.thread.detach();
      gRecordingNow.release();  // its thread may still use it
      return kExitRecording;
    }
    waitForChange(rec.done, 0);
  }
  rec.thread.join();
  int status = 0;
  if (rec.failed) {
    status = kExitRecording;
  } else if (!rec.finishedWell) {
    fprintf(stderr, "%s: recording %s: %s; the video may end before its %llu frames\n", runName(),
            path, rec.finishError.c_str(), static_cast<unsigned long long>(rec.frames));
    status = kExitRecording;
  }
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
      *frame = r.slots[r.head % kRecordSlots];
      ++r.head;
      announce(r.space);
    }
    std::string error;
    if (rec.recorder->write(*frame, error)) {
      ++rec.frames;
      rec.progressNs = monotonicNs();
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
  switch (tRingWait) {
    case RingWait::Never:
      return pc::Recorded::Later;
    case RingWait::WhileProgress:
      if (stalled()) return pc::Recorded::Stopped;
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

void recordWithoutWaiting() {
  tRingWait = RingWait::Never;
}

void startRecording() {
  SharedMachine &s = shared();
  if (!s.recordPath[0]) return;
  std::string error;
  if (!begin(s.recordPath, recordFormatOf(s.recordPath), s.recordScale, false, error)) {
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

bool startRecordingNow(const std::string &path, std::string &error) {
  if (gRecordingNow) {
    error = "a recording is under way";
    return false;
  }
  if (!begin(path, recordFormatOf(path), kRecordScaleSharing, true, error)) return false;
  // From the retrace under way: its frame is the first, as a shot of it
  // would show it.
  MachineLock lock;
  pc::Machine &m = machine();
  m.nextRecorded = pc::retraceAt(m, pc::machineNow(m, host()));
  m.recording = true;
  return true;
}

void stopRecordingNow() {
  if (recordingNow() == RecordingNow::ByKey) closeRecording(0);
}

bool keyRecordingEnded(std::string &path, int &status) {
  if (!gRecordingNow || !gRecordingNow->byKey || !gRecordingNow->done.load()) return false;
  path = gRecordingNow->path;
  status = awaitFinished();
  return true;
}

bool recordingUnfinished() {
  return gUnfinished.load();
}

int finishRecording() {
  if (!gRecordingNow) return 0;
  // The run's last screen (a text screen the program left, say) as the
  // monitor would show it at the next retrace.
  if (!gRecordingNow->stopped) closeRecording(1);
  const bool byKey = gRecordingNow->byKey;
  tRingWait = RingWait::WhileProgress;
  const int status = awaitFinished();
  // A recording of the person's own is not an output the run was asked
  // for: what it lost is said, and the run keeps its status.
  return byKey ? 0 : status;
}

}  // namespace hosted
