// options.cpp: pcrun's command line and the key script, turned into a Config.
// Every option is one argument (--name or --name=value); the first argument
// that is not an option, or the one after "--", is the program.
#include <stdint.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "hosted/pcrun/options.h"
#include "pc/keys.h"

namespace hosted {
namespace {

struct NamedKey {
  const char *name;
  uint16_t word;
};

// Keys with a name of their own. Extended keys have character 00.
constexpr NamedKey kNamedKeys[] = {
    {"esc", 0x011B},      {"escape", 0x011B}, {"backspace", 0x0E08}, {"tab", 0x0F09},
    {"enter", 0x1C0D},    {"return", 0x1C0D}, {"space", 0x3920},     {"home", 0x4700},
    {"up", 0x4800},       {"pgup", 0x4900},   {"pageup", 0x4900},    {"left", 0x4B00},
    {"right", 0x4D00},    {"end", 0x4F00},    {"down", 0x5000},      {"pgdn", 0x5100},
    {"pagedown", 0x5100}, {"ins", 0x5200},    {"insert", 0x5200},    {"del", 0x5300},
    {"delete", 0x5300},
};

constexpr uint8_t kF1Scan = 0x3B;  // f1 to f10 are 3Bh to 44h

uint16_t keyWord(uint8_t scan, uint8_t character) {
  return static_cast<uint16_t>(scan << 8 | character);
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char &c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string_view trimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A non-negative decimal number without sign, spaces or overflow.
bool parseCount(std::string_view text, uint64_t &value) {
  if (text.empty()) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (!isDigit(c)) return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (result > (UINT64_MAX - digit) / 10) return false;
    result = result * 10 + digit;
  }
  value = result;
  return true;
}

// A mode number in hex: digits with an optional 0x prefix or h suffix, 00h to 7Fh
// (bit 7 of the BIOS mode byte asks to keep the screen, so it is no mode).
bool parseMode(std::string_view text, uint8_t &mode) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  } else if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) {
    text.remove_suffix(1);
  }
  if (text.empty()) return false;
  unsigned value = 0;
  for (char c : text) {
    unsigned digit;
    if (isDigit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    value = value * 16 + digit;
    if (value > 0x7F) return false;
  }
  mode = static_cast<uint8_t>(value);
  return true;
}

// A positive decimal number of seconds such as 5 or 2.5.
bool parseSeconds(std::string_view text, double &seconds) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  if (whole.size() > 9) return false;  // beyond a few years: surely a slip
  double value = 0;
  for (char c : whole) {
    if (!isDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  if (point != std::string_view::npos && fraction.empty()) return false;
  double scale = 0.1;
  for (char c : fraction) {
    if (!isDigit(c)) return false;
    value += (c - '0') * scale;
    scale /= 10;
  }
  if (value <= 0) return false;
  seconds = value;
  return true;
}

// "N:REST" split at the first colon, N a retrace number.
bool splitRetrace(std::string_view entry, uint64_t &retrace, std::string_view &rest,
                  std::string &error, const char *what) {
  const size_t colon = entry.find(':');
  if (colon == std::string_view::npos) {
    error = std::string(what) + " '" + std::string(entry) +
            "' has no ':' (write RETRACE:" + (std::string_view(what) == "shot" ? "FILE" : "KEY") +
            ")";
    return false;
  }
  const std::string_view number = trimSpaces(entry.substr(0, colon));
  if (!parseCount(number, retrace)) {
    error = std::string(what) + " '" + std::string(entry) + "': '" + std::string(number) +
            "' is not a retrace number (a decimal count from 0)";
    return false;
  }
  if (retrace > pc::kRetraceMax) {
    error = std::string(what) + " '" + std::string(entry) + "': retrace " + std::string(number) +
            " is past the last one a run can reach (" + std::to_string(pc::kRetraceMax) + ")";
    return false;
  }
  rest = entry.substr(colon + 1);
  return true;
}

bool parseDisplay(std::string_view value, DisplayKind &kind) {
  if (value == "auto") {
    kind = DisplayKind::Auto;
  } else if (value == "window") {
    kind = DisplayKind::Window;
  } else if (value == "terminal") {
    kind = DisplayKind::Terminal;
  } else if (value == "none") {
    kind = DisplayKind::None;
  } else {
    return false;
  }
  return true;
}

bool parseClock(std::string_view value, pc::ClockKind &kind) {
  if (value == "real") {
    kind = pc::ClockKind::Real;
  } else if (value == "step") {
    kind = pc::ClockKind::Step;
  } else {
    return false;
  }
  return true;
}

bool parseScale(std::string_view value, ScaleKind &kind) {
  if (value == "sharp") {
    kind = ScaleKind::Sharp;
  } else if (value == "nearest") {
    kind = ScaleKind::Nearest;
  } else if (value == "integer") {
    kind = ScaleKind::Integer;
  } else {
    return false;
  }
  return true;
}

// What a recording needs that the options alone can tell.
bool checkRecording(const Config &config, std::string &error) {
  if (config.recordPath.empty()) {
    if (config.recordScale == 0) return true;
    error = "--record-scale needs --record=FILE";
    return false;
  }
  if (recordFormatOf(config.recordPath) == RecordFormat::Unknown) {
    error = "--record: " + config.recordPath +
            ": unknown kind of video (name it .mkv for lossless FFV1 or .mp4 for H.264)";
    return false;
  }
  return true;
}

bool parseShot(std::string_view value, Config &config, std::string &error) {
  pc::Shot shot;
  std::string_view path;
  if (!splitRetrace(value, shot.retrace, path, error, "shot")) return false;
  if (path.empty()) {
    error = "shot '" + std::string(value) + "' names no file";
    return false;
  }
  shot.path = std::string(path);
  config.shots.push_back(std::move(shot));
  return true;
}

}  // namespace

bool keyNameToWord(std::string_view name, pc::ScriptedKey &key) {
  const std::string lower = lowerCase(trimSpaces(name));
  key.ctrlBreak = false;
  if (lower == "ctrl+break") {
    key.word = 0x0000;
    key.ctrlBreak = true;
    return true;
  }
  for (const NamedKey &named : kNamedKeys) {
    if (lower == named.name) {
      key.word = named.word;
      return true;
    }
  }
  std::string_view rest = lower;
  std::string_view modifier;
  const size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    modifier = rest.substr(0, plus);
    rest = rest.substr(plus + 1);
  }
  // Letters and digits type what the PC's keyboard types for them.
  pc::KeyModifiers modifiers;
  uint8_t scan = 0;
  if (rest.size() == 1 && rest[0] >= 'a' && rest[0] <= 'z') {
    scan = pc::letterScanCode(rest[0]);
    if (modifier == "shift") {
      modifiers.shift = true;
    } else if (modifier == "ctrl") {
      modifiers.ctrl = true;
    } else if (modifier == "alt") {
      modifiers.alt = true;
    } else if (plus != std::string_view::npos) {
      return false;
    }
  } else if (rest.size() == 1 && isDigit(rest[0])) {
    scan = pc::digitScanCode(rest[0]);
    if (modifier == "shift") {
      modifiers.shift = true;
    } else if (plus != std::string_view::npos) {
      return false;
    }
  }
  if (scan != 0) {
    key.word = pc::pcKeystroke(scan, modifiers);
    return true;
  }
  if (plus == std::string_view::npos && rest.size() >= 2 && rest[0] == 'f') {
    uint64_t number = 0;
    if (!parseCount(rest.substr(1), number) || number < 1 || number > 10) return false;
    if (rest[1] == '0') return false;  // "f01" is no key name
    key.word = keyWord(static_cast<uint8_t>(kF1Scan + number - 1), 0x00);
    return true;
  }
  return false;
}

bool parseKeyScript(std::string_view script, std::vector<pc::ScriptedKey> &keys,
                    std::string &error) {
  std::vector<pc::ScriptedKey> parsed;
  if (trimSpaces(script).empty()) {
    error = "the key script is empty (write RETRACE:KEY, e.g. 0:esc)";
    return false;
  }
  while (true) {
    const size_t comma = script.find(',');
    const std::string_view entry = trimSpaces(script.substr(0, comma));
    if (entry.empty()) {
      error = "the key script has an empty entry (entries are RETRACE:KEY, split by commas)";
      return false;
    }
    pc::ScriptedKey key;
    std::string_view name;
    if (!splitRetrace(entry, key.retrace, name, error, "key")) return false;
    if (!keyNameToWord(name, key)) {
      error = "unknown key name '" + std::string(trimSpaces(name)) + "' in '" + std::string(entry) +
              "' (pcrun --help lists the key names)";
      return false;
    }
    parsed.push_back(key);
    if (comma == std::string_view::npos) break;
    script.remove_prefix(comma + 1);
  }
  keys.insert(keys.end(), parsed.begin(), parsed.end());
  // Keys due at the same retrace keep the order they were written in.
  std::stable_sort(
      keys.begin(), keys.end(),
      [](const pc::ScriptedKey &a, const pc::ScriptedKey &b) { return a.retrace < b.retrace; });
  return true;
}

bool parseOptions(int argc, char **argv, Config &config, int &programIndex, std::string &error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      if (i + 1 >= argc) {
        error = "no program given after '--' (usage: pcrun [options] [--] PROGRAM [ARGUMENTS...])";
        return false;
      }
      programIndex = i + 1;
      return checkLimits(config, error) && checkRecording(config, error);
    }
    if (arg.empty() || arg[0] != '-') {
      programIndex = i;
      return checkLimits(config, error) && checkRecording(config, error);
    }
    const size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const bool hasValue = equals != std::string_view::npos;
    const std::string_view value = hasValue ? arg.substr(equals + 1) : std::string_view();
    const auto needsValue = [&](const char *shape) {
      if (hasValue && !value.empty()) return true;
      error = "option " + std::string(name) + " needs a value: " + std::string(name) + "=" + shape;
      return false;
    };
    const auto badValue = [&](const char *expected) {
      error = "bad value '" + std::string(value) + "' for " + std::string(name) + " (expected " +
              expected + ")";
      return false;
    };

    if (name == "--display") {
      if (!needsValue("auto|window|terminal|none")) return false;
      if (!parseDisplay(value, config.display)) return badValue("auto, window, terminal or none");
    } else if (name == "--scale") {
      if (!needsValue("sharp|nearest|integer")) return false;
      if (!parseScale(value, config.scale)) return badValue("sharp, nearest or integer");
    } else if (name == "--record") {
      if (!needsValue("FILE")) return false;
      config.recordPath = std::string(value);
    } else if (name == "--record-scale") {
      if (!needsValue("N")) return false;
      uint64_t scale = 0;
      if (!parseCount(value, scale) || scale < 2 || scale > kRecordScaleMax || scale % 2) {
        return badValue("an even factor from 2 to 16");
      }
      config.recordScale = static_cast<int>(scale);
    } else if (name == "--clock") {
      if (!needsValue("real|step")) return false;
      if (!parseClock(value, config.clock)) return badValue("real or step");
    } else if (name == "--mode") {
      if (!needsValue("HEX")) return false;
      if (!parseMode(value, config.mode)) {
        return badValue("a mode number in hex from 00 to 7F, such as 3, 13h or 0x13");
      }
    } else if (name == "--keys") {
      if (!needsValue("RETRACE:KEY,...")) return false;
      if (!parseKeyScript(value, config.keys, error)) {
        error = "--keys: " + error;
        return false;
      }
    } else if (name == "--shot") {
      if (!needsValue("RETRACE:FILE")) return false;
      if (!parseShot(value, config, error)) {
        error = "--shot: " + error;
        return false;
      }
    } else if (name == "--shot-at-exit") {
      if (!needsValue("FILE")) return false;
      config.shotAtExit = std::string(value);
    } else if (name == "--stats") {
      if (!needsValue("FILE")) return false;
      config.statsPath = std::string(value);
    } else if (name == "--timeout") {
      if (!needsValue("SECONDS")) return false;
      if (!parseSeconds(value, config.timeoutSeconds)) {
        return badValue("a positive number of seconds, such as 10 or 2.5");
      }
    } else if (name == "--append") {
      if (!hasValue) {
        error = "option --append needs a value: --append=DIR[:DIR...], or --append= for none";
        return false;
      }
      config.append = std::string(value);
    } else if (name == "--hold") {
      if (hasValue) {
        error = "option --hold takes no value";
        return false;
      }
      config.hold = true;
    } else {
      error = "unknown option '" + std::string(arg) + "' (pcrun --help lists the options)";
      return false;
    }
  }
  error = "no program given (usage: pcrun [options] [--] PROGRAM [ARGUMENTS...])";
  return false;
}

}  // namespace hosted
