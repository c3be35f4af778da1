// options.h: pcrun's command line and its key script, turned into a Config.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hosted/machine/config.h"
#include "pc/script.h"

namespace hosted {

// pcrun's options. On success programIndex is the index of PROGRAM in argv.
// On failure error holds a message for standard error.
bool parseOptions(int argc, char **argv, Config &config, int &programIndex, std::string &error);
// The key script, as the PC reads it (pc/script.h).
using pc::keyNameToWord;
using pc::parseKeyScript;

}  // namespace hosted
