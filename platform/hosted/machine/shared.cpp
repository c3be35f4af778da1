// shared.cpp: the machine's shared memory: the memfd that holds it, mapping
// it in each program, and the environment that names it to a child.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hosted/base/paths.h"
#include "hosted/base/robust_lock.h"
#include "hosted/machine/machine.h"

namespace hosted {

namespace {

// Into a field of the machine; checkLimits has made sure that it fits.
template <size_t N>
void copyString(char (&to)[N], const std::string &from) {
  if (from.size() >= N) abort();
  memcpy(to, from.c_str(), from.size() + 1);
}

}  // namespace

void closeToOthers() {
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

bool createMachine(const Config &config, std::string &error) {
  if (!checkLimits(config, error)) return false;
  const SearchLists lists = searchListsOf(config);  // programs: files, or a part of it
  if (!fitsRoom(lists.files, kFolderListMax, "the list of the programs' folders", error)) {
    return false;
  }
  releaseMachine();
  const int fd = memfd_create("stars-pc", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    error = std::string("cannot make the machine: memfd_create: ") + strerror(errno);
    return false;
  }
  fchmod(fd, 0600);
  if (ftruncate(fd, sizeof(SharedMachine)) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    error = std::string("cannot make the machine: ") + strerror(errno);
    close(fd);
    return false;
  }
  void *map = mmap(nullptr, sizeof(SharedMachine), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    error = std::string("cannot map the machine: ") + strerror(errno);
    close(fd);
    return false;
  }
  SharedMachine &s = *static_cast<SharedMachine *>(map);  // zero-filled by ftruncate
  s.magic = kMachineMagic;
  s.size = sizeof(SharedMachine);
  strncpy(s.runName, runName(), sizeof s.runName - 1);  // pcrun, or a program started directly
  initRobustLock(s.lock);
  initRobustLock(s.record.lock);
  s.topPid = getpid();
  s.foregroundPid = getpid();
  s.display = config.display;
  s.hold = config.hold;
  s.startedDirectly = config.startedDirectly;
  s.timeoutSeconds = config.timeoutSeconds;
  uint32_t at = 0;
  for (size_t i = 0; i < config.shots.size(); ++i) {
    const std::string &path = config.shots[i].path;  // checkLimits: it fits
    s.shotPathAt[i] = at;
    memcpy(s.shotPaths + at, path.c_str(), path.size() + 1);
    at += path.size() + 1;
  }
  copyString(s.shotAtExit, config.shotAtExit);
  copyString(s.statsPath, config.statsPath);
  copyString(s.recordPath, config.recordPath);
  s.recordScale = recordScaleOf(config);
  s.scale = config.scale;
  copyString(s.append, lists.files);
  copyString(s.programs, lists.programs);
  s.refreshHost = config.refreshHost;
  gProcess.shared = &s;
  gProcess.fd = fd;
  gProcess.top = true;
  emulated::program().machine = &s.pc;
  // Until the display thread has opened the display and said whether keys
  // can come from it, a key read waits for it.
  pc::startMachine(s.pc, host(), config, config.display != DisplayKind::None);
  // Retrace 0 is recorded however late the recording thread starts.
  s.pc.recording = !config.recordPath.empty();
  return true;
}

bool attachMachine(std::string &error) {
  error.clear();
  const char *named = getenv(kMachineFdVariable);
  if (!named || !*named) return false;
  char *end = nullptr;
  const long fd = strtol(named, &end, 10);
  struct stat st;
  if (*end || fd < 0 || fd > 65535 || fstat(static_cast<int>(fd), &st) != 0 ||
      st.st_size != static_cast<off_t>(sizeof(SharedMachine))) {
    error = std::string(kMachineFdVariable) + "=" + named + " names no machine of this build";
    return false;
  }
  void *map = mmap(nullptr, sizeof(SharedMachine), PROT_READ | PROT_WRITE, MAP_SHARED,
                   static_cast<int>(fd), 0);
  if (map != MAP_FAILED && static_cast<SharedMachine *>(map)->magic != kMachineMagic) {
    munmap(map, sizeof(SharedMachine));
    map = MAP_FAILED;
  }
  if (map == MAP_FAILED) {
    error = std::string(kMachineFdVariable) + "=" + named + " names no machine of this build";
    return false;
  }
  // Our own children get the descriptor explicitly; nothing else inherits it.
  fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  unsetenv(kMachineFdVariable);
  gProcess.shared = static_cast<SharedMachine *>(map);
  gProcess.fd = static_cast<int>(fd);
  gProcess.top = gProcess.shared->topPid == getpid();
  setRunName(gProcess.shared->runName);
  emulated::program().machine = &gProcess.shared->pc;
  return true;
}

void releaseMachine() {
  if (!gProcess.shared) return;
  munmap(gProcess.shared, sizeof(SharedMachine));
  close(gProcess.fd);
  gProcess.shared = nullptr;
  gProcess.fd = -1;
  emulated::program().machine = nullptr;
}

ProgramEnvironment::ProgramEnvironment(int machineFd) {
  const std::string prefix = std::string(kMachineFdVariable) + "=";
  for (char **e = environ; *e; ++e) {
    if (strncmp(*e, prefix.c_str(), prefix.size()) != 0) entries_.emplace_back(*e);
  }
  entries_.push_back(prefix + std::to_string(machineFd));
  for (std::string &e : entries_) pointers_.push_back(e.data());
  pointers_.push_back(nullptr);
}

}  // namespace hosted
