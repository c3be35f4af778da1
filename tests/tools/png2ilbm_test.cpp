// png2ilbm_test.cpp: PNGs made here, through the converter: which pixels
// become sky, which colours survive, where a resized picture lands, and how
// the program fails.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <setjmp.h>

#include <algorithm>
#include <set>
#include <string>

#include "convert.h"
#include "readers.h"

namespace {

using png2ilbm::Rgba;

// Drives the conversion from PNG to ILBM, first through library calls and then as a program run by
// a shell. The library tests write a generated PNG to the temporary folder, take it through
// convertFile, which reads and then converts, and compare pixels and colour table with what the
// generator put in; pixel value 0 is sky. The program tests go through runCommand and look at exit
// status, messages and the files left behind. File names are fixed, so a test writes its picture
// before it converts it.
constexpr int kW = ilbm::kWidth, kH = ilbm::kHeight;

std::string tempPath(const std::string &name) {
  return testing::TempDir() + "png2ilbm_" + name;
}

void writeRgba(const std::string &path, int w, int h, const std::vector<Rgba> &pixels) {
  // The structure must start zeroed, with the version set, before libpng accepts it. A row stride
  // of 0 below means rows packed without gaps.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  // A failed ASSERT leaves only this helper: the calling test is marked failed but runs on.
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr))
      << image.message;
}

void writeIndexed(const std::string &path, int w, int h, const std::vector<uint8_t> &indices,
                  const std::vector<Rgba> &palette) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  // With this format the pixel data are indices and the palette goes in as a separate argument,
  // its alpha included, so entries can be transparent.
  image.format = PNG_FORMAT_RGBA_COLORMAP;
  image.colormap_entries = png_uint_32(palette.size());
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, indices.data(), 0, palette.data()))
      << image.message;
}

png2ilbm::Result convertFile(const std::string &path, const png2ilbm::Options &options = {}) {
  png2ilbm::Source source;
  png2ilbm::Result result;
  std::string error;
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. After
  // a failure the caller still gets a result, possibly an unfilled one.
  EXPECT_TRUE(png2ilbm::readPng(path, source, error)) << error;
  EXPECT_TRUE(
      png2ilbm::convert(source, options, png2ilbm::quantizeWithLibimagequant, result, error))
      << error;
  return result;
}

TEST(Png2Ilbm, PalettePngKeepsItsColoursInOrder) {
  // Entry 0 transparent, then three colours; the right half uses entry 3 only.
  const std::vector<Rgba> palette = {
      {9, 9, 9, 0}, {200, 10, 10, 255}, {10, 200, 10, 255}, {10, 10, 200, 255}};
  std::vector<uint8_t> indices(kW * kH);
  // The left half cycles through entries 0, 1 and 2, the right half is entry 3, so all four are in
  // use. Only three count as colours, since the transparent entry becomes sky.
  for (int i = 0; i < kW * kH; ++i) indices[i] = uint8_t(i % kW < 160 ? i % 3 : 3);
  writeIndexed(tempPath("indexed.png"), kW, kH, indices, palette);

  const auto r = convertFile(tempPath("indexed.png"));
  EXPECT_TRUE(r.keptPalette);
  EXPECT_EQ(r.coloursUsed, 3);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(r.colours[i], (ilbm::Rgb{palette[i].r, palette[i].g, palette[i].b}));
  }
  EXPECT_EQ(r.pixels, indices);  // the transparent entry was already 0
  // The star colours follow those of the picture and are set even when the PNG's own palette is
  // kept.
  EXPECT_EQ(r.colours[ilbm::kFirstStarColour], (ilbm::Rgb{255, 255, 255}));
}

TEST(Png2Ilbm, PalettePngWithTooManyColoursIsReduced) {
  std::vector<Rgba> palette(256);
  for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 255};
  std::vector<uint8_t> indices(kW * kH);
  // Spreads 256 entries over 320 columns: column 319 gives 319 * 256 / 320 = 255, and no entry is
  // skipped. More colours are therefore in use than the 191 there is room for.
  for (int i = 0; i < kW * kH; ++i) indices[i] = uint8_t((i % kW) * 256 / kW);
  writeIndexed(tempPath("many.png"), kW, kH, indices, palette);

  const auto r = convertFile(tempPath("many.png"));
  EXPECT_FALSE(r.keptPalette);
  EXPECT_LE(r.coloursUsed, png2ilbm::kMaxColours);
  for (uint8_t p : r.pixels) ASSERT_TRUE(p >= 1 && p <= 191) << int(p);  // no sky in it
}

TEST(Png2Ilbm, ColoursAreKeptUpTo191AndReducedPast) {
  // n colours in vertical stripes: 191 fit as they are, 192 do not.
  for (const int n : {png2ilbm::kMaxColours, png2ilbm::kMaxColours + 1}) {
    std::vector<Rgba> pixels(kW * kH);
    for (int i = 0; i < kW * kH; ++i) {
      // With n no larger than the width, each of the n values turns up in at least one column, and
      // the red channel alone keeps them apart. For n = 191 the last column gives 319 * 191 / 320
      // = 190.
      const int c = (i % kW) * n / kW;
      pixels[i] = {uint8_t(c), uint8_t(255 - c), uint8_t(c * 7), 255};
    }
    writeRgba(tempPath("stripes.png"), kW, kH, pixels);
    const auto r = convertFile(tempPath("stripes.png"));
    // One colour too many is enough to bring in the reduction; at exactly 191 it must stay out,
    // and the colours below must be untouched.
    EXPECT_EQ(r.reduced, n > png2ilbm::kMaxColours) << n;
    if (!r.reduced) {
      EXPECT_EQ(r.coloursUsed, n);
      // The stripes are vertical, so the first line stands for the others.
      for (int x = 0; x < kW; ++x) {
        const int c = x * n / kW;
        ASSERT_EQ(r.colours[r.pixels[x]], (ilbm::Rgb{uint8_t(c), uint8_t(255 - c), uint8_t(c * 7)}))
            << x;
      }
    }
  }
}

TEST(Png2Ilbm, PalettePngTakesTheBackgroundFromItsEntries) {
  // Entries: black, the last grey below 16, the first at 16, dark blue
  // 102040, red; each in a fifth of the width.
  const std::vector<Rgba> palette = {
      {0, 0, 0, 255}, {15, 15, 15, 255}, {16, 16, 16, 255}, {16, 32, 64, 255}, {220, 30, 30, 255}};
  std::vector<uint8_t> indices(kW * kH);
  // Five entries of 64 columns fill the 320.
  for (int i = 0; i < kW * kH; ++i) indices[i] = uint8_t((i % kW) / 64);
  writeIndexed(tempPath("entries.png"), kW, kH, indices, palette);
  struct Case {
    const char *background;
    std::set<int> sky;  // entries that become colour 0
  };
  // The word black takes entries 0 and 1, whose channels are below 16, but not the grey of 16. Six
  // hex digits take only the exact colour: 0F0F0F makes entry 1 sky and leaves the true black of
  // entry 0 in the picture.
  const Case cases[] = {{"transparent", {}}, {"black", {0, 1}}, {"102040", {3}},
                        {"000000", {0}},     {"0F0F0F", {1}},   {"101010", {2}}};
  for (const Case &c : cases) {
    png2ilbm::Options options;
    ASSERT_TRUE(png2ilbm::parseBackground(c.background, options));
    const auto r = convertFile(tempPath("entries.png"), options);
    EXPECT_TRUE(r.keptPalette) << c.background;
    for (int entry = 0; entry < 5; ++entry) {
      EXPECT_EQ(r.pixels[10 * kW + entry * 64 + 32] == 0, c.sky.count(entry) == 1)
          << c.background << " entry " << entry;
    }
  }
}

TEST(Png2Ilbm, SidesUpTo8192AreTaken) {
  writeRgba(tempPath("widest.png"), png2ilbm::kMaxSide, 2,
            std::vector<Rgba>(size_t(png2ilbm::kMaxSide) * 2, {200, 100, 40, 255}));
  const auto r = convertFile(tempPath("widest.png"));
  // At 320 columns the height comes to 2 * 320 / 8192 * 5 / 6, far less than one line, yet one
  // must remain. Centred, it lies at (200 - 1) / 2 = 99.
  EXPECT_EQ(r.colours[r.pixels[99 * kW + 160]], (ilbm::Rgb{200, 100, 40}));  // one line
}

TEST(Png2Ilbm, ChoosesTheSkyPixels) {
  // Quarters: transparent, black, dark blue 102040, and near-black 0A0A0A;
  // a red stripe through the middle of each.
  std::vector<Rgba> pixels(kW * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int quarter = x / 80;
      const Rgba fill[] = {{50, 60, 70, 10}, {0, 0, 0, 255}, {16, 32, 64, 255}, {10, 10, 10, 255}};
      // The stripe crosses all four quarters, so each kind of sky is tried beside a colour that
      // must survive.
      pixels[y * kW + x] = y >= 90 && y < 110 ? Rgba{220, 30, 30, 255} : fill[quarter];
    }
  }
  writeRgba(tempPath("sky.png"), kW, kH, pixels);

  struct Case {
    const char *background;
    std::set<int> skyQuarters;
  };
  // Quarter 0 is in every set: a nearly transparent pixel is sky whatever background is named. The
  // word black also takes the near-black quarter 3, which the exact 000000 does not. 10FFFF shares
  // only its red with quarter 2 and so must not match it.
  const Case cases[] = {
      {"transparent", {0}}, {"black", {0, 1, 3}}, {"102040", {0, 2}},
      {"000000", {0, 1}},   {"10FFFF", {0}},  // all three channels must match
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.background);
    png2ilbm::Options options;
    ASSERT_TRUE(png2ilbm::parseBackground(c.background, options));
    const auto r = convertFile(tempPath("sky.png"), options);
    for (int quarter = 0; quarter < 4; ++quarter) {
      const int x = quarter * 80 + 40;
      EXPECT_EQ(r.pixels[20 * kW + x] == 0, c.skyQuarters.count(quarter) == 1) << quarter;
      const uint8_t stripe = r.pixels[100 * kW + x];
      ASSERT_NE(stripe, 0);
      EXPECT_EQ(r.colours[stripe], (ilbm::Rgb{220, 30, 30}));  // few colours come through whole
    }
  }
  png2ilbm::Options options;
  // Wrong lengths, digits that are not hexadecimal, an unknown name and a known name in the wrong
  // case are all refused.
  for (const char *bad : {"", "12345", "GG0000", "blue", "#1020304", "Sky"}) {
    EXPECT_FALSE(png2ilbm::parseBackground(bad, options)) << bad;
  }
}

TEST(Png2Ilbm, SkyIsTheRegionJoinedToTheTopEdge) {
  // A sky shading from deep blue at the top to pale at row 120, with a little
  // noise; a roof standing in it, a lake of the sky's colour cut off from it
  // by the roof, and a mottled hedge along part of the top edge with one
  // smooth patch (a lamp) touching the edge.
  uint32_t state = 1;
  // A generator of its own makes the same picture on every platform. The upper bits are used
  // because the low bits of such a generator repeat quickly. A spread of 2 gives the remainder
  // modulo 5, less 2: from -2 to 2.
  auto noise = [&state](int spread) {
    state = state * 1103515245u + 12345u;
    return int((state >> 16) % uint32_t(2 * spread + 1)) - spread;
  };
  enum Part { kSky, kRoof, kLake, kHedge, kLamp };
  std::vector<Rgba> pixels(kW * kH);
  std::vector<Part> part(kW * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // Later lines override earlier ones, so their order matters: the lake must come after the
      // roof that surrounds it. The roof is everything from row 120 down, plus a gable with its
      // peak at column 120, row 80, whose slopes drop one row every two columns.
      Part p = kSky;
      if (x >= 240 && y < 60) p = x >= 250 && x < 256 && y < 4 ? kLamp : kHedge;
      if (y >= 120 || (x >= 60 && x < 180 && y >= 80 + std::abs(x - 120) / 2)) p = kRoof;
      if (x >= 90 && x < 150 && y >= 130 && y < 160) p = kLake;
      // Below row 119 the shade stays fixed, which gives the lake the colour of the lowest sky.
      // Only its position can then tell the two apart.
      const int t = std::min(y, 119);
      // The braces fix the order of the noise calls from left to right, so compilers agree on the
      // picture. The channels stay between 38 and 237 here, and the casts do not wrap.
      Rgba c{uint8_t(40 + t * 150 / 119 + noise(2)), uint8_t(80 + t * 135 / 119 + noise(2)),
             uint8_t(170 + t * 65 / 119 + noise(2)), 255};
      if (p == kRoof)
        c = {uint8_t(150 + noise(5)), uint8_t(60 + noise(5)), uint8_t(50 + noise(5)), 255};
      if (p == kHedge)
        c = {uint8_t(40 + noise(30)), uint8_t(110 + noise(40)), uint8_t(30 + noise(20)), 255};
      if (p == kLamp) c = {250, 240, 200, 255};
      pixels[y * kW + x] = c;
      part[y * kW + x] = p;
    }
  }
  writeRgba(tempPath("photo.png"), kW, kH, pixels);
  png2ilbm::Options options;
  ASSERT_TRUE(png2ilbm::parseBackground("sky", options));
  const auto r = convertFile(tempPath("photo.png"), options);
  int wrong[5] = {0, 0, 0, 0, 0};
  // Counts, for each part, the pixels on the wrong side: sky that was kept, or anything else that
  // became 0.
  for (int i = 0; i < kW * kH; ++i) wrong[part[i]] += (r.pixels[i] == 0) != (part[i] == kSky);
  // The finder may leave a line of sky on the roof's and the hedge's edge.
  EXPECT_LT(wrong[kSky], kW * kH / 500) << "sky pixels left in the picture";
  EXPECT_EQ(wrong[kRoof], 0) << "roof pixels taken as sky";
  EXPECT_EQ(wrong[kLake], 0) << "the lake, not joined to the top, taken as sky";
  EXPECT_LT(wrong[kHedge], kW * kH / 1000) << "the hedge taken as sky";
  EXPECT_EQ(wrong[kLamp], 0) << "a small smooth patch taken as sky";
  EXPECT_TRUE(r.reduced);
  // A second conversion must give the same pixels, so neither the sky finder nor the colour
  // reduction may depend on chance.
  EXPECT_EQ(convertFile(tempPath("photo.png"), options).pixels, r.pixels);
}

TEST(Png2Ilbm, OtherSizesAreFittedAndCentredOnTheSky) {
  struct Case {
    const char *name;
    int w, h;
    int left, top, right, bottom;  // the picture's box on the screen, inclusive
  };
  // Screen pixels are 5:6, so heights shrink by 5/6 on top of the scale. 640 x 240 at one half is
  // 320 x 120, shown on 100 lines from 50 to 149. 100 x 400 is limited by its height: the scale is
  // 0.6, giving 60 columns from 130 to 189.
  const Case cases[] = {
      {"4:3 fills the screen", 640, 480, 0, 0, 319, 199},
      {"wide is letterboxed", 640, 240, 0, 50, 319, 149},
      {"tall is pillarboxed", 100, 400, 130, 0, 189, 199},
      {"small is enlarged", 32, 24, 0, 0, 319, 199},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeRgba(tempPath("size.png"), c.w, c.h, std::vector<Rgba>(c.w * c.h, {90, 120, 40, 255}));
    const auto r = convertFile(tempPath("size.png"));
    // The box starts inside out. If no picture pixel is found it stays so, and the comparisons
    // fail.
    int left = kW, top = kH, right = -1, bottom = -1;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (r.pixels[y * kW + x] == 0) continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(right, c.right);
    EXPECT_EQ(bottom, c.bottom);
  }
}

TEST(Png2Ilbm, CoverFillsTheScreenWithThePictureMiddle) {
  // Red where the cover fit must cut the picture off, green where it shows:
  // a column or row of red on the screen is an edge placed one pixel off.
  struct Case {
    const char *name;
    int w, h;
    int cropLeft, cropTop, cropWidth, cropHeight;
  };
  // The part shown is the largest 4:3 window in the middle of the source. 900 lines allow 1200
  // columns, which leaves (1600 - 1200) / 2 = 200 on each side. An odd remainder rounds down: (101
  // - 40) / 2 gives 30, and (400 - 75) / 2 gives 162.
  const Case cases[] = {
      {"16:9 loses its sides", 1600, 900, 200, 0, 1200, 900},
      {"2:1", 640, 240, 160, 0, 320, 240},
      {"tall loses top and bottom", 100, 400, 0, 162, 100, 75},
      {"odd overflow", 101, 30, 30, 0, 40, 30},
      {"4:3 is all shown", 64, 48, 0, 0, 64, 48},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Rgba> pixels(size_t(c.w) * c.h, {220, 20, 20, 255});
    for (int y = c.cropTop; y < c.cropTop + c.cropHeight; ++y) {
      for (int x = c.cropLeft; x < c.cropLeft + c.cropWidth; ++x)
        pixels[y * c.w + x] = {20, 200, 20, 255};
    }
    writeRgba(tempPath("cover.png"), c.w, c.h, pixels);
    png2ilbm::Options options;
    ASSERT_TRUE(png2ilbm::parseFit("cover", options));
    const auto r = convertFile(tempPath("cover.png"), options);
    // A single colour rules out not only red but also a red and green blend along the edges, which
    // resampling past the window would make.
    ASSERT_EQ(r.coloursUsed, 1);
    EXPECT_EQ(r.colours[r.pixels[0]], (ilbm::Rgb{20, 200, 20}));
    // The whole screen has the value of its first pixel, so no band of sky is left either.
    EXPECT_EQ(std::count(r.pixels.begin(), r.pixels.end(), r.pixels[0]), kW * kH);
  }
}

TEST(Png2Ilbm, ScreenPixelsMapBackToTheSource) {
  // Where a tap on the screen lands in the picture: corners, a band, and the
  // fit that the sky of a photo takes by default.
  png2ilbm::Options contain, cover, sky;
  ASSERT_TRUE(png2ilbm::parseFit("contain", contain));
  ASSERT_TRUE(png2ilbm::parseFit("cover", cover));
  ASSERT_TRUE(png2ilbm::parseBackground("sky", sky));  // fit left to the default
  struct Case {
    const char *name;
    const png2ilbm::Options &options;
    int w, h, x, y;
    bool inside;
    int sourceX, sourceY;
  };
  const Case cases[] = {
      {"exact, bottom right", contain, 320, 200, 319, 199, true, 319, 199},
      {"contain, band above", contain, 640, 240, 10, 49, false, 0, 0},
      {"contain, first row", contain, 640, 240, 0, 50, true, 1, 1},
      {"contain, band beside", contain, 100, 400, 189 + 1, 10, false, 0, 0},
      {"cover, top left", cover, 640, 240, 0, 0, true, 160, 0},
      {"cover, bottom right", cover, 640, 240, 319, 199, true, 479, 239},
      {"sky covers", sky, 640, 240, 0, 0, true, 160, 0},
      {"off the screen", cover, 640, 240, 320, 0, false, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int sx = 0, sy = 0;
    ASSERT_EQ(png2ilbm::sourcePixel(c.w, c.h, c.options, c.x, c.y, sx, sy), c.inside);
    // Outside the picture there is no source pixel, so the coordinates are not compared.
    if (!c.inside) continue;
    EXPECT_EQ(sx, c.sourceX);
    EXPECT_EQ(sy, c.sourceY);
  }
}

// A PNG of any type, written with libpng's own writer: rows of samples as
// stored, and the chunks a case asks for.
struct PngFile {
  // The libpng colour type and the bits per sample. The row must already be laid out to suit them,
  // as writePng passes it on unchanged.
  int type, depth;
  std::vector<uint8_t> row;  // one row of samples, big-endian at 16 bits
  std::vector<png_color> palette;
  // May be shorter than the palette: entries past its end are opaque, so {200} affects entry 0
  // alone.
  std::vector<uint8_t> paletteAlpha;
  double gamma = 0;  // gAMA, when not 0
  bool interlaced = false;
};

void writePng(const std::string &path, const PngFile &p, int width, int height) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this line with a value other than 0, which fails
  // the ASSERT. It has to stand before the calls that can fail.
  ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, p.depth, p.type,
               p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!p.palette.empty()) png_set_PLTE(png, info, p.palette.data(), int(p.palette.size()));
  if (!p.paletteAlpha.empty())
    png_set_tRNS(png, info, p.paletteAlpha.data(), int(p.paletteAlpha.size()), nullptr);
  if (p.gamma) png_set_gAMA(png, info, p.gamma);
  // The calls above only fill in the structures. This writes the header and the chunks that come
  // before the pixels, so nothing can be set for them later.
  png_write_info(png, info);
  // Every row pointer refers to the same row, which makes the picture uniform from top to bottom.
  // The cast is there because libpng's type is not const.
  std::vector<png_bytep> rows(size_t(height), const_cast<png_bytep>(p.row.data()));
  // Takes the picture as a whole, so the passes of an interlaced file are handled inside libpng.
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  fclose(f);
}

TEST(Png2Ilbm, EveryPngTypeGivesTheSameColours) {
  // Two colours a row, each over half the screen: (200, 100, 40) at alpha
  // 200 where the type has alpha, and (10, 20, 30) opaque. Alpha is seen over
  // black, rounded ((200, 100, 40) becomes (157, 78, 31)); gamma changes
  // nothing; 16-bit samples keep their high byte.
  const ilbm::Rgb halfSeen{157, 78, 31}, opaque{200, 100, 40}, dark{10, 20, 30};
  auto half = [](uint8_t a, uint8_t b) {  // a for the left half, b for the right
    std::vector<uint8_t> row(kW);
    for (int x = 0; x < kW; ++x) row[x] = x < kW / 2 ? a : b;
    return row;
  };
  // Each argument holds the samples of one pixel, two bytes a sample at 16 bits, repeated over its
  // half of the row.
  auto pixels = [](std::vector<uint8_t> left, std::vector<uint8_t> right) {
    std::vector<uint8_t> row;
    for (int x = 0; x < kW; ++x)
      row.insert(row.end(), x < kW / 2 ? left.begin() : right.begin(),
                 x < kW / 2 ? left.end() : right.end());
    return row;
  };
  const std::vector<png_color> palette = {{200, 100, 40}, {10, 20, 30}};
  struct Case {
    const char *name;
    PngFile file;
    ilbm::Rgb left, right;
  };
  // The byte 0x01 of the 2-bit palette packs the pixels 0, 0, 0, 1. That row is not in halves, but
  // its first and last pixels are still entries 0 and 1, and only those are checked. The 16-bit
  // grey 77, 0xff would become 78 if it were rounded instead of cut to its high byte.
  const Case cases[] = {
      {"palette", {PNG_COLOR_TYPE_PALETTE, 8, half(0, 1), palette, {}}, opaque, dark},
      {"palette, gAMA 1.0",
       {PNG_COLOR_TYPE_PALETTE, 8, half(0, 1), palette, {}, 1.0},
       opaque,
       dark},
      {"palette + tRNS", {PNG_COLOR_TYPE_PALETTE, 8, half(0, 1), palette, {200}}, halfSeen, dark},
      {"palette of 2 bits",
       {PNG_COLOR_TYPE_PALETTE, 2, std::vector<uint8_t>(kW / 4, 0x01), palette, {}},
       opaque,
       dark},
      {"grey", {PNG_COLOR_TYPE_GRAY, 8, half(77, 200), {}, {}}, {77, 77, 77}, {200, 200, 200}},
      {"grey + alpha",
       {PNG_COLOR_TYPE_GRAY_ALPHA, 8, pixels({77, 200}, {200, 255}), {}, {}},
       {60, 60, 60},
       {200, 200, 200}},
      {"grey of 16 bits",
       {PNG_COLOR_TYPE_GRAY, 16, pixels({77, 0xff}, {200, 0x01}), {}, {}},
       {77, 77, 77},
       {200, 200, 200}},
      {"RGB", {PNG_COLOR_TYPE_RGB, 8, pixels({200, 100, 40}, {10, 20, 30}), {}, {}}, opaque, dark},
      {"RGB, gAMA 1.0",
       {PNG_COLOR_TYPE_RGB, 8, pixels({200, 100, 40}, {10, 20, 30}), {}, {}, 1.0},
       opaque,
       dark},
      {"RGB, interlaced",
       {PNG_COLOR_TYPE_RGB, 8, pixels({200, 100, 40}, {10, 20, 30}), {}, {}, 0, true},
       opaque,
       dark},
      {"RGBA",
       {PNG_COLOR_TYPE_RGBA, 8, pixels({200, 100, 40, 200}, {10, 20, 30, 255}), {}, {}},
       halfSeen,
       dark},
      {"RGBA, gAMA 0.45",
       {PNG_COLOR_TYPE_RGBA, 8, pixels({200, 100, 40, 200}, {10, 20, 30, 255}), {}, {}, 0.45455},
       halfSeen,
       dark},
      {"RGBA of 16 bits",
       {PNG_COLOR_TYPE_RGBA,
        16,
        pixels({200, 0xff, 100, 0x80, 40, 0x7f, 200, 0x10}, {10, 0, 20, 0, 30, 0, 255, 255}),
        {},
        {}},
       halfSeen,
       dark},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writePng(tempPath("type.png"), c.file, kW, kH);
    const auto r = convertFile(tempPath("type.png"));
    EXPECT_EQ(r.colours[r.pixels[0]], c.left);
    EXPECT_EQ(r.colours[r.pixels[kW - 1]], c.right);
  }
}

// Runs a shell command; its exit status, with stderr and stdout in output.
int runCommand(const std::string &command, std::string &output) {
  // The helper hands back only text, so the status travels as a last line after the command's own
  // output.
  const auto got = readers::runForOutput(command + " 2>&1; echo \"status=$?\"");
  if (!got) return -1;
  output.assign(got->begin(), got->end());
  // Searched from the end, since the command may have printed the same word itself. The 7 below is
  // the length of "status=".
  const size_t at = output.rfind("status=");
  return at == std::string::npos ? -1 : atoi(output.c_str() + at + 7);
}

// Runs the program with the arguments.
int run(const std::string &arguments, std::string &output) {
  return runCommand(std::string(PNG2ILBM_PROGRAM) + " " + arguments, output);
}

TEST(Png2Ilbm, ProgramFailsClearly) {
  // One column past the largest side that is taken.
  writeRgba(tempPath("huge.png"), 8193, 1, std::vector<Rgba>(8193, {1, 2, 3, 255}));
  writeRgba(tempPath("ok.png"), 8, 8, std::vector<Rgba>(64, {1, 2, 3, 255}));
  writeRgba(tempPath("wall.png"), 8, 8, std::vector<Rgba>(64, {220, 200, 170, 255}));
  {
    FILE *f = fopen(tempPath("text.png").c_str(), "w");
    ASSERT_TRUE(f);
    fputs("not a picture\n", f);
    fclose(f);
  }
  {
    // A PNG whose header is whole and whose pixels are cut off.
    std::vector<Rgba> noise(64 * 64);
    // Varied pixels keep the compressed file well above the 100 bytes copied from it. The PNG
    // signature and header chunk need only 33 of these, so the cut falls after them.
    for (int i = 0; i < 64 * 64; ++i) noise[i] = {uint8_t(i * 7), uint8_t(i * 13), uint8_t(i), 255};
    writeRgba(tempPath("whole.png"), 64, 64, noise);
    FILE *f = fopen(tempPath("whole.png").c_str(), "rb");
    ASSERT_TRUE(f);
    std::vector<char> bytes(100);
    ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
    f = fopen(tempPath("cut.png").c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  const std::string out = tempPath("out.iff");
  struct Case {
    const char *name;
    std::string arguments;
    int status;
    const char *says;
  };
  // Status 1 is for files that cannot be read or written, 2 for wrong arguments. Finding no sky is
  // neither: the program says so and ends with 0. Seeds are held against the limit of 8192 and not
  // against the picture, so 8191 is taken even for an 8 x 8 PNG while 8192 is refused.
  const Case cases[] = {
      {"help", "--help", 0, "--background=sky"},
      {"missing input", tempPath("absent.png") + " " + out, 1, "cannot open"},
      {"not a PNG", tempPath("text.png") + " " + out, 1, "is not a PNG"},
      {"too large", tempPath("huge.png") + " " + out, 1, "at most 8192"},
      {"cut off", tempPath("cut.png") + " " + out, 1, "cannot read"},
      {"unwritable output", tempPath("ok.png") + " /nonexistent/dir/out.iff", 1, "cannot write"},
      {"no arguments", "", 2, "Usage"},
      {"unknown option", "--shiny " + tempPath("ok.png") + " " + out, 2, "unknown option"},
      {"bad background", "--background=purple " + tempPath("ok.png") + " " + out, 2, "RRGGBB"},
      {"bad fit", "--fit=stretch " + tempPath("ok.png") + " " + out, 2, "contain or cover"},
      {"three paths", tempPath("ok.png") + " " + out + " " + out, 2, "one PNG"},
      {"no sky in it", "--background=sky " + tempPath("wall.png") + " " + out, 0, "no sky found"},
      {"a seed", "--background=sky --sky-at=7,7 " + tempPath("ok.png") + " " + out, 0, ""},
      {"a seed on the last side",
       "--background=sky --not-sky-at=8191,0 " + tempPath("ok.png") + " " + out, 0, ""},
      {"a seed without sky", "--sky-at=1,2 " + tempPath("ok.png") + " " + out, 2,
       "go with --background=sky"},
      {"a seed past 8192", "--background=sky --sky-at=8192,0 " + tempPath("ok.png") + " " + out, 2,
       "X,Y"},
      {"a negative seed", "--background=sky --sky-at=-1,0 " + tempPath("ok.png") + " " + out, 2,
       "X,Y"},
      {"half a seed", "--background=sky --not-sky-at=5, " + tempPath("ok.png") + " " + out, 2,
       "--not-sky-at takes X,Y"},
      {"a seed and more", "--background=sky --sky-at=5,6x " + tempPath("ok.png") + " " + out, 2,
       "X,Y"},
  };
  for (const Case &c : cases) {
    std::string output;
    EXPECT_EQ(run(c.arguments, output), c.status) << c.name << ": " << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << c.name << ": " << output;
  }
}

// Runs a bash script (for <(...)), as runCommand.
int runScript(const std::string &script, std::string &output) {
  // The script stands in double quotes, so the outer shell would expand a $ in it and a double
  // quote would end it early. The scripts below use single quotes for this reason.
  return runCommand("bash -c \"" + script + "\"", output);
}

std::string fileText(const std::string &path) {
  const auto bytes = readers::runForOutput("cat '" + path + "'");
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(Png2Ilbm, ReadsItsInputOnceFromAnythingThatReads) {
  writeRgba(tempPath("once.png"), 8, 8, std::vector<Rgba>(64, {40, 90, 200, 255}));
  const std::string png = tempPath("once.png"), out = tempPath("once.iff");
  // A program that opened its input twice could wait on a FIFO forever. The time limit turns that
  // into a failing status.
  const std::string program = "timeout 20 " + std::string(PNG2ILBM_PROGRAM);
  std::string output;
  ASSERT_EQ(run(png + " " + out, output), 0) << output;
  const std::string expected = fileText(out);
  // An unreadable file also gives an empty string, so without this check two missing outputs would
  // pass as equal.
  ASSERT_FALSE(expected.empty());
  const std::string fifo = tempPath("once.fifo");
  // A pipe or FIFO cannot be rewound or read a second time. The FIFO's writer runs in the
  // background because opening one end waits for the other, and an old FIFO is removed first
  // because mkfifo fails on an existing name.
  const struct {
    const char *name;
    std::string script;
  } cases[] = {
      {"standard input", program + " - " + out + " < " + png},
      {"/dev/stdin from a pipe", "cat " + png + " | " + program + " /dev/stdin " + out},
      {"a process substitution", program + " <(cat " + png + ") " + out},
      {"a FIFO", "rm -f " + fifo + "; mkfifo " + fifo + "; (cat " + png + " > " + fifo + " &); " +
                     program + " " + fifo + " " + out},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous result, which would otherwise pass for the output of this case.
    ASSERT_EQ(runScript("rm -f " + out, output), 0);
    EXPECT_EQ(runScript(c.script, output), 0) << output;
    EXPECT_EQ(fileText(out), expected);
  }
  EXPECT_EQ(runScript("echo not a picture | " + program + " - " + out, output), 1);
  EXPECT_NE(output.find("standard input is not a PNG"), std::string::npos) << output;
}

TEST(Png2Ilbm, FullDiskLeavesTheOldFileAndNoPart) {
  const std::string folder = tempPath("full");
  std::string output;
  // Starts from an empty folder, since its listing is compared exactly below.
  ASSERT_EQ(runScript("rm -rf " + folder + "; mkdir " + folder, output), 0) << output;
  writeRgba(folder + "/in.png", 8, 8, std::vector<Rgba>(64, {40, 90, 200, 255}));
  ASSERT_EQ(runScript("echo old > " + folder + "/old.iff", output), 0);
  // A file size limit of 1 KiB stands in for the full disk (the picture is
  // larger); SIGXFSZ ignored turns it into a failing write.
  for (const char *name : {"old.iff", "new.iff"}) {
    SCOPED_TRACE(name);
    // An ignored signal stays ignored in the program that bash starts, as does the size limit.
    EXPECT_EQ(runScript("trap '' XFSZ; ulimit -f 1; " + std::string(PNG2ILBM_PROGRAM) + " " +
                            folder + "/in.png " + folder + "/" + name,
                        output),
              1);
    EXPECT_NE(output.find("cannot write " + folder + "/" + name + ": File too large"),
              std::string::npos)
        << output;
    EXPECT_EQ(fileText(folder + "/old.iff"), "old\n");
    // With -A the listing includes names that begin with a dot, so a hidden partial file would
    // show. The expected text ends with the status line that runCommand adds.
    EXPECT_EQ(runScript("ls -A " + folder, output), 0);
    EXPECT_EQ(output, "in.png\nold.iff\nstatus=0\n");
  }
}

TEST(Png2Ilbm, OtherReadersSeeThePixelsAndColoursWeDo) {
  // A truecolour picture with soft edges: many colours to reduce, a sky to keep.
  std::vector<Rgba> pixels(400 * 300);
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) {
      const int dx = x - 200, dy = y - 150;
      // A disc of radius 120 about the middle is opaque and the rest is transparent.
      const bool inside = dx * dx + dy * dy < 120 * 120;
      pixels[y * 400 + x] = {uint8_t(x * 255 / 400), uint8_t(y * 255 / 300), uint8_t(x ^ y),
                             uint8_t(inside ? 255 : 0)};
    }
  }
  writeRgba(tempPath("disc.png"), 400, 300, pixels);
  const std::string out = tempPath("disc.iff");
  std::string output;
  ASSERT_EQ(run(tempPath("disc.png") + " " + out, output), 0) << output;

  const auto file = readers::runForOutput("cat '" + out + "'");
  ASSERT_TRUE(file);
  std::string error;
  const auto image = ilbm::decode(*file, error);
  ASSERT_TRUE(image) << error;
  // The corner lies outside the disc and must be sky; the middle of the screen lies inside and
  // must not be. This guards against a picture that is uniformly one or the other, on which the
  // readers could still agree.
  EXPECT_EQ(image->pixels[0], 0);
  EXPECT_NE(image->pixels[100 * kW + 160], 0);
  const ilbm::Bytes ours = readers::asRgb(*image);
  // Every reader that is installed must agree. The test is skipped only when there was none to
  // ask, so a missing program is not counted as agreement.
  bool ranOne = false;
  if (readers::haveProgram("ilbmtoppm")) {
    const auto theirs = readers::ilbmtoppm(out);
    ASSERT_TRUE(theirs);
    EXPECT_TRUE(*theirs == ours) << "ilbmtoppm reads other pixels";
    ranOne = true;
  }
  if (readers::haveProgram("ffmpeg")) {
    const auto theirs = readers::ffmpeg(out);
    ASSERT_TRUE(theirs);
    EXPECT_TRUE(*theirs == ours) << "ffmpeg reads other pixels";
    ranOne = true;
  }
  if (!ranOne) GTEST_SKIP() << "neither ilbmtoppm nor ffmpeg is installed";
}

}  // namespace
