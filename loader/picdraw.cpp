// picdraw.cpp: the loader's run. Shows the IFF ILBM picture named on the
// command line in mode 13h and ends at once, leaving the picture and its
// palette on the screen for whatever runs next.
#include "decode.h"
#include "picture.h"
#include "platform.h"

namespace {

constexpr uint16_t kNameLength = 100;  // characters kept of the name
constexpr uint16_t kTailLength = 127;  // PSP bytes 81h to FFh: the most a tail can hold
constexpr char kSpace = ' ';

char nameBuffer[kNameLength + 1];  // the picture's name, zero-terminated

// The name is the tail up to its CR with every space left out, wherever it
// stands; any other character, a tab say, is kept.
void buildName() {
  const char *tail = commandTail();
  uint16_t stored = 0;
  for (uint16_t i = 0; i < kTailLength && stored < kNameLength; ++i) {
    char c = tail[i];
    if (static_cast<uint8_t>(c) == kCommandTailEnd) break;
    if (c != kSpace) nameBuffer[stored++] = c;
  }
  nameBuffer[stored] = 0;
}

}  // namespace

const char programHelp[] =
    "usage: picdraw PICTURE\n"
    "Shows an IFF ILBM picture (320 x 200, 256 colours, ByteRun1) in VGA mode 13h\n"
    "and ends, leaving the picture on the screen. Spaces in the name are skipped.\n"
    "Ends with 0, or with the bell and 1 when the picture cannot be read.\n";

void programMain() {
  startPicture();
  startDecode();
  // Held off until the picture is on the screen; a failed load ends with them
  // still held off, as failExit leaves them.
  maskInterrupts();
  // Before any file operation, so that even a failed run leaves mode 13h.
  biosSetVideoMode(kMode13h);
  buildName();
  openPicture(nameBuffer);
  loadPalette();
  loadBody();
  closePicture();
  unmaskInterrupts();
  dosTerminate(0);
}
