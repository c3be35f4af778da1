// shot_queue.h: shots taken under the machine's lock wait here, copied, and
// are written once the lock is given back, so that no program and no
// display waits for a PNG encode (shot_queue.cpp).
#pragma once

#include <stdint.h>

#include "pc/frame.h"

namespace hosted {

// With the machine's lock held: a copy of frame, to be written to path.
void queueShot(const char *path, const pc::Frame &frame);
// Without the lock: writes this thread's queued shots, saying each failure.
void writeQueuedShots();

}  // namespace hosted
