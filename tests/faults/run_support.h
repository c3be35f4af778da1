// run_support.h: what the fault tests share: a scratch folder laid out as the
// programs' folder, starting the real programs in it (plainly or under a
// pty), waiting for their end, and seeing what a run left behind.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "process_support.h"

namespace faults {

namespace fs = std::filesystem;

// The demo's loader in a scratch folder: picdraw itself, or a stand-in that
// hangs while loading or ends at once, saying so with files in run/.
enum class Loader { Real, Hanging, Quick };

// A folder of its own for each run: run/ holds stars, the loader (as
// picdraw) and frond.pak; out/ the run's standard output, error, stats and
// shots; tmp/ is the run's TMPDIR.
class Scratch {
 public:
  explicit Scratch(Loader loader);
  ~Scratch();
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;

  fs::path run() const { return base_ / "run"; }
  fs::path out() const { return base_ / "out"; }
  fs::path tmp() const { return base_ / "tmp"; }

  // Starts argv in run/ with TMPDIR=tmp/, no display server named, standard
  // input from /dev/null and standard output and error into out/.
  pid_t start(const std::vector<std::string> &argv) const;
  // The environment start() gives, for other ways of starting.
  std::vector<std::string> environment() const;

  // What run/ and tmp/ hold beyond what was put there.
  std::set<std::string> leftovers() const;

  std::string errors() const;

 private:
  fs::path base_;
  std::set<std::string> planted_;
};

// pcrun's argv: options, then ./stars (or another program and its arguments).
std::vector<std::string> pcrun(const std::vector<std::string> &options,
                               const std::vector<std::string> &program = {"./stars"});

// The exit status of pid as a shell gives it (128 + the signal when killed).
int waitExit(pid_t pid);
// Waits, up to a minute, for done() to hold, looking every 10 ms.
bool waitFor(const std::function<bool()> &done);
using testsupport::childrenOf;
using testsupport::crashStatus;
using testsupport::gone;
using testsupport::readFile;
using testsupport::sharedMemory;
using testsupport::statsValue;
using testsupport::voluntarySwitches;
// The pixels of an 8-bit indexed PNG, or an empty vector.
std::vector<unsigned char> pngPixels(const fs::path &path);

}  // namespace faults
