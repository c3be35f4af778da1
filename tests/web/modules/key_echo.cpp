// key_echo.cpp: a program for the web page's tests that reads one keystroke
// with an empty buffer, so that the read waits, and ends with its character.
#include "platform.h"

const char programHelp[] = "usage: key_echo\nEnds with the character of the first key pressed.\n";

void programMain() {
  const uint16_t keystroke = readKeystroke();
  dosTerminate(static_cast<uint8_t>(keystroke & 0xFF));
}
