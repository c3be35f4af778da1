// record_thread.cpp: the first program's side of --record: the thread that
// takes the captured frames out of the machine (machine.h, RecordRing) and
// hands them to the recorder, and the end of the recording.
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "machine.h"
#include "record.h"

namespace hosted {

namespace {

struct Recording {
  std::unique_ptr<Recorder> recorder;
  std::thread thread;
  bool failed = false;  // the recorder refused a frame; the run ends
};

Recording gRecording;

void drain() {
  Machine &m = machine();
  RecordRing &r = m.record;
  auto frame = std::make_unique<Frame>();
  for (;;) {
    {
      MachineLock lock;
      while (r.head == r.tail && !r.closing) waitOn(r.filled);
      if (r.head == r.tail) return;  // closing, and everything written
      const size_t slot = r.head % kRecordSlots;
      screenToFrame(r.slots[slot], r.retrace[slot], *frame);
      ++r.head;
      pthread_cond_signal(&r.space);
    }
    std::string error;
    if (gRecording.recorder->write(*frame, error)) continue;
    fprintf(stderr, "pcrun: recording %s: %s; the video ends before retrace %llu\n", m.recordPath,
            error.c_str(), static_cast<unsigned long long>(frame->retrace));
    fflush(stderr);
    gRecording.failed = true;
    {
      // Nothing more is captured; the front thread ends the run.
      MachineLock lock;
      r.active = false;
      r.head = r.tail;
      pthread_cond_broadcast(&r.space);
      if (!m.endRequest) m.endRequest = kExitRecording;
    }
    kill(getpid(), SIGUSR2);
    return;
  }
}

}  // namespace

void startRecording() {
  Machine &m = machine();
  if (!m.record.active) return;
  std::string error;
  gRecording.recorder =
      openRecorder(m.recordPath, recordFormatOf(m.recordPath), m.recordScale, error);
  if (!gRecording.recorder) {
    fprintf(stderr, "pcrun: --record: %s\n", error.c_str());
    fflush(stderr);
    _exit(kExitUsage);
  }
  gRecording.thread = std::thread(drain);
}

void finishRecording() {
  if (!gRecording.recorder) return;
  RecordRing &r = machine().record;
  {
    // The run's last screen (a text screen the program left, say) as the
    // monitor would show it at the next retrace.
    MachineLock lock;
    recordFramesThrough(retraceAt(machineNow()) + 1);
    r.closing = true;
    r.active = false;
    pthread_cond_broadcast(&r.filled);
    pthread_cond_broadcast(&r.space);
  }
  if (gRecording.thread.joinable()) gRecording.thread.join();
  std::string error;
  if (!gRecording.recorder->finish(error) && !gRecording.failed) {
    fprintf(stderr, "pcrun: recording %s: %s\n", machine().recordPath, error.c_str());
  }
  gRecording.recorder.reset();
}

}  // namespace hosted
