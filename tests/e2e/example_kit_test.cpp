// example_kit_test.cpp: the example as a reader takes it: installed with the
// kit, its folder copied out of share/doc and built over the kit as the
// guide says (no generator named), then run under the installed pcrun. It
// must draw what the tree's own fire draws, and make the same fire.exe.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include "shot_png.h"

namespace {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;
  std::string output;
};

Ran run(const std::string &command) {
  Ran ran;
  FILE *pipe = popen((command + " </dev/null 2>&1").c_str(), "r");
  if (!pipe) return ran;
  char chunk[512];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) ran.output.append(chunk, got);
  int status = pclose(pipe);
  if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  return ran;
}

std::string quoted(const fs::path &path) {
  return "'" + path.string() + "'";
}

std::string readFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A folder of the test's own, gone with it.
struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "example_kit.XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  fs::path path;
};

TEST(InstalledExample, BuildsOverTheKitAndDrawsWhatTheTreesFireDraws) {
  Scratch scratch;
  ASSERT_FALSE(scratch.path.empty());
  const fs::path top = scratch.path;
  const fs::path kit = top / "kit", fire = top / "fire";

  Ran installed =
      run(std::string("'" CMAKE_PATH "' --install '" BUILD_DIR "' --prefix ") + quoted(kit));
  ASSERT_EQ(installed.status, 0) << installed.output;
  fs::copy(kit / "share/doc/stars/examples/fire", fire, fs::copy_options::recursive);
  Ran configured = run("env -u CMAKE_GENERATOR '" CMAKE_PATH "' -S " + quoted(fire) + " -B " +
                       quoted(fire / "build") + " -DCMAKE_PREFIX_PATH=" + quoted(kit));
  ASSERT_EQ(configured.status, 0) << configured.output;
  Ran built = run("'" CMAKE_PATH "' --build " + quoted(fire / "build"));
  ASSERT_EQ(built.status, 0) << built.output;

  // From a folder of its own, so that the palette is the one beside the program.
  const fs::path where = top / "run";
  fs::create_directory(where);
  for (const auto &[pcrun, program, shot] :
       {std::tuple{kit / "bin/pcrun", fire / "build/fire", "kit.png"},
        std::tuple{fs::path(PCRUN_PATH), fs::path(FIRE_PATH), "tree.png"}}) {
    Ran ran = run("cd " + quoted(where) + " && " + quoted(pcrun) +
                  " --clock=step --display=none --timeout=60 --shot-at-exit=" + shot + " " +
                  quoted(program) + " -n 200");
    EXPECT_EQ(ran.status, 0) << ran.output;
  }
  Shot mine = readShot(where / "kit.png"), tree = readShot(where / "tree.png");
  ASSERT_TRUE(mine.ok && tree.ok);
  EXPECT_TRUE(mine.pixels == tree.pixels);
  ASSERT_EQ(mine.palette.size(), tree.palette.size());
  for (size_t i = 0; i < mine.palette.size(); ++i) {
    EXPECT_EQ(mine.palette[i].red, tree.palette[i].red) << "entry " << i;
  }
#ifdef TREE_FIRE_EXE
  ASSERT_TRUE(fs::exists(fire / "build/fire.exe")) << configured.output;
  EXPECT_TRUE(readFile(fire / "build/fire.exe") == readFile(TREE_FIRE_EXE));
#endif
}

}  // namespace
