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

#include <memory>
#include <string>
#include <thread>

#include "hosted/machine/machine.h"
#include "hosted/machine/record.h"

namespace hosted {

namespace {

struct Recording {
  std::unique_ptr<Recorder> recorder;
  std::thread thread;
  bool failed = false;  // the recorder refused a frame; the run ends
};

Recording gRecording;

// Wakes everyone waiting on a change count (ring lock held).
void announce(std::atomic<uint32_t> &change) {
  change.fetch_add(1);
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(&change), FUTEX_WAKE, INT_MAX, nullptr, nullptr,
          0);
}

// Holds the ring's lock for a scope; survives an owner that died holding it.
class RingLock {
 public:
  RingLock() : ring_(shared().record) {
    if (pthread_mutex_lock(&ring_.lock) == EOWNERDEAD) pthread_mutex_consistent(&ring_.lock);
  }
  ~RingLock() { pthread_mutex_unlock(&ring_.lock); }
  RingLock(const RingLock &) = delete;
  RingLock &operator=(const RingLock &) = delete;
  // Gives the lock up until `change` moves on (or a while has passed: the
  // caller looks again), then takes it again.
  void wait(std::atomic<uint32_t> &change) {
    const uint32_t seen = change.load();
    pthread_mutex_unlock(&ring_.lock);
    const timespec most{0, 100 * 1000 * 1000};
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&change), FUTEX_WAIT, seen, &most, nullptr, 0);
    if (pthread_mutex_lock(&ring_.lock) == EOWNERDEAD) pthread_mutex_consistent(&ring_.lock);
  }

 private:
  RecordRing &ring_;
};

void drain() {
  RecordRing &r = shared().record;
  auto frame = std::make_unique<pc::Frame>();
  for (;;) {
    {
      RingLock lock;
      while (r.head == r.tail && !r.closing) lock.wait(r.filled);
      if (r.head == r.tail) return;  // closing, and everything written
      *frame = r.slots[r.head % kRecordSlots];
      ++r.head;
      announce(r.space);
    }
    std::string error;
    if (gRecording.recorder->write(*frame, error)) continue;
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
    {
      // The display thread ends the run.
      MachineLock lock;
      if (!shared().endRequest) shared().endRequest = kExitRecording;
    }
    kill(getpid(), SIGUSR2);
    return;
  }
}

}  // namespace

bool ringFrame(const pc::Frame &frame) {
  RecordRing &r = shared().record;
  RingLock lock;
  while (r.active && r.tail - r.head == static_cast<uint64_t>(kRecordSlots)) lock.wait(r.space);
  if (!r.active) return false;
  r.slots[r.tail % kRecordSlots] = frame;
  ++r.tail;
  announce(r.filled);
  return true;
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
      openRecorder(s.recordPath, recordFormatOf(s.recordPath), s.recordScale, error);
  if (!gRecording.recorder) {
    fprintf(stderr, "pcrun: --record: %s\n", error.c_str());
    fflush(stderr);
    _exit(kExitUsage);
  }
  gRecording.thread = std::thread(drain);
}

void finishRecording() {
  if (!gRecording.recorder) return;
  {
    // The run's last screen (a text screen the program left, say) as the
    // monitor would show it at the next retrace.
    MachineLock lock;
    pc::Machine &m = machine();
    pc::recordFramesThrough(m, host(), pc::retraceAt(pc::machineNow(m, host())) + 1);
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
  if (gRecording.thread.joinable()) gRecording.thread.join();
  std::string error;
  if (!gRecording.recorder->finish(error) && !gRecording.failed) {
    fprintf(stderr, "pcrun: recording %s: %s\n", shared().recordPath, error.c_str());
  }
  gRecording.recorder.reset();
}

}  // namespace hosted
