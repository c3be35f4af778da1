// outputs.h: what a run leaves in files: shots of its screen and its figures
// as JSON. Every program's start-up hands them to the machine (RunOutputs).
#pragma once

#include <string>

#include "hosted/machine/config.h"

namespace hosted {

// Writes a shot of the frame: an 8-bit indexed PNG (mode 13h, 320 x 200,
// the DAC widened to 8 bits), a picture of the text screen, or for a .txt
// path in a text mode its characters as UTF-8.
bool writeShot(const std::string &path, const Frame &frame, std::string &error);

std::string statsJson(const Stats &stats);
// Writes statsJson(stats) to path.
bool writeStats(const std::string &path, const Stats &stats, std::string &error);

// Writes text to path as the whole file; false with the reason in error.
bool writeTextFile(const std::string &path, const std::string &text, std::string &error);

// Both, for setRunOutputs.
RunOutputs fileOutputs();

}  // namespace hosted
