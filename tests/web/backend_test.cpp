// backend_test.cpp: the web backend natively, with a fake page behind its
// imports (host.h): DOS files and their errors, the end, EXEC and what it
// hands back, the vectors and Ctrl-Break from the page's keys.
#include <setjmp.h>
#include <string.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "platform.h"
#include "web/exports.h"
#include "web/host.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kInvalidFunction = 0x01;
constexpr uint16_t kFileNotFound = 0x02;
constexpr uint16_t kPathNotFound = 0x03;
constexpr uint16_t kTooManyOpenFiles = 0x04;
constexpr uint16_t kInvalidHandle = 0x06;
constexpr uint16_t kInvalidFormat = 0x0B;
constexpr uint16_t kSeekError = 0x19;

// The page: its DOS folder, the files the program has open, and what a
// child run by EXEC does (null: no such program).
struct FakePage {
  std::map<std::string, Bytes> folder;
  std::map<int, Bytes> open;
  int nextFile = 1;
  std::function<int(const std::string &path, const std::string &tail)> child;
  double nowNs = 0;
  jmp_buf *end = nullptr;
  int endCode = -1;
};
FakePage page;

}  // namespace

extern "C" {
double web_host_now() {
  return page.nowNs;
}
void web_host_sleep(double untilNs) {
  page.nowNs = untilNs;
}
void web_host_wait_key(double untilNs) {
  if (untilNs > page.nowNs) page.nowNs = untilNs;
}
void web_host_yield() {}
int web_host_exec(const char *path, const char *tail, int tailLength) {
  return page.child ? page.child(path, std::string(tail, tailLength)) : -1;
}
void web_host_terminate(int code) {
  page.endCode = code;
  longjmp(*page.end, 1);
}
int web_host_open(const char *name) {
  const auto found = page.folder.find(name);
  if (found == page.folder.end()) return -1;
  page.open[page.nextFile] = found->second;
  return page.nextFile++;
}
double web_host_file_size(int file) {
  return static_cast<double>(page.open.at(file).size());
}
int web_host_file_read(int file, double position, void *buffer, int count) {
  const Bytes &bytes = page.open.at(file);
  const size_t at = static_cast<size_t>(position);
  if (at >= bytes.size()) return 0;
  const int got = static_cast<int>(std::min(bytes.size() - at, static_cast<size_t>(count)));
  memcpy(buffer, bytes.data() + at, got);
  return got;
}
void web_host_close(int file) {
  page.open.erase(file);
}
void web_host_output(int) {}
void web_host_shot(double, const uint8_t *, int, int) {}
}

// The programs are not under test here.
void programMain() {}
const char programHelp[] = "";

namespace {

// A fresh machine (step clock, no hooks), the folder holding data.bin of
// 100000 bytes whose byte i is i mod 251.
class WebBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    page = FakePage{};
    Bytes data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
    page.folder["data.bin"] = data;
    web_buffer()[0] = web_buffer()[1] = 0;
    ASSERT_EQ(web_configure(1), nullptr);
    restoreVectors();
  }
  void TearDown() override {
    for (uint16_t handle = 5; handle < 25; ++handle) dosCloseFile(handle);
  }
};

uint8_t byteAt(uint16_t handle) {
  uint8_t b = 0;
  uint16_t got = 0;
  EXPECT_EQ(dosReadFile(handle, &b, 1, &got), 0);
  EXPECT_EQ(got, 1);
  return b;
}

bool typeKey(const char *code, int modifiers) {
  strcpy(web_buffer(), code);
  return web_key(modifiers) != 0;
}

TEST_F(WebBackend, OpenFailuresAndHandles) {
  uint16_t handle = 0;
  const struct {
    const char *name;
    uint16_t error;
  } cases[] = {{"missing.bin", kFileNotFound},
               {"Data.bin", kFileNotFound},  // names are case-sensitive
               {"sub/data.bin", kPathNotFound},
               {"sub\\data.bin", kPathNotFound}};
  for (const auto &c : cases) EXPECT_EQ(dosOpenFile(c.name, &handle), c.error) << c.name;
  for (uint16_t expected = 5; expected < 25; ++expected) {
    ASSERT_EQ(dosOpenFile("data.bin", &handle), 0);
    EXPECT_EQ(handle, expected);
  }
  EXPECT_EQ(dosOpenFile("data.bin", &handle), kTooManyOpenFiles);
  EXPECT_EQ(dosCloseFile(7), 0);
  EXPECT_EQ(dosCloseFile(7), kInvalidHandle);
  EXPECT_EQ(dosOpenFile("data.bin", &handle), 0);
  EXPECT_EQ(handle, 7);  // the lowest free handle again
}

TEST_F(WebBackend, ReadsAndMovesThePointer) {
  uint16_t handle = 0;
  ASSERT_EQ(dosOpenFile("data.bin", &handle), 0);
  uint8_t buffer[1000];
  uint16_t got = 0;
  ASSERT_EQ(dosReadFile(handle, buffer, 1000, &got), 0);
  EXPECT_EQ(got, 1000);
  EXPECT_EQ(buffer[999], 999 % 251);
  const struct {
    const char *what;
    uint8_t origin;
    int32_t distance;
    uint16_t error;
    int64_t byteThen;  // the byte read next (-1: none, at the end)
  } moves[] = {
      {"from the start", kSeekFromStart, 5000, 0, 5000},
      {"back from here", kSeekFromCurrent, -1, 0, 4999},
      {"from the end", 2, -1, 0, 99999},
      {"past the end", kSeekFromStart, 200000, 0, -1},
      {"before the start", kSeekFromStart, -1, kSeekError, -1},
      {"an unknown origin", 3, 0, kInvalidFunction, -1},
  };
  for (const auto &m : moves) {
    EXPECT_EQ(dosMoveFilePointer(handle, m.origin, m.distance), m.error) << m.what;
    if (m.byteThen >= 0) {
      EXPECT_EQ(byteAt(handle), m.byteThen % 251) << m.what;
      dosMoveFilePointer(handle, kSeekFromCurrent, -1);
    } else if (m.error == 0) {
      ASSERT_EQ(dosReadFile(handle, buffer, 10, &got), 0);
      EXPECT_EQ(got, 0) << m.what;
    }
  }
  EXPECT_EQ(dosReadFile(handle + 1, buffer, 1, &got), kInvalidHandle);
  EXPECT_EQ(dosMoveFilePointer(handle + 1, kSeekFromStart, 0), kInvalidHandle);
}

TEST_F(WebBackend, TerminateEndsWithTheCodeAndClosesFiles) {
  uint16_t handle = 0;
  ASSERT_EQ(dosOpenFile("data.bin", &handle), 0);
  jmp_buf end;
  page.end = &end;
  if (setjmp(end) == 0) dosTerminate(42);
  EXPECT_EQ(page.endCode, 42);
  EXPECT_TRUE(page.open.empty());
  EXPECT_EQ(dosCloseFile(handle), kInvalidHandle);
}

TEST_F(WebBackend, ExecLimitsAndReturnCodes) {
  std::string seenPath, seenTail;
  page.child = [&](const std::string &path, const std::string &tail) {
    seenPath = path;
    seenTail = tail;
    return path == "picdraw.exe" ? 7 : -1;
  };
  EXPECT_EQ(dosExec(std::string(80, 'a').c_str(), ""), kPathNotFound);
  EXPECT_EQ(dosExec("picdraw.exe", std::string(127, ' ').c_str()), kInvalidFormat);
  EXPECT_EQ(dosExec("nothing.exe", ""), kFileNotFound);
  EXPECT_EQ(dosExec("picdraw.exe", " frond.pak  \tx"), 0);
  EXPECT_EQ(seenPath, "picdraw.exe");
  EXPECT_EQ(seenTail, " frond.pak  \tx");  // verbatim
  EXPECT_EQ(dosChildReturnCode(), 7);
}

// A child that ends with interrupts masked and a key typed meanwhile: its
// parent has them allowed again and finds the key.
TEST_F(WebBackend, ExecAllowsInterruptsAgainAndHeldKeysArrive) {
  page.child = [](const std::string &, const std::string &) {
    maskInterrupts();
    EXPECT_TRUE(typeKey("KeyA", 0));
    EXPECT_FALSE(keyAvailable());
    return 0;
  };
  ASSERT_EQ(dosExec("picdraw.exe", ""), 0);
  ASSERT_TRUE(keyAvailable());
  EXPECT_EQ(readKeystroke(), 0x1E61);
}

int breaks = 0;
void countBreak() {
  ++breaks;
}

// Ctrl+Pause on the page runs the program's 1Bh handler at once, after the
// 0000h keystroke is in the buffer; the vectors exchanged for a child hold
// the BIOS's own handler, which does nothing; masked, the break waits.
TEST_F(WebBackend, CtrlPauseRunsTheBreakHandlerInItsVector) {
  installRuntimeHandlers();
  setCtrlBreakHandler(countBreak);
  breaks = 0;
  ASSERT_TRUE(typeKey("Pause", kWebCtrl));
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(readKeystroke(), kCtrlBreakKeystroke);
  EXPECT_FALSE(typeKey("Pause", 0));  // Pause alone types nothing
  exchangeVectors();
  ASSERT_TRUE(typeKey("Pause", kWebCtrl));
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(web_divide_handler(), 0);
  exchangeVectors();
  EXPECT_EQ(web_divide_handler(), 1);
  maskInterrupts();
  ASSERT_TRUE(typeKey("Pause", kWebCtrl));
  EXPECT_EQ(breaks, 1);
  unmaskInterrupts();
  EXPECT_EQ(breaks, 2);
  restoreVectors();
  EXPECT_EQ(web_divide_handler(), 0);
}

// What the page copies between modules is the whole machine: a second copy
// of it carries the screen and the keys.
TEST_F(WebBackend, TheMachineIsPlainDataThatCopiesWhole) {
  biosSetVideoMode(kMode13h);
  videoWrite(1234, 56);
  ASSERT_TRUE(typeKey("Escape", 0));
  std::vector<uint8_t> saved(static_cast<size_t>(web_machine_size()));
  memcpy(saved.data(), web_machine(), saved.size());
  biosSetVideoMode(kModeText80);
  readKeystroke();
  memcpy(web_machine(), saved.data(), saved.size());
  EXPECT_EQ(biosGetVideoMode() & 0xFF, kMode13h);
  EXPECT_EQ(videoRead(1234), 56);
  EXPECT_EQ(readKeystroke(), 0x011B);
}

}  // namespace
