// ilbm_file_test.cpp: the IFF framing the writer produces, read back by the
// reference decoder.
#include <gtest/gtest.h>

#include <string>

#include "ilbm.h"

namespace {

using ilbm::Bytes;

// Checks the ILBM writer from small to large: the exact bytes of hand-made chunks and of the
// header, then a whole picture written and decoded again. Last come files damaged in one way each,
// which the decoder must refuse with a message. The damaged files start from a good one or from
// the writer's own chunks, so the damage is the reason for the refusal.
uint32_t be32(const Bytes &b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

TEST(IlbmFile, FramesChunksWithSizesAndPadBytes) {
  const ilbm::Chunk chunks[] = {{"ODD!", {1, 2, 3}}, {"EVEN", {4, 5}}};
  const Bytes file = ilbm::form(chunks);
  // The FORM size of 26 is 4 for the type, 8 + 3 + 1 for the odd chunk and 8 + 2 for the even one.
  // The pad byte counts there, but not in its chunk's own size of 3.
  const Bytes expected = {'F', 'O', 'R', 'M', 0, 0, 0, 26, 'I', 'L', 'B', 'M',
                          'O', 'D', 'D', '!', 0, 0, 0, 3,  1,   2,   3,   0,  // pad byte
                          'E', 'V', 'E', 'N', 0, 0, 0, 2,  4,   5};
  EXPECT_EQ(file, expected);
  // The second argument replaces the computed size in the FORM header.
  EXPECT_EQ(be32(ilbm::form(chunks, 0x12345678), 4), 0x12345678u);
}

TEST(IlbmFile, HeaderDescribesA320By200PictureInEightPlanes) {
  const Bytes expected = {1, 64, 0, 200, 0, 0, 0, 0,  // size, position
                          8, 0,  1, 0,                // planes, no mask, ByteRun1
                          0, 0,  5, 6,                // transparent colour, aspect 5:6
                          1, 64, 0, 200};             // page size
  EXPECT_EQ(ilbm::bmhd(), expected);
  // Byte 10 is the compression: 1 for ByteRun1, 0 for none.
  EXPECT_EQ(ilbm::bmhd(false)[10], 0);
}

TEST(IlbmFile, PictureDecodesToItsPixelsAndColours) {
  Bytes pixels(ilbm::kWidth * ilbm::kHeight);
  // The left 100 columns give long runs; the rest reaches 63999 / 250 = 255, so the highest
  // colours are used without wrapping.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i % 320) < 100 ? 0 : i / 250);
  std::vector<ilbm::Rgb> colours(256);
  for (int i = 0; i < 256; ++i) colours[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)};

  const Bytes file = ilbm::picture(pixels, colours);
  // The FORM size leaves out its own 8 bytes of name and size.
  EXPECT_EQ(be32(file, 4), file.size() - 8);
  std::string error;
  const auto image = ilbm::decode(file, error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->pixels, pixels);
  EXPECT_EQ(image->colours, colours);

  // Every line's plane rows are packed on their own: a line is 8 packed rows.
  const Bytes packedBody = ilbm::body(pixels);
  const Bytes planes = ilbm::toPlanes(pixels);
  size_t expectedSize = 0;
  // 64000 plane bytes make 1600 rows of 40. Packets running across row ends would make the body
  // smaller than this sum.
  for (size_t at = 0; at < planes.size(); at += ilbm::kRowBytes) {
    expectedSize += ilbm::packByteRun1(std::span(planes).subspan(at, ilbm::kRowBytes)).size();
  }
  EXPECT_EQ(packedBody.size(), expectedSize);
}

TEST(IlbmFile, DecoderRejectsWhatTheLoaderCouldNotShow) {
  const Bytes pixels(ilbm::kWidth * ilbm::kHeight, 3);
  const std::vector<ilbm::Rgb> colours(4);
  const Bytes good = ilbm::picture(pixels, colours);
  struct Case {
    const char *name;
    Bytes file;
  };
  // The sizes in the headers still promise the 10 bytes cut off here.
  Bytes truncated(good.begin(), good.end() - 10);
  Bytes notIlbm = good;
  notIlbm[8] = 'X';
  const ilbm::Chunk noBody[] = {{"BMHD", ilbm::bmhd()}, {"CMAP", ilbm::cmap(colours)}};
  Bytes shortLine = ilbm::body(pixels);
  shortLine[0] = 0xFE;  // first packet: 3 copies where 40 were packed
  const ilbm::Chunk badBody[] = {
      {"BMHD", ilbm::bmhd()}, {"CMAP", ilbm::cmap(colours)}, {"BODY", shortLine}};
  Bytes masked = good;
  // 12 bytes of FORM header, 8 of chunk header, then byte 9 of BMHD, the masking.
  masked[12 + 8 + 9] = 1;
  const Case cases[] = {{"chunk past the end", truncated},
                        {"not ILBM", notIlbm},
                        {"no BODY", ilbm::form(noBody)},
                        {"line of the wrong length", ilbm::form(badBody)},
                        {"masked", masked},
                        {"empty", {}}};
  for (const Case &c : cases) {
    std::string error;
    EXPECT_FALSE(ilbm::decode(c.file, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

}  // namespace
