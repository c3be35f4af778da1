// dos_test.cpp: the hosted PC's DOS services on an in-process machine: files
// and their errors, the program's end, and EXEC of a real child program; the
// cases every backend shares (emulated_cases.h) with a real child and host
// files.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "emulated_cases.h"
#include "hosted/inprocess/testing.h"
#include "platform.h"

namespace {

namespace fs = std::filesystem;
using hosted::testing::resetMachine;
using hosted::testing::runInProcess;

using emulated_cases::byteAt;
using emulated_cases::kFileNotFound;
using emulated_cases::kPathNotFound;
constexpr uint16_t kAccessDenied = 5;

// Each test in a fresh directory of its own, holding a file of 100000 bytes
// whose byte i is i mod 251, and bin/, the programs' folder of the machine,
// holding "child" (the test child program, which dosExec finds as
// "child.exe").
class Dos : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hosted-dos-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    original_ = fs::current_path();
    fs::current_path(dir_);
    fs::create_directory("bin");
    fs::create_symlink(TEST_CHILD_PATH, "bin/child");
    std::ofstream out("data.bin", std::ios::binary);
    for (int i = 0; i < 100000; ++i) out.put(static_cast<char>(i % 251));
    resetMachine(3, std::nullopt, (dir_ / "bin").string());
  }
  void TearDown() override {
    fs::current_path(original_);
    fs::remove_all(dir_);
  }
  fs::path dir_, original_;
};

// The descriptors this process has open.
int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The shared cases, with the test child linked under the names asked for
// and host files.
TEST_F(Dos, BehavesAsEveryBackendDoes) {
  emulated_cases::Backend backend;
  backend.childAt = [](size_t length) {
    std::string name(length - 2 - 4, 'c');
    name += ".exe";
    if (!fs::is_symlink(name)) fs::create_symlink(TEST_CHILD_PATH, name);
    return "./" + name;
  };
  backend.run = [](void (*entry)()) { return runInProcess(entry, "").returnCode; };
  backend.backendFiles = openDescriptors;
  emulated_cases::runAll(backend);
}

TEST_F(Dos, OpenFailuresGiveTheirErrorCodes) {
  fs::create_directory("folder");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);  // no writer: opening it for reading would wait for one
  struct {
    const char *name;
    uint16_t error;
  } cases[] = {
      {"nowhere/frond.pak", kPathNotFound},
      {"data.bin/inside", kPathNotFound},
      {"folder", kAccessDenied},
      // Only regular files: a device or a FIFO never ends, or blocks.
      {"/dev/zero", kAccessDenied},
      {"/dev/null", kAccessDenied},
      {"fifo", kAccessDenied},
  };
  for (const auto &c : cases) {
    uint16_t handle = 0;
    EXPECT_EQ(dosOpenFile(c.name, &handle), c.error) << '"' << c.name << '"';
  }
}

// Programs for runInProcess.
void ringsTheBell() {
  dosDisplayOutput(7);
  dosDisplayOutput('!');
  dosTerminate(3);
}

const char *seenTail;
void recordsItsTail() {
  seenTail = commandTail();
}

TEST_F(Dos, TerminateComesBackWithTheCodeAndTheOutput) {
  const hosted::testing::RunResult run = runInProcess(ringsTheBell, "");
  EXPECT_EQ(run.returnCode, 3);
  EXPECT_EQ(run.output, "\a!");

  EXPECT_EQ(runInProcess(recordsItsTail, " frond.pak").returnCode, 0);
  EXPECT_STREQ(seenTail, " frond.pak\r");
}

TEST_F(Dos, ExecRunsAChildThatLeavesTheScreenToItsParent) {
  // What the parent put on the machine survives a child that does not touch it.
  biosSetVideoMode(kMode13h);
  portWrite(kDacWriteIndex, 200);
  for (int i = 0; i < 3; ++i) portWrite(kDacData, 33);
  videoWrite(1000, 42);
  ASSERT_EQ(dosExec("child.exe", "exit 3"), 0);
  EXPECT_EQ(dosChildReturnCode(), 3);
  EXPECT_EQ(hosted::testing::dacEntry(200, 1), 33);
  EXPECT_EQ(videoRead(1000), 42);

  // And what a child leaves, the parent sees.
  biosSetVideoMode(3);
  ASSERT_EQ(dosExec("child.exe", "draw"), 0);
  EXPECT_EQ(dosChildReturnCode(), 7);
  EXPECT_EQ(biosDataByte(kBiosVideoMode), kMode13h);
  EXPECT_EQ(hosted::testing::dacEntry(5, 0), 1);
  EXPECT_EQ(hosted::testing::dacEntry(5, 2), 3);
  EXPECT_EQ(hosted::testing::dacEntry(6, 0), 0x2A) << "the rest of the default palette";
  for (int i = 0; i < 100; ++i) ASSERT_EQ(videoRead(i), i);
  EXPECT_EQ(videoRead(100), 0);

  ASSERT_EQ(dosExec("child", "return"), 0);
  EXPECT_EQ(dosChildReturnCode(), 0);
}

TEST_F(Dos, ExecPassesTheTailVerbatim) {
  const char *tails[] = {
      "tail",
      "tail  two  spaces  ",
      "tail 'single' \"double\" $HOME `date` ;|&>x * \\ %PATH%",
      "tail\ttab",
  };
  for (const char *tail : tails) {
    ASSERT_EQ(dosExec("child.exe", tail), 0) << tail;
    std::string seen;
    for (uint16_t i = 0; videoRead(i) != kCommandTailEnd && i < 200; ++i) {
      seen += static_cast<char>(videoRead(i));
    }
    EXPECT_EQ(seen, tail);
  }
  EXPECT_FALSE(fs::exists("x")) << "no shell saw the tail";
}

TEST_F(Dos, ExecFailsWhenTheChildCannotStart) {
  { std::ofstream("bin/script.exe") << "not a program\n"; }
  fs::permissions("bin/script.exe", fs::perms::owner_all);
  { std::ofstream("bin/dos.exe") << "MZ\x90\x00"; }
  fs::permissions("bin/dos.exe", fs::perms::owner_all);
  { std::ofstream("bin/plain") << "not executable\n"; }
  fs::create_directory("bin/sub");
  fs::create_directory("sub");
  const char *paths[] = {"missing.exe", "plain", "script.exe", "dos.exe", "sub", "sub/child.exe"};
  for (const char *path : paths) EXPECT_EQ(dosExec(path, "exit 1"), kFileNotFound) << path;
}

// A relative name that is not in the current directory is looked for along
// the append list, in its order; one that is here, even as a folder, is not.
TEST_F(Dos, RelativeNamesNotHereAreLookedUpAlongTheAppendList) {
  const auto put = [](const fs::path &path, char content) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
  };
  put("here.pak", 'h');
  put(dir_ / "a/here.pak", 'a');
  put(dir_ / "a/first.pak", 'a');
  put(dir_ / "b/first.pak", 'b');
  put(dir_ / "b/only.pak", 'b');
  put(dir_ / "b/sub/deep.pak", 'd');
  put(dir_ / "b/folder", 'b');
  fs::create_directory("folder");
  fs::create_symlink(TEST_CHILD_PATH, dir_ / "b/kid");
  resetMachine(3, (dir_ / "a").string() + "::" + (dir_ / "b/").string());

  struct {
    const char *name;
    uint16_t error;
    char content;  // the first byte of the file opened
  } cases[] = {
      {"here.pak", 0, 'h'},
      {"first.pak", 0, 'a'},
      {"only.pak", 0, 'b'},
      {"sub\\deep.pak", 0, 'd'},
      {"missing.pak", kFileNotFound, 0},
      {"sub/none.pak", kPathNotFound, 0},
      {"folder", kAccessDenied, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t handle = 0;
    ASSERT_EQ(dosOpenFile(c.name, &handle), c.error);
    if (c.error) continue;
    EXPECT_EQ(byteAt(handle), static_cast<uint8_t>(c.content));
    dosCloseFile(handle);
  }
  EXPECT_EQ(dosExec("kid.exe", "exit 4"), 0);
  EXPECT_EQ(dosChildReturnCode(), 4);
  const std::string absolute = (dir_ / "only.pak").string();
  uint16_t handle = 0;
  EXPECT_EQ(dosOpenFile(absolute.c_str(), &handle), kFileNotFound) << "an absolute name is kept";

  resetMachine(3, "");
  EXPECT_EQ(dosOpenFile("only.pak", &handle), kFileNotFound);
  EXPECT_EQ(dosExec("kid.exe", "exit 4"), kFileNotFound);
}

// Programs run from the programs' folder, or from a path that names a folder;
// a bare name never from the current directory, which may hold anything.
// Files are still looked for here first.
TEST_F(Dos, ExecRunsBareNamesFromTheProgramsFolderOnly) {
  for (const char *script : {"child", "here.exe"}) {
    std::ofstream(script) << "#!/bin/sh\necho > ran\nexit 5\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  struct {
    const char *path;
    uint16_t error;
    uint8_t code;  // the child's return code
  } cases[] = {
      {"child.exe", 0, 3},  // bin/child, not ./child
      {"child", 0, 3},         {"here.exe", kFileNotFound, 0},
      {"./child", 0, 5},  // the current directory, named
      {"bin/child.exe", 0, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    fs::remove("ran");
    ASSERT_EQ(dosExec(c.path, "exit 3"), c.error);
    if (c.error) continue;
    EXPECT_EQ(dosChildReturnCode(), c.code);
    EXPECT_EQ(fs::exists("ran"), c.code == 5) << "the script in the current directory ran";
  }
  uint16_t handle = 0;
  ASSERT_EQ(dosOpenFile("data.bin", &handle), 0) << "files: the current directory first";
  dosCloseFile(handle);
}

TEST_F(Dos, ExecAllowsInterruptsAgainOnReturn) {
  ASSERT_EQ(dosExec("child.exe", "mask"), 0);
  EXPECT_FALSE(hosted::testing::interruptsMasked());
}

}  // namespace
