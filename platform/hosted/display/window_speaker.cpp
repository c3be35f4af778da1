// window_speaker.cpp: the bell's samples, written on SDL's audio thread.
#include "hosted/display/window_speaker.h"

#include <dlfcn.h>

#include "pc/speaker.h"

namespace hosted {

namespace {

// ALSA's library writes its own complaints to standard error when it finds
// no sound card; a PC without a speaker is no error. When SDL has loaded it,
// it is told to keep them to itself (the run uses ALSA for nothing else).
void keepAlsaErrors(const char *, int, const char *, int, const char *, ...) {}

void quietAlsa() {
  void *alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
  if (!alsa) return;
  using SetHandler = int (*)(decltype(&keepAlsaErrors));
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
    set(keepAlsaErrors);
  }
  dlclose(alsa);
}

}  // namespace

bool Speaker::open() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  quietAlsa();
  SDL_AudioSpec want{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kBufferSamples;
  want.callback = fill;
  want.userdata = this;
  // No changes allowed: SDL converts to whatever the device takes.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void Speaker::ring() {
  if (state_ == State::Failed) return;
  if (state_ == State::Closed) {
    if (!open()) {
      state_ = State::Failed;
      return;
    }
    state_ = State::Open;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  if (left_ > 0) return;  // the beep is sounding: this bell is part of it
  next_ = 0;
  left_ = pc::bellSamples(kRate);
  tail_ = 0;
  sounding_ = true;
}

void Speaker::fill(void *speaker, Uint8 *stream, int bytes) {
  auto &self = *static_cast<Speaker *>(speaker);
  const auto level = static_cast<int16_t>(pc::kBellLevel * 32767 + 0.5);
  auto *out = reinterpret_cast<int16_t *>(stream);
  const int count = bytes / static_cast<int>(sizeof *out);
  std::lock_guard<std::mutex> guard(self.mutex_);
  // Enough silence asked for after the beep's last sample: it has gone out.
  if (self.left_ == 0 && self.sounding_ && self.tail_ >= kTailSamples) {
    self.sounding_ = false;
    self.quiet_.notify_all();
  }
  for (int i = 0; i < count; ++i) {
    if (self.left_ == 0) {
      out[i] = 0;
      if (self.sounding_) ++self.tail_;
      continue;
    }
    out[i] = static_cast<int16_t>(pc::bellSign(self.next_++, kRate) * level);
    --self.left_;
  }
}

void Speaker::drain() {
  if (state_ != State::Open) return;
  std::unique_lock<std::mutex> guard(mutex_);
  quiet_.wait_for(guard, kDrainBound, [this] { return !sounding_; });
}

void Speaker::close() {
  if (state_ == State::Open) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  state_ = State::Closed;
}

}  // namespace hosted
