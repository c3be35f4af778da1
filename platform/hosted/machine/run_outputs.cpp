// run_outputs.cpp: what the program's start-up hands the machine: how the
// run writes its shots and figures, and where the recorded frames go.
#include "hosted/machine/machine.h"

namespace hosted {
namespace {

RunOutputs gOutputs;      // set by the program's start-up
FrameRecorder gRecorder;  // likewise

}  // namespace

void setFrameRecorder(const FrameRecorder &recorder) {
  gRecorder = recorder;
}

void setRunOutputs(const RunOutputs &outputs) {
  gOutputs = outputs;
}
const RunOutputs &runOutputs() {
  return gOutputs;
}

const FrameRecorder &frameRecorder() {
  return gRecorder;
}

}  // namespace hosted
