// launch.cpp: a new machine and its first program (launch.h).
#include "hosted/machine/launch.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hosted/machine/machine.h"

namespace hosted {

void launch(const Config &config, const char *programPath, const std::string &tail,
            std::string &error) {
  // The program starts with the run's signals blocked, until its handlers
  // are in place (startup.cpp); a machine beyond the file size limit is
  // refused with EFBIG rather than killing us.
  sigset_t blocked, before;
  endSignals(blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  auto failed = [&] {
    dropOwnWriteSignals();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  };
  if (!createMachine(config, error)) return failed();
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
  failed();
}

}  // namespace hosted
