// dos.cpp: what the emulated PC's DOS asks of a web page: files of the page's
// DOS folder, output, the end of a program, and EXEC of another program's
// module.
#include <string.h>

#include "emulated/backend.h"
#include "emulated/program.h"
#include "pc/machine.h"
#include "platform.h"
#include "web/host.h"

namespace emulated {
namespace {

constexpr size_t kNameMax = 127;

}  // namespace

// The page's DOS folder has no subfolders: a name with a folder in it names
// a path that is not there.
uint16_t openFile(const char *name, int &file) {
  if (strlen(name) > kNameMax) return kErrorPathNotFound;
  if (strchr(name, '/') || strchr(name, '\\')) return kErrorPathNotFound;
  file = web_host_open(name);
  if (file < 0) return kErrorFileNotFound;
  return 0;
}

int64_t fileSize(int file) {
  return static_cast<int64_t>(web_host_file_size(file));
}

int32_t readFileAt(int file, int64_t position, void *buffer, uint16_t count) {
  return web_host_file_read(file, static_cast<double>(position), buffer, count);
}

void closeFile(int file) {
  web_host_close(file);
}

void output(uint8_t character) {
  web_host_output(character);
}

void endProgram(uint8_t code) {
  web_host_terminate(code);
}

// The child is the module of another program: the page hands it this
// machine, runs it to its end and hands the machine back, with interrupts
// allowed again: the keys held meanwhile arrive.
uint16_t runChild(const char *path, const char *tail, size_t tailLength, uint8_t &returnCode) {
  const int code = web_host_exec(path, tail, static_cast<int>(tailLength));
  {
    pc::Locked lock(host());
    pc::releaseHeldKeys(machine(), host());
  }
  if (code < 0) return kErrorFileNotFound;
  returnCode = static_cast<uint8_t>(code);
  return 0;
}

}  // namespace emulated
