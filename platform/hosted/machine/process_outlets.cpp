// process_outlets.cpp: where a program in a process of its own goes out:
// its characters to standard output, its end to the process's (and the
// run's, for the first program, which its display thread carries out).
#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include "hosted/machine/crash.h"
#include "hosted/machine/machine.h"
#include "hosted/machine/run.h"
#include "hosted/machine/run_end.h"

namespace hosted {
namespace {

class ProcessOutlets final : public ProgramOutlets {
 public:
  void writeCharacter(uint8_t character) override {
    while (write(STDOUT_FILENO, &character, 1) < 0 && errno == EINTR) {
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
  // The display thread ends the run; any other thread (of any program) asks
  // it to and goes no further: the end kills a child, and the first
  // program's threads end with it.
  [[noreturn]] static void endFromHere(int code, bool holdAllowed) {
    if (onDisplayThread()) {
      if (Display *display = madeDisplay()) _exit(endOfRun(code, holdAllowed, *display));
    }
    requestEnd(code, holdAllowed);
    for (;;) pause();
  }
};

ProcessOutlets gProcessOutlets;

}  // namespace

ProgramOutlets &processOutlets() {
  return gProcessOutlets;
}

}  // namespace hosted
