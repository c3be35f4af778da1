// key_waiter.cpp: a program for the fault tests that waits for keystrokes in
// two programs of one run. Started with no tail it runs itself again (as
// "key_waiter.exe") with the tail "child"; when that child has ended, it
// writes "reading" and reads three keystrokes, writing each word in hex to
// "keys.txt", and ends with 42. The child writes its host pid to "child.pid"
// and waits for a keystroke with an empty buffer until it is killed.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform.h"

namespace {

void writeText(const char *name, const char *text, int flags) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
  if (fd < 0) return;
  (void)!write(fd, text, strlen(text));
  close(fd);
}

}  // namespace

void programMain() {
  if (strncmp(commandTail(), "child", 5) == 0) {
    char pid[16];
    snprintf(pid, sizeof pid, "%d\n", static_cast<int>(getpid()));
    writeText("child.pid", pid, O_TRUNC);
    readKeystroke();
    dosTerminate(1);  // a keystroke reached the child: the test typed too soon
  }
  if (dosExec("key_waiter.exe", "child") != 0) dosTerminate(99);
  writeText("reading", "", O_TRUNC);
  for (int i = 0; i < 3; ++i) {
    char word[8];
    snprintf(word, sizeof word, "%04X\n", readKeystroke());
    writeText("keys.txt", word, O_APPEND);
  }
  dosTerminate(42);
}
