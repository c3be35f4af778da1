// picdraw_fuzz.cpp: libFuzzer runs picdraw in process on every input as its
// picture file. Whatever the bytes, the run must end, touch nothing outside
// its buffers, and end either shown (code 0, silent) or failed (code 1, bell).
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "hosted/inprocess/testing.h"
#include "ilbm.h"
#include "platform.h"

namespace {

std::filesystem::path scratch;  // the folder the input file is written to

void removeScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "picdraw-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) abort();
  scratch = pattern;
  atexit(removeScratch);
  std::filesystem::current_path(scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!ilbm::writeFile("in.iff", {data, size})) abort();
  hosted::testing::resetMachine();
  hosted::testing::RunResult run = hosted::testing::runInProcess(programMain, "in.iff");
  bool shown = run.returnCode == 0 && run.output.empty() && !hosted::testing::interruptsMasked();
  bool failed = run.returnCode == 1 && run.output == "\a" && hosted::testing::interruptsMasked();
  if (!shown && !failed) abort();
  return 0;
}
