// keymap.cpp: the host's keys onto the PC's keystroke table (pc/keys.h):
// physical keys from SDL and the byte sequences of a terminal.
#include "hosted/display/keymap.h"

#include "pc/keys.h"

namespace hosted {

namespace {

// Scan codes of the keys the translations name.
constexpr uint8_t kScanEsc = 0x01;
constexpr uint8_t kScanBackspace = 0x0E;
constexpr uint8_t kScanTab = 0x0F;
constexpr uint8_t kScanEnter = 0x1C;
constexpr uint8_t kScanF1 = 0x3B;
constexpr uint8_t kScanHome = 0x47, kScanUp = 0x48, kScanPageUp = 0x49, kScanLeft = 0x4B;
constexpr uint8_t kScanKeypad5 = 0x4C, kScanRight = 0x4D, kScanEnd = 0x4F, kScanDown = 0x50;
constexpr uint8_t kScanPageDown = 0x51, kScanInsert = 0x52, kScanDelete = 0x53;
constexpr uint8_t kScanF11 = 0x57, kScanF12 = 0x58;

KeyAction keystroke(uint16_t word) {
  KeyAction action;
  if (word != 0) {
    action.kind = KeyAction::Keystroke;
    action.word = word;
  }
  return action;
}

KeyAction pcKey(uint8_t scan, bool shift, bool ctrl, bool alt) {
  pc::KeyModifiers modifiers;
  modifiers.shift = shift;
  modifiers.ctrl = ctrl;
  modifiers.alt = alt;
  return keystroke(pc::pcKeystroke(scan, modifiers));
}

// The modifier parameter of xterm's sequences: 1 + Shift 1 + Alt 2 + Ctrl 4.
KeyAction modifiedKey(uint8_t scan, int parameter) {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  return pcKey(scan, bits & 1, bits & 4, bits & 2);
}

// The key of an ESC [ or ESC O sequence by its final byte.
uint8_t scanForFinal(uint8_t final) {
  switch (final) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'E':
      return kScanKeypad5;
    case 'P':
      return kScanF1;
    case 'Q':
      return kScanF1 + 1;
    case 'R':
      return kScanF1 + 2;
    case 'S':
      return kScanF1 + 3;
    default:
      return 0;
  }
}

// The key of an ESC [ number ~ sequence.
uint8_t scanForTilde(int number) {
  switch (number) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanInsert;
    case 3:
      return kScanDelete;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPageUp;
    case 6:
      return kScanPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return kScanF1 + (number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return kScanF1 + 5 + (number - 17);
    case 23:
      return kScanF11;
    case 24:
      return kScanF12;
    default:
      return 0;
  }
}

// A single byte without ESC in front; alt adds Alt (the ESC prefix).
KeyAction plainByte(uint8_t b, bool alt) {
  if (b == 0x1C) {
    KeyAction action;
    action.kind = KeyAction::CtrlBreak;
    return action;
  }
  switch (b) {
    case 0x0D:
      return pcKey(kScanEnter, false, false, alt);
    case 0x09:
      return pcKey(kScanTab, false, false, alt);
    case 0x08:
    case 0x7F:
      return pcKey(kScanBackspace, false, false, alt);
    case 0x1B:
      return pcKey(kScanEsc, false, false, alt);
    case 0x00:
      return pcKey(0x03, false, true, alt);  // Ctrl+@ / Ctrl+Space
    case 0x1D:
      return pcKey(0x1B, false, true, alt);  // Ctrl+]
    case 0x1E:
      return pcKey(0x07, false, true, alt);  // Ctrl+^
    case 0x1F:
      return pcKey(0x0C, false, true, alt);  // Ctrl+_
    default:
      break;
  }
  if (b >= 0x01 && b <= 0x1A) {
    return pcKey(pc::letterScanCode(static_cast<char>('a' + b - 1)), false, true, alt);
  }
  uint8_t scan = 0;
  bool shift = false;
  if (b < 0x80 && pc::keyForCharacter(b, scan, shift)) return pcKey(scan, shift, false, alt);
  return KeyAction{};
}

// Length of a UTF-8 sequence by its lead byte (bytes we do not type).
size_t utf8Length(uint8_t lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

uint8_t sdlScancodeToPc(int sdlScancode, bool &keypad) {
  return pc::usbUsageScanCode(sdlScancode, keypad);  // SDL scancodes are USB usages
}

HostKey windowHostKey(int sdlScancode, bool ctrl, bool alt) {
  // SDL scancodes are USB usages.
  constexpr int kUsageF5 = 0x3E, kUsageF6 = 0x3F, kUsagePrintScreen = 0x46;
  if (sdlScancode == kUsagePrintScreen) return HostKey::Shot;
  if (!ctrl || alt) return HostKey::None;
  if (sdlScancode == kUsageF5) return HostKey::Shot;
  if (sdlScancode == kUsageF6) return HostKey::Record;
  return HostKey::None;
}

size_t decodeTerminalKey(const uint8_t *bytes, size_t count, bool complete, KeyAction &action) {
  action = KeyAction{};
  if (count == 0) return 0;
  const uint8_t first = bytes[0];
  if (first >= 0x80) {
    // Characters beyond ASCII have no key on a US keyboard: skip them whole.
    const size_t length = utf8Length(first);
    if (count < length && !complete) return 0;
    return length < count ? length : count;
  }
  if (first != 0x1B) {
    action = plainByte(first, false);
    return 1;
  }
  if (count == 1) {
    if (!complete) return 0;
    action = plainByte(0x1B, false);
    return 1;
  }
  const uint8_t second = bytes[1];
  if (second == '[' && count >= 3 && bytes[2] == '[') {
    // The Linux console's F1-F5: ESC [ [ A to E.
    if (count == 3) {
      if (!complete) return 0;
      action = plainByte(0x1B, false);
      return 1;
    }
    if (bytes[3] >= 'A' && bytes[3] <= 'E')
      action = pcKey(kScanF1 + (bytes[3] - 'A'), false, false, false);
    return 4;
  }
  if (second == 'O' || second == '[') {
    // ESC O final (cursor keys in application mode, F1-F4) or CSI
    // parameters final; the second parameter carries the modifiers.
    int numbers[2] = {0, 0};
    int which = 0;
    size_t i = 2;
    for (; i < count; ++i) {
      const uint8_t b = bytes[i];
      if (b >= '0' && b <= '9') {
        if (numbers[which] < 1000) numbers[which] = numbers[which] * 10 + (b - '0');
      } else if (b == ';') {
        if (which < 1) ++which;
      } else if (b < 0x20 || b > 0x3F) {
        break;  // other parameter and intermediate bytes are carried, not used
      }
    }
    if (i == count) {
      if (!complete) return 0;
      // An unfinished sequence after a pause: the Esc key, then the rest.
      action = plainByte(0x1B, false);
      return 1;
    }
    const uint8_t final = bytes[i];
    if (final < 0x40 || final > 0x7E) {
      action = plainByte(0x1B, false);  // not a sequence: ESC was a key
      return 1;
    }
    const int parameter = which == 1 ? numbers[1] : (second == 'O' ? numbers[0] : 0);
    if (final == '~') {
      const uint8_t scan = scanForTilde(numbers[0]);
      if (scan) action = modifiedKey(scan, parameter);
    } else if (final == 'Z' && second == '[') {
      action = pcKey(kScanTab, true, false, false);  // Shift+Tab
    } else if (const uint8_t scan = scanForFinal(final); scan != 0) {
      action = modifiedKey(scan, parameter);
    }
    return i + 1;
  }
  if (second == 0x1B || second >= 0x80) {
    action = plainByte(0x1B, false);  // Esc, then whatever follows
    return 1;
  }
  // ESC and one more byte: that key with Alt.
  action = plainByte(second, true);
  return 2;
}

void TerminalKeyDecoder::add(const char *bytes, size_t count, int64_t now) {
  pending_.erase(0, done_);
  done_ = 0;
  pending_.append(bytes, count);
  lastArrivalNs_ = now;
}

bool TerminalKeyDecoder::next(int64_t now, KeyAction &action) {
  const bool complete = now - lastArrivalNs_ >= kEscapeWaitNs;
  const size_t used = decodeTerminalKey(reinterpret_cast<const uint8_t *>(pending_.data()) + done_,
                                        pending_.size() - done_, complete, action);
  if (used == 0) return false;
  done_ += used;
  return true;
}

}  // namespace hosted
