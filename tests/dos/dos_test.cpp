// dos_test.cpp: checks on what the DOS session (run_dosbox.sh) left behind:
// return codes, modes, screens and palettes of the real stars.exe and
// picdraw.exe under DOSBox, against the hosted build where they must agree.
#include <ctype.h>
#include <gtest/gtest.h>
#include <png.h>
#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kScreenBytes = 64000;
constexpr size_t kDacBytes = 768;

std::vector<uint8_t> readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "NAME VALUE..." lines: RC.TXT has "NAME CODE", PROBE.TXT "NAME WHAT VALUE".
std::map<std::string, std::string> readNotes(const std::string &file, int keyWords) {
  std::map<std::string, std::string> notes;
  std::ifstream in(std::string(DOS_SESSION_DIR) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    std::istringstream words(line);
    std::string key, word;
    for (int i = 0; i < keyWords && words >> word; ++i) key += (i ? " " : "") + word;
    std::string value;
    std::getline(words >> std::ws, value);
    notes[key] = value;
  }
  return notes;
}

std::string returnCode(const std::string &name) {
  return readNotes("RC.TXT", 1)[name];
}
std::string probeNote(const std::string &name) {
  return readNotes("PROBE.TXT", 2)[name];
}

struct Screen {
  std::vector<uint8_t> pixels;  // 64000 palette indices
  std::vector<uint8_t> dac;     // 256 x red, green, blue, 6 bits each
};

// probe's dump: the framebuffer, then the DAC as read back through the ports.
Screen readDump(const std::string &file) {
  std::vector<uint8_t> bytes = readFile(std::string(DOS_SESSION_DIR) + "/" + file);
  if (bytes.size() != kScreenBytes + kDacBytes) return {};
  return {{bytes.begin(), bytes.begin() + kScreenBytes},
          {bytes.begin() + kScreenBytes, bytes.end()}};
}

// An indexed PNG shot of the hosted PC; its palette holds the DAC's 6-bit
// values widened to 8 bits, so the top 6 bits are the DAC's.
Screen readShot(const std::string &path) {
  Screen screen;
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return screen;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_colorp palette;
    int entries = 0;
    if (png_get_image_width(png, info) == 320 && png_get_image_height(png, info) == 200 &&
        png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
        png_get_bit_depth(png, info) == 8 && png_get_PLTE(png, info, &palette, &entries) &&
        entries == 256) {
      png_bytepp rows = png_get_rows(png, info);
      for (int y = 0; y < 200; ++y)
        screen.pixels.insert(screen.pixels.end(), rows[y], rows[y] + 320);
      for (int i = 0; i < 256; ++i) {
        screen.dac.push_back(palette[i].red >> 2);
        screen.dac.push_back(palette[i].green >> 2);
        screen.dac.push_back(palette[i].blue >> 2);
      }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(file);
  return screen;
}

// The hosted build's screen as PROGRAM ends, run from the build's folder on
// the step clock.
Screen hostedScreenAtExit(const std::string &name, const std::string &program) {
  std::string shot = testing::TempDir() + "/dos_test_" + name + ".png";
  std::string command = std::string("cd '") + STARS_BIN_DIR + "' && '" + PCRUN +
                        "' --clock=step --display=none --shot-at-exit='" + shot + "' " + program;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return readShot(shot);
}

TEST(DosPicdraw, ShowsThePictureAndPaletteThatTheHostedBuildShows) {
  EXPECT_EQ(returnCode("picdraw"), "0");
  Screen dos = readDump("PICDRAW.SCR");
  ASSERT_EQ(dos.pixels.size(), kScreenBytes) << "no dump of the screen after picdraw.exe";

  Screen hosted = hostedScreenAtExit("picdraw", "picdraw frond.pak");
  ASSERT_EQ(hosted.pixels.size(), kScreenBytes) << "no indexed 320 x 200 shot from pcrun";

  EXPECT_TRUE(dos.pixels == hosted.pixels) << "the framebuffers differ";
  EXPECT_TRUE(dos.dac == hosted.dac) << "the palettes differ";
  size_t colours = 0;
  for (size_t i = 0; i < kScreenBytes; ++i) colours += dos.pixels[i] != 0;
  EXPECT_GT(colours, kScreenBytes / 10) << "the picture is hardly there";
}

TEST(DosPicdraw, EndsWithOneInMode13hWhenThePictureIsMissing) {
  EXPECT_EQ(returnCode("missing"), "1");
  EXPECT_EQ(probeNote("missing mode"), "13");
}

// stars.exe with a keystroke already waiting: one frame, then the mode that
// it found (mode 3 for one it does not give back) and return code 0.
TEST(DosStars, EndsWithZeroInTheModeItFoundOnAWaitingKey) {
  struct Case {
    const char *name;
    const char *startedIn;
    const char *endsIn;
  } cases[] = {
      {"stars", "text mode 3", "03"},
      {"stars13", "mode 13h", "03"},
      {"noloader", "text mode 3, without picdraw.exe", "03"},
      {"ctrlckey", "text mode 3, the key Ctrl-C", "03"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": started in " + c.startedIn);
    EXPECT_EQ(returnCode(c.name), "0");
    EXPECT_EQ(probeNote(std::string(c.name) + " mode"), c.endsIn);
  }
}

TEST(DosStars, CtrlBreakEndsWith255AndWritesCaretCAtTheCursor) {
  EXPECT_EQ(probeNote("break exec"), "0") << "probe could not start stars.exe";
  EXPECT_EQ(probeNote("break rc"), "255");
  EXPECT_EQ(probeNote("break mode"), "03");
  // The mode set clears the screen and homes the cursor; then "^C", CR, LF.
  std::vector<uint8_t> text = readFile(std::string(DOS_SESSION_DIR) + "/BREAK.TXT");
  ASSERT_EQ(text.size(), 4000u);
  EXPECT_EQ(text[0], '^');
  EXPECT_EQ(text[2], 'C');
  EXPECT_EQ(text[1], text[3]) << "both characters in the attribute kept at start-up";
  EXPECT_EQ(text[4], ' ');
  EXPECT_EQ(probeNote("break cursor"), "1 0");
}

TEST(DosStars, PutsEveryInterruptVectorBack) {
  // probe compares the whole vector table before and after the run, leaving
  // out its own timer hook and 22h, which DOS's EXEC itself sets.
  EXPECT_EQ(probeNote("break vectors"), "same");
}

// The handlers that the start-up puts on 00h, 23h and 3Fh, reached by our
// faults.exe: each ends the program with 255 after putting the vectors back.
TEST(DosRuntimeHandlers, EndTheProgramWith255AndPutTheVectorsBack) {
  struct Case {
    const char *name;
    const char *message;  // on the text screen, or "" for none
  } cases[] = {
      {"divide", "Divide error"},
      {"ctrlc", ""},
      {"overlay", "Overlay call"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    EXPECT_EQ(probeNote(name + " exec"), "0");
    EXPECT_EQ(probeNote(name + " rc"), "255");
    EXPECT_EQ(probeNote(name + " vectors"), "same");
    std::string file = name + ".TXT";  // DOS writes names in capitals
    for (char &letter : file) letter = static_cast<char>(toupper(letter));
    std::vector<uint8_t> screen = readFile(std::string(DOS_SESSION_DIR) + "/" + file);
    ASSERT_EQ(screen.size(), 4000u);
    std::string text;
    for (size_t i = 0; i < screen.size(); i += 2) text += static_cast<char>(screen[i]);
    if (*c.message != 0) {
      EXPECT_NE(text.find(c.message), std::string::npos) << "no message";
    }
  }
}

// The screen captured while the stars fly: the picture everywhere, but on
// some pixels of colour 0, which hold stars in the grey ramp's colours.
TEST(DosStars, DrawsStarsOnlyOnColourZeroOfThePicture) {
  Screen picture = readDump("PICDRAW.SCR");
  std::vector<uint8_t> capture = readFile(std::string(DOS_SESSION_DIR) + "/BREAK.CAP");
  ASSERT_EQ(picture.pixels.size(), kScreenBytes);
  ASSERT_EQ(capture.size(), kScreenBytes);
  size_t stars = 0, wrong = 0;
  for (size_t i = 0; i < kScreenBytes; ++i) {
    if (capture[i] == picture.pixels[i]) continue;
    bool star = picture.pixels[i] == 0 && capture[i] >= 193 && capture[i] <= 254 &&
                i % 320 != 319 && i / 320 != 199;
    (star ? stars : wrong) += 1;
  }
  EXPECT_EQ(wrong, 0u) << "pixels that are neither the picture nor a star on colour 0";
  EXPECT_GT(stars, 20u) << "hardly any stars while animating";
}

// The same answers as the hosted and web backends give: path not found for
// a path over 79 characters, invalid format for a tail over 126, and a tail
// of 126 is taken (the program it names is then not found).
TEST(DosExec, RefusesAPathOrATailOverItsLimit) {
  EXPECT_EQ(probeNote("limits path"), "3");
  EXPECT_EQ(probeNote("limits tail"), "11");
  EXPECT_EQ(probeNote("limits fulltail"), "2");
}

// fire.exe's flames after a count of frames equal the hosted build's frame
// for frame: the same fuel at each step, the same palette from the file.
TEST(DosFire, DrawsTheFramesTheHostedBuildDraws) {
  struct Case {
    const char *name;
    const char *tail;
    size_t minimumLit;  // pixels that are not the cold air
  } cases[] = {
      {"fire1", "-n 1", 0},
      {"fire100", "-n 100", kScreenBytes / 10},
      {"fire250", "-n 250 fire.pal", kScreenBytes / 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": fire " + c.tail);
    EXPECT_EQ(returnCode(c.name), "0");
    std::string file = c.name;
    for (char &letter : file) letter = static_cast<char>(toupper(letter));
    Screen dos = readDump(file + ".SCR");
    ASSERT_EQ(dos.pixels.size(), kScreenBytes) << "no dump of the screen after fire.exe";
    Screen hosted = hostedScreenAtExit(c.name, std::string("fire ") + c.tail);
    ASSERT_EQ(hosted.pixels.size(), kScreenBytes) << "no indexed 320 x 200 shot from pcrun";
    EXPECT_TRUE(dos.pixels == hosted.pixels) << "the framebuffers differ";
    EXPECT_TRUE(dos.dac == hosted.dac) << "the palettes differ";
    size_t lit = 0;
    for (uint8_t pixel : dos.pixels) lit += pixel != 0;
    EXPECT_GE(lit, c.minimumLit);
  }
}

TEST(DosFire, EndsInTextModeOnAKeyAndWithOneWithoutItsPalette) {
  EXPECT_EQ(returnCode("fireesc"), "0");
  EXPECT_EQ(probeNote("fireesc mode"), "03");
  EXPECT_EQ(returnCode("firenopal"), "1");
  EXPECT_EQ(probeNote("firenopal mode"), "03") << "the mode is set only once the palette is read";
}

// The MZ headers: one segment with no relocations, CS = SS on the PSP, and a
// memory request of exactly the static storage and the stack, no heap.
TEST(DosExecutables, AskDosForTheirStaticStorageAndStackOnly) {
  struct Case {
    const char *name;
    unsigned stack;
    unsigned staticMax;  // what the program's own static storage stays under
  } cases[] = {
      {"stars.exe", 16384, 4096},
      {"picdraw.exe", 512, 4096},
      {"fire.exe", 2048, 36864},  // the flames' heat is 32640 bytes
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> exe = readFile(std::string(STARS_BIN_DIR) + "/" + c.name);
    ASSERT_GE(exe.size(), 32u);
    auto word = [&](int field) { return unsigned(exe[field * 2] | exe[field * 2 + 1] << 8); };
    EXPECT_EQ(word(0), 0x5A4Du);
    unsigned fileSize = word(2) * 512 - (word(1) ? 512 - word(1) : 0);
    EXPECT_EQ(fileSize, exe.size());
    EXPECT_EQ(word(3), 0u) << "relocations";
    unsigned image = fileSize - word(4) * 16;
    unsigned allocation = word(5) * 16;
    EXPECT_EQ(word(5), word(6)) << "the maximum allocation is the minimum: no heap";
    EXPECT_EQ(word(7), 0xFFF0u) << "SS on the PSP";
    EXPECT_EQ(word(11), 0xFFF0u) << "CS on the PSP";
    EXPECT_EQ(word(8), 0x100 + image + allocation) << "the stack at the top of the request";
    EXPECT_GE(allocation, c.stack);
    EXPECT_LT(allocation, c.stack + c.staticMax) << "more than the stack and the static storage";
  }
}

}  // namespace
