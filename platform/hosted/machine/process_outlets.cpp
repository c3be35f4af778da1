// process_outlets.cpp: where a program in a process of its own goes out:
// its characters to standard output, its end to the process's (and the
// run's, for the first program, which its display thread carries out).
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include "hosted/base/run_name.h"
#include "hosted/machine/crash.h"
#include "hosted/machine/machine.h"
#include "hosted/machine/run.h"
#include "hosted/machine/run_end.h"

namespace hosted {
namespace {

class ProcessOutlets final : public ProgramOutlets {
 public:
  // A standard output that no one reads any more (the reader of a pipe
  // gone) ends the run as SIGPIPE would end a host program, but through
  // the run's end, which still writes the other outputs. SIGPIPE is blocked
  // (endSignals), so the write fails with EPIPE here instead.
  void writeCharacter(uint8_t character) override {
    ssize_t wrote;
    while ((wrote = write(STDOUT_FILENO, &character, 1)) < 0 && errno == EINTR) {
    }
    if (wrote < 0 && errno == EPIPE) {
      // Not on the stack: endRun does not come back.
      static char message[kRunNameMax + 64];
      snprintf(message, sizeof message, "%s: the standard output is closed; the run ends\n",
               runName());
      endRun(128 + SIGPIPE, message);
    }
  }

  void terminate(uint8_t code) override {
    if (self().top) endFromHere(code, true);
    fflush(stdout);
    _exit(code);
  }

  void endRun(int code, const char *message) override {
    fputs(message, stderr);
    fflush(stderr);
    endFromHere(code, false);
  }

  void endNow(int code) override { endFromHere(code, false); }

 private:
  // The display thread ends the run, with the end asked for first if one
  // was (a lost lock is found by every thread that takes it); any other
  // thread (of any program) asks it to and goes no further: the end kills a
  // child, and the first program's threads end with it.
  [[noreturn]] static void endFromHere(int code, bool holdAllowed) {
    requestEnd(code, holdAllowed);
    if (onDisplayThread()) {
      endRequested(code, holdAllowed);
      _exit(endOfRun(code, holdAllowed, madeDisplay()));
    }
    parkForTheEnd();
  }
};

ProcessOutlets gProcessOutlets;

}  // namespace

ProgramOutlets &processOutlets() {
  return gProcessOutlets;
}

}  // namespace hosted
