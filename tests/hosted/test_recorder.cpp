// test_recorder.cpp: a recorder module for the tests of a run's end, loaded
// in place of stars-record.so through STARS_RECORD_MODULE. It writes one
// line a frame ("frame N") and "finished" when the recording is finished;
// STARS_TEST_RECORDER makes it fail as a real encoder can:
//   fail-write   the write of the second frame fails
//   fail-finish  finishing fails (the encoder's last frames or the trailer)
//   stall        the write of the second frame never returns
//   slow=MS      every write takes MS milliseconds (an encoder slower than the PC)
//   take-name    as the recording opens, its name is taken over by a link to
//                "victim" in the same folder, as someone else could do: a
//                recording handed its descriptor writes on, unmoved
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "hosted/machine/record.h"

namespace {

constexpr int kFailingFrame = 1;  // the second: every run that records writes two

class TestRecorder final : public hosted::Recorder {
 public:
  TestRecorder(FILE *file, std::string mode) : file_(file), mode_(std::move(mode)) {}
  ~TestRecorder() override {
    if (file_) fclose(file_);
  }

  bool write(const hosted::Frame &frame, std::string &error) override {
    if (mode_.rfind("slow=", 0) == 0)
      usleep(static_cast<useconds_t>(atoi(mode_.c_str() + 5)) * 1000);
    if (written_++ == kFailingFrame) {
      if (mode_ == "stall") {
        for (;;) pause();
      }
      if (mode_ == "fail-write") {
        error = "writing: No space left on device";
        return false;
      }
    }
    fprintf(file_, "frame %llu\n", static_cast<unsigned long long>(frame.retrace));
    fflush(file_);
    return true;
  }

  bool finish(std::string &error) override {
    if (mode_ == "fail-finish") {
      error = "finishing: No space left on device";
      return false;
    }
    fputs("finished\n", file_);
    const bool good = fclose(file_) == 0;
    file_ = nullptr;
    if (!good) error = "closing: " + std::string(strerror(errno));
    return good;
  }

 private:
  FILE *file_;
  std::string mode_;
  int written_ = 0;
};

}  // namespace

extern "C" hosted::Recorder *starsOpenRecorder(const char *path, int fd, int, int, int64_t, int64_t,
                                               char *error, int errorSize) {
  const char *mode = getenv("STARS_TEST_RECORDER");
  const std::string said = mode ? mode : "";
  if (said == "take-name") {
    // A link's relative target is found from the link's own folder.
    if (unlink(path) != 0 || symlink("victim", path) != 0) {
      snprintf(error, static_cast<size_t>(errorSize), "%s: taking the name: %s", path,
               strerror(errno));
      if (fd >= 0) close(fd);
      return nullptr;
    }
  }
  FILE *file = fd >= 0 ? fdopen(fd, "w") : fopen(path, "we");
  if (!file) {
    snprintf(error, static_cast<size_t>(errorSize), "%s: %s", path, strerror(errno));
    if (fd >= 0) close(fd);
    return nullptr;
  }
  return new TestRecorder(file, said);
}
