// bad_pictures_test.cpp: damaged pictures given to picdraw in process: the
// fuzz seeds and findings, random bytes, every prefix of frond.pak, huge
// lengths, lengths past the end, and long runs of tiny chunks. Whatever the
// bytes, the run ends, either shown (code 0, silent) or failed (code 1, the
// bell, interrupts left masked), and nothing is written beyond the screen.
#include <stdint.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hosted/inprocess/testing.h"
#include "ilbm.h"
#include "loader_run.h"

namespace {

namespace fs = std::filesystem;
using ilbm::Bytes;

constexpr size_t kScreenBytes = 320 * 200;
constexpr size_t kVideoBytes = 65536;

Bytes readBytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const Bytes &frond() {
  static const Bytes bytes = readBytes(FROND_PAK_PATH);
  return bytes;
}

void putBigEndian(Bytes &bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Where the chunk with this identifier starts (its identifier), or npos.
size_t chunkAt(const Bytes &file, const char *id) {
  for (size_t at = 12; at + 8 <= file.size();) {
    if (std::equal(id, id + 4, file.begin() + static_cast<ptrdiff_t>(at))) return at;
    const uint32_t length = uint32_t(file[at + 4]) << 24 | uint32_t(file[at + 5]) << 16 |
                            uint32_t(file[at + 6]) << 8 | file[at + 7];
    at += 8 + length + (length & 1);
  }
  return std::string::npos;
}

// Runs picdraw on the bytes and checks what any run must leave. Returns the
// return code, or -1 after a failed check.
int runChecked(const Bytes &file, const std::string &what) {
  loadertest::enterScratchFolder();
  EXPECT_TRUE(ilbm::writeFile("pic.iff", file)) << what;
  const loadertest::LoaderRun run = loadertest::runPicdraw("pic.iff");
  const bool shown = run.returnCode == 0 && run.output.empty() && !run.interruptsMasked;
  const bool failed = run.returnCode == 1 && run.output == "\a" && run.interruptsMasked;
  EXPECT_TRUE(shown || failed) << what << ": code " << run.returnCode << ", output '" << run.output
                               << "'";
  const uint8_t *video = hosted::testing::videoMemory();
  const bool beyondUntouched =
      std::all_of(video + kScreenBytes, video + kVideoBytes, [](uint8_t b) { return b == 0; });
  EXPECT_TRUE(beyondUntouched) << what << ": wrote past the 64000 bytes of the screen";
  EXPECT_EQ(run.frame->mode, 0x13) << what;
  return (shown || failed) && beyondUntouched ? run.returnCode : -1;
}

TEST(BadPictures, TheFuzzSeedsAndFindings) {
  int files = 0;
  for (const char *folder : {STARS_SOURCE_DIR "/tests/loader/fuzz/corpus",
                             STARS_SOURCE_DIR "/tests/faults/regressions"}) {
    if (!fs::exists(folder)) continue;
    for (const auto &entry : fs::directory_iterator(folder)) {
      runChecked(readBytes(entry.path()), entry.path().filename().string());
      ++files;
    }
  }
  EXPECT_GT(files, 0);
}

TEST(BadPictures, RandomBytesAndRandomChunks) {
  std::mt19937 random(20240601);
  for (int round = 0; round < 200; ++round) {
    Bytes bytes(random() % 4096);
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
    // Half of them behind a good FORM header, so that the chunk walk sees them.
    if (round % 2) {
      const Bytes head = {'F', 'O', 'R', 'M', 0, 0, 0x10, 0, 'I', 'L', 'B', 'M'};
      bytes.insert(bytes.begin(), head.begin(), head.end());
    }
    if (runChecked(bytes, "random round " + std::to_string(round)) < 0) return;
  }
}

// Every prefix, in eight shares that run side by side (each prefix is a
// whole run of the loader, and a sanitizer build takes minutes for them all).
class EveryPrefix : public ::testing::TestWithParam<int> {};
constexpr int kPrefixShares = 8;

TEST_P(EveryPrefix, OfTheShippedPictureEndsShownOrFailed) {
  const Bytes &whole = frond();
  ASSERT_GT(whole.size(), 1000u);
  if (GetParam() == 0) {
    EXPECT_EQ(runChecked(whole, "frond.pak"), 0);
  }
  const size_t share = (whole.size() + kPrefixShares - 1) / kPrefixShares;
  const size_t first = share * static_cast<size_t>(GetParam());
  const size_t end = std::min(whole.size(), first + share);
  for (size_t length = first; length < end; ++length) {
    const Bytes prefix(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
    if (runChecked(prefix, "prefix of " + std::to_string(length) + " bytes") < 0) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Shares, EveryPrefix, ::testing::Range(0, kPrefixShares));

TEST(BadPictures, LengthsHugeOrPastTheEnd) {
  const Bytes &whole = frond();
  const uint32_t size = static_cast<uint32_t>(whole.size());
  const uint32_t lengths[] = {0xFFFFFFFF, 0xFFFFFFFE, 0x80000000, 0x7FFFFFFF, 0x10000,
                              size,       size + 1,   size * 2,   0};
  int cases = 0;
  for (const char *id : {"FORM", "BMHD", "CMAP", "BODY"}) {
    const size_t at = std::string(id) == "FORM" ? 0 : chunkAt(whole, id);
    ASSERT_NE(at, std::string::npos) << id;
    for (uint32_t length : lengths) {
      Bytes damaged = whole;
      putBigEndian(damaged, at + 4, length);
      runChecked(damaged, std::string(id) + " length " + std::to_string(length));
      ++cases;
    }
  }
  // A chunk before BMHD whose length leads past the end: the walk must stop.
  Bytes leading(whole.begin(), whole.begin() + 12);
  const Bytes junk = {'J', 'U', 'N', 'K', 0x7F, 0xFF, 0xFF, 0xF0};
  leading.insert(leading.end(), junk.begin(), junk.end());
  leading.insert(leading.end(), whole.begin() + 12, whole.end());
  EXPECT_EQ(runChecked(leading, "JUNK past the end first"), 1);
  EXPECT_GT(cases, 0);
}

TEST(BadPictures, LongRunsOfTinyChunks) {
  const Bytes &whole = frond();
  const Bytes head(whole.begin(), whole.begin() + 12);
  const Bytes rest(whole.begin() + 12, whole.end());
  const struct {
    const char *what;
    Bytes chunk;
  } tiny[] = {
      {"empty chunks", {'T', 'I', 'N', 'Y', 0, 0, 0, 0}},
      {"one-byte chunks with their pad", {'T', 'I', 'N', 'Y', 0, 0, 0, 1, 0xAA, 0}},
      {"one-byte chunks without a pad", {'T', 'I', 'N', 'Y', 0, 0, 0, 1, 0xAA}},
  };
  for (const auto &t : tiny) {
    for (bool pictureAfter : {true, false}) {
      Bytes file = head;
      for (int i = 0; i < 50000; ++i) file.insert(file.end(), t.chunk.begin(), t.chunk.end());
      if (pictureAfter) file.insert(file.end(), rest.begin(), rest.end());
      runChecked(file, std::string(t.what) + (pictureAfter ? ", then the picture" : ", only"));
    }
  }
}

}  // namespace
