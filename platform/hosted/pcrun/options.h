// options.h: pcrun's command line and its key script, turned into a Config.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hosted/machine/config.h"

namespace hosted {

// pcrun's options. On success programIndex is the index of PROGRAM in argv.
// On failure error holds a message for standard error.
bool parseOptions(int argc, char **argv, Config &config, int &programIndex, std::string &error);
// "N:KEY,N:KEY,..." with the key names of keyNameToWord.
bool parseKeyScript(std::string_view script, std::vector<pc::ScriptedKey> &keys,
                    std::string &error);
// A key name ("a", "shift+a", "ctrl+c", "f1", "up", "ctrl+break", ...) to its word.
bool keyNameToWord(std::string_view name, pc::ScriptedKey &key);

}  // namespace hosted
