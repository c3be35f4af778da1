// dos.cpp: what the emulated PC's DOS asks of Linux: host files (named along
// the append list), character output and the bell, the program's end, and
// EXEC as a real host process.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "emulated/backend.h"
#include "hosted/base/paths.h"
#include "hosted/machine/machine.h"
#include "pc/speaker.h"
#include "platform.h"

namespace hosted {
namespace {

std::string hostPath(const char *name) {
  std::string path = name;
  for (char &c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

uint16_t openError(int error, const std::string &path) {
  switch (error) {
    case ENOENT: {
      const size_t slash = path.rfind('/');
      struct stat st;
      if (slash != std::string::npos && slash > 0 &&
          stat(path.substr(0, slash).c_str(), &st) != 0) {
        return kErrorPathNotFound;
      }
      return kErrorFileNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    default:
      return kErrorAccessDenied;
  }
}

// A host program: a regular executable file that is not a DOS MZ executable.
bool hostProgram(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) {
    return false;
  }
  char magic[2] = {};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t got = read(fd, magic, 2);
  close(fd);
  return !(got == 2 && magic[0] == 'M' && magic[1] == 'Z');
}

// "picdraw.exe" is looked for as given; when that is no host program, the
// name without ".exe".
bool resolveProgramAt(const std::string &path, std::string &resolved) {
  resolved = path;
  if (hostProgram(resolved)) return true;
  if (!hasExtension(resolved, ".exe")) return false;
  resolved.resize(resolved.size() - 4);
  return hostProgram(resolved);
}

// A name with a folder in it, as the program gives it, then along the
// machine's list of program folders; a bare name only along that list. A
// bare name is never run from the current directory, which holds whatever
// the person happened to be in (a program there would run by its name).
bool resolveProgram(const char *path, std::string &resolved) {
  const std::string name = hostPath(path);
  if (name.find('/') != std::string::npos && resolveProgramAt(name, resolved)) return true;
  return searchAppendList(shared().programs, name, [&](const std::string &candidate) {
    return resolveProgramAt(candidate, resolved);
  });
}

// Opens a regular file for reading; anything else that is there (a folder,
// a device, a FIFO) is refused with EACCES, as a file the program may not
// read: a device such as /dev/zero never ends, a FIFO would block the open.
// It is refused before it is opened, since opening a device may act on it,
// and again after, should the name have changed in between.
int openRegularFile(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  int fd = -1;
  if (S_ISREG(st.st_mode)) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 && S_ISREG(st.st_mode)) return -1;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    errno = EACCES;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Opens the file for reading: as named, or when it is not there, along the
// append list. The error is that of the name as given.
int openAppended(const std::string &path) {
  int fd = openRegularFile(path);
  if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return fd;
  const int error = errno;
  if (searchAppendList(shared().append, path, [&](const std::string &candidate) {
        fd = openRegularFile(candidate);
        return fd >= 0;
      })) {
    return fd;
  }
  errno = error;
  return -1;
}

}  // namespace

void killChild() {
  ProcessState &p = self();
  // The reaper waits for everyone in here before it reaps: a pid read here
  // names our child, alive or a zombie.
  ++p.childSignallers;
  const pid_t child = p.child.load();
  if (child > 0) kill(child, SIGKILL);
  --p.childSignallers;
}

void endChild() {
  ProcessState &p = self();
  p.ending = true;
  while (p.forking.load() != 0) sched_yield();  // a child being started: its pid a moment away
  pid_t child = 0;
  {
    MachineLock lock;
    child = p.child.exchange(0);  // ours to reap now: dosExec, frozen out, never will
    if (child > 0) becomeForeground();
  }
  if (child <= 0) return;
  kill(child, SIGKILL);
  while (p.childSignallers.load() != 0) sched_yield();  // a kill() in flight: a moment
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace hosted

// --- What the emulated PC asks of its backend (emulated/backend.h) ----------

namespace emulated {

// A DOS name with backslashes, as the program gives it, as a host path: as
// named, or when it is not there, along the append list.
uint16_t openFile(const char *name, int &file) {
  const std::string path = hosted::hostPath(name);
  file = hosted::openAppended(path);
  if (file < 0) return hosted::openError(errno, path);
  return 0;
}

int64_t fileSize(int file) {
  struct stat st;
  if (fstat(file, &st) != 0) return -1;
  return st.st_size;
}

int32_t readFileAt(int file, int64_t position, void *buffer, uint16_t count) {
  uint16_t done = 0;
  while (done < count) {
    const ssize_t got = pread(file, static_cast<uint8_t *>(buffer) + done, count - done,
                              static_cast<off_t>(position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done = static_cast<uint16_t>(done + got);
  }
  return done;
}

void closeFile(int file) {
  close(file);
}

void output(uint8_t character) {
  if (character == pc::kBellCharacter) {
    hosted::MachineLock lock;
    ++hosted::shared().bells;
  }
  hosted::self().outlets->writeCharacter(character);
}

void endProgram(uint8_t code) {
  hosted::self().outlets->terminate(code);
  abort();  // not reached: the compiler does not carry [[noreturn]] through a virtual call
}

}  // namespace emulated

using hosted::machine;
using hosted::MachineLock;

// The child is a host process that maps the same machine. argv is [path,
// tail] with the tail as plain data (no shell); the machine's descriptor is
// named in the environment and inherited by this one child only.
uint16_t emulated::runChild(const char *path, const char *tail, size_t tailLength,
                            uint8_t &returnCode) {
  hosted::ProcessState &p = hosted::self();
  std::string program;
  if (!hosted::resolveProgram(path, program)) {
    // The program goes on (a DOS program may not say); the person is told
    // at the end of the run, when the screen is theirs again.
    MachineLock lock;
    char *missing = hosted::shared().missingProgram;
    if (!missing[0]) snprintf(missing, sizeof hosted::shared().missingProgram, "%s", path);
    return kErrorFileNotFound;
  }

  // Everything the child needs is built before fork: after it, only
  // async-signal-safe calls (the display thread may hold any lock).
  hosted::ProgramEnvironment environment(p.fd);
  std::string tailCopy(tail, tailLength);
  char *argv[] = {program.data(), tailCopy.data(), nullptr};

  int report[2];  // the child writes errno here when execve fails
  if (pipe2(report, O_CLOEXEC) != 0) return kErrorFileNotFound;
  const pid_t parent = getpid();
  // The end of the run either sees this child's pid or stops it being started.
  ++p.forking;
  const pid_t pid = p.ending ? -1 : fork();
  if (pid < 0) {
    --p.forking;
    close(report[0]);
    close(report[1]);
    return kErrorFileNotFound;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (getppid() != parent) _exit(127);  // the parent is already gone
    // The first program ends its children; they do not answer the terminal.
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    // The signals stay blocked as the child starts, until its start-up has
    // its handlers in place (startup.cpp).
    sigset_t blocked;
    hosted::endSignals(blocked);
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    fcntl(p.fd, F_SETFD, 0);
    execve(program.c_str(), argv, environment.envp());
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  p.child = pid;
  --p.forking;
  close(report[1]);
  int error = 0;
  ssize_t got;
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  // The child's end, left unreaped: until it is reaped its pid stays ours,
  // so the 1Bh notice (sent under the lock) and killChild cannot reach
  // another process that is given the number.
  siginfo_t ended;
  while (waitid(P_PID, pid, &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  int status = 0;
  {
    // Taking the pid back under the lock makes it ours to reap; once the run
    // ends the lock is never given to this thread again (host.cpp), and
    // endChild reaps the child instead. The child has ended, so the reaping
    // under the lock is at once.
    MachineLock lock;
    if (p.child.exchange(0) != pid) {
      hosted::parkForTheEnd();  // the run's end took it without the lock (a lost lock)
    }
    while (p.childSignallers.load() != 0) sched_yield();  // a kill() in flight: a moment
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) abort();  // our own child, ended and not reaped: cannot fail
    }
    hosted::becomeForeground();
    // The caller restores its stack with interrupts held off and allows them.
    pc::releaseHeldKeys(machine(), hosted::host());
  }
  if (got > 0) return kErrorFileNotFound;
  if (WIFEXITED(status)) {
    returnCode = static_cast<uint8_t>(WEXITSTATUS(status));
  } else {
    returnCode = static_cast<uint8_t>(128 + WTERMSIG(status));  // as a shell reports it
  }
  return 0;
}
