// keycodes.cpp: KeyboardEvent.code names to USB usages: letters, digits and
// function keys by their runs, the rest by name.
#include "web/keycodes.h"

#include <string.h>

namespace web {
namespace {

// A key name goes through usageOfCode to a number, and keyAction turns that number and the
// modifiers into what the key does on the PC. usageOfCode tries the letters, then the digit,
// keypad and F-key runs through inRun, then searches the table from its top, and gives 0 when
// nothing matches. No state is kept between calls, and code must be a NUL-terminated string.
struct CodeUsage {
  const char *code;
  int usage;
};

constexpr int kPauseUsage = 72;

// The keys outside the letter, digit and F-key runs.
constexpr CodeUsage kNamedCodes[] = {
    {"Enter", 40},
    {"Escape", 41},
    {"Backspace", 42},
    {"Tab", 43},
    {"Space", 44},
    {"Minus", 45},
    {"Equal", 46},
    {"BracketLeft", 47},
    {"BracketRight", 48},
    {"Backslash", 49},
    {"Semicolon", 51},
    {"Quote", 52},
    {"Backquote", 53},
    {"Comma", 54},
    {"Period", 55},
    {"Slash", 56},
    {"CapsLock", 57},
    {"PrintScreen", 70},
    {"ScrollLock", 71},
    {"Pause", 72},
    {"Insert", 73},
    {"Home", 74},
    {"PageUp", 75},
    {"Delete", 76},
    {"End", 77},
    {"PageDown", 78},
    {"ArrowRight", 79},
    {"ArrowLeft", 80},
    {"ArrowDown", 81},
    {"ArrowUp", 82},
    {"NumLock", 83},
    {"NumpadDivide", 84},
    {"NumpadMultiply", 85},
    {"NumpadSubtract", 86},
    {"NumpadAdd", 87},
    {"NumpadEnter", 88},
    {"NumpadDecimal", 99},
    {"IntlBackslash", 100},
    {"ControlLeft", 224},
    {"ShiftLeft", 225},
    {"AltLeft", 226},
    {"MetaLeft", 227},
    {"ControlRight", 228},
    {"ShiftRight", 229},
    {"AltRight", 230},
    {"MetaRight", 231},
};

// A run of codes "<prefix><n>" whose usages are consecutive from first.
bool inRun(const char *code, const char *prefix, int low, int high, int first, int &usage) {
  const size_t length = strlen(prefix);
  if (strncmp(code, prefix, length) != 0) return false;
  const char *digits = code + length;
  // NumpadAdd and NumpadEnter share a run's prefix but are too long for it, so they drop out here
  // and reach the table. Two digits also keep n far from overflow.
  if (!*digits || strlen(digits) > 2) return false;
  int n = 0;
  for (const char *d = digits; *d; ++d) {
    if (*d < '0' || *d > '9') return false;
    n = n * 10 + (*d - '0');
  }
  // A leading zero is refused, so F01 does not pass for F1.
  if (n < low || n > high || (digits[0] == '0' && digits[1])) return false;
  // Written on a match alone: F12 gives 58 + 12 - 1 = 69.
  usage = first + n - low;
  return true;
}

}  // namespace

int usageOfCode(const char *code) {
  // KeyA..KeyZ: 4..29.
  if (strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z' && !code[4]) {
    return 4 + (code[3] - 'A');
  }
  int usage = 0;
  // Digit1..Digit9: 30..38, Digit0: 39; the keypad's 1..9: 89..97, 0: 98.
  if (strcmp(code, "Digit0") == 0) return 39;
  if (inRun(code, "Digit", 1, 9, 30, usage)) return usage;
  // Usage 98 follows the 9 key's 97, so a run counted from 1 cannot reach the zero.
  if (strcmp(code, "Numpad0") == 0) return 98;
  if (inRun(code, "Numpad", 1, 9, 89, usage)) return usage;
  if (inRun(code, "F", 1, 12, 58, usage)) return usage;
  for (const CodeUsage &entry : kNamedCodes) {
    if (strcmp(entry.code, code) == 0) return entry.usage;
  }
  return 0;
}

KeyAction keyAction(const char *code, const pc::KeyModifiers &modifiers) {
  KeyAction action;
  const int usage = usageOfCode(code);
  if (usage == kPauseUsage && modifiers.ctrl) {
    action.kind = KeyAction::CtrlBreak;  // Ctrl+Pause is the PC's Ctrl+Break
    return action;
  }
  bool keypad = false;
  // Keep this a statement of its own: nested in the next call's arguments, keypad could be read
  // before it is set.
  const uint8_t scan = pc::usbUsageScanCode(usage, keypad);  // sets keypad first
  const uint16_t word = pc::pcKeystroke(scan, modifiers, keypad);
  // A zero word means no keystroke, and action stays as constructed.
  if (word != 0) {
    action.kind = KeyAction::Keystroke;
    action.word = word;
  }
  return action;
}

}  // namespace web
