// backend.h: what a backend of the emulated PC writes itself, for the
// services of this folder: the machine's host, host files, a child program,
// the program's end and its output. The services call these directly (each
// backend links its own), never through a pointer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pc/machine.h"

namespace emulated {

// The machine's host (pc::Host): its lock, clock and waits.
pc::Host &host();

// Opens the file a program names (as it gives it, zero-terminated) for
// reading: 0 and its number in file (0 or more), or the DOS error code.
uint16_t openFile(const char *name, int &file);
// The file's size in bytes; negative when it cannot be told.
int64_t fileSize(int file);
// Reads up to count bytes from position on (fewer, down to 0, at the end);
// the number delivered, or negative when the file cannot be read.
int32_t readFileAt(int file, int64_t position, void *buffer, uint16_t count);
void closeFile(int file);

// Runs the program at path (at most kExecPathMax characters) with the
// command tail (tailLength characters, at most kCommandTailMax) and returns
// when it has ended: 0 and its return code, or the DOS error code.
uint16_t runChild(const char *path, const char *tail, size_t tailLength, uint8_t &returnCode);

// The program's end, its files closed: the parent continues.
[[noreturn]] void endProgram(uint8_t code);
// A character of DOS output (07h sounds the bell).
void output(uint8_t character);

}  // namespace emulated
