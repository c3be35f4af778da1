// config.h: how a run of the hosted PC is set up, as pcrun's options give it
// (or the defaults, for a program started directly), and how a run reports.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulated/program.h"
#include "hosted/base/robust_lock.h"  // kExitLockLost: a lock that can no longer be taken
#include "hosted/base/scaling.h"
#include "hosted/display/display_kind.h"
#include "pc/machine.h"

namespace hosted {

using pc::Frame;

// A recording of every frame, its codec chosen by the file's extension.
enum class RecordFormat {
  Unknown,
  Lossless,  // .mkv: FFV1, the frames' own colours
  Sharing,   // .mp4: H.264 in 4:2:0
};
RecordFormat recordFormatOf(std::string_view path);
// Pixels of the frame become scale x scale blocks of the video, an even
// factor so that 4:2:0 chroma never straddles two pixels (and a text
// screen's 640 x 400 fits the video's raster whole).
constexpr int kRecordScaleLossless = 2;  // 640 x 400
constexpr int kRecordScaleSharing = 4;   // 1280 x 800
constexpr int kRecordScaleMax = 16;

constexpr int kPathMax = 4096;  // bytes of an output's path (a shot, the stats), with its NUL

// A run: the machine as it starts (clock, mode, key script, shots) and what
// the hosted PC adds around it.
struct Config : pc::Setup {
  DisplayKind display = DisplayKind::Auto;
  ScaleKind scale = ScaleKind::Sharp;  // the window's
  bool refreshHost = false;            // the machine refreshes at the display's rate
  std::string shotAtExit;
  std::string statsPath;
  std::string recordPath;       // empty: no recording
  int recordScale = 0;          // 0: the format's own default
  double timeoutSeconds = 0;    // 0: no bound
  bool hold = false;            // keep the last screen up until a key or a close
  bool startedDirectly = true;  // false under pcrun
  // Where a relative name that a program opens is looked for when it is not
  // in the current directory, and where a program named without a folder is
  // run from: DIR:DIR... (--append). Unset: the programs' own folders, from
  // programFolder (defaultAppendList for files, the folder for programs).
  std::optional<std::string> append;
  // The first program's folder; empty: this process's own (ownFolder()).
  std::string programFolder;
};

// Whether the config fits in a machine (keys, shots, output paths, the
// --append list); pcrun's options check it too, so that pcrun refuses such a
// run with kExitUsage.
bool checkLimits(const Config &config, std::string &error);
// Whether text fits a field of room bytes with its NUL; false with a message
// in error naming it as what.
bool fitsRoom(const std::string &text, size_t room, const std::string &what, std::string &error);

// The machine's search lists for a run, DIR:DIR... each: files (after the
// current directory) and programs named without a folder (only there).
struct SearchLists {
  std::string files;
  std::string programs;
};
SearchLists searchListsOf(const Config &config);
// The recording's scale as the run uses it: given, or the format's default.
int recordScaleOf(const Config &config);

// Exit statuses of a run besides the program's own return code.
constexpr int kExitNoMoreKeys = emulated::kExitNoMoreKeys;  // step clock: no key will come
constexpr int kExitUsage = 2;        // pcrun: bad options; nothing was started
constexpr int kExitTimeout = 124;    // --timeout ran out
constexpr int kExitClosed = 120;     // the person closed the window
constexpr int kExitRecording = 121;  // the recording could not be written on
constexpr int kExitNotFound = 127;   // pcrun: the program cannot be started
constexpr int kExitOutput = 122;     // a shot or the --stats file could not be written

// Figures of a run, written by --stats as JSON: the machine's frame figures
// and what the host measured of its processes.
struct Stats : pc::Figures {
  double cpuSeconds = 0;  // all processes of the run
  double wallSeconds = 0;
  int exitCode = 0;
  long maxRssKb = 0;          // peak resident size of the first program (pcrun before it)
  long childrenMaxRssKb = 0;  // the largest peak of the programs it started
  // Frames of the run's recordings: in the video, and left out because the
  // encoder could not take them in time.
  uint64_t recorded = 0;
  uint64_t notRecorded = 0;
};

// How the run writes its shots and its figures. The program's start-up
// provides them (pcrun/outputs.h), so that the machine needs no image
// library; without them a shot or stats file is reported as not written.
struct RunOutputs {
  bool (*writeShot)(const std::string &path, const Frame &frame, std::string &error) = nullptr;
  bool (*writeStats)(const std::string &path, const Stats &stats, std::string &error) = nullptr;
  // The bytes of a shot's file, for a file the machine has opened itself.
  bool (*encodeShot)(const std::string &path, const Frame &frame, std::string &bytes,
                     std::string &error) = nullptr;
};
void setRunOutputs(const RunOutputs &outputs);
const RunOutputs &runOutputs();

}  // namespace hosted
