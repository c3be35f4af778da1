// host_keys.h: what the window's host keys do, carried out on the display
// thread (display_thread.cpp): a shot of the screen as it is shown, and a
// recording started and stopped during the run.
#pragma once

#include <time.h>

#include <string>

#include "hosted/display/display.h"

namespace hosted {

// Carries out a host key; shown is the frame the display shows now.
void doHostKey(HostKey key, Display &display, const Frame &shown);

// Where the host keys go while the display holds the last picture of a run
// that has ended: a shot saves the held picture; a recording, which needs a
// running PC, is refused in the title. Neither ends the hold.
class HeldKeys final : public KeySink {
 public:
  HeldKeys(Display &display, const Frame &held) : display_(display), held_(held) {}
  void typeKeystroke(uint16_t) override {}
  void typeCtrlBreak() override {}
  void hostKey(HostKey key) override;

 private:
  Display &display_;
  const Frame &held_;
};

// Once a tick: tells the display when a recording started by its key has
// stopped on its own (a write failed) or has been finished.
void watchKeyRecording(Display &display);

// Makes a new, empty file in the current folder, named after the program
// and the local time when (stars-2026-12-24-13-05-07.png), with -2, -3, ...
// before the extension when that name is taken: an existing file is never
// written over. Returns its name, or an empty string with the reason in
// error. With claimed, the file is left open for reading and writing there (the caller
// closes it); else it is closed.
std::string createTimedFile(const char *extension, time_t when, std::string &error,
                            int *claimed = nullptr);

}  // namespace hosted
