// script.h: the key script's syntax and key names, shared by every runner of
// the PC (pcrun's --keys, the web page's keys=): "RETRACE:KEY,...".
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

namespace pc {

// A non-negative decimal number without sign, spaces or overflow.
bool parseCount(std::string_view text, uint64_t &value);
// A refresh rate in Hz, a decimal number such as 60 or 59.94 between the
// machine's bounds, as the exact period (pcrun's --refresh, the page's
// refresh=). Trailing zeros after the point are ignored; of the places
// left, at most kRefreshDecimalsMax.
bool parseRefreshRate(std::string_view text, Period &period);
// What parseRefreshRate takes, in the words of a message: kRefreshHzMin,
// kRefreshHzMax and kRefreshDecimalsMax.
constexpr char kRefreshRateWords[] =
    "a rate in Hz from 10 to 1000 such as 60 or 59.94, with at most 9 decimal places";
// "N:REST" split at the first colon, N a retrace number (decimal, at most
// kRetraceMax); what names the entry in error ("key", "shot").
bool splitRetrace(std::string_view entry, uint64_t &retrace, std::string_view &rest,
                  std::string &error, const char *what);
// "N:KEY,N:KEY,..." with the key names of keyNameToWord, added to keys in
// order of retrace (keys due at the same retrace in the order written).
bool parseKeyScript(std::string_view script, std::vector<ScriptedKey> &keys, std::string &error);
// A key name ("a", "shift+a", "ctrl+c", "f1", "up", "ctrl+break", ...) to its word.
bool keyNameToWord(std::string_view name, ScriptedKey &key);

}  // namespace pc
