// record_thread.cpp: the run's side of --record: the ring that every program
// hands the recorded frames into (machine.h, RecordRing), the first
// program's thread that takes them out and hands them to the recorder, and
// the end of the recording.
#include <errno.h>
#include <limits.h>
#include <linux/futex.h>
#include <signal.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "hosted/clock.h"
#include "hosted/machine/machine.h"
#include "hosted/machine/record.h"

namespace hosted {

namespace {

constexpr int64_t kStallNs = int64_t{kRecordStallSeconds} * 1000000000;
constexpr int64_t kRingWaitNs = 100 * 1000 * 1000;  // a waiter looks again this often

struct Recording {
  std::unique_ptr<Recorder> recorder;
  std::thread thread;
  std::atomic<bool> failed{false};     // a frame could not be written (said when it happened)
  std::atomic<int64_t> progressNs{0};  // when the encoder last took a frame
  std::atomic<uint32_t> done{0};       // the thread has finished the file (a futex word)
  bool finishedWell = false;           // what finish() said, once done
  std::string finishError;
  uint64_t frames = 0;  // frames written
};

Recording gRecording;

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
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(&change), FUTEX_WAKE, INT_MAX, nullptr, nullptr,
          0);
}

// Sleeps until change moves on from seen, or a while has passed.
void waitForChange(std::atomic<uint32_t> &change, uint32_t seen) {
  const timespec most{0, kRingWaitNs};
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(&change), FUTEX_WAIT, seen, &most, nullptr, 0);
}

// Holds the ring's lock for a scope; survives an owner that died holding it.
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
    pthread_mutex_unlock(&ring_.lock);
    waitForChange(change, seen);
    take();
  }
  void release() {
    pthread_mutex_unlock(&ring_.lock);
    held_ = false;
  }

 private:
  void take() {
    if (pthread_mutex_lock(&ring_.lock) == EOWNERDEAD) pthread_mutex_consistent(&ring_.lock);
    held_ = true;
  }
  RecordRing &ring_;
  bool held_ = false;
};

bool stalled() {
  return monotonicNs() - gRecording.progressNs.load() > kStallNs;
}

// The recording thread: writes the frames of the ring in order, then, once
// the run closes the ring, finishes the file. A frame that cannot be written
// ends the run; the file is still finished, so that it plays up to the
// frames written.
void drain() {
  RecordRing &r = shared().record;
  auto frame = std::make_unique<pc::Frame>();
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
    if (gRecording.recorder->write(*frame, error)) {
      ++gRecording.frames;
      gRecording.progressNs = monotonicNs();
      continue;
    }
    fprintf(stderr, "pcrun: recording %s: %s; the video ends before retrace %llu\n",
            shared().recordPath, error.c_str(), static_cast<unsigned long long>(frame->retrace));
    fflush(stderr);
    gRecording.failed = true;
    {
      RingLock lock;
      r.active = false;
      r.head = r.tail;
      announce(r.space);
    }
    requestEnd(kExitRecording, false);
    break;
  }
  gRecording.finishedWell = gRecording.recorder->finish(gRecording.finishError);
  gRecording.done = 1;
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(&gRecording.done), FUTEX_WAKE, INT_MAX, nullptr,
          nullptr, 0);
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
  {
    RingLock lock;
    s.record.active = true;
  }
  std::string error;
  gRecording.recorder =
      openRecorder(s.recordPath, recordFormatOf(s.recordPath), s.recordScale, s.pc.period, error);
  if (!gRecording.recorder) {
    fprintf(stderr, "pcrun: --record: %s\n", error.c_str());
    fflush(stderr);
    _exit(kExitUsage);
  }
  gRecording.progressNs = monotonicNs();
  gRecording.thread = std::thread(drain);
}

int finishRecording() {
  if (!gRecording.recorder) return 0;
  tRingWait = RingWait::WhileProgress;
  {
    // The run's last screen (a text screen the program left, say) as the
    // monitor would show it at the next retrace.
    MachineLock lock;
    pc::Machine &m = machine();
    pc::recordFramesThrough(m, host(), pc::retraceAt(m, pc::machineNow(m, host())) + 1);
    m.recording = false;
  }
  RecordRing &r = shared().record;
  {
    RingLock lock;
    r.closing = true;
    r.active = false;
    announce(r.filled);
    announce(r.space);
  }
  const char *path = shared().recordPath;
  while (!gRecording.done.load()) {
    if (stalled()) {
      // The encoder is stuck (a write that never returns): the run ends
      // without it, and the file is as far as it got.
      fprintf(stderr,
              "pcrun: recording %s: the encoder took no frame for %d s; the video is not "
              "finished and may not play\n",
              path, kRecordStallSeconds);
      gRecording.thread.detach();
      return kExitRecording;
    }
    waitForChange(gRecording.done, 0);
  }
  gRecording.thread.join();
  if (gRecording.failed) return kExitRecording;
  if (!gRecording.finishedWell) {
    fprintf(stderr, "pcrun: recording %s: %s; the video may end before its %llu frames\n", path,
            gRecording.finishError.c_str(), static_cast<unsigned long long>(gRecording.frames));
    return kExitRecording;
  }
  gRecording.recorder.reset();
  return 0;
}

}  // namespace hosted
