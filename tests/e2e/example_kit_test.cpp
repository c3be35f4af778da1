// example_kit_test.cpp: programs as a reader of docs/programs.md builds
// them over the installed kit (no generator named, as the guide has it) and
// runs them under the installed pcrun: the example fire, copied out of
// share/doc, and the guide's own program and test, taken from its text.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
  // Appended piece by piece: GCC 12's Release build takes "'" + string&& for
  // an overlapping copy (-Wrestrict).
  std::string out = "'";
  out += path.string();
  out += '\'';
  return out;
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

// The kit installed once for the suite; each case builds in a folder of its own.
class OverTheKit : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    top_ = new Scratch;
    installed_ =
        run(std::string("'" CMAKE_PATH "' --install '" BUILD_DIR "' --prefix ") + quoted(kit()));
  }
  static void TearDownTestSuite() {
    delete top_;
    top_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(installed_.status, 0) << installed_.output; }
  static fs::path kit() { return top_->path / "kit"; }

  // Configures and builds the project in folder over the kit, with the
  // compiler the tree was built with, so that its .exe can be compared
  // byte for byte with the tree's.
  static void build(const fs::path &folder) {
    Ran configured = run("env -u CMAKE_GENERATOR '" CMAKE_PATH "' -S " + quoted(folder) + " -B " +
                         quoted(folder / "build") + " -DCMAKE_PREFIX_PATH=" + quoted(kit()) +
                         " '-DCMAKE_CXX_COMPILER=" CXX_COMPILER_PATH "'");
    ASSERT_EQ(configured.status, 0) << configured.output;
    Ran built = run("'" CMAKE_PATH "' --build " + quoted(folder / "build"));
    ASSERT_EQ(built.status, 0) << built.output;
  }

  // pcrun on the step clock with no display, in folder.
  static Ran pcrun(const fs::path &pcrun, const fs::path &folder, const std::string &arguments) {
    return run("cd " + quoted(folder) + " && " + quoted(pcrun) +
               " --clock=step --display=none --timeout=60 " + arguments);
  }

  Scratch folder_;

 private:
  static Scratch *top_;
  static Ran installed_;
};
Scratch *OverTheKit::top_ = nullptr;
Ran OverTheKit::installed_;

TEST_F(OverTheKit, TheInstalledExampleDrawsWhatTheTreesFireDraws) {
  const fs::path fire = folder_.path / "fire";
  fs::copy(kit() / "share/doc/stars/examples/fire", fire, fs::copy_options::recursive);
  ASSERT_NO_FATAL_FAILURE(build(fire));

  // From a folder of its own, so that the palette is the one beside the program.
  const fs::path where = folder_.path / "run";
  fs::create_directory(where);
  EXPECT_EQ(pcrun(kit() / "bin/pcrun", where,
                  "--shot-at-exit=kit.png " + quoted(fire / "build/fire") + " -n 200")
                .status,
            0);
  EXPECT_EQ(pcrun(PCRUN_PATH, where, "--shot-at-exit=tree.png '" FIRE_PATH "' -n 200").status, 0);
  Shot mine = readShot(where / "kit.png"), tree = readShot(where / "tree.png");
  ASSERT_TRUE(mine.ok && tree.ok);
  EXPECT_TRUE(mine.pixels == tree.pixels);
  ASSERT_EQ(mine.palette.size(), tree.palette.size());
  for (size_t i = 0; i < mine.palette.size(); ++i) {
    EXPECT_EQ(mine.palette[i].red, tree.palette[i].red) << "entry " << i;
  }
#ifdef TREE_FIRE_EXE
  ASSERT_TRUE(fs::exists(fire / "build/fire.exe"));
  EXPECT_TRUE(readFile(fire / "build/fire.exe") == readFile(TREE_FIRE_EXE));
#endif
}

// The guide's code blocks in the order it gives them: the program, its
// CMakeLists.txt, then the test it adds to it.
TEST_F(OverTheKit, TheGuidesProgramAndItsTestRunAsTheGuideSays) {
  const std::string guide = readFile(GUIDE_PATH);
  std::vector<std::string> blocks;
  for (size_t at = 0; (at = guide.find("\n```", at)) != std::string::npos;) {
    size_t open = guide.find('\n', at + 1), close = guide.find("\n```\n", open);
    ASSERT_NE(close, std::string::npos);
    blocks.push_back(guide.substr(open + 1, close - open));
    at = close + 4;
  }
  ASSERT_EQ(blocks.size(), 3u) << "the program, its CMakeLists.txt and its test";
  const fs::path mine = folder_.path / "mine";
  fs::create_directory(mine);
  std::ofstream(mine / "mine.cpp") << blocks[0];
  std::ofstream(mine / "CMakeLists.txt") << blocks[1];
  ASSERT_NO_FATAL_FAILURE(build(mine));
  EXPECT_TRUE(fs::exists(mine / "build/man/mine.1.gz"));
#ifdef TREE_FIRE_EXE
  EXPECT_TRUE(fs::exists(mine / "build/mine.exe"));
#endif

  // The bars: column x in colour x, and the palette rolled one step a frame.
  Ran ran = pcrun(kit() / "bin/pcrun", mine, "--keys=100:esc --shot=50:bars.png ./build/mine");
  ASSERT_EQ(ran.status, 0) << ran.output;
  Shot bars = readShot(mine / "bars.png");
  ASSERT_TRUE(bars.ok);
  for (int i = 0; i < 320 * 200; ++i) ASSERT_EQ(bars.pixels[i], i % 320 % 256) << "pixel " << i;
  ASSERT_EQ(bars.palette.size(), 256u);
  EXPECT_NE(bars.palette[0].red, bars.palette[1].red);

  std::ofstream(mine / "CMakeLists.txt", std::ios::app) << "\n" << blocks[2];
  ASSERT_NO_FATAL_FAILURE(build(mine));
  Ran tested =
      run("'" CTEST_PATH "' --test-dir " + quoted(mine / "build") + " --output-on-failure");
  EXPECT_EQ(tested.status, 0) << tested.output;
  EXPECT_NE(tested.output.find("100% tests passed"), std::string::npos) << tested.output;
}

}  // namespace
