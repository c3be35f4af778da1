// dos.cpp: the DOS services in a web page: files of the page's DOS folder,
// output, the end of a program, EXEC of another program's module, the command
// tail, and the program's interrupt vectors.
#include <string.h>

#include "platform.h"
#include "web/host.h"
#include "web/program.h"

namespace web {
namespace {

constexpr size_t kNameMax = 127;
constexpr int64_t kLargestPosition = 0xFFFFFFFFLL;

int slotOf(uint8_t vector) {
  for (int i = 0; i < kVectorSlots; ++i) {
    if (kVectorNumbers[i] == vector) return i;
  }
  return -1;
}

// The run-time handlers. A divide error traps the module and the page ends
// the program with 255 when this handler is in place; the page has no Ctrl-C
// signal (Ctrl+C is an ordinary keystroke, as in the terminal), and critical
// errors and overlay calls have no counterpart here.
void runtimeDivideError() {}
void runtimeCtrlC() {}
void runtimeCriticalError() {}
void runtimeOverlay() {}

OpenFile *fileOf(uint16_t handle) {
  const int index = handle - kFirstHandle;
  if (index < 0 || index >= kHandleCount || program().files[index].file < 0) return nullptr;
  return &program().files[index];
}

}  // namespace

void closeAllFiles() {
  for (OpenFile &f : program().files) {
    if (f.file >= 0) web_host_close(f.file);
    f.file = -1;
  }
}

void runBreakHandler() {
  const Handler handler = program().vectors[slotOf(0x1B)];
  if (handler) handler();  // the BIOS's own 1Bh does nothing
}

bool divideHandlerInstalled() {
  return program().vectors[slotOf(0x00)] == runtimeDivideError;
}

}  // namespace web

using web::program;

// --- Interrupt vectors --------------------------------------------------------

void installRuntimeHandlers() {
  web::Program &p = program();
  for (int i = 0; i < kVectorSlots; ++i) p.copies[i] = p.vectors[i];
  p.vectors[web::slotOf(0x00)] = web::runtimeDivideError;
  p.vectors[web::slotOf(0x23)] = web::runtimeCtrlC;
  p.vectors[web::slotOf(0x24)] = web::runtimeCriticalError;
  p.vectors[web::slotOf(0x3F)] = web::runtimeOverlay;
}

void exchangeVectors() {
  web::Program &p = program();
  for (int i = 0; i < kVectorSlots; ++i) {
    const web::Handler h = p.vectors[i];
    p.vectors[i] = p.copies[i];
    p.copies[i] = h;
  }
}

void restoreVectors() {
  web::Program &p = program();
  for (int i = 0; i < kVectorSlots; ++i) p.vectors[i] = p.copies[i];
}

void setCtrlBreakHandler(void (*handler)()) {
  program().vectors[web::slotOf(0x1B)] = handler;
}

// --- Files ---------------------------------------------------------------------

const char *commandTail() {
  return program().tail;
}

// The page's DOS folder has no subfolders: a name with a folder in it names
// a path that is not there.
uint16_t dosOpenFile(const char *name, uint16_t *handle) {
  web::Program &p = program();
  int index = 0;
  while (index < web::kHandleCount && p.files[index].file >= 0) ++index;
  if (index == web::kHandleCount) return kErrorTooManyOpenFiles;
  if (strlen(name) > web::kNameMax) return kErrorPathNotFound;
  if (strchr(name, '/') || strchr(name, '\\')) return kErrorPathNotFound;
  const int file = web_host_open(name);
  if (file < 0) return kErrorFileNotFound;
  p.files[index].file = file;
  p.files[index].position = 0;
  *handle = static_cast<uint16_t>(web::kFirstHandle + index);
  return 0;
}

uint16_t dosReadFile(uint16_t handle, void *buffer, uint16_t count, uint16_t *delivered) {
  web::OpenFile *f = web::fileOf(handle);
  if (!f) return kErrorInvalidHandle;
  const int got = web_host_file_read(f->file, static_cast<double>(f->position), buffer, count);
  f->position += got;
  *delivered = static_cast<uint16_t>(got);
  return 0;
}

// Moving past the end is allowed, as in DOS (a read there delivers 0 bytes);
// before the start it fails with the seek error, and the pointer stays.
uint16_t dosMoveFilePointer(uint16_t handle, uint8_t origin, int32_t distance) {
  web::OpenFile *f = web::fileOf(handle);
  if (!f) return kErrorInvalidHandle;
  int64_t base = 0;
  if (origin == kSeekFromCurrent) {
    base = f->position;
  } else if (origin == kSeekFromEnd) {
    base = static_cast<int64_t>(web_host_file_size(f->file));
  } else if (origin != kSeekFromStart) {
    return kErrorInvalidFunction;
  }
  const int64_t position = base + distance;
  if (position < 0 || position > web::kLargestPosition) return kErrorSeek;
  f->position = position;
  return 0;
}

uint16_t dosCloseFile(uint16_t handle) {
  web::OpenFile *f = web::fileOf(handle);
  if (!f) return kErrorInvalidHandle;
  web_host_close(f->file);
  f->file = -1;
  return 0;
}

// --- Output and the end -----------------------------------------------------------

void dosDisplayOutput(uint8_t character) {
  web_host_output(character);
}

void dosTerminate(uint8_t returnCode) {
  web::closeAllFiles();
  web_host_terminate(returnCode);
}

// --- EXEC ----------------------------------------------------------------------------

// The child is the module of another program: the page hands it this
// machine, runs it to its end and hands the machine back.
uint16_t dosExec(const char *path, const char *tail) {
  web::Program &p = program();
  if (strlen(path) > kExecPathMax) return kErrorPathNotFound;
  const size_t tailLength = strlen(tail);
  if (tailLength > kCommandTailMax) return kErrorInvalidFormat;
  const int code = web_host_exec(path, tail, static_cast<int>(tailLength));
  web::childEnded();
  if (code < 0) return kErrorFileNotFound;
  p.childReturnCode = static_cast<uint8_t>(code);
  return 0;
}

uint8_t dosChildReturnCode() {
  return program().childReturnCode;
}
