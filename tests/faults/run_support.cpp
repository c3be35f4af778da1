// run_support.cpp: scratch folders, starting and watching the programs.
#include "run_support.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

// Lays out a scratch folder per run, starts programs in it and gathers what they leave behind. The
// constructor fills run/ and records the planted names, start() spawns a program there with the
// environment from environment(), and leftovers() later compares the folders with that record. The
// free functions build pcrun's arguments, wait for an exit or a condition, and decode a screenshot
// for comparison.
extern char **environ;

namespace faults {

Scratch::Scratch(Loader loader) {
  char pattern[] = "/tmp/faults-test-XXXXXX";
  if (!mkdtemp(pattern)) {
    ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    return;
  }
  base_ = pattern;
  fs::create_directory(run());
  fs::create_directory(out());
  fs::create_directory(tmp());
  testsupport::placeProgram(STARS_PATH, run() / "stars");  // run/ is its programs' folder
  fs::create_symlink(loader == Loader::Real ? PICDRAW_PATH : STAND_IN_LOADER_PATH,
                     run() / "picdraw");
  fs::copy_file(FROND_PAK_PATH, run() / "frond.pak");
  for (const char *name : {"stars", "picdraw", "frond.pak"}) planted_.insert(name);
  if (loader == Loader::Hanging) {
    std::ofstream(run() / "hang").flush();
    planted_.insert("hang");
  }
  // What the stand-in writes.
  if (loader != Loader::Real) {
    planted_.insert("loading");
    planted_.insert("loaded");
  }
}

Scratch::~Scratch() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!base_.empty()) fs::remove_all(base_, ignored);
}

std::vector<std::string> Scratch::environment() const {
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) {
    const std::string entry = *e;
    // rfind with position 0 matches only at the start, so "DISPLAY=" does not catch
    // "WAYLAND_DISPLAY=", which needs its own test. The inherited TMPDIR is dropped so that the
    // one added below is the only one.
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        entry.rfind("TMPDIR=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("TMPDIR=" + tmp().string());
  return env;
}

pid_t Scratch::start(const std::vector<std::string> &args) const {
  std::vector<std::string> strings = args, env = environment();
  std::vector<char *> argv, envp;
  // The pointers lead into strings and env, so neither vector may change before the spawn.
  for (std::string &s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string &s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string outPath = (out() / "stdout").string(), errPath = (out() / "stderr").string();
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  const fs::path here = fs::current_path();
  // The child inherits the working directory, and a relative program such as "./stars" is found
  // through it. The output paths are under /tmp and absolute, so the switch does not affect them.
  fs::current_path(run());
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  fs::current_path(here);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(failed, 0) << args[0];
  return failed ? -1 : pid;
}

std::set<std::string> Scratch::leftovers() const {
  std::set<std::string> left;
  for (const auto &e : fs::directory_iterator(run())) {
    const std::string name = e.path().filename().string();
    // Only top-level names are compared, and the prefix tells a file in run/ from one of the same
    // name in tmp/.
    if (!planted_.count(name)) left.insert("run/" + name);
  }
  for (const auto &e : fs::directory_iterator(tmp())) {
    left.insert("tmp/" + e.path().filename().string());
  }
  return left;
}

std::string Scratch::errors() const {
  return readFile(out() / "stderr");
}

std::vector<std::string> pcrun(const std::vector<std::string> &options,
                               const std::vector<std::string> &program) {
  std::vector<std::string> args{PCRUN_PATH};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), program.begin(), program.end());
  return args;
}

int waitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal handled by the test itself interrupts the wait, which is then taken up again; other
    // errors give -1.
    if (errno != EINTR) return -1;
  }
  // For example, a program killed by SIGTERM (15) gives 143, the same value as one that exits with
  // 143 itself.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool waitFor(const std::function<bool()> &done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    const timespec tick{0, 10 * 1000000L};
    nanosleep(&tick, nullptr);
  }
  // One last look after the final sleep, so a condition met during it still counts.
  return done();
}

std::vector<unsigned char> pngPixels(const fs::path &path) {
  std::vector<unsigned char> pixels;
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return pixels;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here with a non-zero value, which skips the reading and
  // goes on to the cleanup.
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_read_info(png, info);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
        png_get_bit_depth(png, info) == 8) {
      const size_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
      pixels.resize(width * height);
      // One byte per pixel with no padding between rows: at width 320, row 2 starts at index 640.
      for (size_t y = 0; y < height; ++y) png_read_row(png, pixels.data() + y * width, nullptr);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(file);
  return pixels;
}

}  // namespace faults
