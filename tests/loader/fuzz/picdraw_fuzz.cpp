// picdraw_fuzz.cpp: libFuzzer runs picdraw in process on every input as its
// picture file. Whatever the bytes, the run must end, touch nothing outside
// its buffers, and end either shown (code 0, silent) or failed (code 1, bell).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "hosted/inprocess/testing.h"
#include "platform.h"

namespace {

// Each input is written over one in-memory file, made once, that the loader
// opens by its /proc name as it would open any picture.
int inputFd = -1;
char inputName[32];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  inputFd = memfd_create("picdraw-fuzz-input", MFD_CLOEXEC);
  if (inputFd < 0) abort();
  snprintf(inputName, sizeof inputName, "/proc/self/fd/%d", inputFd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (ftruncate(inputFd, static_cast<off_t>(size)) != 0) abort();
  if (size > 0 && pwrite(inputFd, data, size, 0) != static_cast<ssize_t>(size)) abort();
  hosted::testing::resetMachine();
  hosted::testing::RunResult run = hosted::testing::runInProcess(programMain, inputName);
  bool shown = run.returnCode == 0 && run.output.empty() && !hosted::testing::interruptsMasked();
  bool failed = run.returnCode == 1 && run.output == "\a" && hosted::testing::interruptsMasked();
  if (!shown && !failed) abort();
  return 0;
}
