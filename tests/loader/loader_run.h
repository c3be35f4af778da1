// loader_run.h: runs picdraw in this process on a fresh hosted PC and keeps
// what it left behind, and the picture fixtures the loader's tests share.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "hosted/display/display.h"
#include "ilbm.h"

namespace loadertest {

struct LoaderRun {
  int returnCode = 0;
  std::string output;  // what went to standard output
  bool interruptsMasked = false;
  std::unique_ptr<hosted::Frame> frame;  // the machine when the loader had ended
};

// Every test works in one scratch folder of its own, removed at exit.
void enterScratchFolder();

// picdraw with this command tail (without its CR).
LoaderRun runPicdraw(const std::string &tail);
// picdraw on these bytes, written to a file of the scratch folder.
LoaderRun runPicdrawOn(const ilbm::Bytes &file);

// The DAC just after mode 13h is set, which a file without a palette leaves.
const hosted::Frame &mode13hDefaults();

// A picture that sets every bit of every plane somewhere, and colours that
// differ in every entry and component.
std::vector<uint8_t> patternPixels();
std::vector<ilbm::Rgb> patternColours(int count = 256);

}  // namespace loadertest
