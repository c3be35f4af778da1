// test_child.cpp: a program for the hosted PC's tests, run by dosExec or by
// pcrun. Its command tail picks what it does:
//   exit N          ends with return code N
//   return          returns from programMain (code 0)
//   draw            mode 13h, DAC entry 5 = 1,2,3, pixels 0-99 = 0-99; code 7
//   tail            mode 13h, the command tail (to its CR) copied to pixel 0 on
//   frames N        waits for N retraces as a demo does, then ends
//   rmdir DIR N     removes the empty folder DIR, then as frames N
//   count N         mode 13h; after each of N retrace waits, pixel 0 = the
//                   number of waits so far
//   break           a 1Bh handler, one key read; code 42 when the handler ran
//                   before the key (0000h) came, 41 after it, 40 never
//   hang FILE       writes its host pid to FILE and waits for retraces forever
//   exec TAIL       runs this program again (as "child.exe") with TAIL; ends
//                   with that child's return code, or 99 when it did not start
//   mask            masks interrupts and ends
//   bells N GAP     writes N bells (07h), GAP retraces apart; code 0
//   divide          the run-time handlers in place, divides by zero
//   crash           a segmentation fault
//   killed          killed by SIGKILL, which nothing in it can take
//   lose-lock       leaves the machine's lock unrecoverable, then takes it
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <thread>

#include "hosted/machine/machine.h"
#include "platform.h"

namespace {

char tailText[128];       // the command tail without its CR
volatile bool breakSeen;  // set by the 1Bh handler

void onBreak() {
  breakSeen = true;
}

bool startsWith(const char *text, const char *word) {
  return strncmp(text, word, strlen(word)) == 0;
}

// A divide error as the processor raises it (a signal sent elsewhere).
int divideByZero() {
  volatile int zero = 0;
#if defined(__x86_64__) || defined(__i386__)
  int quotient = 1, divisor = zero;
  asm volatile("cltd\n\tidivl %1" : "+a"(quotient) : "r"(divisor) : "edx", "cc");
  return quotient;
#else
  raise(SIGFPE);
  return zero;
#endif
}

void waitRetrace() {
  while (portRead(kInputStatus1) & kVerticalRetrace) {
  }
  while (!(portRead(kInputStatus1) & kVerticalRetrace)) {
  }
}

}  // namespace

void programMain() {
  const char *tail = commandTail();
  size_t length = 0;
  while (tail[length] != kCommandTailEnd && length < sizeof tailText - 1) {
    tailText[length] = tail[length];
    ++length;
  }
  const char *t = tailText;
  while (*t == ' ') ++t;
  if (startsWith(t, "exit ")) dosTerminate(static_cast<uint8_t>(atoi(t + 5)));
  if (startsWith(t, "return")) return;
  if (startsWith(t, "draw")) {
    biosSetVideoMode(kMode13h);
    portWrite(kDacWriteIndex, 5);
    portWrite(kDacData, 1);
    portWrite(kDacData, 2);
    portWrite(kDacData, 3);
    for (uint16_t i = 0; i < 100; ++i) videoWrite(i, static_cast<uint8_t>(i));
    dosTerminate(7);
  }
  if (startsWith(t, "tail")) {
    biosSetVideoMode(kMode13h);
    for (uint16_t i = 0;; ++i) {
      videoWrite(i, static_cast<uint8_t>(tail[i]));
      if (tail[i] == kCommandTailEnd) break;
    }
    dosTerminate(0);
  }
  if (startsWith(t, "frames ")) {
    for (int n = atoi(t + 7); n > 0; --n) waitRetrace();
    dosTerminate(0);
  }
  if (startsWith(t, "rmdir ")) {
    char folder[sizeof tailText];
    int n = 0;
    if (sscanf(t + 6, "%127s %d", folder, &n) != 2 || rmdir(folder) != 0) dosTerminate(98);
    for (; n > 0; --n) waitRetrace();
    dosTerminate(0);
  }
  if (startsWith(t, "count ")) {
    biosSetVideoMode(kMode13h);
    const int n = atoi(t + 6);
    for (int i = 1; i <= n; ++i) {
      waitRetrace();
      videoWrite(0, static_cast<uint8_t>(i));
    }
    dosTerminate(0);
  }
  if (startsWith(t, "break")) {
    installRuntimeHandlers();
    setCtrlBreakHandler(onBreak);
    const uint16_t key = readKeystroke();
    const bool before = breakSeen;
    restoreVectors();
    dosTerminate(key != kCtrlBreakKeystroke ? 39 : before ? 42 : breakSeen ? 41 : 40);
  }
  if (startsWith(t, "hang ")) {
    FILE *file = fopen(t + 5, "w");
    fprintf(file, "%d\n", static_cast<int>(getpid()));
    fclose(file);
    for (;;) portRead(kInputStatus1);
  }
  if (startsWith(t, "exec ")) {
    if (dosExec("child.exe", t + 5) != 0) dosTerminate(99);
    dosTerminate(dosChildReturnCode());
  }
  if (startsWith(t, "bells ")) {
    char *rest = nullptr;
    const long n = strtol(t + 6, &rest, 10);
    const long gap = strtol(rest, nullptr, 10);
    for (long i = 0; i < n; ++i) {
      if (i > 0) {
        for (long r = 0; r < gap; ++r) waitRetrace();
      }
      dosDisplayOutput(0x07);
    }
    dosTerminate(0);
  }
  if (startsWith(t, "mask")) {
    maskInterrupts();
    dosTerminate(0);
  }
  if (startsWith(t, "divide")) {
    installRuntimeHandlers();
    dosTerminate(static_cast<uint8_t>(divideByZero()));
  }
  if (startsWith(t, "crash")) {
    raise(SIGSEGV);
    dosTerminate(97);
  }
  if (startsWith(t, "killed")) {
    raise(SIGKILL);
    dosTerminate(97);
  }
  if (startsWith(t, "lose-lock")) {
    // A thread that ends holding the lock marks its owner dead; giving it
    // back without making it consistent leaves it unrecoverable. Another
    // thread (the display's) may take it first and mend it: then it is
    // given back and lost again, until this thread is the one to find the
    // owner dead.
    pthread_mutex_t &lock = hosted::shared().lock;
    for (int got = 0; got != EOWNERDEAD;) {
      std::thread([&] {
        if (pthread_mutex_lock(&lock) == EOWNERDEAD) pthread_mutex_consistent(&lock);
      }).join();
      got = pthread_mutex_lock(&lock);
      pthread_mutex_unlock(&lock);
    }
    keyAvailable();
    dosTerminate(96);
  }
  dosTerminate(98);
}
