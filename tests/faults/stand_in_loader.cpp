// stand_in_loader.cpp: stands in for picdraw in the fault tests, so that a
// test knows where the demo is. It sets mode 13h, draws ten lines, and says
// how far it got with files in the current directory: "loading" once it has
// drawn; then, when a file "hang" is there, it blocks without touching the
// machine's time (a step-clock run stays at retrace 0 until it is killed),
// else it writes "loaded" and ends.
#include <fcntl.h>
#include <unistd.h>

#include "platform.h"

namespace {

void touch(const char *name) {
  close(open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
}

}  // namespace

void programMain() {
  biosSetVideoMode(kMode13h);
  for (uint16_t offset = 0; offset < kScreenWidth * 10; ++offset) videoWrite(offset, 7);
  touch("loading");
  if (access("hang", F_OK) == 0) {
    for (;;) pause();
  }
  touch("loaded");
}
