// console.h: the demo's console layer, its keyboard and its text output.
// It keeps extended keys whole across two reads and answers Ctrl-Break by
// writing "^C" and ending the program with return code 255.
#pragma once

#include <stdint.h>

// Makes sure a text mode is set (mode 3 unless the mode is 7 or 0 to 3),
// keeps the attribute at the cursor for the console output and puts the
// Ctrl-Break handler on 1Bh. Called once, after installRuntimeHandlers.
void consoleStart();

// Whether a read would return at once: the second byte of an extended key is
// held, or a keystroke waits. Nothing is removed.
bool consoleKeyAvailable();

// Returns the next character, waiting for a keystroke if none is held: an
// extended key gives 0 and then its scan code, Ctrl-Break gives 3. If a
// Ctrl-Break has been noted, discards the waiting keys, writes "^C" CR LF,
// puts the vectors back and ends the program with return code 255 instead.
uint8_t consoleReadKey();

// Writes one character at the cursor in the attribute kept by consoleStart:
// the cursor moves one column on and past the last column to the next line;
// CR goes to the first column; LF goes one line down. Moving down from the
// last line scrolls the screen up one line, the new line blank.
void consoleWrite(uint8_t character);
