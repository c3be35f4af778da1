// frond_test.cpp: the shipped frond.pak: painted afresh it is the same file,
// other readers see what the loader shows, and its colours suit the stars.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "frond.h"
#include "readers.h"

namespace {

ilbm::Bytes shipped() {
  std::ifstream in(STARS_FROND_PAK, std::ios::binary);
  return ilbm::Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(FrondPak, RepaintingGivesTheShippedBytes) {
  const ilbm::Bytes file = shipped();
  ASSERT_FALSE(file.empty()) << "cannot read " << STARS_FROND_PAK;
  // Not EXPECT_EQ: a mismatch would print two 40 KB arrays.
  EXPECT_TRUE(frond::file() == file)
      << "data/frond.pak is not what frondgen paints: run the regenerate-frond target";
}

TEST(FrondPak, IsAPlainIlbmOfBmhdCmapAndBody) {
  const ilbm::Bytes file = shipped();
  ASSERT_GT(file.size(), 12u + 28 + 776 + 8);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "FORM");
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "ILBM");
  const ilbm::Bytes header(file.begin() + 20, file.begin() + 40);
  EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "BMHD");
  EXPECT_EQ(header, ilbm::bmhd());
  EXPECT_EQ(std::string(file.begin() + 40, file.begin() + 44), "CMAP");
  EXPECT_EQ(file[44] << 24 | file[45] << 16 | file[46] << 8 | file[47], 768);
  EXPECT_EQ(std::string(file.begin() + 816, file.begin() + 820), "BODY");
}

TEST(FrondPak, LeavesTheSkyToTheStars) {
  std::string error;
  const auto image = ilbm::decode(shipped(), error);
  ASSERT_TRUE(image) << error;
  ASSERT_EQ(image->colours.size(), 256u);
  EXPECT_EQ(image->colours[0], (ilbm::Rgb{0, 0, 0}));

  // The middle quarter of the screen, and the middle of that, where new
  // stars appear and all of them pass.
  struct Region {
    int x0, y0, x1, y1;
    int minSkyPercent;
    size_t sky = 0;
  };
  Region regions[] = {{0, 0, 320, 200, 40}, {80, 50, 240, 150, 65}, {120, 75, 200, 125, 80}};
  size_t outOfRange = 0;
  for (int y = 0; y < ilbm::kHeight; ++y) {
    for (int x = 0; x < ilbm::kWidth; ++x) {
      const uint8_t c = image->pixels[y * ilbm::kWidth + x];
      if (c > 191) ++outOfRange;  // 192 is the nearest stars, 193 up the grey ramp
      for (Region &r : regions) r.sky += c == 0 && x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
    }
  }
  EXPECT_EQ(outOfRange, 0u);
  for (const Region &r : regions) {
    EXPECT_GE(r.sky * 100, size_t(r.minSkyPercent) * (r.x1 - r.x0) * (r.y1 - r.y0))
        << "sky in " << r.x0 << "," << r.y0 << " to " << r.x1 << "," << r.y1;
  }

  // Each 8-bit intensity repeats its top bits in its low two, so the loader's
  // 6-bit colour and an 8-bit reader's are the same colour.
  for (const ilbm::Rgb &c : image->colours) {
    for (uint8_t v : c) EXPECT_EQ(v, ((v >> 2) << 2) | (v >> 6)) << int(v);
  }
}

TEST(FrondPak, OtherReadersSeeThePixelsAndColoursWeDo) {
  std::string error;
  const auto image = ilbm::decode(shipped(), error);
  ASSERT_TRUE(image) << error;
  const ilbm::Bytes ours = readers::asRgb(*image);
  bool ranOne = false;
  if (readers::haveProgram("ilbmtoppm")) {
    const auto theirs = readers::ilbmtoppm(STARS_FROND_PAK);
    ASSERT_TRUE(theirs) << "ilbmtoppm could not read frond.pak";
    EXPECT_TRUE(*theirs == ours) << "ilbmtoppm reads other pixels";
    ranOne = true;
  }
  if (readers::haveProgram("ffmpeg")) {
    const auto theirs = readers::ffmpeg(STARS_FROND_PAK);
    ASSERT_TRUE(theirs) << "ffmpeg could not read frond.pak";
    EXPECT_TRUE(*theirs == ours) << "ffmpeg reads other pixels";
    ranOne = true;
  }
  if (!ranOne) GTEST_SKIP() << "neither ilbmtoppm nor ffmpeg is installed";
}

}  // namespace
