// fire.cpp: flames rising from the bottom of the screen in VGA mode 13h, one
// step a vertical retrace, in the colours of a palette file. A short program
// of our own over platform.h, built for every backend from this one file.
#include "platform.h"

namespace {

constexpr uint16_t kFireHeight = 100;  // rows of flame, at the bottom of the screen
constexpr uint16_t kFireTop = kScreenHeight - kFireHeight;
constexpr uint16_t kFuelRows = 2;            // below the screen: where the heat comes from
constexpr uint16_t kPaletteBytes = 256 * 3;  // red, green, blue for each entry
constexpr uint8_t kDacMax = 63;              // the DAC takes 6 bits a colour
constexpr uint8_t kBadStart = 1;             // return code: no palette, or a bad tail
constexpr uint8_t kBreakCode = 255;          // return code after Ctrl-Break

uint8_t heat[kFireHeight + kFuelRows][kScreenWidth];  // 0 cold to 255 white hot, row by row
uint8_t palette[kPaletteBytes + 1];          // the palette file, one byte more to see that it ends
uint32_t seed = 1;                           // the fuel's random numbers: the same run every time
bool burning = true;                         // the fuel rows are lit; Space puts them out and back
uint32_t framesLeft;                         // -n: frames still to draw; 0 draws until a key
char tail[kCommandTailMax + 1];              // the command tail, cut into words
const char *words[kCommandTailMax / 2 + 1];  // where each word of it starts

void say(const char *text) {
  for (; *text; ++text) dosDisplayOutput(static_cast<uint8_t>(*text));
}

// Ends with a line on standard output, in the mode the program was started in.
[[noreturn]] void fail(const char *what, const char *name) {
  say("fire: ");
  say(what);
  say(name);
  say("\r\n");
  restoreVectors();
  dosTerminate(kBadStart);
}

// The tail cut into words in place (tail holds them, each ended by a 0).
int splitTail() {
  const char *from = commandTail();
  int count = 0;
  for (uint16_t i = 0; i < kCommandTailMax && from[i] != kCommandTailEnd; ++i) {
    bool space = from[i] == ' ' || from[i] == '\t';
    tail[i] = space ? 0 : from[i];
    if (!space && (i == 0 || tail[i - 1] == 0)) words[count++] = &tail[i];
  }
  return count;
}

// 1 to 99999999; 0 for anything else.
uint32_t readCount(const char *text) {
  uint32_t count = 0;
  for (int digits = 0; *text; ++text, ++digits) {
    if (*text < '0' || *text > '9' || digits == 8) return 0;
    count = count * 10 + static_cast<uint32_t>(*text - '0');
  }
  return count;
}

// The tail: [-n FRAMES] [PALETTE]. Returns the palette's name.
const char *readTail() {
  const char *name = nullptr;
  int count = splitTail();
  for (int i = 0; i < count; ++i) {
    const char *word = words[i];
    if (word[0] == '-' && word[1] == 'n' && word[2] == 0) {
      framesLeft = i + 1 < count ? readCount(words[++i]) : 0;
      if (framesLeft == 0) fail("-n takes a number of frames from 1 to 99999999", "");
    } else if (word[0] == '-' || name != nullptr) {
      fail("usage: fire [-n FRAMES] [PALETTE], not ", word);
    } else {
      name = word;
    }
  }
  return name != nullptr ? name : "fire.pal";
}

// The palette file: exactly 768 bytes, red, green and blue of entries 0 to
// 255 in turn, each 0 to 63 as the DAC takes them. Entry 0 is the cold air.
// Read before the mode is set, so that a complaint stays on the screen.
void readPalette(const char *name) {
  uint16_t file;
  if (dosOpenFile(name, &file) != 0) fail("cannot open ", name);
  uint16_t got = 0;
  uint16_t error = dosReadFile(file, palette, sizeof palette, &got);
  dosCloseFile(file);
  if (error != 0) fail("cannot read ", name);
  if (got != kPaletteBytes) fail("a palette is 768 bytes of red, green, blue: ", name);
  for (uint16_t i = 0; i < kPaletteBytes; ++i) {
    if (palette[i] > kDacMax) fail("a palette's colours go from 0 to 63: ", name);
  }
}

void loadPalette() {
  portWrite(kDacWriteIndex, 0);
  for (uint16_t i = 0; i < kPaletteBytes; ++i) portWrite(kDacData, palette[i]);
}

uint8_t nextRandom() {
  seed = seed * 1103515245u + 12345u;
  return static_cast<uint8_t>(seed >> 16);
}

// Each cell takes the mean of the three below it and the one below those,
// a little cooler, so that the heat rises and fades as it goes.
void burn() {
  for (uint16_t x = 0; x < kScreenWidth; ++x) {
    uint8_t fuel = burning && nextRandom() > 96 ? 255 : 0;
    heat[kFireHeight][x] = fuel;
    heat[kFireHeight + 1][x] = fuel;
  }
  for (uint16_t y = 0; y < kFireHeight; ++y) {
    const uint8_t *below = heat[y + 1];
    for (uint16_t x = 0; x < kScreenWidth; ++x) {
      uint16_t left = x == 0 ? kScreenWidth - 1 : x - 1;
      uint16_t right = x == kScreenWidth - 1 ? 0 : x + 1;
      uint16_t sum = below[left] + below[x] + below[right] + heat[y + 2][x];
      uint16_t mean = sum / 4;
      heat[y][x] = static_cast<uint8_t>(mean > 2 ? mean - 2 : 0);
    }
  }
}

void draw() {
  uint16_t offset = kFireTop * kScreenWidth;
  for (uint16_t y = 0; y < kFireHeight; ++y) {
    for (uint16_t x = 0; x < kScreenWidth; ++x) videoWrite(offset++, heat[y][x]);
  }
}

// Returns at the start of a vertical retrace, so that a frame is drawn
// while the beam is off the screen.
void waitForRetraceStart() {
  while (portRead(kInputStatus1) & kVerticalRetrace) {
  }
  while (!(portRead(kInputStatus1) & kVerticalRetrace)) {
  }
}

// Whether the keys typed so far end the run; Space puts the fire out or
// lights it again. Ctrl-Break ends it with 255.
bool keysEnd() {
  while (keyAvailable()) {
    uint16_t key = readKeystroke();
    if (key == kCtrlBreakKeystroke) {
      biosSetVideoMode(kModeText80);
      restoreVectors();
      dosTerminate(kBreakCode);
    }
    if ((key & 0xFF) != ' ') return true;
    burning = !burning;
  }
  return false;
}

}  // namespace

const char programHelp[] =
    "usage: fire [-n FRAMES] [PALETTE]\n"
    "Flames rise from the bottom of the screen in VGA mode 13h, one step each\n"
    "vertical retrace, in the colours of PALETTE (fire.pal if none is named:\n"
    "768 bytes, red, green and blue of each of the 256 entries, 0 to 63).\n"
    "Space puts the fire out and lights it again; any other key ends, in text\n"
    "mode. -n FRAMES ends after that many frames and leaves the last one on\n"
    "the screen. Ends with 0, 1 when the palette cannot be read, 255 after\n"
    "Ctrl-Break.\n";

void programMain() {
  installRuntimeHandlers();
  readPalette(readTail());
  biosSetVideoMode(kMode13h);
  loadPalette();
  bool counted = framesLeft != 0;
  for (;;) {
    waitForRetraceStart();
    draw();
    if (counted && --framesLeft == 0) break;
    burn();
    if (keysEnd()) {
      biosSetVideoMode(kModeText80);
      break;
    }
  }
  restoreVectors();
  dosTerminate(0);
}
