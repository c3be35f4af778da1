// launch.h: starting a program on a new hosted PC (pcrun's last step).
#pragma once

#include <string>

#include "hosted/machine/config.h"

namespace hosted {

// Makes a new machine as config says, in the video mode config.mode, and
// replaces this process by the program at programPath (no shell, no search
// path), which becomes the machine's first program with the command tail
// (without its CR). Returns only when the program could not be started,
// with a message in error.
void launch(const Config &config, const char *programPath, const std::string &tail,
            std::string &error);

}  // namespace hosted
