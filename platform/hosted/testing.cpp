// testing.cpp: the hosted PC inside a test process: a machine made here on
// the step clock with no display, and programs run as plain calls whose
// dosTerminate comes back with a longjmp (the programs have no destructors).
#include "testing.h"

#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <thread>

#include "machine.h"
#include "platform.h"

namespace hosted::testing {

void resetMachine(uint8_t mode) {
  Process &p = self();
  closeAllFiles();
  Config config;
  config.display = DisplayKind::None;
  config.clock = ClockKind::Step;
  config.mode = mode;
  config.startedDirectly = false;
  std::string error;
  p.inProcess = true;
  p.mainThread = pthread_self();
  if (!createMachine(config, error)) {
    fprintf(stderr, "resetMachine: %s\n", error.c_str());
    _exit(1);
  }
  p.haveStatus = false;
  p.lastStatus = 0;
  for (int i = 0; i < kVectorSlots; ++i) p.vectors[i] = p.copies[i] = nullptr;
  p.childReturnCode = 0;
  p.breakSeen = 0;
  installHostHandlers();
}

RunResult runInProcess(void (*entry)(), const char *tail) {
  Process &p = self();
  if (!p.machine) resetMachine();
  RunResult result;
  if (strlen(tail) > 126) {
    fprintf(stderr, "runInProcess: a command tail holds 126 characters; the rest is cut\n");
  }
  setCommandTail(tail, strlen(tail));
  jmp_buf back;
  p.output = &result.output;
  p.terminateJump = &back;
  if (setjmp(back) == 0) {
    entry();
    result.returnCode = 0;
  } else {
    result.returnCode = p.terminateCode;
  }
  p.terminateJump = nullptr;
  p.output = nullptr;
  closeAllFiles();
  return result;
}

Frame frame() {
  Frame f;
  MachineLock lock;
  copyLiveFrame(f);
  return f;
}

const uint8_t *videoMemory() {
  return machine().videoMemory;
}

uint8_t dacEntry(int index, int component) {
  return machine().dac[index & 0xFF][component];
}

bool interruptsMasked() {
  return machine().interruptsMasked;
}

void typeKeystroke(uint16_t word) {
  MachineLock lock;
  deliverKeystroke(word, false);
}

void typeCtrlBreak() {
  MachineLock lock;
  deliverKeystroke(kCtrlBreakKeystroke, true);
}

void breakMachineLock() {
  pthread_mutex_t &lock = machine().lock;
  std::thread([&] { pthread_mutex_lock(&lock); }).join();  // its end marks the owner dead
  if (pthread_mutex_lock(&lock) == EOWNERDEAD) pthread_mutex_unlock(&lock);
}

}  // namespace hosted::testing
