// install_test.cpp: the installed tree and the Debian package work from any
// folder. The tree is installed into a temporary prefix and moved before it
// runs; the package is built, checked with lintian and unpacked, not
// installed. Each run is in a fresh folder that holds nothing of ours, or a
// picture of the test's own. Programs of their own are built over the
// installed kit in folders of their own, as a person outside the tree does.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ilbm.h"
#include "process_support.h"
#include "shot_png.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;

constexpr int kFirstRampColour = 193;  // the demo's grey ramp, 193 to 255

struct Ran {
  int status = -1;     // the exit status, -1 when it did not exit
  std::string output;  // standard output and standard error
};

// Runs argv[0] (a path, or a name on PATH) in folder.
Ran run(const std::vector<std::string> &args, const fs::path &folder) {
  Ran ran;
  int out[2];
  if (pipe(out) != 0) return ran;
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, STDIN_FILENO);
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::vector<char *> argv;
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  char chunk[4096];
  ssize_t got;
  while ((got = read(out[0], chunk, sizeof chunk)) > 0) ran.output.append(chunk, got);
  close(out[0]);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    ran.status = WEXITSTATUS(status);
  }
  return ran;
}

ilbm::Image decodeFile(const fs::path &path) {
  const std::string bytes = readFile(path);
  std::string error;
  auto image =
      ilbm::decode(std::span(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()), error);
  EXPECT_TRUE(image) << path << ": " << error;
  return image ? *image : ilbm::Image{};
}

// A picture of the test's own: a red left half, colour 0 on the right.
ilbm::Image ownPicture() {
  ilbm::Image image;
  image.pixels.assign(ilbm::kWidth * ilbm::kHeight, 0);
  for (int y = 0; y < ilbm::kHeight; ++y) {
    for (int x = 0; x < ilbm::kWidth / 2; ++x) image.pixels[y * ilbm::kWidth + x] = 1;
  }
  image.colours.assign(256, ilbm::Rgb{0, 0, 0});
  image.colours[1] = {252, 0, 0};
  ilbm::setStarColours(image.colours);
  return image;
}

// The shot shows picture: every pixel the picture's own, but for stars in
// ramp colours where the picture has colour 0 (as many as wanted, at least).
void expectShows(const Shot &shot, const ilbm::Image &picture, int starsWanted) {
  ASSERT_TRUE(shot.ok);
  ASSERT_EQ(shot.pixels.size(), picture.pixels.size());
  int stars = 0;
  for (size_t i = 0; i < shot.pixels.size(); ++i) {
    if (shot.pixels[i] == picture.pixels[i]) continue;
    ASSERT_TRUE(picture.pixels[i] == 0 && shot.pixels[i] >= kFirstRampColour)
        << "pixel " << i << ": " << int(shot.pixels[i]) << ", the picture has "
        << int(picture.pixels[i]);
    ++stars;
  }
  EXPECT_GE(stars, starsWanted);
  for (int c = 1; c < kFirstRampColour - 1; ++c) {
    EXPECT_EQ(shot.palette[c].red >> 2, picture.colours[c][0] >> 2) << "colour " << c;
  }
}

// A fresh empty folder, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "stars-install.XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path &path() const { return path_; }

 private:
  fs::path path_;
};

// The runs a user makes from a folder of their own, with the pcrun of bin.
void expectRunsFromAnyFolder(const fs::path &bin) {
  const ilbm::Image installed = decodeFile(FROND_PAK_PATH);
  const ilbm::Image own = ownPicture();
  enum class Sees { Installed, Own, TextScreen, InstalledAlone };
  const struct {
    const char *name;
    bool ownPicture;  // a frond.pak of the test's own in the folder
    bool ownLoader;   // and picdraw, picdraw.exe: scripts that leave "ran" behind
    std::vector<std::string> args;
    Sees sees;
  } cases[] = {
      {"stars flies behind the installed picture",
       false,
       false,
       {"--keys=300:esc", "--shot=210:F.png", "stars"},
       Sees::Installed},
      {"stars flies behind the picture in the folder",
       true,
       false,
       {"--keys=300:esc", "--shot=210:F.png", "stars"},
       Sees::Own},
      {"stars runs its own loader, not the folder's, on the folder's picture",
       true,
       true,
       {"--keys=300:esc", "--shot=210:F.png", "stars"},
       Sees::Own},
      {"--append= leaves stars without a loader, though the folder has one",
       false,
       true,
       {"--append=", "--keys=300:esc", "--shot=210:F.txt", "stars"},
       Sees::TextScreen},
      {"picdraw shows the installed picture",
       false,
       false,
       {"--shot-at-exit=F.png", "picdraw", "frond.pak"},
       Sees::InstalledAlone},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Scratch folder;
    if (c.ownPicture) {
      ASSERT_TRUE(
          ilbm::writeFile(folder.path() / "frond.pak", ilbm::picture(own.pixels, own.colours)));
    }
    for (const char *name : {"picdraw", "picdraw.exe"}) {
      if (!c.ownLoader) break;
      const fs::path script = folder.path() / name;
      std::ofstream(script) << "#!/bin/sh\necho > ran\n";
      fs::permissions(script, fs::perms::owner_all);
    }
    std::vector<std::string> args = {bin / "pcrun", "--clock=step", "--display=none",
                                     "--timeout=60"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ran ran = run(args, folder.path());
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_FALSE(fs::exists(folder.path() / "ran")) << "a program of the folder's ran";
    if (c.sees != Sees::TextScreen) {
      EXPECT_EQ(ran.output, "");
    }
    switch (c.sees) {
      case Sees::Installed:
        expectShows(readShot(folder.path() / "F.png"), installed, 1);
        break;
      case Sees::Own:
        expectShows(readShot(folder.path() / "F.png"), own, 1);
        break;
      case Sees::TextScreen:
        EXPECT_EQ(readFile(folder.path() / "F.txt"), std::string(25, '\n'));
        // The person is told why, once the run is over.
        EXPECT_NE(ran.output.find("note: picdraw.exe was not run"), std::string::npos)
            << ran.output;
        break;
      case Sees::InstalledAlone:
        expectShows(readShot(folder.path() / "F.png"), installed, 0);
        break;
    }
  }
  // Every program tells the one version.
  for (const char *program : {"stars", "picdraw", "pcrun"}) {
    const Ran ran = run({bin / program, "--version"}, "/");
    EXPECT_EQ(ran.output, std::string(program) + " " STARS_VERSION "\n");
  }
}

TEST(Install, AMovedTreeRunsFromAnyFolder) {
  Scratch top;
  const Ran installed =
      run({CMAKE_PATH, "--install", BUILD_DIR, "--prefix", top.path() / "a"}, "/");
  ASSERT_EQ(installed.status, 0) << installed.output;
  fs::rename(top.path() / "a", top.path() / "moved");
  const fs::path prefix = top.path() / "moved";
  for (const char *file : {"share/stars/frond.pak", "share/doc/stars/LICENSE",
                           "share/doc/stars/README.md", "share/man/man1/pcrun.1.gz"}) {
    EXPECT_TRUE(fs::exists(prefix / file)) << file;
  }
  expectRunsFromAnyFolder(prefix / "bin");
}

// A prefix over half a host path long: the machine's search lists (the data
// folder and the programs' folder, each as long as the prefix and more) still
// fit, whether the program is started by pcrun or directly.
TEST(Install, ATreeUnderALongPrefixRuns) {
  Scratch top;
  fs::path prefix = top.path();
  while (prefix.string().size() < 2200) prefix /= std::string(200, 'p');
  const Ran installed = run({CMAKE_PATH, "--install", BUILD_DIR, "--prefix", prefix}, "/");
  ASSERT_EQ(installed.status, 0) << installed.output;
  expectRunsFromAnyFolder(prefix / "bin");

  Scratch folder;
  const Ran direct = run({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                          (prefix / "bin/picdraw").string(), "frond.pak"},
                         folder.path());
  EXPECT_EQ(direct.status, 0) << direct.output;
  EXPECT_EQ(direct.output, "");
}

// The two packages, built once and unpacked into one root (never installed).
class Package : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    top_ = new Scratch;
    packed_ = new Ran(run({CPACK_PATH, "-G", "DEB", "--config",
                           std::string(BUILD_DIR) + "/CPackConfig.cmake", "-B", top_->path()},
                          top_->path()));
    for (const fs::path &deb : {programs(), kit()}) {
      const Ran unpacked = run({"dpkg-deb", "-x", deb, root()}, top_->path());
      ASSERT_EQ(unpacked.status, 0) << unpacked.output;
    }
  }
  static void TearDownTestSuite() {
    delete top_;
    delete packed_;
    top_ = nullptr;
    packed_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(packed_->status, 0) << packed_->output;
    ASSERT_TRUE(fs::exists(programs()) && fs::exists(kit())) << packed_->output;
  }
  static fs::path programs() { return top_->path() / "stars_" STARS_VERSION "_amd64.deb"; }
  static fs::path kit() { return top_->path() / "stars-dev_" STARS_VERSION "_amd64.deb"; }
  static fs::path root() { return top_->path() / "root"; }
  static std::string field(const fs::path &deb, const char *name) {
    return run({"dpkg-deb", "--field", deb, name}, "/").output;
  }

 private:
  static Scratch *top_;
  static Ran *packed_;
};
Scratch *Package::top_ = nullptr;
Ran *Package::packed_ = nullptr;

TEST_F(Package, TheProgramsAndTheKitAreLintianCleanPackagesOfTheirOwn) {
  EXPECT_EQ(field(programs(), "Version"), STARS_VERSION "\n");
  EXPECT_EQ(field(kit(), "Version"), STARS_VERSION "\n");
  EXPECT_NE(field(programs(), "Depends").find("libc6"), std::string::npos)
      << "dependencies from the binaries";
  EXPECT_NE(field(kit(), "Depends").find("stars (= " STARS_VERSION ")"), std::string::npos)
      << field(kit(), "Depends");

  if (run({"lintian", "--version"}, "/").status != 0) {
    ADD_FAILURE() << "lintian is not installed (scripts/setup.sh installs it)";
  } else {
    for (const fs::path &deb : {programs(), kit()}) {
      const Ran lint = run({"lintian", deb}, root().parent_path());
      EXPECT_EQ(lint.output.find("E: "), std::string::npos) << lint.output;
      EXPECT_EQ(lint.output.find("W: "), std::string::npos) << lint.output;
    }
  }

  // Each file in one package: the programs' in stars, the kit's in stars-dev.
  const std::string programFiles = run({"dpkg-deb", "--contents", programs()}, "/").output;
  const std::string kitFiles = run({"dpkg-deb", "--contents", kit()}, "/").output;
  for (const char *file : {"./usr/bin/stars", "./usr/libexec/stars/stars-window.so",
                           "./usr/share/doc/stars/copyright", "./usr/share/man/man6/stars.6.gz"}) {
    EXPECT_NE(programFiles.find(file), std::string::npos) << file;
    EXPECT_EQ(kitFiles.find(file), std::string::npos) << file;
  }
  for (const char *file :
       {"./usr/include/stars/platform.h", "./usr/lib/cmake/stars/starsConfig.cmake",
        "./usr/lib/stars/libplatform_hosted.a", "./usr/share/doc/stars-dev/copyright",
        "./usr/share/doc/stars-dev/changelog.gz"}) {
    EXPECT_NE(kitFiles.find(file), std::string::npos) << file;
    EXPECT_EQ(programFiles.find(file), std::string::npos) << file;
  }
}

TEST_F(Package, RunsUnpackedFromAnyFolder) {
  for (const char *file : {"usr/share/doc/stars/copyright", "usr/share/doc/stars/changelog.gz",
                           "usr/share/man/man6/stars.6.gz"}) {
    EXPECT_TRUE(fs::exists(root() / file)) << file;
  }
  expectRunsFromAnyFolder(root() / "usr/bin");
}

// The window's and the recorder's libraries are only recommended: a headless
// install has neither, and the programs run without them, but for a window
// or a recording, which are refused with one line each.
TEST_F(Package, RunsWhereTheWindowsAndTheRecordersLibrariesCannotBeLoaded) {
  const std::string depends = field(programs(), "Depends");
  const std::string recommends = field(programs(), "Recommends");
  for (const char *library : {"libsdl2", "libavcodec", "libavformat", "libswscale"}) {
    EXPECT_EQ(depends.find(library), std::string::npos) << depends;
    EXPECT_NE(recommends.find(library), std::string::npos) << recommends;
  }

  // In a mount namespace of its own, the libraries that the modules need and
  // the programs do not are empty files, which the loader refuses.
  // A user namespace where there may be one, else root's own mount namespace.
  std::string unshare = "-rm";
  if (run({"unshare", unshare, "true"}, "/").status != 0) unshare = "-m";
  if (run({"unshare", unshare, "true"}, "/").status != 0) {
    GTEST_SKIP() << "no mount namespace to hide the libraries in (unshare -rm and -m fail here)";
  }
  Scratch folder;
  const fs::path bin = root() / "usr/bin";
  const fs::path modules = root() / "usr/libexec/stars";
  const fs::path hide = folder.path() / "hide.sh";
  std::ofstream(hide)
      << "set -e\n"
         "needed() { readelf -d \"$1\" | sed -n 's/.*(NEEDED).*\\[\\(.*\\)\\]/\\1/p'; }\n"
         "modules=\""
      << modules.string() << "/stars-window.so " << modules.string()
      << "/stars-record.so\"\n"
         "programs=\""
      << bin.string() << "/pcrun " << bin.string()
      << "/stars\"\n"
         "paths=\n"
         "for lib in $(for m in $modules; do needed $m; done | sort -u); do\n"
         "  ldd $programs | awk '{ print $1 }' | grep -qx \"$lib\" && continue\n"
         "  paths=\"$paths $(ldd $modules | awk -v l=\"$lib\" '$1 == l { print $3; exit }')\"\n"
         "done\n"
         "for path in $paths; do mount --bind /dev/null \"$path\"; done\n"
         "exec \"$@\"\n";
  const auto hidden = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"unshare", unshare, "sh", hide.string()});
    return run(args, folder.path());
  };
  const std::string pcrun = (bin / "pcrun").string();

  const Ran headless = hidden({pcrun, "--clock=step", "--display=none", "--timeout=60",
                               "--keys=300:esc", "--shot=210:F.png", "stars"});
  EXPECT_EQ(headless.status, 0) << headless.output;
  EXPECT_EQ(headless.output, "");
  expectShows(readShot(folder.path() / "F.png"), decodeFile(FROND_PAK_PATH), 1);

  // On the terminal that script(1) gives it.
  const Ran terminal = hidden(
      {"script", "-qec",
       pcrun + " --clock=step --display=terminal --timeout=60 --keys=100:esc stars", "/dev/null"});
  EXPECT_EQ(terminal.status, 0) << terminal.output;
  EXPECT_NE(terminal.output.find("\x1b["), std::string::npos) << "nothing drawn on the terminal";

  const struct {
    const char *name;
    std::vector<std::string> options;
    const char *said;     // in the one line
    const char *library;  // the library it names
  } refused[] = {
      {"a window",
       {"--display=window"},
       "pcrun: the window cannot be loaded (it needs SDL2",
       "libSDL2"},
      {"a recording",
       {"--display=none", "--record=F.mp4"},
       "pcrun: --record: the recorder cannot be loaded (it needs FFmpeg",
       "libav"},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {pcrun, "--clock=step", "--timeout=60", "--keys=100:esc"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("stars");
    const Ran ran = hidden(args);
    EXPECT_NE(ran.status, 0);
    EXPECT_EQ(ran.output.rfind(c.said, 0), 0u) << ran.output;
    EXPECT_NE(ran.output.find(c.library), std::string::npos) << ran.output;
    EXPECT_EQ(std::count(ran.output.begin(), ran.output.end(), '\n'), 1) << ran.output;
  }
}

// The kit, installed into a prefix that is then moved, and a program of its
// own copied out of tests/install (FIXTURE) and built over it.
class Kit : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    top_ = new Scratch;
    const Ran installed =
        run({CMAKE_PATH, "--install", BUILD_DIR, "--prefix", top_->path() / "a"}, "/");
    ASSERT_EQ(installed.status, 0) << installed.output;
    fs::rename(top_->path() / "a", prefix());
  }
  static void TearDownTestSuite() {
    delete top_;
    top_ = nullptr;
  }
  static fs::path prefix() { return top_->path() / "kit"; }

  // Copies the fixture folder into a scratch folder and configures it over
  // the kit, with the compiler of this build; the configuration's output in
  // configured.
  fs::path configure(const char *fixture, Ran &configured) {
    const fs::path source = folder_.path() / fixture;
    fs::copy(fs::path(KIT_FIXTURES_DIR) / fixture, source, fs::copy_options::recursive);
    const fs::path build = source / "build";
    configured =
        run({CMAKE_PATH, "-S", source, "-B", build, "-G", CMAKE_GENERATOR_NAME,
             "-DCMAKE_MAKE_PROGRAM=" CMAKE_MAKE_PROGRAM_PATH,
             "-DCMAKE_CXX_COMPILER=" CXX_COMPILER_PATH, "-DCMAKE_PREFIX_PATH=" + prefix().string()},
            folder_.path());
    return build;
  }
  static Ran build(const fs::path &build) { return run({CMAKE_PATH, "--build", build}, build); }

  Scratch folder_;

 private:
  static Scratch *top_;
};
Scratch *Kit::top_ = nullptr;

TEST_F(Kit, AProgramOfItsOwnBuildsForTheHostedPcAndDosAndRunsUnderPcrunAndDirectly) {
  Ran configured;
  const fs::path build = configure("kit", configured);
  ASSERT_EQ(configured.status, 0) << configured.output;
  const Ran built = Kit::build(build);
  ASSERT_EQ(built.status, 0) << built.output;
  EXPECT_TRUE(fs::exists(build / "man/mine.1.gz")) << "the man page from its --help";

  // Under the installed pcrun: what it drew, and the code it ended with.
  const Ran ran = run({prefix() / "bin/pcrun", "--clock=step", "--display=none", "--timeout=60",
                       "--shot=10:F.png", build / "mine"},
                      folder_.path());
  EXPECT_EQ(ran.status, 7) << ran.output;
  const Shot shot = readShot(folder_.path() / "F.png");
  ASSERT_TRUE(shot.ok);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      ASSERT_EQ(shot.pixels[y * 320 + x], (x ^ y) & 0xFF) << "pixel " << x << ", " << y;
    }
  }
  EXPECT_EQ(shot.palette[255].red >> 2, 63);
  EXPECT_EQ(shot.palette[255].green, 0);

  // Directly, with a display server named: the window comes from the kit's
  // module (which then finds no server there, so the run goes on without).
  const Ran direct =
      run({"env", "-u", "WAYLAND_DISPLAY", "DISPLAY=:stars-none", "LD_DEBUG=files", build / "mine"},
          folder_.path());
  EXPECT_EQ(direct.status, 7) << direct.output;
  EXPECT_NE(
      direct.output.find("needed by " + (prefix() / "libexec/stars/stars-window.so").string()),
      std::string::npos)
      << direct.output;

  // Directly on the terminal that script(1) gives it.
  const Ran terminal = run({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "script", "-qec",
                            (build / "mine").string(), "/dev/null"},
                           folder_.path());
  EXPECT_EQ(terminal.status, 7) << terminal.output;
  EXPECT_NE(terminal.output.find("\x1b["), std::string::npos) << "nothing drawn on the terminal";

  // The DOS build is the one this tree makes of the same source.
#ifdef KIT_MINE_EXE
  ASSERT_TRUE(fs::exists(build / "mine.exe"));
  EXPECT_EQ(readFile(build / "mine.exe"), readFile(KIT_MINE_EXE));
  // And it runs in DOSBox, where there is one, to its own return code.
  if (run({"sh", "-c", "command -v dosbox"}, "/").status == 0) {
    const fs::path c = folder_.path() / "c";
    fs::create_directories(c);
    fs::copy_file(build / "mine.exe", c / "MINE.EXE");
    std::ofstream(c / "RUN.BAT") << "@echo off\r\nmine\r\n"
                                    "if errorlevel 7 if not errorlevel 8 echo seven>RC.TXT\r\n"
                                    "echo done>>RC.TXT\r\n";
    std::ofstream(folder_.path() / "dosbox.conf")
        << "[sdl]\noutput=surface\n[dosbox]\nmachine=svga_s3\nmemsize=16\n[cpu]\ncore=normal\n"
           "cycles=max\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[autoexec]\n"
           "mount c \""
        << c.string() << "\"\nc:\ncall RUN.BAT\nexit\n";
    const Ran dosbox =
        run({"env", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "timeout", "120", "dosbox",
             "-conf", (folder_.path() / "dosbox.conf").string(), "-noconsole"},
            folder_.path());
    EXPECT_EQ(readFile(c / "RC.TXT"), "seven\r\ndone\r\n") << dosbox.output;
  }
#endif

  // Its install rules: the program, its page, its .exe.
  const fs::path mine = folder_.path() / "mine-prefix";
  const Ran installed = run({CMAKE_PATH, "--install", build, "--prefix", mine}, folder_.path());
  ASSERT_EQ(installed.status, 0) << installed.output;
  for (const char *file : {"bin/mine", "share/man/man1/mine.1.gz"}) {
    EXPECT_TRUE(fs::exists(mine / file)) << file;
  }
#ifdef KIT_MINE_EXE
  EXPECT_TRUE(fs::exists(mine / "share/mine/dos/mine.exe"));
#endif
}

TEST_F(Kit, AProgramWithAHeapIsRefusedItsDosBuildInOneLineAndRunsOnTheHostedPc) {
  Ran configured;
  const fs::path build = configure("kit_heap", configured);
  ASSERT_EQ(configured.status, 0) << configured.output;
#ifdef KIT_MINE_EXE  // a kit with its DOS part
  EXPECT_NE(configured.output.find("\nheavy: no heavy.exe, as heavy.cpp uses the heap (new, "
                                   "delete, malloc)\n"),
            std::string::npos)
      << configured.output;
#endif
  const Ran built = Kit::build(build);
  ASSERT_EQ(built.status, 0) << built.output;
  EXPECT_FALSE(fs::exists(build / "heavy.exe"));

  const Ran ran = run({prefix() / "bin/pcrun", "--clock=step", "--display=none", "--timeout=60",
                       "--shot-at-exit=F.png", build / "heavy"},
                      folder_.path());
  EXPECT_EQ(ran.status, 0) << ran.output;
  const Shot shot = readShot(folder_.path() / "F.png");
  ASSERT_TRUE(shot.ok);
  EXPECT_EQ(shot.pixels[199 * 320 + 319], 31);
}

}  // namespace
