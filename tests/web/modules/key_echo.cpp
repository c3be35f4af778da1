// key_echo.cpp: a program for the web page's tests: it puts a pattern of
// every colour on the mode 13h screen, then reads one keystroke with an
// empty buffer, so that the read waits, and ends with its character.
#include "platform.h"

const char programHelp[] =
    "usage: key_echo\nShows every colour, then ends with the character of the first key pressed.\n";

void programMain() {
  biosSetVideoMode(kMode13h);
  for (uint16_t y = 0; y < kScreenHeight; ++y) {
    for (uint16_t x = 0; x < kScreenWidth; ++x) {
      videoWrite(static_cast<uint16_t>(y * kScreenWidth + x), static_cast<uint8_t>(x + y));
    }
  }
  const uint16_t keystroke = readKeystroke();
  dosTerminate(static_cast<uint8_t>(keystroke & 0xFF));
}
