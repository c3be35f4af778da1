// record_unavailable.cpp: the recorder's stand-in in a build without
// libavcodec (STARS_RECORD=OFF): nothing can be recorded.
#include <unistd.h>

#include "hosted/machine/record.h"

namespace hosted {

std::unique_ptr<Recorder> openRecorder(const std::string &, int fd, RecordFormat, int,
                                       const pc::Period &, std::string &error) {
  if (fd >= 0) close(fd);
  error = "this pcrun was built without recording (STARS_RECORD=OFF)";
  return nullptr;
}

}  // namespace hosted
