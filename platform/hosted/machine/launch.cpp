// launch.cpp: a new machine and its first program (launch.h).
#include "hosted/machine/launch.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hosted/machine/machine.h"

namespace hosted {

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
