// emulated_cases.h: what every backend of the emulated PC does alike, as one
// table of cases with the exact DOS codes, run against each backend by its
// own test (tests/hosted/dos_test.cpp, tests/web/backend_test.cpp): the file
// table, seeks, the program's end and the files it closes, EXEC's limits.
#pragma once

#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform.h"

namespace emulated_cases {

constexpr uint16_t kInvalidFunction = 0x01;
constexpr uint16_t kFileNotFound = 0x02;
constexpr uint16_t kPathNotFound = 0x03;
constexpr uint16_t kTooManyOpenFiles = 0x04;
constexpr uint16_t kInvalidHandle = 0x06;
constexpr uint16_t kInvalidFormat = 0x0B;
constexpr uint16_t kSeekError = 0x19;

// What a backend's test gives the cases. Its folder holds data.bin, 100000
// bytes whose byte i is i mod 251, and no folder "sub".
struct Backend {
  // A path of exactly length characters (12 or more) under which EXEC finds
  // the backend's test child. The child ends with N for the tail "exit N";
  // for a tail that begins with "tail" it sets mode 13h, copies the tail up
  // to and with its CR to video memory from offset 0, and ends with 0.
  std::function<std::string(size_t length)> childAt;
  // Runs entry as a program to its end, as the backend's start-up does
  // (dosTerminate(0) when it returns): the code it ended with.
  std::function<int(void (*entry)())> run;
  // How many files the backend itself holds open, to see that an end
  // closes the backend's files and not only the handles.
  std::function<int()> backendFiles;
};

inline uint8_t byteAt(uint16_t handle) {
  uint8_t b = 0;
  uint16_t got = 0;
  EXPECT_EQ(dosReadFile(handle, &b, 1, &got), 0);
  EXPECT_EQ(got, 1);
  return b;
}

// The tail the child copied to video memory, without its CR.
inline std::string tailSeen() {
  std::string seen;
  for (uint16_t i = 0; i < 200 && videoRead(i) != kCommandTailEnd; ++i) {
    seen += static_cast<char>(videoRead(i));
  }
  return seen;
}

inline void openFailures() {
  const struct {
    const char *name;
    uint16_t error;
  } cases[] = {
      {"missing.pak", kFileNotFound},
      {"", kFileNotFound},
      {"sub/data.bin", kPathNotFound},
      {"sub\\data.bin", kPathNotFound},
  };
  for (const auto &c : cases) {
    uint16_t handle = 0;
    EXPECT_EQ(dosOpenFile(c.name, &handle), c.error) << '"' << c.name << '"';
  }
  uint16_t bogus = 0;
  for (uint16_t handle : {0, 4, 5, 25, 0xFFFF}) {
    EXPECT_EQ(dosReadFile(handle, &bogus, 1, &bogus), kInvalidHandle) << handle;
    EXPECT_EQ(dosMoveFilePointer(handle, kSeekFromStart, 0), kInvalidHandle) << handle;
    EXPECT_EQ(dosCloseFile(handle), kInvalidHandle) << handle;
  }
}

inline void handlesStartAt5AndRunOutAfter20() {
  uint16_t handles[20];
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(dosOpenFile("data.bin", &handles[i]), 0);
    EXPECT_EQ(handles[i], 5 + i);
  }
  uint16_t extra = 0;
  EXPECT_EQ(dosOpenFile("data.bin", &extra), kTooManyOpenFiles);
  EXPECT_EQ(dosCloseFile(handles[3]), 0);
  EXPECT_EQ(dosCloseFile(handles[3]), kInvalidHandle) << "closed twice";
  ASSERT_EQ(dosOpenFile("data.bin", &extra), 0);
  EXPECT_EQ(extra, handles[3]) << "the lowest free handle comes back";
  for (uint16_t h : handles) dosCloseFile(h);
}

inline void movesThePointerBy32BitDistances() {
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
    int64_t byteThen;  // the byte read next (-1: none, at the end or after a failure)
  } moves[] = {
      {"from the start", kSeekFromStart, 70000, 0, 70000},  // beyond 16 bits
      {"back from here", kSeekFromCurrent, -70000, 0, 0},
      {"from the end", kSeekFromEnd, -1, 0, 99999},
      {"past the end", kSeekFromStart, 0x7FFFFFFF, 0, -1},
      {"back by 2^31 from 2^31 - 1", kSeekFromCurrent, INT32_MIN, kSeekError, -1},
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
  // A failed move leaves the pointer where it was: at the end, here.
  ASSERT_EQ(dosMoveFilePointer(handle, kSeekFromEnd, -10), 0);
  EXPECT_EQ(dosMoveFilePointer(handle, kSeekFromCurrent, -200000), kSeekError);
  EXPECT_EQ(dosReadFile(handle, buffer, 1000, &got), 0);
  EXPECT_EQ(got, 10) << "fewer at the end";
  EXPECT_EQ(dosCloseFile(handle), 0);
}

// A program for the end: a file left open, then the end with a code.
inline void leavesAFileOpen() {
  uint16_t handle = 0;
  dosOpenFile("data.bin", &handle);
  dosTerminate(42);
}

inline void terminateClosesTheProgramsFiles(const Backend &backend) {
  const int before = backend.backendFiles();
  EXPECT_EQ(backend.run(leavesAFileOpen), 42);
  EXPECT_EQ(backend.backendFiles(), before) << "the backend's file is closed";
  uint16_t handle = 0;
  ASSERT_EQ(dosOpenFile("data.bin", &handle), 0);
  EXPECT_EQ(handle, 5) << "the program's handle is free again";
  dosCloseFile(handle);
}

// EXEC's limits: a path of 79 characters and a tail of 126 still run; one
// more of either is refused before the backend is asked.
inline void execLimits(const Backend &backend) {
  const std::string longest = backend.childAt(kExecPathMax);
  ASSERT_EQ(longest.size(), size_t{kExecPathMax});
  std::string tail = "tail";
  tail.resize(kCommandTailMax, 'a');
  const struct {
    const char *what;
    std::string path;
    std::string tail;
    uint16_t error;
  } cases[] = {
      {"a path of 79 characters", longest, "tail 79", 0},
      {"a path of 80", backend.childAt(kExecPathMax + 1), "tail 80", kPathNotFound},
      {"a tail of 126 characters", backend.childAt(20), tail, 0},
      {"a tail of 127", backend.childAt(20), tail + "a", kInvalidFormat},
      {"no such program", "nothing.exe", "tail", kFileNotFound},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    videoWrite(0, kCommandTailEnd);
    EXPECT_EQ(dosExec(c.path.c_str(), c.tail.c_str()), c.error);
    EXPECT_EQ(tailSeen(), c.error ? "" : c.tail) << "what the child saw";
  }
  for (const uint8_t code : {3, 0, 255}) {
    const std::string exit = "exit " + std::to_string(code);
    ASSERT_EQ(dosExec(backend.childAt(20).c_str(), exit.c_str()), 0);
    EXPECT_EQ(dosChildReturnCode(), code);
  }
}

// The cursor stays on the screen: the last row and column are its limits,
// in 80 and in 40 columns, and a character written there lands in that cell.
inline void cursorClampsToTheScreen() {
  const struct {
    uint8_t mode, row, column;
    uint16_t cursor;  // row << 8 | column
  } cases[] = {
      {kModeText80, 24, 79, 24 << 8 | 79},
      {kModeText80, 25, 79, 24 << 8 | 79},
      {kModeText80, 24, 80, 24 << 8 | 79},
      {kModeText80, 25, 0, 24 << 8 | 0},
      {kModeText80, 0, 80, 79},
      {kModeText80, 255, 255, 24 << 8 | 79},
      {1, 0, 39, 39},
      {1, 24, 40, 24 << 8 | 39},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "mode " << int{c.mode} << " at " << int{c.row} << ", " << int{c.column});
    biosSetVideoMode(c.mode);
    biosSetCursor(c.row, c.column);
    EXPECT_EQ(biosGetCursor(), c.cursor);
    biosWriteCharAttr('x', 0x1E);
    biosSetCursor(c.cursor >> 8, c.cursor & 0xFF);
    EXPECT_EQ(biosReadCharAttr(), 0x1E78);
  }
  biosSetVideoMode(kModeText80);
}

// Every case, on the backend's fresh machine.
inline void runAll(const Backend &backend) {
  {
    SCOPED_TRACE("cursor");
    cursorClampsToTheScreen();
  }
  {
    SCOPED_TRACE("open failures");
    openFailures();
  }
  {
    SCOPED_TRACE("handles");
    handlesStartAt5AndRunOutAfter20();
  }
  {
    SCOPED_TRACE("moves");
    movesThePointerBy32BitDistances();
  }
  {
    SCOPED_TRACE("terminate");
    terminateClosesTheProgramsFiles(backend);
  }
  {
    SCOPED_TRACE("exec");
    execLimits(backend);
  }
}

}  // namespace emulated_cases
