// script.cpp: the key script's syntax and key names, which pcrun's --keys and
// the web page's keys= share: "RETRACE:KEY,..." to scripted keystrokes.
#include "pc/script.h"

#include <stdint.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "pc/keys.h"

namespace pc {
namespace {

// Turns text a user typed into scripted keystrokes, counts and refresh periods. parseKeyScript
// cuts its script at commas, has splitRetrace take the number off each entry and keyNameToWord
// translate what follows, and adds to the caller's list once the whole script has passed.
// parseCount is the strict number reader beneath both retrace numbers and function key numbers.
// parseRefreshRate stands apart and shares only the digit test. Bad input makes a parser return
// false, and nothing is kept from one call to the next.
struct NamedKey {
  const char *name;
  // Scan code in the high byte, character in the low: 0x011B is scan 01h, character 1Bh.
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

// Strips the space character alone, so a tab stays and fails later. The result is a view into the
// caller's text and must not outlive it.
std::string_view trimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Works on a whole-number fraction, so no decimal place is rounded: "59.94" becomes 5994 / 100.
// period is written only on success.
bool parseRefreshRate(std::string_view text, pc::Period &period) {
  const size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Refuses "", ".5" and "60."; without a point an empty fraction is fine.
  if (whole.empty() || (point != std::string_view::npos && fraction.empty())) return false;
  if (!std::all_of(whole.begin(), whole.end(), isDigit) ||
      !std::all_of(fraction.begin(), fraction.end(), isDigit)) {
    return false;
  }
  // 59.940000 is 59.94: only the places that are not trailing zeros count.
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // Counted after the zeros are gone, so "60.000000000000" still passes.
  if (fraction.size() > static_cast<size_t>(kRefreshDecimalsMax)) return false;
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  if (whole.size() > 4) return false;  // past the upper bound, and never an overflow below
  int64_t numerator = 0, denominator = 1;
  for (char c : whole) numerator = numerator * 10 + (c - '0');
  for (char c : fraction) {
    numerator = numerator * 10 + (c - '0');
    denominator *= 10;
  }
  // Compares without dividing, both bounds included: for 59.94, 5994 must lie between 10 * 100 and
  // 1000 * 100.
  if (numerator < kRefreshHzMin * denominator || numerator > kRefreshHzMax * denominator) {
    return false;
  }
  period = periodOfRate(numerator, denominator);
  return true;
}

bool parseCount(std::string_view text, uint64_t &value) {
  uint64_t result = 0;
  const char *end = text.data() + text.size();
  const auto [stop, fault] = std::from_chars(text.data(), end, result);
  // from_chars stops quietly at the first character it can't use, so "12x" is caught only by stop
  // falling short of end. Empty text and numbers past 64 bits set fault. value keeps its old
  // content on failure.
  if (fault != std::errc() || stop != end) return false;
  value = result;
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
  // retrace is already overwritten when the range check below fails, so callers must not use it
  // after false.
  if (!parseCount(number, retrace)) {
    error = std::string(what) + " '" + std::string(entry) + "': '" + std::string(number) +
            "' is not a retrace number (a decimal count from 0)";
    return false;
  }
  if (retrace > kRetraceMax) {
    error = std::string(what) + " '" + std::string(entry) + "': retrace " + std::string(number) +
            " is past the last one a run can reach (" + std::to_string(kRetraceMax) + ")";
    return false;
  }
  // Later colons stay in rest, untrimmed: "5:a:b" gives "a:b". It points into entry's characters.
  rest = entry.substr(colon + 1);
  return true;
}

// Tries ctrl+break, then the named keys, then letters, digits and f1 to f10. key.retrace is left
// alone, so the caller may fill it first.
bool keyNameToWord(std::string_view name, ScriptedKey &key) {
  // An owned copy: the views rest and modifier below point into it.
  std::string lower(trimSpaces(name));
  // tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  key.ctrlBreak = false;
  if (lower == "ctrl+break") {
    key.word = 0x0000;
    key.ctrlBreak = true;
    return true;
  }
  // Matches the entire name before any split at '+', so these keys take no modifier: "shift+up"
  // ends in false.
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
  KeyModifiers modifiers;
  // 0 stands for "neither letter nor digit" in the test further down.
  uint8_t scan = 0;
  if (rest.size() == 1 && rest[0] >= 'a' && rest[0] <= 'z') {
    scan = letterScanCode(rest[0]);
    if (modifier == "shift") {
      modifiers.shift = true;
    } else if (modifier == "ctrl") {
      modifiers.ctrl = true;
    } else if (modifier == "alt") {
      modifiers.alt = true;
    } else if (plus != std::string_view::npos) {
      // Reached by an unknown modifier ("meta+a") and by an empty one ("+a").
      return false;
    }
  } else if (rest.size() == 1 && isDigit(rest[0])) {
    scan = digitScanCode(rest[0]);
    if (modifier == "shift") {
      modifiers.shift = true;
    } else if (plus != std::string_view::npos) {
      return false;
    }
  }
  if (scan != 0) {
    key.word = pcKeystroke(scan, modifiers);
    return true;
  }
  if (plus == std::string_view::npos && rest.size() >= 2 && rest[0] == 'f') {
    uint64_t number = 0;
    if (!parseCount(rest.substr(1), number) || number < 1 || number > 10) return false;
    if (rest[1] == '0') return false;  // "f01" is no key name
    // For f10, 3Bh + 10 - 1 = 44h, giving the word 4400h.
    key.word = keyWord(static_cast<uint8_t>(kF1Scan + number - 1), 0x00);
    return true;
  }
  return false;
}

bool parseKeyScript(std::string_view script, std::vector<ScriptedKey> &keys, std::string &error) {
  // Collected here first, so an error in a late entry leaves keys unchanged.
  std::vector<ScriptedKey> parsed;
  if (trimSpaces(script).empty()) {
    error = "the key script is empty (write RETRACE:KEY, e.g. 0:esc)";
    return false;
  }
  while (true) {
    const size_t comma = script.find(',');
    const std::string_view entry = trimSpaces(script.substr(0, comma));
    // A trailing comma also lands here: "0:esc," leaves an empty last entry.
    if (entry.empty()) {
      error = "the key script has an empty entry (entries are RETRACE:KEY, split by commas)";
      return false;
    }
    ScriptedKey key;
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
  // Sorting covers what keys held before as well, with older entries first on ties: 5:a already
  // there plus "5:b,0:esc" gives esc, a, b.
  keys.insert(keys.end(), parsed.begin(), parsed.end());
  // Keys due at the same retrace keep the order they were written in.
  std::stable_sort(keys.begin(), keys.end(), [](const ScriptedKey &a, const ScriptedKey &b) {
    return a.retrace < b.retrace;
  });
  return true;
}

}  // namespace pc
