// stars.cpp: the demo's run. Has picdraw put the picture on the screen, turns
// the top of the palette into a grey ramp and flies the star field once per
// vertical retrace until a key is pressed.
#include "console.h"
#include "platform.h"
#include "starfield.h"

namespace {

uint8_t savedMode;  // video mode after the console start-up, given back at the end
uint8_t lastKey;    // the key that ended the demo; kept, never looked at

constexpr const char *kLoaderPath = "picdraw.exe";  // current directory only
constexpr const char *kPictureTail = "frond.pak";   // the loader's command tail
constexpr uint8_t kRampBase = 192;                  // entry 192 + i gets grey 64 - i, i = 1 to 63
constexpr uint8_t kRampLength = 63;                 // so 193 is grey 63 (brightest), 255 grey 1

// Entries 193 to 255 become the stars' colours by depth; picture pixels in
// those entries turn grey with them. Entries 0 to 192 stay as they are.
void loadGreyRamp() {
  for (uint8_t i = 1; i <= kRampLength; ++i) {
    uint8_t grey = static_cast<uint8_t>(kRampLength + 1 - i);
    portWrite(kDacWriteIndex, static_cast<uint8_t>(kRampBase + i));
    portWrite(kDacData, grey);
    portWrite(kDacData, grey);
    portWrite(kDacData, grey);
  }
}

// Returns at the start of a vertical retrace: first lets a retrace in
// progress end, then waits for the next one to begin, so a frame's work
// always starts at the top of a retrace. The status port is the colour
// adapter's. In mode 7 (a demo started in monochrome text whose loader did
// not run) we still poll it: the hosted PC answers it in every mode, which
// paces the invisible frames as in any other mode instead of letting them
// spin without a bound.
void waitForRetraceStart() {
  while (portRead(kInputStatus1) & kVerticalRetrace) {
  }
  while (!(portRead(kInputStatus1) & kVerticalRetrace)) {
  }
}

}  // namespace

const char programHelp[] =
    "usage: stars\n"
    "Runs picdraw.exe on frond.pak (both in the current directory), then flies\n"
    "301 stars behind the picture until a key is pressed. Ends with 0, or with\n"
    "255 after Ctrl-Break.\n";

void programMain() {
  installRuntimeHandlers();
  consoleStart();
  savedMode = biosDataByte(kBiosVideoMode);

  // The child gets the vectors as the demo found them. Whether it ran, and
  // what it returned, does not matter: the stars fly over whatever it left.
  exchangeVectors();
  dosExec(kLoaderPath, kPictureTail);
  exchangeVectors();

  loadGreyRamp();
  initStars();
  do {
    waitForRetraceStart();
    erasePass();
    stepPass();
  } while (!consoleKeyAvailable());

  biosSetVideoMode(savedMode);
  lastKey = consoleReadKey();  // after Ctrl-Break this ends the program instead
  restoreVectors();
  dosTerminate(0);
}
