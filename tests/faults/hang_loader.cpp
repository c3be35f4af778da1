// hang_loader.cpp: a loader that never finishes, standing in for picdraw in
// the fault tests: it sets mode 13h, says it is running (the file "loading"
// in the current directory) and then blocks without touching the machine's
// time, so that a step-clock run stays at retrace 0 until it is killed.
#include <fcntl.h>
#include <unistd.h>

#include "platform.h"

void programMain() {
  biosSetVideoMode(kMode13h);
  for (uint16_t offset = 0; offset < kScreenWidth * 10; ++offset) videoWrite(offset, 7);
  close(open("loading", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  for (;;) pause();
}
