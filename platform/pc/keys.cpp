// keys.cpp: the one table of PC keystrokes by scan code: what each key of a
// US keyboard types with Shift, Ctrl and Alt, as the BIOS reports it.
#include "pc/keys.h"

namespace pc {
namespace {

// What each key types, as the BIOS reports it: normal, with Shift, with Ctrl,
// with Alt. 0 types nothing. Letters are listed lower case; Caps Lock flips
// their shift. Indexed by set-1 scan code.
struct KeyRow {
  uint16_t normal, shift, ctrl, alt;
};
constexpr KeyRow kKeys[] = {
    // clang-format off
    /* 00-04 */ {0, 0, 0, 0}, {0x011B, 0x011B, 0x011B, 0x0100}, {0x0231, 0x0221, 0, 0x7800},
                {0x0332, 0x0340, 0x0300, 0x7900}, {0x0433, 0x0423, 0, 0x7A00},
    /* 05-09 */ {0x0534, 0x0524, 0, 0x7B00}, {0x0635, 0x0625, 0, 0x7C00},
                {0x0736, 0x075E, 0x071E, 0x7D00}, {0x0837, 0x0826, 0, 0x7E00},
                {0x0938, 0x092A, 0, 0x7F00},
    /* 0A-0E */ {0x0A39, 0x0A28, 0, 0x8000}, {0x0B30, 0x0B29, 0, 0x8100},
                {0x0C2D, 0x0C5F, 0x0C1F, 0x8200}, {0x0D3D, 0x0D2B, 0, 0x8300},
                {0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    /* 0F-13 */ {0x0F09, 0x0F00, 0x9400, 0xA500}, {0x1071, 0x1051, 0x1011, 0x1000},
                {0x1177, 0x1157, 0x1117, 0x1100}, {0x1265, 0x1245, 0x1205, 0x1200},
                {0x1372, 0x1352, 0x1312, 0x1300},
    /* 14-18 */ {0x1474, 0x1454, 0x1414, 0x1400}, {0x1579, 0x1559, 0x1519, 0x1500},
                {0x1675, 0x1655, 0x1615, 0x1600}, {0x1769, 0x1749, 0x1709, 0x1700},
                {0x186F, 0x184F, 0x180F, 0x1800},
    /* 19-1D */ {0x1970, 0x1950, 0x1910, 0x1900}, {0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},
                {0x1B5D, 0x1B7D, 0x1B1D, 0x1B00}, {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
                {0, 0, 0, 0} /* Ctrl */,
    /* 1E-22 */ {0x1E61, 0x1E41, 0x1E01, 0x1E00}, {0x1F73, 0x1F53, 0x1F13, 0x1F00},
                {0x2064, 0x2044, 0x2004, 0x2000}, {0x2166, 0x2146, 0x2106, 0x2100},
                {0x2267, 0x2247, 0x2207, 0x2200},
    /* 23-27 */ {0x2368, 0x2348, 0x2308, 0x2300}, {0x246A, 0x244A, 0x240A, 0x2400},
                {0x256B, 0x254B, 0x250B, 0x2500}, {0x266C, 0x264C, 0x260C, 0x2600},
                {0x273B, 0x273A, 0, 0x2700},
    /* 28-2C */ {0x2827, 0x2822, 0, 0x2800}, {0x2960, 0x297E, 0, 0x2900},
                {0, 0, 0, 0} /* left Shift */, {0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},
                {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},
    /* 2D-31 */ {0x2D78, 0x2D58, 0x2D18, 0x2D00}, {0x2E63, 0x2E43, 0x2E03, 0x2E00},
                {0x2F76, 0x2F56, 0x2F16, 0x2F00}, {0x3062, 0x3042, 0x3002, 0x3000},
                {0x316E, 0x314E, 0x310E, 0x3100},
    /* 32-36 */ {0x326D, 0x324D, 0x320D, 0x3200}, {0x332C, 0x333C, 0, 0x3300},
                {0x342E, 0x343E, 0, 0x3400}, {0x352F, 0x353F, 0, 0x3500},
                {0, 0, 0, 0} /* right Shift */,
    /* 37-3B */ {0x372A, 0x372A, 0x9600, 0x3700}, {0, 0, 0, 0} /* Alt */,
                {0x3920, 0x3920, 0x3920, 0x3920}, {0, 0, 0, 0} /* Caps Lock */,
                {0x3B00, 0x5400, 0x5E00, 0x6800},
    /* 3C-40 */ {0x3C00, 0x5500, 0x5F00, 0x6900}, {0x3D00, 0x5600, 0x6000, 0x6A00},
                {0x3E00, 0x5700, 0x6100, 0x6B00}, {0x3F00, 0x5800, 0x6200, 0x6C00},
                {0x4000, 0x5900, 0x6300, 0x6D00},
    /* 41-45 */ {0x4100, 0x5A00, 0x6400, 0x6E00}, {0x4200, 0x5B00, 0x6500, 0x6F00},
                {0x4300, 0x5C00, 0x6600, 0x7000}, {0x4400, 0x5D00, 0x6700, 0x7100},
                {0, 0, 0, 0} /* Num Lock */,
    /* 46-4A */ {0, 0, 0, 0} /* Scroll Lock */, {0x4700, 0x4700, 0x7700, 0x9700},
                {0x4800, 0x4800, 0x8D00, 0x9800}, {0x4900, 0x4900, 0x8400, 0x9900},
                {0x4A2D, 0x4A2D, 0x8E00, 0x4A00},
    /* 4B-4F */ {0x4B00, 0x4B00, 0x7300, 0x9B00}, {0x4C00, 0x4C00, 0x8F00, 0},
                {0x4D00, 0x4D00, 0x7400, 0x9D00}, {0x4E2B, 0x4E2B, 0x9000, 0x4E00},
                {0x4F00, 0x4F00, 0x7500, 0x9F00},
    /* 50-54 */ {0x5000, 0x5000, 0x9100, 0xA000}, {0x5100, 0x5100, 0x7600, 0xA100},
                {0x5200, 0x5200, 0x9200, 0xA200}, {0x5300, 0x5300, 0x9300, 0xA300},
                {0, 0, 0, 0} /* SysRq */,
    /* 55-58 */ {0, 0, 0, 0}, {0x565C, 0x567C, 0x561C, 0x5600} /* 102nd key */,
                {0x8500, 0x8700, 0x8900, 0x8B00} /* F11 */,
                {0x8600, 0x8800, 0x8A00, 0x8C00} /* F12 */,
    // clang-format on
};
constexpr int kKeyCount = sizeof kKeys / sizeof kKeys[0];
static_assert(kKeyCount == 0x59);

constexpr uint8_t kScanHome = 0x47, kScanDelete = 0x53, kScanKeypadStar = 0x37;
constexpr uint8_t kScanF1 = 0x3B;

bool isLetter(uint16_t word) {
  const uint8_t c = word & 0xFF;
  return c >= 'a' && c <= 'z';
}

// The digit a keypad key types under Num Lock, by scan code 47h-53h.
constexpr char kKeypadDigits[] = "789-456+1230.";

// Letters a to z, as the keyboard rows lay them out.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// USB usages (keyboard page) beyond the letter, digit and F1-F10 runs: 4-29
// a-z, 30-39 1-0, 58-67 F1-F10.
struct UsageScan {
  uint16_t usage;
  uint8_t scan;
  bool keypad;
};
constexpr UsageScan kUsageScans[] = {
    {40, 0x1C, false},
    {41, 0x01, false},
    {42, 0x0E, false},
    {43, 0x0F, false},
    {44, 0x39, false},
    {45, 0x0C, false},
    {46, 0x0D, false},
    {47, 0x1A, false},
    {48, 0x1B, false},
    {49, 0x2B, false},
    {50, 0x2B, false},
    {51, 0x27, false},
    {52, 0x28, false},
    {53, 0x29, false},
    {54, 0x33, false},
    {55, 0x34, false},
    {56, 0x35, false},
    {57, 0x3A, false},
    {68, 0x57, false},
    {69, 0x58, false},
    {70, 0x54, false},
    {71, 0x46, false},
    {73, 0x52, false},
    {74, kScanHome, false},
    {75, 0x49, false},
    {76, kScanDelete, false},
    {77, 0x4F, false},
    {78, 0x51, false},
    {79, 0x4D, false},
    {80, 0x4B, false},
    {81, 0x50, false},
    {82, 0x48, false},
    {83, 0x45, false},
    {84, 0x35, false} /* keypad / */,
    {85, kScanKeypadStar, false},
    {86, 0x4A, false},
    {87, 0x4E, false},
    {88, 0x1C, false} /* keypad Enter */,
    {89, 0x4F, true},
    {90, 0x50, true},
    {91, 0x51, true},
    {92, 0x4B, true},
    {93, 0x4C, true},
    {94, 0x4D, true},
    {95, 0x47, true},
    {96, 0x48, true},
    {97, 0x49, true},
    {98, 0x52, true},
    {99, 0x53, true},
    {100, 0x56, false},
    {224, 0x1D, false},
    {225, 0x2A, false},
    {226, 0x38, false},
    {228, 0x1D, false},
    {229, 0x36, false},
    {230, 0x38, false},
};

}  // namespace

uint16_t pcKeystroke(uint8_t scan, const KeyModifiers &modifiers, bool keypad) {
  if (scan >= kKeyCount) return 0;
  const KeyRow &row = kKeys[scan];
  if (modifiers.alt) return row.alt;
  if (modifiers.ctrl) return row.ctrl;
  if (keypad && scan >= kScanHome && scan <= kScanDelete && modifiers.numLock != modifiers.shift) {
    return static_cast<uint16_t>(scan << 8 | kKeypadDigits[scan - kScanHome]);
  }
  bool shift = modifiers.shift;
  if (modifiers.capsLock && isLetter(row.normal)) shift = !shift;
  return shift ? row.shift : row.normal;
}

uint8_t letterScanCode(char letter) {
  return letter >= 'a' && letter <= 'z' ? kLetterScan[letter - 'a'] : 0;
}

uint8_t digitScanCode(char digit) {
  if (digit < '0' || digit > '9') return 0;
  return digit == '0' ? 0x0B : static_cast<uint8_t>(0x02 + digit - '1');
}

// The PC key that types an ASCII character on a US keyboard, found in the
// table: the first main-block key whose normal or shifted word carries it.
bool keyForCharacter(uint8_t character, uint8_t &scan, bool &shift) {
  for (int s = 1; s <= 0x39; ++s) {
    if (s == kScanKeypadStar) continue;
    if ((kKeys[s].normal & 0xFF) == character && kKeys[s].normal != 0) {
      scan = static_cast<uint8_t>(s);
      shift = false;
      return true;
    }
    if ((kKeys[s].shift & 0xFF) == character && kKeys[s].shift != 0) {
      scan = static_cast<uint8_t>(s);
      shift = true;
      return true;
    }
  }
  return false;
}

uint8_t usbUsageScanCode(int usage, bool &keypad) {
  keypad = false;
  if (usage >= 4 && usage <= 29) return letterScanCode(static_cast<char>('a' + usage - 4));
  if (usage >= 30 && usage <= 39) return static_cast<uint8_t>(0x02 + usage - 30);
  if (usage >= 58 && usage <= 67) return static_cast<uint8_t>(kScanF1 + usage - 58);
  for (const UsageScan &entry : kUsageScans) {
    if (entry.usage == usage) {
      keypad = entry.keypad;
      return entry.scan;
    }
  }
  return 0;
}

}  // namespace pc
