// record_loader.cpp: the recorder comes from stars-record.so, loaded only when
// a run records: libavcodec and its libraries would otherwise cost every
// program's start.
#include <unistd.h>

#include <string>

#include "hosted/base/module.h"
#include "hosted/machine/record.h"

namespace hosted {

namespace {

constexpr const char *kModuleName = "stars-record.so";
constexpr const char *kModuleVariable = "STARS_RECORD_MODULE";  // a path that overrides the search
constexpr const char *kEntryName = "starsOpenRecorder";

using OpenRecorder = Recorder *(*)(const char *path, int fd, int format, int scale,
                                   int64_t periodNumerator, int64_t periodDenominator, char *error,
                                   int errorSize);

}  // namespace

std::unique_ptr<Recorder> openRecorder(const std::string &path, int fd, RecordFormat format,
                                       int scale, const pc::Period &period, std::string &error) {
  void *module = loadModule(kModuleName, kModuleVariable, error);
  if (!module) {
    if (fd >= 0) close(fd);
    error =
        "the recorder cannot be loaded (it needs FFmpeg's libavformat, libavcodec and "
        "libswscale): " +
        error;
    return nullptr;
  }
  auto open = reinterpret_cast<OpenRecorder>(moduleEntry(module, kModuleName, kEntryName, error));
  if (!open) {
    if (fd >= 0) close(fd);
    return nullptr;
  }
  char message[512] = "";
  Recorder *recorder = open(path.c_str(), fd, static_cast<int>(format), scale, period.numerator,
                            period.denominator, message, sizeof message);
  if (!recorder) error = message;
  return std::unique_ptr<Recorder>(recorder);
}

}  // namespace hosted
