// loader_run.cpp: the in-process runs of picdraw for the loader's tests.
#include "loader_run.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "hosted/inprocess/testing.h"
#include "platform.h"

namespace loadertest {

namespace {

// Empty until enterScratchFolder has made the folder; from then on the same path serves the whole
// process.
std::filesystem::path scratch;

void removeScratch() {
  // The error_code overload keeps a failed removal from throwing during exit.
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

void setMode13h() {
  biosSetVideoMode(kMode13h);
}

}  // namespace

void enterScratchFolder() {
  if (scratch.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "loader-test-XXXXXX").string();
    // mkdtemp writes the folder's name over the six X's in place, so it needs the string's own
    // buffer. On failure the assertion returns with scratch still empty, and the next call tries
    // again.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    atexit(removeScratch);
  }
  std::filesystem::current_path(scratch);
}

LoaderRun runPicdraw(const std::string &tail) {
  hosted::testing::resetMachine();
  hosted::testing::RunResult result = hosted::testing::runInProcess(programMain, tail.c_str());
  LoaderRun run;
  run.returnCode = result.returnCode;
  run.output = result.output;
  run.interruptsMasked = hosted::testing::interruptsMasked();
  // The run keeps a frame of its own, because a later run, or the first call of mode13hDefaults,
  // resets the machine.
  run.frame = std::make_unique<hosted::Frame>(hosted::testing::frame());
  return run;
}

LoaderRun runPicdrawOn(const ilbm::Bytes &file) {
  enterScratchFolder();
  EXPECT_TRUE(ilbm::writeFile("pic.iff", file));
  return runPicdraw("pic.iff");
}

const hosted::Frame &mode13hDefaults() {
  static const hosted::Frame defaults = [] {
    hosted::testing::resetMachine();
    hosted::testing::runInProcess(setMode13h, "");
    return hosted::testing::frame();
  }();
  return defaults;
}

std::vector<uint8_t> patternPixels() {
  std::vector<uint8_t> pixels(ilbm::kWidth * ilbm::kHeight);
  for (int y = 0; y < ilbm::kHeight; ++y) {
    for (int x = 0; x < ilbm::kWidth; ++x) {
      // The cast keeps the low 8 bits: at x 300, y 10 the sum is 306 + 1 = 307, stored as 51.
      pixels[y * ilbm::kWidth + x] = uint8_t((x ^ (y * 3)) + y / 8);
    }
  }
  return pixels;
}

std::vector<ilbm::Rgb> patternColours(int count) {
  std::vector<ilbm::Rgb> colours(count);
  for (int i = 0; i < count; ++i) {
    colours[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 5 + 17)};
  }
  return colours;
}

}  // namespace loadertest
