// config.h: how a run of the hosted PC is set up, as pcrun's options give it
// (or the defaults, for a program started directly), and how a run reports.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "display.h"

namespace hosted {

enum class ClockKind {
  Real,  // retraces at 70.086 Hz of host time
  Step,  // virtual time that moves only while the program waits
};

// A keystroke typed by the script: in the buffer when retrace `retrace` begins.
struct ScriptedKey {
  uint64_t retrace = 0;
  uint16_t word = 0;       // BIOS keystroke word
  bool ctrlBreak = false;  // also raises the 1Bh notice (word is then 0000h)
};

struct Shot {
  uint64_t retrace = 0;  // the screen after this retrace's frame
  std::string path;      // .png: the picture; .txt (text modes): the characters
};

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

struct Config {
  DisplayKind display = DisplayKind::Auto;
  ScaleKind scale = ScaleKind::Sharp;  // the window's
  ClockKind clock = ClockKind::Real;
  uint8_t mode = 0x03;  // the mode the machine is in when the program starts
  std::vector<ScriptedKey> keys;
  std::vector<Shot> shots;
  std::string shotAtExit;
  std::string statsPath;
  std::string recordPath;       // empty: no recording
  int recordScale = 0;          // 0: the format's own default
  double timeoutSeconds = 0;    // 0: no bound
  bool hold = false;            // keep the last screen up until a key or a close
  bool startedDirectly = true;  // false under pcrun
};

// What one machine holds of a run's script and outputs.
constexpr int kScriptKeysMax = 65536;
constexpr int kShotsMax = 64;
constexpr int kPathMax = 4096;  // bytes of a shot or stats path, with its NUL
// The last retrace a script may name: about 45 years in, far inside the
// machine's 64-bit nanosecond timeline.
constexpr uint64_t kRetraceMax = 100000000000;

// Exit statuses of a run besides the program's own return code.
constexpr int kExitUsage = 2;         // pcrun: bad options; nothing was started
constexpr int kExitTimeout = 124;     // --timeout ran out
constexpr int kExitNoMoreKeys = 125;  // step clock: waits for a key no one will type
constexpr int kExitClosed = 120;      // the person closed the window
constexpr int kExitRecording = 121;   // the recording could not be written on
constexpr int kExitNotFound = 127;    // pcrun: the program cannot be started

// Figures of a run, written by --stats as JSON.
struct Stats {
  uint64_t retraces = 0;  // retraces elapsed since the machine was made
  uint64_t frames = 0;    // times a program's retrace wait saw a retrace begin
  uint64_t missed = 0;    // retraces passed between two frames, beyond the one
  double intervalMeanMs = 0;
  double intervalP99DevMs = 0;  // 99th percentile of |interval - refresh period|
  double cpuSeconds = 0;        // all processes of the run
  double wallSeconds = 0;
  uint8_t finalMode = 0;
  int exitCode = 0;
  double firstFrameMs = 0;    // host time from the machine's making to the first frame
  long maxRssKb = 0;          // peak resident size of the first program (pcrun before it)
  long childrenMaxRssKb = 0;  // the largest peak of the programs it started
};

// pcrun's options. On success programIndex is the index of PROGRAM in argv.
// On failure error holds a message for standard error.
bool parseOptions(int argc, char **argv, Config &config, int &programIndex, std::string &error);
// Whether the config fits in a machine (keys, shots, output paths); parseOptions
// checks it too, so that pcrun refuses such a run with kExitUsage.
bool checkLimits(const Config &config, std::string &error);
// The recording's scale as the run uses it: given, or the format's default.
int recordScaleOf(const Config &config);
// "N:KEY,N:KEY,..." with the key names of keyNameToWord.
bool parseKeyScript(std::string_view script, std::vector<ScriptedKey> &keys, std::string &error);
// A key name ("a", "shift+a", "ctrl+c", "f1", "up", "ctrl+break", ...) to its word.
bool keyNameToWord(std::string_view name, ScriptedKey &key);

// Writes a shot of the frame: an 8-bit indexed PNG (mode 13h, 320 x 200,
// DAC expanded to 8 bits as (v << 2) | (v >> 4)), a picture of the text
// screen, or for a .txt path in a text mode its characters as UTF-8.
bool writeShot(const std::string &path, const Frame &frame, std::string &error);

std::string statsJson(const Stats &stats);

}  // namespace hosted
