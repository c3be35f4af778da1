// window_speaker.h: the PC's bell on the host's sound device.
#pragma once

#include <SDL.h>
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace hosted {

// The bell on the host's sound device: the PC's beep (pc/speaker.h) as 16-bit
// mono samples at 48 kHz. SDL's audio is started at the first bell and not
// before, so that a run that rings none never loads a sound library or
// talks to a sound server. The device's callback, on SDL's audio thread,
// writes the beep's samples while some are left and silence after them; a
// bell while the beep sounds changes nothing, so bells in a row never pile
// up into a longer or louder sound. Without a sound device the bell is
// silent: the first failure to open one is the last try, and says nothing.
class Speaker {
 public:
  void ring();
  // Returns once the beep under way has gone to the device (at most its own
  // length and a little more), so that the end of a run does not cut it.
  void drain();
  void close();

 private:
  static constexpr int kRate = 48000;
  static constexpr Uint16 kBufferSamples = 512;  // about 11 ms: the bell's delay
  // SDL may gather several of our buffers into one of the device's before it
  // writes any of them: the beep has gone out once this much silence after
  // it has been asked for too (more than the largest device buffer SDL picks).
  static constexpr uint32_t kTailSamples = 8192;  // about 170 ms
  static constexpr std::chrono::milliseconds kDrainBound{1000};

  bool open();
  static void fill(void *speaker, Uint8 *stream, int bytes);

  enum class State { Closed, Open, Failed };
  State state_ = State::Closed;
  SDL_AudioDeviceID device_ = 0;
  std::mutex mutex_;  // guards the fields below, shared with the callback
  std::condition_variable quiet_;
  uint32_t next_ = 0;      // the beep's next sample
  uint32_t left_ = 0;      // its samples not yet written
  uint32_t tail_ = 0;      // samples of silence asked for since its last one
  bool sounding_ = false;  // its last samples may not have gone to the device yet
};

}  // namespace hosted
