// convert.h: turns a picture into one for the demo: fit to 320 x 200, choose
// the colour-0 pixels the stars fly behind, at most 191 other colours. The
// rules here are png2ilbm's and the web page's alike; reading the file and
// reducing the colours are each side's own (Quantizer).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "ilbm.h"

namespace png2ilbm {

constexpr int kMaxSide = 8192;    // larger inputs are refused
constexpr int kMaxColours = 191;  // entries 1-191; 192 up belong to the stars
constexpr int kOpaque = 128;      // alpha from here up is picture, below it sky

struct Rgba {
  uint8_t r, g, b, a;
};

// A decoded picture. Palette PNGs keep their indices and palette; all others
// (and palette ones too) have the RGBA pixels.
struct Source {
  int width = 0, height = 0;
  std::vector<Rgba> pixels;  // width * height
  bool indexed = false;
  std::vector<uint8_t> indices;  // width * height, when indexed
  std::vector<Rgba> palette;     // when indexed
};

// False with a message on an unreadable, non-PNG, empty or oversized file
// (png.cpp). The file is read once, from its start, so path may be a FIFO or
// /dev/stdin; "-" is standard input.
bool readPng(const std::string &path, Source &out, std::string &error);

// Which pixels become colour 0. Transparent ones (alpha below 128) always do.
// kSky: the region joined to the picture's top edge through neighbouring
// pixels of near colour (see markSky in convert.cpp).
enum class Background { kTransparent, kBlack, kColour, kSky };

// How a picture that is not 4:3 meets the 4:3 screen. kContain: all of it,
// centred between colour-0 bands. kCover: the whole screen, the overflow cut
// off equally on both sides. kAuto: kCover for the sky of a photo (bands of
// colour 0 there would be night below the ground), kContain otherwise.
enum class Fit { kAuto, kContain, kCover };

// A point the person says is sky (or is not), in the source picture's own
// pixels: the region under it is made sky or picture by the same rule the
// sky finder uses, whatever the finder judged. Later seeds win over earlier.
struct SkySeed {
  int x, y;
  bool sky;
};

struct Options {
  Background background = Background::kTransparent;
  Fit fit = Fit::kAuto;
  ilbm::Rgb colour{};             // for kColour
  bool dither = true;             // when the colours are reduced
  std::vector<SkySeed> skySeeds;  // for kSky
};

// Parses the value of --fit: "contain" or "cover".
bool parseFit(const std::string &value, Options &options);

// Parses the value of --background: "transparent", "black", "sky" or RRGGBB.
bool parseBackground(const std::string &value, Options &options);

// Black for --background=black: every channel below this.
constexpr int kBlackBelow = 16;

struct Result {
  ilbm::Bytes pixels;              // 320 x 200 colour indices
  std::vector<ilbm::Rgb> colours;  // 256 entries
  bool keptPalette = false;        // a palette PNG whose colours all fit
  bool reduced = false;            // the quantizer chose the colours
  int coloursUsed = 0;             // entries 1.. that the pixels use
  bool noSky = false;              // kSky found nothing that looks like sky
};

// A colour reducer: the picture's pixels (alpha 255, or 0 for the sky, whose
// indices do not matter) to at most `colours` palette entries and an index
// a pixel. Entries with alpha below 128 are taken as sky and dropped.
struct Reduced {
  std::vector<Rgba> palette;
  std::vector<uint8_t> indices;  // width * height
};
using Quantizer = bool (*)(const std::vector<Rgba> &pixels, int width, int height, int colours,
                           bool dither, Reduced &out, std::string &error);

// libimagequant's (liq.cpp): png2ilbm's.
bool quantizeWithLibimagequant(const std::vector<Rgba> &pixels, int width, int height, int colours,
                               bool dither, Reduced &out, std::string &error);

// The one rule for a pixel's colour, whatever the file's type: alpha below
// 128 is sky ({0, 0, 0, 0}); any other pixel is opaque, as it is seen over
// the black of the night: each channel times alpha / 255, rounded. (The
// samples themselves are as stored: see png.cpp.)
Rgba seenOverBlack(const Rgba &p);

// The source pixel under the centre of screen pixel (x, y) for a source of
// width x height placed by these options; false on a colour-0 band or off
// the screen.
bool sourcePixel(int width, int height, const Options &options, int x, int y, int &sourceX,
                 int &sourceY);

// Places the source on the screen (as it is at 320 x 200, otherwise fitted
// to 4:3 as options.fit says) and gives it its palette: its own
// colours when at most 191 remain, else what quantize makes of them.
bool convert(const Source &source, const Options &options, Quantizer quantize, Result &out,
             std::string &error);

}  // namespace png2ilbm
