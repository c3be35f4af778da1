// picdraw_test.cpp: picdraw run in process on pictures built here, from the
// chunk framing through the palette and the ByteRun1 lines to the screen it
// leaves, and on command tails; failures end with the bell and code 1.
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ilbm.h"
#include "loader_run.h"

namespace loadertest {
namespace {

using ilbm::Bytes;
using ilbm::Chunk;
using ilbm::Rgb;

constexpr int kLineBytes = 320;  // eight plane rows of 40 bytes

// These are both the default input of the builders below and what expectShown compares with, so a
// case that uses the defaults needs no expectation of its own.
const std::vector<uint8_t> kPixels = patternPixels();
const std::vector<Rgb> kColours = patternColours();

Chunk header() {
  return {"BMHD", ilbm::bmhd()};
}
Chunk palette(const std::vector<Rgb> &colours = kColours) {
  return {"CMAP", ilbm::cmap(colours)};
}
Chunk picture(const std::vector<uint8_t> &pixels = kPixels) {
  return {"BODY", ilbm::body(pixels)};
}
Bytes file(const std::vector<Chunk> &chunks) {
  return ilbm::form(chunks);
}

// The unpacked plane rows of every line, 320 bytes a line.
Bytes planes(const std::vector<uint8_t> &pixels = kPixels) {
  return ilbm::toPlanes(pixels);
}

// A BODY that gives each line's 320 bytes as literal packets of 128, 128 and
// 64 bytes: each of them begins in one plane row and ends in another.
Bytes literalBody(const Bytes &rows) {
  // A control byte n from 0 to 127 announces n + 1 literal bytes, so a line becomes 127, 127 and
  // 63 with their data: 323 bytes for 320. The size of rows must be a multiple of 320, since each
  // pass reads a whole line.
  Bytes out;
  for (size_t line = 0; line < rows.size(); line += kLineBytes) {
    size_t at = line;
    for (int length : {128, 128, 64}) {
      out.push_back(uint8_t(length - 1));
      out.insert(out.end(), rows.begin() + at, rows.begin() + at + length);
      at += length;
    }
  }
  return out;
}

std::vector<Rgb> withColours(std::vector<Rgb> colours, int from, const std::vector<Rgb> &replace) {
  // The vector came in by value, so the caller's colours stay as they are. The replaced range must
  // lie inside it, as nothing here grows it.
  for (size_t i = 0; i < replace.size(); ++i) colours[from + i] = replace[i];
  return colours;
}

// ---------------------------------------------------------------------------
// Expectations on what the loader left.

void expectPixels(const LoaderRun &run, const std::vector<uint8_t> &pixels) {
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Only the first wrong pixel is reported, since one slip in unpacking can upset thousands
    // after it. The loop runs over the expected pixels, which must not outnumber the frame's.
    if (run.frame->pixels[i] != pixels[i]) {
      ADD_FAILURE() << "pixel (" << i % 320 << ", " << i / 320 << ") is "
                    << int(run.frame->pixels[i]) << ", not " << int(pixels[i]);
      return;
    }
  }
}

void expectBlank(const LoaderRun &run) {
  expectPixels(run, std::vector<uint8_t>(320 * 200, 0));
}

// Entries [from, to) hold these colours, each 8-bit intensity shifted to 6 bits.
void expectPalette(const LoaderRun &run, const std::vector<Rgb> &colours, int from = 0,
                   int to = 256) {
  for (int i = from; i < to; ++i) {
    for (int c = 0; c < 3; ++c) {
      // An entry's index is the same in both tables, so colours must reach up to the end of the
      // range even when it starts above 0. A mismatch leaves this function only; the test itself
      // goes on.
      ASSERT_EQ(run.frame->dac[i][c], colours[i][c] >> 2) << "entry " << i << " component " << c;
    }
  }
}

// Entries [from, to) still hold what mode 13h put there.
void expectDefaultPalette(const LoaderRun &run, int from = 0, int to = 256) {
  // The first call runs the machine again to get these defaults. That cannot disturb the run under
  // test, whose frame is held apart from the machine.
  const hosted::Frame &defaults = mode13hDefaults();
  for (int i = from; i < to; ++i) {
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(run.frame->dac[i][c], defaults.dac[i][c]) << "entry " << i << " component " << c;
    }
  }
}

void expectShown(const LoaderRun &run) {
  expectPixels(run, kPixels);
  expectPalette(run, kColours);
}

void expectOutcome(const LoaderRun &run, bool shown) {
  // The mode is checked for both outcomes: a failed run also ends in mode 13h and does not go back
  // to text.
  EXPECT_EQ(run.frame->mode, 0x13);
  if (shown) {
    EXPECT_EQ(run.returnCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(run.interruptsMasked);
  } else {
    EXPECT_EQ(run.returnCode, 1);
    EXPECT_EQ(run.output, "\a");
    EXPECT_TRUE(run.interruptsMasked);
  }
}

// ---------------------------------------------------------------------------
// The table of files.

struct FileCase {
  std::string name;
  // A function rather than the bytes, so each file is built only when its test runs.
  std::function<Bytes()> make;
  bool shown;  // ends with code 0, or fails
  // Called after expectOutcome has checked the code, output and interrupts; it only has to look at
  // pixels and palette.
  std::function<void(const LoaderRun &)> check;
};

std::vector<FileCase> fileCases() {
  // The lambdas that use this capture it by copy, because they run long after this function has
  // returned.
  const Bytes fullPicture = file({header(), palette(), picture()});
  std::vector<FileCase> cases = {
      {"Plain", [=] { return fullPicture; }, true, expectShown},
      {"BodyBeforeCmap",
       [] {
         // The palette is needed before the picture, yet it comes later in the file: this passes
         // only if the search for BODY starts again at the first chunk.
         return file({picture(), header(), palette()});
       },
       true, expectShown},
      {"OddAndEmptyChunksSkippedWithTheirPad",
       [] {
         // Lengths 3 and 1 are followed by a pad byte, length 0 by none. A search that forgot the
         // pad would read the next identifier one byte early.
         return file({header(),
                      {"ANNO", {'a', 'b', 'c'}},
                      {"DPI ", {}},
                      {"XTRA", {'x'}},
                      palette(),
                      {"AUTH", {}},
                      picture()});
       },
       true, expectShown},
      {"ChunkInsideAnotherIsNotFound",
       [] {
         // Dropping the first 12 bytes leaves bare chunks as the contents of WRAP. If the search
         // went inside, it would find a palette of three entries, leaving entries 3 to 255 at
         // their defaults, and a picture all of colour 1.
         Bytes inner = file({palette(patternColours(3)), picture(std::vector<uint8_t>(64000, 1))});
         return file(
             {header(), {"WRAP", Bytes(inner.begin() + 12, inner.end())}, palette(), picture()});
       },
       true, expectShown},
      {"OnlyChunkInsideAnother",
       [] {
         // The same nesting with no outer palette or picture to find, so the run must fail before
         // it sets any colour.
         Bytes inner = file({palette(), picture()});
         return file({header(), {"WRAP", Bytes(inner.begin() + 12, inner.end())}});
       },
       false,
       [](const LoaderRun &run) {
         expectBlank(run);
         expectDefaultPalette(run);
       }},
      {"ChunkOf65536OrMoreSkippedWhole",
       [] {
         // An empty "CMAP" every 8 bytes: a skip by the low 16 bits of the
         // length would land on one of them.
         Bytes big;
         while (big.size() < 70000) big.insert(big.end(), {'C', 'M', 'A', 'P', 0, 0, 0, 0});
         // The contents are exactly 70000 bytes, whose low 16 bits are 4464, or 558 times 8: a
         // shortened skip would meet an identifier exactly there.
         return file({header(), {"BIG ", big}, palette(), picture()});
       },
       true, expectShown},
      {"IdentifiersAreCaseSensitiveAndTheFirstMatchCounts",
       [] {
         // The decoys stand on both sides: names in another case come before the real chunks,
         // exact names after them. A comparison that ignores case, or a search that takes the last
         // match, would give white colours or other pixels.
         std::vector<Rgb> wrong(256, Rgb{255, 255, 255});
         return file({{"cmap", ilbm::cmap(wrong)},
                      {"Body", ilbm::body(std::vector<uint8_t>(64000, 7))},
                      palette(),
                      picture(),
                      palette(wrong),
                      {"BODY", Bytes(2000, 0)}});
       },
       true, expectShown},
      {"FormSizeIgnored",
       [] {
         return ilbm::form(std::vector<Chunk>{header(), palette(), picture()}, 4);
       },
       true, expectShown},
      {"AnyTwelveBytesAhead",
       [=] {
         Bytes bytes = fullPicture;
         // The text is exactly 12 characters long, so it covers everything ahead of the first
         // chunk and leaves that chunk whole.
         for (int i = 0; i < 12; ++i) bytes[i] = uint8_t("not a FORM !"[i]);
         return bytes;
       },
       true, expectShown},
      {"ShorterThan16Bytes", [=] { return Bytes(fullPicture.begin(), fullPicture.begin() + 15); },
       false,
       [](const LoaderRun &run) {
         expectBlank(run);
         expectDefaultPalette(run);
       }},
      {"NoCmap",
       [] {
         return file({header(), picture()});
       },
       false,
       [](const LoaderRun &run) {
         // The palette is looked for before anything is drawn, so a good BODY alone leaves no
         // pixel behind.
         expectBlank(run);
         expectDefaultPalette(run);
       }},
      {"NoBodyLeavesThePaletteOnABlankScreen",
       [] {
         return file({header(), palette()});
       },
       false,
       [](const LoaderRun &run) {
         expectBlank(run);
         // The colours are sent before BODY is looked for, so they remain although the run fails.
         expectPalette(run, kColours);
       }},
      {"ShortCmapSetsItsEntriesOnly",
       [] {
         // There is no BMHD here, nor in many cases below: the loader shows a picture without one.
         return file({palette(patternColours(2)), picture()});
       },
       true,
       [](const LoaderRun &run) {
         expectPixels(run, kPixels);
         expectPalette(run, kColours, 0, 2);
         expectDefaultPalette(run, 2, 256);
       }},
      {"IntensitiesLoseTwoBitsAndAPartialTripletIsSent",
       [] {
         return file({{"CMAP", {255, 128, 3, 4, 8, 12, 201}}, picture()});
       },
       true,
       [](const LoaderRun &run) {
         // Shifted right by two, 255, 128 and 3 become 63, 32 and 0.
         expectPalette(run, {{255, 128, 3}, {4, 8, 12}}, 0, 2);
         EXPECT_EQ(run.frame->dac[0][0], 63);
         EXPECT_EQ(run.frame->dac[0][1], 32);
         EXPECT_EQ(run.frame->dac[0][2], 0);
         // The seventh byte has no partners: it sets the first component of entry 2 to 50, and the
         // second keeps its default.
         EXPECT_EQ(run.frame->dac[2][0], 201 >> 2);
         EXPECT_EQ(run.frame->dac[2][1], mode13hDefaults().dac[2][1]);
         expectDefaultPalette(run, 3, 256);
       }},
      {"LongCmapWrapsToEntry0",
       [] {
         std::vector<Rgb> colours = patternColours();
         // These are colours 256 and 257. The DAC index wraps after 255, so they land on entries 0
         // and 1 and replace what was sent there first.
         colours.push_back({40, 80, 120});
         colours.push_back({160, 200, 240});
         return file({palette(colours), picture()});
       },
       true,
       [](const LoaderRun &run) {
         expectPalette(run, withColours(kColours, 0, {{40, 80, 120}, {160, 200, 240}}));
       }},
      {"CmapOf65536BytesSendsNothing",
       [] {
         // The low 16 bits of 65536 are 0, so no byte is sent. The picture is still found, which
         // shows that the search skips by the full length.
         return file({{"CMAP", Bytes(65536, 0xFF)}, picture()});
       },
       true,
       [](const LoaderRun &run) {
         expectPixels(run, kPixels);
         expectDefaultPalette(run);
       }},
      {"CmapOf65539BytesSendsOneEntry",
       [] {
         // 65539 less 65536 leaves 3, one triplet. The first three bytes differ from the 0xFF
         // filling so that the test can tell which were sent.
         Bytes contents(65539, 0xFF);
         contents[0] = 12, contents[1] = 34, contents[2] = 56;
         return file({{"CMAP", contents}, picture()});
       },
       true,
       [](const LoaderRun &run) {
         expectPixels(run, kPixels);
         expectPalette(run, {{12, 34, 56}}, 0, 1);
         expectDefaultPalette(run, 1, 256);
       }},
      {"LengthThatRoundsTo2To31EndsTheSearch",
       [=] {
         Bytes bytes(fullPicture.begin(), fullPicture.begin() + 12);
         // 0x7FFFFFFF is odd and rounds up to 0x80000000, which is negative as a signed 32-bit
         // distance. Sound chunks follow, and the run must fail all the same.
         bytes.insert(bytes.end(), {'J', 'U', 'N', 'K', 0x7F, 0xFF, 0xFF, 0xFF});
         bytes.insert(bytes.end(), fullPicture.begin() + 12, fullPicture.end());
         return bytes;
       },
       false, expectBlank},
      {"LengthOf2To32Minus1EndsTheSearch",
       [=] {
         Bytes bytes(fullPicture.begin(), fullPicture.begin() + 12);
         // Rounded up to even in 32 bits, this length wraps to 0. Nothing follows the chunk header
         // here, and the run must end in failure.
         bytes.insert(bytes.end(), {'J', 'U', 'N', 'K', 0xFF, 0xFF, 0xFF, 0xFF});
         return bytes;
       },
       false, expectBlank},
      {"LiteralPacketsOf128CrossPlaneRows",
       [] {
         return file({palette(), {"BODY", literalBody(planes())}});
       },
       true, expectShown},
      {"ThreeRepeatPacketsFillALine",
       [] {
         Bytes body;
         for (int line = 0; line < 200; ++line)
           body.insert(body.end(), {0x81, 170, 0x81, 170, 0xC1, 170});
         return file({palette(), {"BODY", body}});
       },
       true,
       [](const LoaderRun &run) {
         std::vector<uint8_t> stripes(64000);
         // 170 is binary 10101010 and the highest bit is the leftmost pixel, so even columns have
         // all eight planes set, 255, and odd columns none.
         for (size_t i = 0; i < stripes.size(); i += 2) stripes[i] = 255;
         expectPixels(run, stripes);
       }},
      {"ControlByteMinus128IsSkipped",
       [] {
         Bytes rows = planes(), body;
         for (size_t at = 0; at < rows.size(); at += kLineBytes) {
           // 0x80 stands once before the first packet, twice before the second and not before the
           // third. It takes no data byte with it; if it did, the real control byte would be
           // swallowed. The packets give 128, 64 and 128 bytes.
           body.insert(body.end(), {0x80, 127});
           body.insert(body.end(), rows.begin() + at, rows.begin() + at + 128);
           body.insert(body.end(), {0x80, 0x80, 63});
           body.insert(body.end(), rows.begin() + at + 128, rows.begin() + at + 192);
           body.push_back(127);
           body.insert(body.end(), rows.begin() + at + 192, rows.begin() + at + 320);
         }
         return file({palette(), {"BODY", body}});
       },
       true, expectShown},
      {"BodyLengthAndWhatFollowsTheLinesIgnored",
       [] {
         Bytes body = ilbm::body(kPixels);
         // With 200 lines unpacked the loader has all it needs, so these bytes must have no
         // effect.
         body.insert(body.end(), 3000, 0x55);
         Bytes bytes = file({palette(), {"BODY", body}});
         // The BODY length field, the last chunk's, says 1 byte.
         size_t at = bytes.size() - (body.size() & 1) - body.size() - 4;
         bytes[at] = 0, bytes[at + 1] = 0, bytes[at + 2] = 0, bytes[at + 3] = 1;
         return bytes;
       },
       true, expectShown},
      {"TruncatedBodyEndsInColour0",
       [] {
         Bytes body = literalBody(planes());
         // A line takes 323 bytes here, so 32350 remain: 100 whole lines, then a control byte and
         // 49 of the 128 bytes it promises. Running out of data inside BODY still counts as shown.
         body.resize(100 * (kLineBytes + 3) + 50);  // 100 lines and a bit
         return file({palette(), {"BODY", body}});
       },
       true,
       [](const LoaderRun &run) {
         std::vector<uint8_t> top(kPixels.begin(), kPixels.begin() + 100 * 320);
         top.resize(64000, 0);
         // The line that was cut short is copied from the result itself, so its contents are left
         // open; the lines above and below it are checked.
         for (int i = 100 * 320; i < 101 * 320; ++i) top[i] = run.frame->pixels[i];
         expectPixels(run, top);
         expectPalette(run, kColours);
       }},
      {"DamagedLinesEndWithThePacketThatPassesTheirEnd",
       [] {
         // Line 0 ends in a repeat of 128 zero bytes where 64 fit; line 1 in
         // a literal of 128 bytes where 64 fit, then 64 bytes of 0xFF. Each
         // next line begins at the next packet. Line 0's colours stay below
         // 64, so its planes 6 and 7, the bytes that the repeat gives, are 0.
         std::vector<uint8_t> pixels = kPixels;
         for (int x = 0; x < 320; ++x) pixels[x] &= 63;
         Bytes rows = planes(pixels), body;
         body.push_back(127);
         body.insert(body.end(), rows.begin(), rows.begin() + 128);
         body.push_back(127);
         body.insert(body.end(), rows.begin() + 128, rows.begin() + 256);
         body.insert(body.end(), {0x81, 0});
         Bytes line1 = literalBody(Bytes(rows.begin() + 320, rows.begin() + 640));
         // The last packet is a control byte and 64 data bytes, so its control byte is 65 from the
         // end, at index 258 of 323. Turned from 63 into 127 it claims 128 bytes, and the 0xFF
         // bytes added next make up the number.
         line1[line1.size() - 65] = 127;
         line1.insert(line1.end(), 64, 0xFF);
         body.insert(body.end(), line1.begin(), line1.end());
         Bytes tail = literalBody(Bytes(rows.begin() + 640, rows.end()));
         body.insert(body.end(), tail.begin(), tail.end());
         return file({palette(), {"BODY", body}});
       },
       true,
       [](const LoaderRun &run) {
         std::vector<uint8_t> pixels = kPixels;
         for (int x = 0; x < 320; ++x) pixels[x] &= 63;
         // If the surplus of either line were carried over, the next line would begin with foreign
         // bytes and differ here.
         expectPixels(run, pixels);
       }},
      {"BodyOfControlBytesMinus128Only",
       [] {
         // No control byte gives any data, so the loader reads to the end of the file without
         // filling a line. As with the cut body, that ends with code 0.
         return file({palette(), {"BODY", Bytes(5000, 0x80)}});
       },
       true, expectBlank},
  };
  return cases;
}

// GoogleTest finds this through the type of its argument, so it has to stay in the namespace of
// FileCase. Failures then name the case instead of dumping the object's bytes.
void PrintTo(const FileCase &c, std::ostream *os) {
  *os << c.name;
}

class PicdrawFile : public testing::TestWithParam<FileCase> {};

TEST_P(PicdrawFile, ShowsOrFails) {
  const FileCase &c = GetParam();
  LoaderRun run = runPicdrawOn(c.make());
  expectOutcome(run, c.shown);
  c.check(run);
}

INSTANTIATE_TEST_SUITE_P(Files, PicdrawFile, testing::ValuesIn(fileCases()),
                         [](const testing::TestParamInfo<FileCase> &info) {
                           // The case name becomes part of the test name, so it must be unique in
                           // the table and hold only letters, digits and underscores.
                           return info.param.name;
                         });

// Names of what is no picture file at all: a device that reads for ever, one
// that reads nothing, a FIFO that no one writes to, a folder. Each fails as
// a picture that cannot be read, without waiting.
TEST(PicdrawNoFile, FailsAsAnUnreadablePicture) {
  enterScratchFolder();
  // mkfifo fails if the name exists, so one left by an earlier pass in this process has to go
  // first. The folder may stay, as the result of mkdir is not checked.
  remove("fifo");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  mkdir("folder", 0700);
  for (const char *name : {"/dev/zero", "/dev/null", "fifo", "folder"}) {
    SCOPED_TRACE(name);
    // An open that waited for a writer to the FIFO, or a read of /dev/zero until its end, would
    // hang here instead of failing.
    LoaderRun run = runPicdraw(name);
    expectOutcome(run, false);
    expectBlank(run);
  }
  remove("fifo");
}

// ---------------------------------------------------------------------------
// The command tail.

struct TailCase {
  std::string name;
  std::string tail;
  std::string existing;  // the one picture file present
  bool shown;
};

// 96 letters and the 4 of the ending make exactly 100, the longest name the loader keeps.
const std::string kName100 = std::string(96, 'n') + ".iff";

// Two spaces ahead and one after every fifth character: a tail holds at
// most 126 characters.
std::string spacedOut(const std::string &name) {
  std::string out = "  ";
  for (size_t i = 0; i < name.size(); ++i) {
    out += name[i];
    // "abcdefg" becomes two spaces, "abcde", a space and "fg". The longest use has 102 characters:
    // with 2 spaces ahead and 20 between it comes to 124, within the limit.
    if (i % 5 == 4) out += ' ';
  }
  return out;
}

std::vector<TailCase> tailCases() {
  // Spaces are dropped wherever they stand, while a tab counts as part of the name. The limit of
  // 100 applies after the spaces are gone, so spaces do not use it up. The failing cases still
  // have a good pic.iff in the folder, so the name alone makes them fail.
  return {
      {"LeadingSpace", " pic.iff", "pic.iff", true},
      {"InnerAndTrailingSpaces", "p ic . iff  ", "pic.iff", true},
      {"TabKept", "pic\t.iff", "pic\t.iff", true},
      {"TabNotSkipped", "\tpic.iff", "pic.iff", false},
      {"Exactly100", kName100, kName100, true},
      {"Exactly100AmongSpaces", spacedOut(kName100), kName100, true},
      {"Over100KeepsTheFirst100", kName100 + "xyz", kName100, true},
      {"Over100AmongSpaces", spacedOut(kName100 + "xy"), kName100, true},
      {"Empty", "", "pic.iff", false},
      {"OnlySpaces", "    ", "pic.iff", false},
  };
}

void PrintTo(const TailCase &c, std::ostream *os) {
  *os << c.name;
}

class PicdrawTail : public testing::TestWithParam<TailCase> {};

TEST_P(PicdrawTail, NamesTheFile) {
  const TailCase &c = GetParam();
  enterScratchFolder();
  // Written under the name the loader should arrive at, not under the tail, so a run that is shown
  // proves how the tail was read.
  ASSERT_TRUE(ilbm::writeFile(c.existing, file({header(), palette(), picture()})));
  LoaderRun run = runPicdraw(c.tail);
  // Removed before the checks, since all cases share one folder and a later one must not open this
  // file by chance.
  remove(c.existing.c_str());
  expectOutcome(run, c.shown);
  if (c.shown) {
    expectShown(run);
  } else {
    expectBlank(run);
    // With no file opened, neither pixels nor colours may have been touched.
    expectDefaultPalette(run);
  }
}

INSTANTIATE_TEST_SUITE_P(Tails, PicdrawTail, testing::ValuesIn(tailCases()),
                         [](const testing::TestParamInfo<TailCase> &info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace loadertest
