// startup.cpp: main() of every program on the hosted PC. It joins the machine
// of its run (or makes one when started directly), sets up the command tail,
// and, in the first program, the display; then it runs programMain.
// Programs link platform_hosted for it; nothing else does.
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "emulated/program.h"
#include "hosted/machine/crash.h"
#include "hosted/machine/machine.h"
#include "hosted/machine/run.h"
#include "hosted/pcrun/outputs.h"
#include "platform.h"

// Weak: a program without programMain links and is told so when it runs,
// and a program need not say what it is.
__attribute__((weak)) void programMain();
__attribute__((weak)) extern const char programHelp[];

namespace {

// What --help adds to a program's own text: where this PC finds the files.
constexpr char kHostHelp[] =
    "\n"
    "On this PC, a file that the program opens, named relative to the current\n"
    "directory and not there, is looked for in the programs' own folders:\n"
    "PREFIX/share/stars and PREFIX/bin when installed in PREFIX, the folder of\n"
    "the programs in a build. A program that it runs by a bare name is run from\n"
    "PREFIX/bin or that folder only, never from the current directory (pcrun\n"
    "--append changes both).\n";

// Retrace waits sleep to an absolute time; the default 50 us of slack would
// be most of a retrace.
constexpr unsigned long kTimerSlackNs = 1000;

// A short time slice for the scheduler's fair class: a thread that wakes at a
// retrace edge then runs before busy neighbours finish their (3 ms) slices.
// No privilege is needed; kernels without custom slices refuse or ignore it.
constexpr uint64_t kSliceNs = 100000;

// The kernel's struct sched_attr as first published (48 bytes); the C
// library offers neither the type nor the call.
struct SchedAttr {
  uint32_t size;
  uint32_t policy;
  uint64_t flags;
  int32_t nice;
  uint32_t priority;
  uint64_t runtime;  // for the fair class: the slice asked for
  uint64_t deadline;
  uint64_t period;
};

void askForShortSlices() {
  SchedAttr attr{};
  attr.size = sizeof attr;
  attr.policy = SCHED_OTHER;
  // The call sets the nice value too: keep the one the program was given.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  if (errno != 0) return;
  attr.nice = nice;
  attr.runtime = kSliceNs;
  syscall(SYS_sched_setattr, 0, &attr, 0);
}

// Until a program's handlers are in place, none of the signals that a run
// takes (endSignals) nor the 1Bh notice may end it with the terminal
// as the display left it: they wait, blocked, from the first instruction of
// main on (under pcrun and dosExec from before the program was started).
void blockSignalsUntilHandled() {
  sigset_t set;
  hosted::endSignals(set);
  sigaddset(&set, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// A child program: the first program ends it, so it does not answer the
// terminal's signals; the others that would end it do so as they would any
// host program, and its parent reads 128 + the signal as its return code.
// A write to a closed pipe or past the size limit fails in the writer
// instead (EPIPE, EFBIG), as in the first program.
void childSignals() {
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  sigset_t set;
  hosted::endSignals(set);
  sigaddset(&set, SIGUSR1);
  sigdelset(&set, SIGPIPE);
  sigdelset(&set, SIGXFSZ);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

int main(int argc, char **argv) {
  blockSignalsUntilHandled();
  using namespace hosted;
  ProcessState &p = self();
  p.mainThread = pthread_self();
  p.outlets = &processOutlets();
  setRunOutputs(fileOutputs());
  // Into the ring that the first program's recorder drains.
  setFrameRecorder({ringFrame, ringLeavesFrameOut});
  prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);
  askForShortSlices();
  std::string error;
  std::string tail;
  if (attachMachine(error)) {
    // Under pcrun or dosExec: argv[1] is the raw command tail.
    if (argc > 1) tail = argv[1];
  } else if (!error.empty()) {
    fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  } else if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    // Started directly to ask what it is: a DOS program reads no options, so
    // --help and --version are the host's only words on the command line.
    if (programHelp) {
      fputs(programHelp, stdout);
      fputs(kHostHelp, stdout);
    }
    return 0;
  } else if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    const char *slash = strrchr(argv[0], '/');
    printf("%s %s\n", slash ? slash + 1 : argv[0], STARS_VERSION);
    return 0;
  } else {
    // Started directly: a machine of our own, as at a DOS prompt, and the
    // tail as DOS builds it from the words after the program's name.
    Config config;
    if (!createMachine(config, error)) {
      fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
      return 1;
    }
    for (int i = 1; i < argc; ++i) {
      tail += ' ';
      tail += argv[i];
    }
  }
  closeToOthers();
  emulated::setCommandTail(tail.data(), tail.size());
  installBreakNoticeHandler();
  installDivideErrorHandler();
  if (p.top) {
    startDisplayThread();
  } else {
    installCrashHandlers();
    {
      MachineLock lock;
      becomeForeground();
    }
    childSignals();
  }
  if (!programMain) {
    fprintf(stderr, "%s: no programMain in this program\n", argv[0]);
    return 1;
  }
  programMain();
  dosTerminate(0);
}
