// backend_test.cpp: the web backend natively, with a fake page behind its
// imports (host.h): the cases every backend shares (emulated_cases.h), the
// page's own file names, EXEC's tail, the vectors and Ctrl-Break from the
// page's keys.
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulated_cases.h"
#include "pc/machine.h"
#include "platform.h"
#include "web/exports.h"
#include "web/host.h"

namespace {

using Bytes = std::vector<uint8_t>;

using emulated_cases::kFileNotFound;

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

bool typeKey(const char *code, int modifiers) {
  strcpy(web_buffer(), code);
  return web_key(modifiers) != 0;
}

// The test child of the shared cases, as the page would run it: on this
// machine, with the tail it was given.
int testChild(const std::string &tail) {
  const size_t start = tail.find_first_not_of(' ');
  const std::string t = start == std::string::npos ? "" : tail.substr(start);
  if (t.rfind("exit ", 0) == 0) return atoi(t.c_str() + 5);
  if (t.rfind("tail", 0) == 0) {
    biosSetVideoMode(kMode13h);
    for (uint16_t i = 0; i < tail.size(); ++i) videoWrite(i, static_cast<uint8_t>(tail[i]));
    videoWrite(static_cast<uint16_t>(tail.size()), kCommandTailEnd);
  }
  return 0;
}

TEST_F(WebBackend, BehavesAsEveryBackendDoes) {
  std::set<std::string> children;
  page.child = [&](const std::string &path, const std::string &tail) {
    return children.count(path) ? testChild(tail) : -1;
  };
  emulated_cases::Backend backend;
  backend.childAt = [&](size_t length) {
    std::string path(length - 4, 'c');
    path += ".exe";
    children.insert(path);
    return path;
  };
  backend.run = [](void (*entry)()) {
    jmp_buf end;
    page.end = &end;
    page.endCode = -1;
    if (setjmp(end) == 0) {
      entry();
      dosTerminate(0);
    }
    page.end = nullptr;
    return page.endCode;
  };
  backend.backendFiles = [] { return static_cast<int>(page.open.size()); };
  emulated_cases::runAll(backend);
}

TEST_F(WebBackend, NamesAreThePagesOwn) {
  uint16_t handle = 0;
  EXPECT_EQ(dosOpenFile("Data.bin", &handle), kFileNotFound);  // names are case-sensitive
}

TEST_F(WebBackend, ExecHandsThePageTheTailVerbatim) {
  std::string seenPath, seenTail;
  page.child = [&](const std::string &path, const std::string &tail) {
    seenPath = path;
    seenTail = tail;
    return 7;
  };
  EXPECT_EQ(dosExec("picdraw.exe", " frond.pak  \tx"), 0);
  EXPECT_EQ(seenPath, "picdraw.exe");
  EXPECT_EQ(seenTail, " frond.pak  \tx");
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
