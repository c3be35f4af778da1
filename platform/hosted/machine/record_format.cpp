// record_format.cpp: a recording's format, from its file's extension, and
// its scale.
#include "hosted/base/paths.h"
#include "hosted/machine/config.h"

namespace hosted {

RecordFormat recordFormatOf(std::string_view path) {
  if (hasExtension(path, ".mkv")) return RecordFormat::Lossless;
  if (hasExtension(path, ".mp4")) return RecordFormat::Sharing;
  return RecordFormat::Unknown;
}

int recordScaleOf(const Config &config) {
  if (config.recordScale > 0) return config.recordScale;
  return recordFormatOf(config.recordPath) == RecordFormat::Sharing ? kRecordScaleSharing
                                                                    : kRecordScaleLossless;
}

}  // namespace hosted
