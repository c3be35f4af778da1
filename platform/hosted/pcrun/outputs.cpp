// outputs.cpp: the files a run writes, as a program's start-up hands them to
// its machine (outputs.h).
#include "hosted/pcrun/outputs.h"

namespace hosted {

RunOutputs fileOutputs() {
  RunOutputs outputs;
  outputs.writeShot = writeShot;
  outputs.encodeShot = encodeShot;
  outputs.writeStats = writeStats;
  return outputs;
}

}  // namespace hosted
