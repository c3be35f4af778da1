// dos.cpp: the DOS services on the emulated PC: the file table over the
// backend's files, with each file's pointer kept here; output, the end of a
// program, EXEC's checks before the backend runs the child, and the command
// tail.
#include <string.h>

#include "emulated/backend.h"
#include "emulated/program.h"
#include "platform.h"

namespace emulated {
namespace {

constexpr int64_t kLargestPosition = 0xFFFFFFFFLL;  // a DOS file pointer is 32 bits

OpenFile *fileOf(uint16_t handle) {
  const int index = handle - kFirstHandle;
  if (index < 0 || index >= kHandleCount || program().files[index].file < 0) return nullptr;
  return &program().files[index];
}

}  // namespace

void resetProgram() {
  closeAllFiles();
  Program &p = program();
  for (int i = 0; i < kVectorSlots; ++i) p.vectors[i] = p.copies[i] = nullptr;
  p.watch = pc::StatusWatch{};
  p.childReturnCode = 0;
}

void setCommandTail(const char *tail, size_t length) {
  char *psp = program().tail;
  if (length > kCommandTailMax) length = kCommandTailMax;
  memcpy(psp, tail, length);
  psp[length] = kCommandTailEnd;
  psp[length + 1] = 0;
}

void closeAllFiles() {
  for (OpenFile &f : program().files) {
    if (f.file >= 0) closeFile(f.file);
    f.file = -1;
  }
}

}  // namespace emulated

using emulated::program;

// --- Files ------------------------------------------------------------------

const char *commandTail() {
  return program().tail;
}

uint16_t dosOpenFile(const char *name, uint16_t *handle) {
  emulated::Program &p = program();
  int index = 0;
  while (index < emulated::kHandleCount && p.files[index].file >= 0) ++index;
  if (index == emulated::kHandleCount) return kErrorTooManyOpenFiles;
  int file = -1;
  if (const uint16_t error = emulated::openFile(name, file)) return error;
  p.files[index].file = file;
  p.files[index].position = 0;
  *handle = static_cast<uint16_t>(emulated::kFirstHandle + index);
  return 0;
}

uint16_t dosReadFile(uint16_t handle, void *buffer, uint16_t count, uint16_t *delivered) {
  emulated::OpenFile *f = emulated::fileOf(handle);
  if (!f) return kErrorInvalidHandle;
  const int32_t got = emulated::readFileAt(f->file, f->position, buffer, count);
  if (got < 0) return kErrorAccessDenied;
  f->position += got;
  *delivered = static_cast<uint16_t>(got);
  return 0;
}

// Moving past the end is allowed, as in DOS (a read there delivers 0 bytes);
// before the start it fails with the seek error, and the pointer stays.
uint16_t dosMoveFilePointer(uint16_t handle, uint8_t origin, int32_t distance) {
  emulated::OpenFile *f = emulated::fileOf(handle);
  if (!f) return kErrorInvalidHandle;
  int64_t base = 0;
  if (origin == kSeekFromCurrent) {
    base = f->position;
  } else if (origin == kSeekFromEnd) {
    base = emulated::fileSize(f->file);
  } else if (origin != kSeekFromStart) {
    return kErrorInvalidFunction;
  }
  if (base < 0) return kErrorAccessDenied;
  const int64_t position = base + distance;
  if (position < 0 || position > emulated::kLargestPosition) return kErrorSeek;
  f->position = position;
  return 0;
}

uint16_t dosCloseFile(uint16_t handle) {
  emulated::OpenFile *f = emulated::fileOf(handle);
  if (!f) return kErrorInvalidHandle;
  emulated::closeFile(f->file);
  f->file = -1;
  return 0;
}

// --- Output and the end -----------------------------------------------------

void dosDisplayOutput(uint8_t character) {
  emulated::output(character);
}

void dosTerminate(uint8_t returnCode) {
  emulated::closeAllFiles();
  emulated::endProgram(returnCode);
}

// --- EXEC -------------------------------------------------------------------

uint16_t dosExec(const char *path, const char *tail) {
  if (strlen(path) > kExecPathMax) return kErrorPathNotFound;
  const size_t tailLength = strlen(tail);
  if (tailLength > kCommandTailMax) return kErrorInvalidFormat;
  uint8_t code = 0;
  if (const uint16_t error = emulated::runChild(path, tail, tailLength, code)) return error;
  program().childReturnCode = code;
  return 0;
}

uint8_t dosChildReturnCode() {
  return program().childReturnCode;
}
