// record.h: a video of a run, one frame per retrace, written by an encoder
// that lives in a module of its own (stars-record.so, with libavformat and
// libavcodec), loaded only when a run records.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "hosted/machine/config.h"

namespace hosted {

// The video's frame time is one refresh of the machine, as an exact fraction
// of a second: the VGA's 14368000000 / 1007 ns is 1796 / 125875 s (70.0863
// frames a second), 60 Hz is 1 / 60.
// Players show the 320 x 200 picture at 4:3: pixels 5 wide for 6 high.
constexpr int kRecordAspectWidth = 5;
constexpr int kRecordAspectHeight = 6;

class Recorder {
 public:
  virtual ~Recorder() = default;
  // Adds the frame as the video's frame of frame.retrace. false with a
  // message once the file cannot take it; the file stays playable up to the
  // frames written before.
  virtual bool write(const Frame &frame, std::string &error) = 0;
  // Writes what the encoder still holds and closes the file.
  virtual bool finish(std::string &error) = 0;
  // Once finish has returned: how many whole frames a player reads from the
  // file (fewer than were written when the disk filled: a video keeps only
  // the whole fragments it wrote), or -1 when the recorder cannot tell.
  virtual int64_t framesInFile() { return -1; }
};

// Opens the recording at path, its kind by the extension, each frame pixel
// a scale x scale block, a frame every period. fd is the file already open
// for path (its name claimed by the caller), which the recorder takes over
// whatever the outcome and writes through, never opening path; with -1 the
// recorder creates path, or truncates what is there. Null with the reason in
// error.
std::unique_ptr<Recorder> openRecorder(const std::string &path, int fd, RecordFormat format,
                                       int scale, const pc::Period &period, std::string &error);

// The video's picture of a frame: 320 * scale by 200 * scale pixels of
// 0x00RRGGBB (in memory B, G, R, 0), rows `pitch` pixels apart: the frame's
// picture (pc/picture.h) as the monitor shows it, scaled by nearest
// neighbour, so that every colour is the frame's own.
void videoPicture(const Frame &frame, int scale, uint32_t *pixels, int pitch);

}  // namespace hosted
