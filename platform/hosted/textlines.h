// textlines.h: a text screen as host text: its characters as UTF-8, and the
// lines a display leaves on the host terminal when the run ends in a text mode.
#pragma once

#include <stdint.h>

#include <string>

#include "display.h"

namespace hosted {

// The UTF-8 form of a character of the PC's character set (00h as a space).
const char *cp437ToUtf8(uint8_t character);

// The screen's lines from the first to the last that holds text, trailing
// blanks removed, each ended by "\r\n" when crlf else "\n"; "" when blank.
std::string textScreenLines(const Frame &frame, bool crlf);

}  // namespace hosted
