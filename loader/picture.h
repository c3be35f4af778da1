// picture.h: the loader's picture file: opening and closing it, finding a
// chunk by its identifier, reading 4-byte header fields, serving contents one
// byte at a time, and the single failure exit that every file error takes.
#pragma once

#include <stdint.h>

// Start of a run: no file, the byte reader empty. The program start does this
// on DOS; calling it again lets a host run the loader more than once.
void startPicture();

// Opens the zero-terminated name read-only; the handle stays until
// closePicture (or the failure exit, whose dosTerminate closes it).
void openPicture(const char *name);
void closePicture();

// Leaves the file at the length field of the first chunk, in file order from
// offset 12, whose identifier is the four bytes of id.
void findChunk(const char *id);

// Reads the next 4 bytes of the file into the field buffer, past the byte
// reader; fewer than 4 (the end of the file) is a failure.
void readField();

// The field buffer read last, as a big-endian 32-bit number.
uint32_t fieldValue();

// The next byte of the file through the 1000-byte reader. Never fails at the
// end of the file: from there on it yields zero bytes.
uint8_t nextByte();

// Empties the byte reader, so that the next nextByte reads from the file's
// current position; needed whenever findChunk or readField moved it.
void invalidateReader();

// The failure exit: the bell on standard output, no message, the screen as it
// stands, interrupts left masked, return code 1.
[[noreturn]] void failExit();
