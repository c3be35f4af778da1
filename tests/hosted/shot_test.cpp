// shot_test.cpp: shots of a frame read back: the mode 13h PNG with libpng,
// the text screen as UTF-8 characters and as a picture; and the files they
// go to, written whole or not at all.
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hosted/pcrun/outputs.h"

namespace {

struct Png {
  int width = 0;
  int height = 0;
  int colorType = -1;
  int bitDepth = 0;
  std::vector<png_color> palette;
  std::vector<uint8_t> pixels;  // rows, as stored
};

// Reads a PNG as it is stored, without any conversion.
bool readPng(const std::string &path, Png &png) {
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return false;
  png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(reader);
  if (setjmp(png_jmpbuf(reader))) {
    png_destroy_read_struct(&reader, &info, nullptr);
    fclose(file);
    return false;
  }
  png_init_io(reader, file);
  png_read_info(reader, info);
  png.width = static_cast<int>(png_get_image_width(reader, info));
  png.height = static_cast<int>(png_get_image_height(reader, info));
  png.colorType = png_get_color_type(reader, info);
  png.bitDepth = png_get_bit_depth(reader, info);
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(reader, info, &palette, &entries) && palette) {
    png.palette.assign(palette, palette + entries);
  }
  const size_t rowBytes = png_get_rowbytes(reader, info);
  png.pixels.resize(rowBytes * png.height);
  std::vector<png_bytep> rows;
  for (int y = 0; y < png.height; ++y) rows.push_back(png.pixels.data() + y * rowBytes);
  png_read_image(reader, rows.data());
  png_destroy_read_struct(&reader, &info, nullptr);
  fclose(file);
  return true;
}

class Shot : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/shot-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    frame_ = std::make_unique<hosted::Frame>();
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + folder_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }
  std::string read(const std::string &path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }
  // A text screen of 80 x 25 blanks in grey on black.
  void blankText() {
    frame_->mode = 3;
    frame_->kind = pc::FrameKind::Text;
    frame_->columns = 80;
    frame_->rows = 25;
    for (uint16_t &cell : frame_->text) cell = 0x0720;
  }
  void put(int row, int column, const char *ascii) {
    for (int i = 0; ascii[i]; ++i) {
      frame_->text[row * frame_->columns + column + i] = static_cast<uint8_t>(ascii[i]) | 0x0700;
    }
  }

  std::string folder_;
  std::unique_ptr<hosted::Frame> frame_;  // 80 KiB: not on the stack
};

TEST_F(Shot, Mode13hIsAnIndexedPngOfTheFramebufferAndTheWidenedDac) {
  frame_->mode = 0x13;
  frame_->kind = pc::FrameKind::Pixels;
  for (int i = 0; i < 320 * 200; ++i) frame_->pixels[i] = static_cast<uint8_t>(i * 7 + i / 320);
  for (int i = 0; i < 256; ++i) {
    frame_->dac[i][0] = static_cast<uint8_t>(i & 63);
    frame_->dac[i][1] = static_cast<uint8_t>(63 - (i & 63));
    frame_->dac[i][2] = static_cast<uint8_t>(i / 4);
  }
  const std::string path = folder_ + "/frame.png";
  std::string error;
  ASSERT_TRUE(hosted::writeShot(path, *frame_, error)) << error;

  Png png;
  ASSERT_TRUE(readPng(path, png));
  EXPECT_EQ(png.width, 320);
  EXPECT_EQ(png.height, 200);
  EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(png.bitDepth, 8);
  ASSERT_EQ(png.palette.size(), 256u);
  const auto widened = [](int v) { return (v << 2) | (v >> 4); };
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(png.palette[i].red, widened(frame_->dac[i][0])) << i;
    EXPECT_EQ(png.palette[i].green, widened(frame_->dac[i][1])) << i;
    EXPECT_EQ(png.palette[i].blue, widened(frame_->dac[i][2])) << i;
  }
  EXPECT_EQ(png.palette[0].green, 255);  // 63 is full intensity
  EXPECT_EQ(png.palette[1].red, 4);
  ASSERT_EQ(png.pixels.size(), 320u * 200u);
  EXPECT_TRUE(std::equal(png.pixels.begin(), png.pixels.end(), frame_->pixels));
}

TEST_F(Shot, TextScreenAsUtf8CharactersWithTrailingSpacesCut) {
  blankText();
  put(0, 0, "C:\\>stars   ");
  frame_->text[1 * 80 + 2] = 0x07C9;    // a double box corner
  frame_->text[1 * 80 + 3] = 0x0700;    // character 0 shows blank
  frame_->text[1 * 80 + 4] = 0x1FCD;    // the attribute plays no part
  frame_->text[24 * 80 + 79] = 0x0701;  // the last cell
  const std::string path = folder_ + "/screen.txt";
  std::string error;
  ASSERT_TRUE(hosted::writeShot(path, *frame_, error)) << error;

  std::string expected = "C:\\>stars\n  \xE2\x95\x94 \xE2\x95\x90\n";
  for (int row = 2; row < 24; ++row) expected += "\n";
  expected += std::string(79, ' ') + "\xE2\x98\xBA\n";
  EXPECT_EQ(read(path), expected);
}

TEST_F(Shot, TextCharactersCoverTheCodePage) {
  frame_->mode = 1;
  frame_->kind = pc::FrameKind::Text;
  frame_->columns = 40;
  frame_->rows = 1;
  const uint8_t characters[] = {0x7F, 0x80, 0xB0, 0xE1, 0xFE, 0xFF, 0x41};
  for (size_t i = 0; i < sizeof characters; ++i) frame_->text[i] = characters[i];
  for (size_t i = sizeof characters; i < 40; ++i) frame_->text[i] = 0x20;
  const std::string path = folder_ + "/code.TXT";
  std::string error;
  ASSERT_TRUE(hosted::writeShot(path, *frame_, error)) << error;
  EXPECT_EQ(read(path),
            "\xE2\x8C\x82"  // house
            "\xC3\x87"      // C cedilla
            "\xE2\x96\x91"  // light shade
            "\xC3\x9F"      // sharp s
            "\xE2\x96\xA0"  // black square
            "\xC2\xA0"      // no-break space
            "A\n");
}

TEST_F(Shot, TextScreenAsAPictureOfItsCells) {
  blankText();
  frame_->columns = 40;
  put(0, 0, "HELLO");
  const std::string path = folder_ + "/screen.png";
  std::string error;
  ASSERT_TRUE(hosted::writeShot(path, *frame_, error)) << error;
  Png png;
  ASSERT_TRUE(readPng(path, png));
  EXPECT_EQ(png.width, 40 * 8);
  EXPECT_EQ(png.height, 25 * 16);
  EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
  // Something of the letters is lit in the first cells, while a blank cell far
  // from the cursor is all black.
  bool lit = false;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 5 * 8 * 3; ++x) lit = lit || png.pixels[y * 40 * 8 * 3 + x] != 0;
  }
  EXPECT_TRUE(lit);
  bool blank = true;
  for (int y = 10 * 16; y < 11 * 16; ++y) {
    for (int x = 20 * 8 * 3; x < 21 * 8 * 3; ++x)
      blank = blank && png.pixels[y * 40 * 8 * 3 + x] == 0;
  }
  EXPECT_TRUE(blank);
}

TEST_F(Shot, ErrorsNameTheFile) {
  blankText();
  std::string error;
  EXPECT_FALSE(hosted::writeShot(folder_ + "/no/such/folder.png", *frame_, error));
  EXPECT_NE(error.find("no/such/folder.png"), std::string::npos) << error;
  EXPECT_FALSE(hosted::writeShot(folder_ + "/no/such/folder.txt", *frame_, error));
  EXPECT_NE(error.find("folder.txt"), std::string::npos) << error;
  frame_->kind = pc::FrameKind::Pixels;
  frame_->mode = 0x13;
  EXPECT_FALSE(hosted::writeShot(folder_ + "/pixels.txt", *frame_, error));
  EXPECT_NE(error.find("text mode"), std::string::npos) << error;
}

// A file size limit stands in for a full disk: writes past it fail with
// EFBIG (the signal it would raise is ignored while it holds).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    signal_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before_);
    signal(SIGXFSZ, signal_);
  }

 private:
  rlimit before_{};
  sighandler_t signal_;
};

// Every name in the folder, to see that nothing is left behind.
std::vector<std::string> namesIn(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Shot, FilesAreWrittenWholeOrNotAtAll) {
  // Noise: a PNG of about 64 KB, more than any buffer on the way holds.
  frame_->mode = 0x13;
  frame_->kind = pc::FrameKind::Pixels;
  uint32_t noise = 1;
  for (uint8_t &pixel : frame_->pixels) {
    noise = noise * 1103515245 + 12345;
    pixel = static_cast<uint8_t>(noise >> 24);
  }
  const std::string old = folder_ + "/old.png";
  std::ofstream(old) << "kept";
  ASSERT_EQ(chmod(old.c_str(), 0640), 0);
  const std::string fifo = folder_ + "/fifo.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // A reader, so that a writer that opened the FIFO would not hang the test.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::vector<std::string> before = namesIn(folder_);

  struct Case {
    const char *name;
    std::string path;
    rlim_t sizeLimit;  // 0: none
    bool written;
    const char *says;  // the reason, when not written
  } cases[] = {
      {"a full disk keeps the old file", old, 1000, false, "File too large"},
      {"a full disk leaves no new file", folder_ + "/new.png", 1000, false, "File too large"},
      {"a device that is full", "/dev/full", 0, false, "No space left on device"},
      {"a FIFO is never opened", fifo, 0, false, "a FIFO"},
      {"a device written in place", "/dev/null", 0, true, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    testing::internal::CaptureStderr();
    bool written = false;
    {
      std::optional<FileSizeLimit> limit;
      if (c.sizeLimit) limit.emplace(c.sizeLimit);
      written = hosted::writeShot(c.path, *frame_, error);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the caller's line is the only one
    EXPECT_EQ(written, c.written) << error;
    if (!c.written) {
      EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    EXPECT_TRUE(read(old) == "kept") << "the old file changed";
    EXPECT_EQ(namesIn(folder_), before);
  }
  char drained[16];
  EXPECT_LE(::read(reader, drained, sizeof drained), 0);  // nothing went into the FIFO
  close(reader);

  // Written: the whole shot in place of the old file, which keeps its mode;
  // through a link, the file it names, and the link stays.
  const std::string link = folder_ + "/link.png";
  ASSERT_EQ(symlink("old.png", link.c_str()), 0);
  for (const std::string &path : {old, link}) {
    SCOPED_TRACE(path);
    std::string error;
    ASSERT_TRUE(hosted::writeShot(path, *frame_, error)) << error;
    Png png;
    ASSERT_TRUE(readPng(old, png));
    EXPECT_TRUE(std::equal(png.pixels.begin(), png.pixels.end(), frame_->pixels));
    struct stat file;
    ASSERT_EQ(stat(old.c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0640u);
    ASSERT_EQ(lstat(link.c_str(), &file), 0);
    EXPECT_TRUE(S_ISLNK(file.st_mode));
    std::filesystem::remove(old);
    std::ofstream(old) << "kept";
    ASSERT_EQ(chmod(old.c_str(), 0640), 0);
  }
  std::vector<std::string> withLink = before;
  withLink.push_back("link.png");
  std::sort(withLink.begin(), withLink.end());
  EXPECT_EQ(namesIn(folder_), withLink);
}

}  // namespace
