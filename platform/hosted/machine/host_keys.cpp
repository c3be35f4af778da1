// host_keys.cpp: the keys a person keeps a moment of the run with. A shot is
// the frame the display shows, written as --shot writes it; a recording
// started by its key is one as --record makes it, from the retrace under way
// to the retrace its second press falls in.
#include "hosted/machine/host_keys.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "hosted/base/run_name.h"
#include "hosted/base/whole_file.h"
#include "hosted/machine/config.h"
#include "hosted/machine/machine.h"

namespace hosted {
namespace {

// Names tried for one second's file before giving up.
constexpr int kNamesPerSecond = 1000;

// Where the person finds the file: the folder is the current one.
std::string whereItIs(const std::string &name) {
  char folder[4096];
  if (!getcwd(folder, sizeof folder)) return name;
  return std::string(folder) + "/" + name;
}

// The shot is written through the descriptor that claimed its name, so
// that whatever takes the name meanwhile is never written over.
void saveShot(Display &display, const Frame &shown) {
  std::string error;
  int fd = -1;
  const std::string name = createTimedFile(".png", time(nullptr), error, &fd);
  if (!name.empty()) {
    const RunOutputs &outputs = runOutputs();
    std::string bytes;
    bool saved = false;
    if (!outputs.encodeShot) {
      error = "this program has no shot writer";
      close(fd);
    } else if (!outputs.encodeShot(name, shown, bytes, error)) {
      close(fd);
    } else {
      saved = writeThroughAndClose(fd, name, bytes, error);
    }
    if (saved) {
      display.say("saved " + whereItIs(name));
      return;
    }
    unlink(name.c_str());  // what is there is not the shot
  }
  fprintf(stderr, "%s: shot not saved: %s\n", runName(), error.c_str());
  fflush(stderr);
  display.say("shot not saved: " + error);
}

void toggleRecording(Display &display) {
  switch (recordingNow()) {
    case RecordingNow::Asked:
      display.say("already recording the whole run (--record)");
      return;
    case RecordingNow::Finishing:
      display.say("the last recording is still being finished");
      return;
    case RecordingNow::ByKey:
      stopRecordingNow();
      display.showRecording(false);
      display.say("finishing the recording");
      return;
    case RecordingNow::None:
      break;
  }
  // Written through the descriptor that claimed the name, as a shot is.
  std::string error;
  int fd = -1;
  const std::string name = createTimedFile(".mp4", time(nullptr), error, &fd);
  if (!name.empty() && startRecordingNow(name, fd, error)) {
    display.showRecording(true);
    display.say("recording to " + whereItIs(name));
    return;
  }
  if (!name.empty()) unlink(name.c_str());
  fprintf(stderr, "%s: recording not started: %s\n", runName(), error.c_str());
  fflush(stderr);
  display.say("recording not started: " + error);
}

}  // namespace

void watchKeyRecording(Display &display) {
  KeyRecordingEnd end;
  if (!keyRecordingEnded(end)) return;
  display.showRecording(false);
  if (end.status != 0) {
    display.say("the recording " + whereItIs(end.path) + " stopped (see the messages)");
    return;
  }
  std::string said = "saved " + whereItIs(end.path);
  if (end.frames.notRecorded > 0) {
    said += "; " + std::to_string(end.frames.notRecorded) + " of " +
            std::to_string(end.frames.recorded + end.frames.notRecorded) +
            " frames not recorded: the encoder was slower than the PC";
  }
  display.say(said);
}

std::string createTimedFile(const char *extension, time_t when, std::string &error, int *claimed) {
  tm local{};
  localtime_r(&when, &local);
  char stem[192];
  snprintf(stem, sizeof stem, "%s-%04d-%02d-%02d-%02d-%02d-%02d", program_invocation_short_name,
           local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
           local.tm_sec);
  for (int n = 1; n <= kNamesPerSecond; ++n) {
    std::string name = stem;
    if (n > 1) {
      // Appended piece by piece: GCC 12's Release build takes "-" + a
      // temporary string for an overlapping copy (-Wrestrict).
      name += '-';
      name += std::to_string(n);
    }
    name += extension;
    // Read and write: a recording reads its video back once it is finished.
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (claimed) {
        *claimed = fd;
      } else {
        close(fd);
      }
      return name;
    }
    if (errno != EEXIST) {
      error = whereItIs(name) + ": " + strerror(errno);
      return "";
    }
  }
  error = "every name for " + std::string(stem) + extension + " is taken";
  return "";
}

void HeldKeys::hostKey(HostKey key) {
  switch (key) {
    case HostKey::Shot:
      saveShot(display_, held_);
      break;
    case HostKey::Record:
      display_.say("the run has ended: nothing more to record");
      break;
    case HostKey::None:
      break;
  }
}

void doHostKey(HostKey key, Display &display, const Frame &shown) {
  switch (key) {
    case HostKey::Shot:
      saveShot(display, shown);
      break;
    case HostKey::Record:
      toggleRecording(display);
      break;
    case HostKey::None:
      break;
  }
}

}  // namespace hosted
