// shared.cpp: the machine's shared memory: the memfd that holds it, mapping
// it in each program, the environment that names it to a child, and
// launch(), which makes a machine and starts its first program in it.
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

#include "hosted/machine/launch.h"
#include "hosted/machine/machine.h"
#include "hosted/paths.h"

namespace hosted {

namespace {

void initSync(SharedMachine &s) {
  pthread_mutexattr_t ma;
  pthread_mutexattr_init(&ma);
  pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&s.lock, &ma);
  pthread_mutex_init(&s.record.lock, &ma);
  pthread_mutexattr_destroy(&ma);
}

// Into a field of the machine; checkLimits has made sure that it fits.
template <size_t N>
void copyString(char (&to)[N], const std::string &from) {
  if (from.size() >= N) abort();
  memcpy(to, from.c_str(), from.size() + 1);
}

bool fitsRoom(const std::string &text, size_t room, const std::string &what, std::string &error) {
  if (text.size() < room) return true;
  error = what + " is " + std::to_string(text.size()) + " bytes long (at most " +
          std::to_string(room - 1) + "): " + text.substr(0, 60) + "...";
  return false;
}

}  // namespace

void closeToOthers() {
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

bool checkLimits(const Config &config, std::string &error) {
  const auto tooLong = [&](const std::string &path, const char *what) {
    return !fitsRoom(path, pc::kPathMax, std::string(what) + " path", error);
  };
  for (const pc::Shot &shot : config.shots) {
    if (tooLong(shot.path, "--shot")) return false;
  }
  if (tooLong(config.shotAtExit, "--shot-at-exit") || tooLong(config.statsPath, "--stats") ||
      tooLong(config.recordPath, "--record") ||
      (config.append && !fitsRoom(*config.append, kFolderListMax, "--append list", error))) {
    return false;
  }
  return pc::fitsMachine(config, error);
}

SearchLists searchListsOf(const Config &config) {
  if (config.append) return {*config.append, *config.append};
  // A program started directly finds its own files from its own folder.
  const std::string folder = config.programFolder.empty() ? ownFolder() : config.programFolder;
  return {defaultAppendList(folder), folder};
}

RecordFormat recordFormatOf(std::string_view path) {
  if (hasExtension(path, ".mkv")) return RecordFormat::Lossless;
  if (hasExtension(path, ".mp4")) return RecordFormat::Sharing;
  return RecordFormat::Unknown;
}

int recordScaleOf(const Config &config) {
  if (config.recordScale > 0) return config.recordScale;
  return recordFormatOf(config.recordPath) == RecordFormat::Sharing ? kRecordScaleSharing
                                                                    : kRecordScaleLossless;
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
  initSync(s);
  s.topPid = getpid();
  s.foregroundPid = getpid();
  s.display = config.display;
  s.hold = config.hold;
  s.startedDirectly = config.startedDirectly;
  s.timeoutSeconds = config.timeoutSeconds;
  copyString(s.shotAtExit, config.shotAtExit);
  copyString(s.statsPath, config.statsPath);
  copyString(s.recordPath, config.recordPath);
  s.recordScale = recordScaleOf(config);
  s.scale = config.scale;
  copyString(s.append, lists.files);
  copyString(s.programs, lists.programs);
  s.refreshHost = config.refreshHost;
  gProgram.shared = &s;
  gProgram.fd = fd;
  gProgram.top = true;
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
  gProgram.shared = static_cast<SharedMachine *>(map);
  gProgram.fd = static_cast<int>(fd);
  gProgram.top = gProgram.shared->topPid == getpid();
  emulated::program().machine = &gProgram.shared->pc;
  return true;
}

void releaseMachine() {
  if (!gProgram.shared) return;
  munmap(gProgram.shared, sizeof(SharedMachine));
  close(gProgram.fd);
  gProgram.shared = nullptr;
  gProgram.fd = -1;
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

void launch(const Config &config, const char *programPath, const std::string &tail,
            std::string &error) {
  if (!createMachine(config, error)) return;
  ProgramEnvironment environment(gProgram.fd);
  std::string path = programPath;
  std::string tailCopy = tail;
  std::vector<char *> argv{path.data()};
  if (!tailCopy.empty()) argv.push_back(tailCopy.data());
  argv.push_back(nullptr);
  fcntl(gProgram.fd, F_SETFD, 0);
  execve(programPath, argv.data(), environment.envp());
  error = std::string("cannot start ") + programPath + ": " + strerror(errno);
  releaseMachine();
}

}  // namespace hosted
