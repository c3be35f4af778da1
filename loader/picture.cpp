// picture.cpp: the loader's file access. Header fields are read 4 bytes at a
// time with readField; chunk contents pass through a 1000-byte buffer, one
// dosReadFile per 1000 bytes.
#include "picture.h"

#include "platform.h"

namespace {

constexpr uint16_t kReadBufferSize = 1000;     // bytes per refill of the byte reader
constexpr uint16_t kFieldSize = 4;             // identifier or length of a chunk header
constexpr int32_t kFirstChunk = 12;            // past "FORM", its size and "ILBM"
constexpr uint32_t kLongestSkip = 0x7FFFFFFE;  // even, and within a signed 32-bit move
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kFailureCode = 1;

uint16_t fileHandle;                  // DOS handle of the open picture
uint8_t fieldBuffer[kFieldSize];      // identifier or length read last
uint8_t readBuffer[kReadBufferSize];  // chunk contents on their way to nextByte
uint16_t readPos = kReadBufferSize;   // next byte to hand out; kReadBufferSize: empty

// Every DOS error of the file layer leaves through the one exit.
void check(uint16_t error) {
  if (error != 0) failExit();
}

// Skips a chunk's contents and, after an odd length, its pad byte. A length
// that rounds up to 2^31 or more ends the search as a failure at once: no
// file that a 32-bit DOS file pointer spans without wrapping can hold such a
// chunk, and a wrapped pointer would lead the search back over chunks it has
// passed, round and round.
void skipContents(uint32_t length) {
  if (length > kLongestSkip) failExit();
  int32_t distance = static_cast<int32_t>(length + (length & 1));  // odd: the pad byte too
  check(dosMoveFilePointer(fileHandle, kSeekFromCurrent, distance));
}

}  // namespace

void startPicture() {
  fileHandle = 0;
  for (uint16_t i = 0; i < kReadBufferSize; ++i) readBuffer[i] = 0;
  readPos = kReadBufferSize;
}

void openPicture(const char *name) {
  check(dosOpenFile(name, &fileHandle));
}

void closePicture() {
  check(dosCloseFile(fileHandle));
}

void findChunk(const char *id) {
  check(dosMoveFilePointer(fileHandle, kSeekFromStart, kFirstChunk));
  for (;;) {
    readField();
    if (fieldBuffer[0] == static_cast<uint8_t>(id[0]) &&
        fieldBuffer[1] == static_cast<uint8_t>(id[1]) &&
        fieldBuffer[2] == static_cast<uint8_t>(id[2]) &&
        fieldBuffer[3] == static_cast<uint8_t>(id[3]))
      return;
    readField();
    skipContents(fieldValue());
  }
}

void readField() {
  uint16_t delivered = 0;
  check(dosReadFile(fileHandle, fieldBuffer, kFieldSize, &delivered));
  if (delivered < kFieldSize) failExit();
}

uint32_t fieldValue() {
  return static_cast<uint32_t>(fieldBuffer[0]) << 24 | static_cast<uint32_t>(fieldBuffer[1]) << 16 |
         static_cast<uint32_t>(fieldBuffer[2]) << 8 | fieldBuffer[3];
}

uint8_t nextByte() {
  if (readPos == kReadBufferSize) {
    uint16_t delivered = 0;
    check(dosReadFile(fileHandle, readBuffer, kReadBufferSize, &delivered));
    // A short read (the end of the file) zero-fills the rest, so a truncated
    // picture goes on in colour 0 rather than in stale bytes of an earlier
    // refill; at the end of the file every refill delivers nothing.
    for (uint16_t i = delivered; i < kReadBufferSize; ++i) readBuffer[i] = 0;
    readPos = 0;
  }
  return readBuffer[readPos++];
}

void invalidateReader() {
  readPos = kReadBufferSize;
}

void failExit() {
  dosDisplayOutput(kBell);
  // A failed load must not look like a shown picture to whoever started us.
  dosTerminate(kFailureCode);
}
