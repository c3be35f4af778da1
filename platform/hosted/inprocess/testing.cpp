// testing.cpp: the hosted PC inside a test process: a machine made here on
// the step clock with no display, and programs run as plain calls whose
// dosTerminate comes back with a longjmp (the programs have no destructors).
#include "hosted/inprocess/testing.h"

#include <pthread.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <thread>

#include "emulated/program.h"
#include "hosted/machine/machine.h"
#include "platform.h"

namespace hosted::testing {
namespace {

// A program run by runInProcess: its output is kept, and its end (or the
// run's) comes back to runInProcess.
class InProcessOutlets final : public ProgramOutlets {
 public:
  void writeCharacter(uint8_t character) override {
    if (output_) output_->push_back(static_cast<char>(character));
  }

  void terminate(uint8_t code) override { back(code); }

  // Nothing may go on: not even the test.
  void endNow(int code) override { _exit(code); }

  void endRun(int code, const char *message) override {
    fputs(message, stderr);
    fflush(stderr);
    emulated::closeAllFiles();
    back(code);
  }

  // Runs entry to its end as a program's start-up does (an entry that
  // returns ends with dosTerminate(0)); the code it ended with.
  int run(void (*entry)(), std::string &output) {
    jmp_buf back;
    output_ = &output;
    jump_ = &back;
    code_ = 0;
    if (setjmp(back) == 0) {
      entry();
      dosTerminate(0);
    }
    jump_ = nullptr;
    output_ = nullptr;
    return code_;
  }

 private:
  [[noreturn]] void back(int code) {
    if (!jump_) _exit(code);  // not inside runInProcess: nothing to come back to
    code_ = code;
    longjmp(*jump_, 1);
  }

  jmp_buf *jump_ = nullptr;
  std::string *output_ = nullptr;
  int code_ = 0;
};

InProcessOutlets gOutlets;

}  // namespace

void resetMachine(uint8_t mode, const std::optional<std::string> &append,
                  const std::string &programFolder) {
  ProcessState &p = self();
  emulated::resetProgram();
  Config config;
  config.display = DisplayKind::None;
  config.clock = pc::ClockKind::Step;
  config.mode = mode;
  config.startedDirectly = false;
  config.append = append;
  config.programFolder = programFolder;
  std::string error;
  p.outlets = &gOutlets;
  p.mainThread = pthread_self();
  if (!createMachine(config, error)) {
    fprintf(stderr, "resetMachine: %s\n", error.c_str());
    _exit(1);
  }
  p.breakSeen = 0;
  installBreakNoticeHandler();
}

RunResult runInProcess(void (*entry)(), const char *tail) {
  if (!self().shared) resetMachine();
  RunResult result;
  if (strlen(tail) > kCommandTailMax) {
    fprintf(stderr, "runInProcess: a command tail holds %d characters; the rest is cut\n",
            kCommandTailMax);
  }
  emulated::setCommandTail(tail, strlen(tail));
  // The program's files are closed by its end, as in a real run, and not
  // here, where that would hide an end that left them open.
  result.returnCode = gOutlets.run(entry, result.output);
  return result;
}

Frame frame() {
  Frame f;
  MachineLock lock;
  pc::copyLiveFrame(machine(), host(), f);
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
  pc::deliverKeystroke(machine(), host(), word, false);
}

void typeCtrlBreak() {
  MachineLock lock;
  pc::deliverKeystroke(machine(), host(), kCtrlBreakKeystroke, true);
}

void breakMachineLock() {
  pthread_mutex_t &lock = shared().lock;
  std::thread([&] { pthread_mutex_lock(&lock); }).join();  // its end marks the owner dead
  if (pthread_mutex_lock(&lock) == EOWNERDEAD) pthread_mutex_unlock(&lock);
}

}  // namespace hosted::testing
