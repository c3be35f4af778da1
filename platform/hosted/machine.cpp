// machine.cpp: making, sharing and keeping the machine state: the memfd that
// holds it, the clock, the keyboard's arrivals, shots, the frame figures, and
// launch(), which makes a machine and starts its first program in it.
#include "machine.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "launch.h"

namespace hosted {

Process gProcess;  // this process's side of the machine

namespace {

int64_t monotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void initSync(Machine &m) {
  pthread_mutexattr_t ma;
  pthread_mutexattr_init(&ma);
  pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&m.lock, &ma);
  pthread_mutexattr_destroy(&ma);
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  pthread_cond_init(&m.keyTyped, &ca);
  pthread_cond_init(&m.record.filled, &ca);
  pthread_cond_init(&m.record.space, &ca);
  pthread_condattr_destroy(&ca);
}

// Only this user's processes of this run may reach the state: keep
// /proc/PID/fd closed to everyone else.
void closeToOthers() {
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void takeShot(ShotEntry &shot) {
  shot.taken = true;
  auto frame = std::make_unique<Frame>();
  copyLiveFrame(*frame);
  frame->retrace = shot.retrace;
  std::string error;
  if (!writeShot(shot.path, *frame, error)) fprintf(stderr, "pcrun: shot: %s\n", error.c_str());
}

bool textMode(uint8_t mode) {
  return mode <= 3 || mode == kModeMonoText;
}

}  // namespace

MachineLock::MachineLock() {
  if (pthread_mutex_lock(&machine().lock) == EOWNERDEAD) {
    // A program was killed while it held the lock; the state is plain data
    // that every writer leaves whole, so carry on.
    pthread_mutex_consistent(&machine().lock);
  }
}
MachineLock::~MachineLock() {
  pthread_mutex_unlock(&machine().lock);
}

bool createMachine(const Config &config, std::string &error) {
  if (!checkLimits(config, error)) return false;
  releaseMachine();
  const int fd = memfd_create("stars-pc", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    error = std::string("cannot make the machine: memfd_create: ") + strerror(errno);
    return false;
  }
  fchmod(fd, 0600);
  if (ftruncate(fd, sizeof(Machine)) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    error = std::string("cannot make the machine: ") + strerror(errno);
    close(fd);
    return false;
  }
  void *map = mmap(nullptr, sizeof(Machine), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    error = std::string("cannot map the machine: ") + strerror(errno);
    close(fd);
    return false;
  }
  // (Not in a test: a sanitizer's leak check needs to trace the process.)
  if (!gProcess.inProcess) closeToOthers();
  Machine &m = *static_cast<Machine *>(map);  // zero-filled by ftruncate
  m.magic = kMachineMagic;
  m.size = sizeof(Machine);
  initSync(m);
  m.topPid = getpid();
  m.foregroundPid = getpid();
  m.clock = config.clock;
  m.display = config.display;
  m.scale = config.scale;
  m.interactive = config.display != DisplayKind::None;
  if (config.display == DisplayKind::Auto && !isatty(STDOUT_FILENO) && !getenv("DISPLAY") &&
      !getenv("WAYLAND_DISPLAY")) {
    m.interactive = false;  // auto will pick no display at all
  }
  m.hold = config.hold;
  m.startedDirectly = config.startedDirectly;
  m.timeoutSeconds = config.timeoutSeconds;
  m.originNs = monotonicNs();
  gProcess.machine = &m;
  gProcess.fd = fd;
  gProcess.top = true;
  {
    // The screen as the machine starts: no shot is due yet, so this comes
    // before the shots are loaded.
    MachineLock lock;
    setModeLocked(config.mode);
  }
  for (const ScriptedKey &key : config.keys) m.script[m.scriptCount++] = key;
  for (const Shot &shot : config.shots) {
    ShotEntry &entry = m.shots[m.shotCount++];
    entry.retrace = shot.retrace;
    memcpy(entry.path, shot.path.c_str(), shot.path.size() + 1);
  }
  memcpy(m.shotAtExit, config.shotAtExit.c_str(), config.shotAtExit.size() + 1);
  memcpy(m.statsPath, config.statsPath.c_str(), config.statsPath.size() + 1);
  memcpy(m.recordPath, config.recordPath.c_str(), config.recordPath.size() + 1);
  m.recordScale = recordScaleOf(config);
  // Retrace 0 is recorded however late the recording thread starts.
  m.record.active = !config.recordPath.empty();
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
      st.st_size != static_cast<off_t>(sizeof(Machine))) {
    error = std::string(kMachineFdVariable) + "=" + named + " names no machine of this build";
    return false;
  }
  void *map =
      mmap(nullptr, sizeof(Machine), PROT_READ | PROT_WRITE, MAP_SHARED, static_cast<int>(fd), 0);
  if (map == MAP_FAILED || static_cast<Machine *>(map)->magic != kMachineMagic) {
    error = std::string(kMachineFdVariable) + "=" + named + " names no machine of this build";
    return false;
  }
  closeToOthers();
  // Our own children get the descriptor explicitly; nothing else inherits it.
  fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  unsetenv(kMachineFdVariable);
  gProcess.machine = static_cast<Machine *>(map);
  gProcess.fd = static_cast<int>(fd);
  gProcess.top = gProcess.machine->topPid == getpid();
  return true;
}

void releaseMachine() {
  if (!gProcess.machine) return;
  munmap(gProcess.machine, sizeof(Machine));
  close(gProcess.fd);
  gProcess.machine = nullptr;
  gProcess.fd = -1;
}

int64_t machineNow() {
  const Machine &m = machine();
  if (m.clock == ClockKind::Step) return m.stepNs;
  return monotonicNs() - m.originNs;
}

void serviceTime(int64_t now) {
  Machine &m = machine();
  while (m.scriptNext < m.scriptCount &&
         static_cast<int64_t>(m.script[m.scriptNext].retrace) * kRefreshNs <= now) {
    const ScriptedKey &key = m.script[m.scriptNext++];
    deliverKeystroke(key.ctrlBreak ? kCtrlBreakKeystroke : key.word, key.ctrlBreak);
  }
  if (m.clock == ClockKind::Real) {
    if (now >= kRetraceNs) recordFramesThrough(retraceAt(now - kRetraceNs));
    // The screen after retrace N's frame: the display period after it has begun.
    for (uint32_t i = 0; i < m.shotCount; ++i) {
      ShotEntry &shot = m.shots[i];
      if (!shot.taken && static_cast<int64_t>(shot.retrace) * kRefreshNs + kRetraceNs <= now) {
        takeShot(shot);
      }
    }
  }
}

void advanceStepClock(int64_t t) {
  Machine &m = machine();
  if (t <= m.stepNs) return;
  // The program is waiting, so the screen is the frame of every retrace
  // whose successor begins by t.
  for (uint32_t i = 0; i < m.shotCount; ++i) {
    ShotEntry &shot = m.shots[i];
    if (!shot.taken && static_cast<int64_t>(shot.retrace + 1) * kRefreshNs <= t) takeShot(shot);
  }
  if (t >= kRefreshNs) recordFramesThrough(retraceAt(t) - 1);
  m.stepNs = t;
  serviceTime(t);
}

void takeShotsBegun(bool everything) {
  Machine &m = machine();
  const uint64_t current = retraceAt(machineNow());
  for (uint32_t i = 0; i < m.shotCount; ++i) {
    ShotEntry &shot = m.shots[i];
    if (!shot.taken && (everything || shot.retrace <= current)) takeShot(shot);
  }
  recordFramesThrough(current);
}

void waitOn(pthread_cond_t &condition) {
  if (pthread_cond_wait(&condition, &machine().lock) == EOWNERDEAD) {
    pthread_mutex_consistent(&machine().lock);
  }
}

void recordFramesThrough(uint64_t last) {
  Machine &m = machine();
  RecordRing &r = m.record;
  while (r.active && r.next <= last) {
    // A full ring holds the program up rather than lose a frame.
    while (r.active && r.tail - r.head == static_cast<uint64_t>(kRecordSlots)) waitOn(r.space);
    if (!r.active) break;
    const size_t slot = r.tail % kRecordSlots;
    captureScreen(r.slots[slot]);
    r.retrace[slot] = r.next++;
    ++r.tail;
    pthread_cond_signal(&r.filled);
  }
}

void deliverKeystroke(uint16_t word, bool ctrlBreak) {
  Machine &m = machine();
  if (m.interruptsMasked) {
    // The keyboard interrupt waits for STI; beyond what we hold the
    // controller would have lost them too.
    if (m.heldCount < static_cast<uint32_t>(kHeldMax)) m.held[m.heldCount++] = {word, ctrlBreak};
    return;
  }
  const uint32_t next = (m.keyTail + 1) % kKeyBufferSlots;
  if (next != m.keyHead) {  // a full buffer drops the keystroke (the BIOS beeps)
    m.keyBuffer[m.keyTail] = word;
    m.keyTail = next;
  }
  if (ctrlBreak) ++m.breakNotices;
  pthread_cond_broadcast(&m.keyTyped);
  if (!ctrlBreak) return;
  // The 1Bh notice runs in the foreground program, at "interrupt time".
  const pid_t foreground = m.foregroundPid;
  if (foreground == getpid()) {
    if (pthread_equal(pthread_self(), gProcess.mainThread)) {
      catchUpBreakNotices();
    } else {
      pthread_kill(gProcess.mainThread, SIGUSR1);
    }
  } else if (foreground > 0) {
    kill(foreground, SIGUSR1);
  }
}

void releaseHeldKeys() {
  Machine &m = machine();
  m.interruptsMasked = false;
  const uint32_t count = m.heldCount;
  m.heldCount = 0;
  for (uint32_t i = 0; i < count; ++i) deliverKeystroke(m.held[i].word, m.held[i].ctrlBreak);
}

namespace {

void fillFrame(Frame &frame, uint8_t mode, uint8_t columns, uint8_t cursorRow, uint8_t cursorColumn,
               const uint8_t (&dac)[256][3], const uint16_t *text, const uint8_t *pixels) {
  frame.mode = mode;
  frame.graphics = !textMode(mode);
  memcpy(frame.dac, dac, sizeof frame.dac);
  memcpy(frame.pixels, pixels, sizeof frame.pixels);
  frame.columns = columns;
  frame.rows = kTextRows;
  memcpy(frame.text, text, sizeof(uint16_t) * kTextRows * columns);
  frame.cursorRow = cursorRow;
  frame.cursorColumn = cursorColumn;
}

}  // namespace

void captureScreen(Screen &s) {
  const Machine &m = machine();
  s.mode = m.mode;
  s.columns = m.columns;
  s.cursorRow = m.cursorRow;
  s.cursorColumn = m.cursorColumn;
  memcpy(s.dac, m.dac, sizeof s.dac);
  memcpy(s.text, m.text, sizeof s.text);
  memcpy(s.pixels, m.videoMemory, sizeof s.pixels);
}

void copyLiveFrame(Frame &frame) {
  const Machine &m = machine();
  fillFrame(frame, m.mode, m.columns, m.cursorRow, m.cursorColumn, m.dac, m.text, m.videoMemory);
  frame.retrace = retraceAt(machineNow());
}

void copyFrontFrame(Frame &frame, int64_t now) {
  const Machine &m = machine();
  // A program that waits for retraces publishes its frames; one that does
  // not (the loader drawing) is shown as it goes.
  if (!m.published || now - m.publishedNs > 2 * kRefreshNs) {
    copyLiveFrame(frame);
    return;
  }
  screenToFrame(m.front, m.publishedRetrace, frame);
}

void screenToFrame(const Screen &s, uint64_t retrace, Frame &frame) {
  fillFrame(frame, s.mode, s.columns, s.cursorRow, s.cursorColumn, s.dac, s.text, s.pixels);
  frame.retrace = retrace;
}

void publishFrame(int64_t now) {
  Machine &m = machine();
  captureScreen(m.front);
  m.published = true;
  m.publishedNs = now;
  m.publishedRetrace = retraceAt(now);
}

void countFrame(uint64_t retrace, int64_t now) {
  Machine &m = machine();
  if (m.frames > 0) {
    if (retrace > m.lastFrameRetrace) m.missed += retrace - m.lastFrameRetrace - 1;
    const int64_t interval = now - m.lastFrameNs;
    m.intervalSumNs += interval;
    ++m.intervals;
    int64_t deviation = (interval - kRefreshNs) / 1000;
    if (deviation < 0) deviation = -deviation;
    ++m.histogram[deviation < kHistogramBins ? deviation : kHistogramBins];
  }
  // Host time on either clock: how long the programs took to get going.
  if (m.frames == 0) m.firstFrameHostNs = monotonicNs() - m.originNs;
  ++m.frames;
  m.lastFrameRetrace = retrace;
  m.lastFrameNs = now;
}

Stats collectStats(int exitCode) {
  const Machine &m = machine();
  Stats stats;
  stats.retraces = retraceAt(machineNow());
  stats.frames = m.frames;
  stats.missed = m.missed;
  if (m.intervals > 0) {
    stats.intervalMeanMs = static_cast<double>(m.intervalSumNs) / m.intervals / 1e6;
    const uint64_t wanted = (m.intervals * 99 + 99) / 100;  // ceiling of 99 %
    uint64_t seen = 0;
    for (int bin = 0; bin <= kHistogramBins; ++bin) {
      seen += m.histogram[bin];
      if (seen >= wanted) {
        stats.intervalP99DevMs = bin / 1000.0;
        break;
      }
    }
  }
  rusage own{}, children{};
  getrusage(RUSAGE_SELF, &own);
  getrusage(RUSAGE_CHILDREN, &children);
  auto seconds = [](const timeval &tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
  stats.cpuSeconds = seconds(own.ru_utime) + seconds(own.ru_stime) + seconds(children.ru_utime) +
                     seconds(children.ru_stime);
  stats.wallSeconds = (monotonicNs() - m.originNs) / 1e9;
  stats.firstFrameMs = m.frames > 0 ? m.firstFrameHostNs / 1e6 : NAN;
  stats.maxRssKb = own.ru_maxrss;
  stats.childrenMaxRssKb = children.ru_maxrss;
  stats.finalMode = m.mode;
  stats.exitCode = exitCode;
  return stats;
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
  ProgramEnvironment environment(gProcess.fd);
  std::string path = programPath;
  std::string tailCopy = tail;
  std::vector<char *> argv{path.data()};
  if (!tailCopy.empty()) argv.push_back(tailCopy.data());
  argv.push_back(nullptr);
  fcntl(gProcess.fd, F_SETFD, 0);
  execve(programPath, argv.data(), environment.envp());
  error = std::string("cannot start ") + programPath + ": " + strerror(errno);
  releaseMachine();
}

}  // namespace hosted
