// fake_platform_reads_test.cpp: how the loader reads its file, seen through
// a recording stand-in for the platform: header fields 4 bytes at a time,
// chunk contents one dosReadFile per 1000 bytes, no read it does not need.
#include <setjmp.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ilbm.h"
#include "platform.h"

namespace {

// The one file the stand-in holds, and what the loader asked of it.
struct Recording {
  ilbm::Bytes file;
  uint32_t position = 0;
  std::vector<uint16_t> reads;  // the count of every dosReadFile, in order
  std::string tail;
  int returnCode = -1;
  jmp_buf exit;
};
Recording recording;

int runLoader(const ilbm::Bytes &file) {
  recording = {};
  recording.file = file;
  recording.tail = "pic.iff\r";
  if (setjmp(recording.exit) == 0) programMain();
  return recording.returnCode;
}

}  // namespace

// The stand-in: only what the loader calls.
void maskInterrupts() {}
void unmaskInterrupts() {}
void biosSetVideoMode(uint8_t) {}
void portWrite(uint16_t, uint8_t) {}
void videoWrite(uint16_t, uint8_t) {}
void dosDisplayOutput(uint8_t) {}
const char *commandTail() {
  return recording.tail.c_str();
}
uint16_t dosOpenFile(const char *, uint16_t *handle) {
  *handle = 5;
  return 0;
}
uint16_t dosCloseFile(uint16_t) {
  return 0;
}
uint16_t dosReadFile(uint16_t, void *buffer, uint16_t count, uint16_t *delivered) {
  recording.reads.push_back(count);
  uint32_t size = uint32_t(recording.file.size());
  uint32_t n =
      recording.position >= size ? 0 : std::min<uint32_t>(count, size - recording.position);
  if (n > 0) memcpy(buffer, recording.file.data() + recording.position, n);
  recording.position += n;
  *delivered = uint16_t(n);
  return 0;
}
uint16_t dosMoveFilePointer(uint16_t, uint8_t origin, int32_t distance) {
  recording.position =
      uint32_t((origin == kSeekFromStart ? 0 : int64_t(recording.position)) + distance);
  return 0;
}
void dosTerminate(uint8_t code) {
  recording.returnCode = code;
  longjmp(recording.exit, 1);
}

TEST(LoaderReads, FieldsFourBytesAtATimeContentsOneReadPerThousandBytes) {
  std::vector<uint8_t> pixels(ilbm::kWidth * ilbm::kHeight);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 / 3);
  std::vector<ilbm::Rgb> colours(256);
  const ilbm::Bytes body = ilbm::body(pixels);
  const ilbm::Chunk chunks[] = {
      {"BMHD", ilbm::bmhd()}, {"CMAP", ilbm::cmap(colours)}, {"BODY", body}};
  ASSERT_EQ(runLoader(ilbm::form(chunks)), 0);

  // CMAP: the search reads BMHD's identifier and length, then CMAP's
  // identifier and length; its 768 bytes take one refill. BODY: the search
  // passes BMHD and CMAP again; its contents take one refill a 1000 bytes.
  std::vector<uint16_t> expected = {4, 4, 4, 4, 1000, 4, 4, 4, 4, 4, 4};
  expected.insert(expected.end(), (body.size() + 999) / 1000, 1000);
  EXPECT_EQ(recording.reads, expected);
}
