// outputs.h: what a run leaves in files: shots of its screen and its figures
// as JSON. Every program's start-up hands them to the machine (RunOutputs).
#pragma once

#include <string>

#include "hosted/machine/config.h"

namespace hosted {

// A shot of the frame as the bytes of its file, by path's name: an 8-bit
// indexed PNG (mode 13h, 320 x 200, the DAC widened to 8 bits), a picture of
// the text screen, or for a .txt path in a text mode its characters as UTF-8.
bool encodeShot(const std::string &path, const Frame &frame, std::string &bytes,
                std::string &error);
// encodeShot, written whole to path (hosted/base/whole_file.h): the old file
// stays as it was when anything fails, and no message but error's is given.
bool writeShot(const std::string &path, const Frame &frame, std::string &error);

std::string statsJson(const Stats &stats);
// Writes statsJson(stats) whole to path.
bool writeStats(const std::string &path, const Stats &stats, std::string &error);

// Writes text to path as the whole file; false with the reason in error.
bool writeTextFile(const std::string &path, const std::string &text, std::string &error);

// The shot and stats writers, for setRunOutputs.
RunOutputs fileOutputs();

}  // namespace hosted
