// whole_file.cpp: writes a file whole or not at all (whole_file.h): a
// temporary beside it and a rename, or, for what cannot be renamed over (a
// terminal, our own standard output), a bounded write in place.
#include "hosted/base/whole_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace hosted {
namespace {

// Temporary names tried before giving up (each is new to this process, so
// only a stranger's file of the same name makes one fail).
constexpr int kTemporaryNamesTried = 100;
// Bytes of the file's own name kept in its temporary's, which adds about 40
// to them and must stay within a name's 255.
constexpr size_t kNameKept = 200;

std::string failure(const std::string &path, int error) {
  return path + ": " + strerror(error);
}

std::string folderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A name in path's folder that no one else uses: hidden, the file's own name
// in it so that a leftover is recognised, the process and a count to set it
// apart.
std::string temporaryName(const std::string &path) {
  static std::atomic<unsigned> made{0};
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name =
      (slash == std::string::npos ? path : path.substr(slash + 1)).substr(0, kNameKept);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char tag[64];
  snprintf(tag, sizeof tag, ".%ld.%u.%lx", static_cast<long>(getpid()), made++,
           static_cast<unsigned long>(now.tv_nsec));
  return folder + "." + name + tag + ".part";
}

// Creates a new temporary beside path; -1 with errno set on failure.
int createTemporary(const std::string &path, std::string &temporary) {
  for (int i = 0; i < kTemporaryNamesTried; ++i) {
    temporary = temporaryName(path);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes everything through a blocking descriptor of a regular file.
bool writeAll(int fd, std::string_view bytes, int &error) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error = wrote < 0 ? errno : ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return true;
}

int64_t nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Writes everything to a terminal or a pipe in pieces no larger than what a
// pipe takes at once once it says it has room, so that no write blocks for
// long; the whole is given up after kInPlaceWriteMs without progress. A
// reader that has gone is told as EPIPE, never as SIGPIPE: the signal is
// held while writing and a pending one taken back.
bool writeInPlace(int fd, std::string_view bytes, int &error) {
  sigset_t pipeSignal, before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  bool good = true;
  int64_t deadline = nowMs() + kInPlaceWriteMs;
  while (good && !bytes.empty()) {
    pollfd wait{fd, POLLOUT, 0};
    const int64_t left = deadline - nowMs();
    const int ready = left > 0 ? poll(&wait, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      error = ready == 0 ? ETIMEDOUT : errno;
      good = false;
      break;
    }
    const size_t piece = bytes.size() < PIPE_BUF ? bytes.size() : PIPE_BUF;
    const ssize_t wrote = write(fd, bytes.data(), piece);
    if (wrote < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (wrote <= 0) {
      error = wrote < 0 ? errno : EIO;
      good = false;
      break;
    }
    bytes.remove_prefix(static_cast<size_t>(wrote));
    deadline = nowMs() + kInPlaceWriteMs;
  }
  if (!alreadyPending) {
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      const timespec none{};
      sigtimedwait(&pipeSignal, nullptr, &none);
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return good;
}

// Our own standard output or error, if path names one of them: written
// through the descriptor we have, never opened again.
int ownStream(const struct stat &file) {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat stream;
    if (fstat(fd, &stream) == 0 && stream.st_dev == file.st_dev && stream.st_ino == file.st_ino) {
      return fd;
    }
  }
  return -1;
}

const char *kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO, whose writer waits for a reader: name a regular file";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISBLK(mode)) return "a block device";
  return "not a file that can be written whole";
}

bool writeCharacterDevice(const std::string &path, std::string_view bytes, std::string &error) {
  // Opened without waiting (a FIFO put in its place meanwhile would
  // otherwise wait for a reader) and checked again once open.
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = failure(path, errno);
    return false;
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode)) {
    close(fd);
    error = path + ": " + kindOf(opened.st_mode);
    return false;
  }
  int reason = 0;
  const bool wrote = writeInPlace(fd, bytes, reason);
  close(fd);
  if (!wrote) error = failure(path, reason);
  return wrote;
}

// A symbolic link stays one: the file it names is the one replaced.
std::string renameTarget(const std::string &path) {
  struct stat link;
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char *resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string target = resolved;
  free(resolved);
  return target;
}

bool writeRenamed(const std::string &path, const struct stat *existing, std::string_view bytes,
                  std::string &error) {
  const std::string target = renameTarget(path);
  std::string temporary;
  const int fd = createTemporary(target, temporary);
  if (fd < 0) {
    error = failure(path, errno);
    return false;
  }
  int reason = 0;
  bool good = writeAll(fd, bytes, reason);
  if (good && existing && fchmod(fd, existing->st_mode & 07777) != 0) {
    reason = errno;
    good = false;
  }
  if (close(fd) != 0 && good) {
    reason = errno;
    good = false;
  }
  if (good && rename(temporary.c_str(), target.c_str()) != 0) {
    reason = errno;
    good = false;
  }
  if (!good) {
    unlink(temporary.c_str());
    error = failure(path, reason);
  }
  return good;
}

}  // namespace

bool checkWholeFile(const std::string &path, std::string &error) {
  struct stat file;
  if (stat(path.c_str(), &file) == 0) {
    if (ownStream(file) >= 0 || S_ISCHR(file.st_mode)) return true;
    if (!S_ISREG(file.st_mode)) {
      error = kindOf(file.st_mode);
      return false;
    }
    if (access(path.c_str(), W_OK) != 0) {
      error = strerror(errno);
      return false;
    }
  } else if (errno != ENOENT) {
    error = strerror(errno);
    return false;
  }
  // The folder must take the temporary.
  std::string temporary;
  const int fd = createTemporary(renameTarget(path), temporary);
  if (fd < 0) {
    error = std::string(strerror(errno)) + " (in " + folderOf(path) + ")";
    return false;
  }
  close(fd);
  unlink(temporary.c_str());
  return true;
}

bool writeWholeFile(const std::string &path, std::string_view bytes, std::string &error) {
  struct stat file;
  if (stat(path.c_str(), &file) != 0) {
    if (errno != ENOENT) {
      error = failure(path, errno);
      return false;
    }
    return writeRenamed(path, nullptr, bytes, error);
  }
  if (const int stream = ownStream(file); stream >= 0) {
    int reason = 0;
    if (writeInPlace(stream, bytes, reason)) return true;
    error = failure(path, reason);
    return false;
  }
  if (S_ISCHR(file.st_mode)) return writeCharacterDevice(path, bytes, error);
  if (!S_ISREG(file.st_mode)) {
    error = path + ": " + kindOf(file.st_mode);
    return false;
  }
  return writeRenamed(path, &file, bytes, error);
}

bool writeThroughAndClose(int fd, const std::string &name, std::string_view bytes,
                          std::string &error) {
  int reason = 0;
  bool good = writeAll(fd, bytes, reason);
  if (close(fd) != 0 && good) {
    reason = errno;
    good = false;
  }
  if (!good) error = failure(name, reason);
  return good;
}

}  // namespace hosted
