// convert.cpp: the page's picture converter (picture.wasm): png2ilbm's rules
// (tools/png2ilbm/convert.cpp, compiled in) on pixels the browser decoded,
// with the colours reduced by the page (image-q, in picture.js) through one
// import. The page writes the pixels where picture_pixels says (and a palette
// PNG's palette where picture_palette says), calls picture_convert, and reads
// the ILBM file or the error. The pixels stay for the next conversion, with
// the seeds a person has tapped since (picture_seed), until new ones come.
#include <stdint.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "convert.h"
#include "ilbm.h"

#define PICTURE_IMPORT(name) __attribute__((import_module("env"), import_name(#name)))
#define PICTURE_EXPORT(name) __attribute__((export_name(#name)))

extern "C" {
// Reduces width * height RGBA pixels (alpha 255, or 0 for the sky) to at most
// `colours` colours: their RGBA into palette (4 bytes each), an index a pixel
// into indices. Returns how many colours it gave; 0 when it failed.
int PICTURE_IMPORT(picture_quantize)
    picture_quantize(const uint8_t *pixels, int width, int height, int colours, int dither,
                     uint8_t *palette, uint8_t *indices);
}

namespace {

png2ilbm::Source source;
std::vector<png2ilbm::Rgba> palette;  // a palette PNG's entries, when it has them
png2ilbm::Options options;
png2ilbm::Result result;
ilbm::Bytes file;
std::string error;

// A palette PNG comes as its pixels, decoded by the browser; its indices are
// found again by colour, so that it keeps its palette's order as in
// png2ilbm. The colours are compared as seen (seenOverBlack), which the
// browser's rounding of alpha leaves exact. A pixel of no entry's colour
// leaves the picture unindexed.
void findIndices() {
  source.indexed = false;
  if (palette.empty()) return;
  std::unordered_map<uint32_t, uint8_t> entry;
  auto key = [](const png2ilbm::Rgba &c) {
    const png2ilbm::Rgba p = png2ilbm::seenOverBlack(c);
    return uint32_t(p.r) << 24 | uint32_t(p.g) << 16 | uint32_t(p.b) << 8 | p.a;
  };
  for (size_t i = palette.size(); i-- > 0;) entry[key(palette[i])] = uint8_t(i);  // the first wins
  source.indices.resize(source.pixels.size());
  for (size_t at = 0; at < source.pixels.size(); ++at) {
    const auto found = entry.find(key(source.pixels[at]));
    if (found == entry.end()) return;
    source.indices[at] = found->second;
  }
  source.palette = palette;
  source.indexed = true;
}

bool quantizeOnThePage(const std::vector<png2ilbm::Rgba> &pixels, int width, int height,
                       int colours, bool dither, png2ilbm::Reduced &out, std::string &why) {
  std::vector<uint8_t> palette(size_t(colours) * 4);
  out.indices.assign(pixels.size(), 0);
  const int got = picture_quantize(reinterpret_cast<const uint8_t *>(pixels.data()), width, height,
                                   colours, dither ? 1 : 0, palette.data(), out.indices.data());
  if (got <= 0 || got > colours) {
    why = "the colours could not be reduced";
    return false;
  }
  out.palette.resize(size_t(got));
  memcpy(out.palette.data(), palette.data(), size_t(got) * 4);
  return true;
}

}  // namespace

extern "C" {

// Room for the decoded picture's RGBA pixels; 0 when it is too large.
PICTURE_EXPORT(picture_pixels) uint8_t *picture_pixels(int width, int height) {
  if (width < 1 || height < 1 || width > png2ilbm::kMaxSide || height > png2ilbm::kMaxSide)
    return nullptr;
  source = png2ilbm::Source{};
  palette.clear();
  options = png2ilbm::Options{};
  source.width = width;
  source.height = height;
  source.pixels.resize(size_t(width) * size_t(height));
  return reinterpret_cast<uint8_t *>(source.pixels.data());
}

// Room for a palette PNG's entries (RGBA, alpha from its tRNS), after the pixels.
PICTURE_EXPORT(picture_palette) uint8_t *picture_palette(int entries) {
  if (entries < 1 || entries > 256) return nullptr;
  palette.assign(size_t(entries), png2ilbm::Rgba{0, 0, 0, 255});
  return reinterpret_cast<uint8_t *>(palette.data());
}

// A tap's seed, in the source's pixels: the region there is sky (1) or not (0).
PICTURE_EXPORT(picture_seed) void picture_seed(int x, int y, int sky) {
  options.skySeeds.push_back({x, y, sky != 0});
}

// Converts the pixels: 1 with the file ready (picture_file), 0 with an error
// (picture_error). A picture with transparent pixels takes them as its sky;
// one without takes the sky of a photo, fitted to cover the screen.
PICTURE_EXPORT(picture_convert) int picture_convert() {
  options.background = png2ilbm::Background::kSky;
  for (const png2ilbm::Rgba &p : source.pixels) {
    if (p.a < png2ilbm::kOpaque) {
      options.background = png2ilbm::Background::kTransparent;
      break;
    }
  }
  findIndices();
  error.clear();
  result = png2ilbm::Result{};
  if (!png2ilbm::convert(source, options, quantizeOnThePage, result, error)) return 0;
  file = ilbm::picture(result.pixels, result.colours);
  return 1;
}

// 1 when the picture's sky is found in it (as opposed to its transparent
// pixels), so that taps can mend it; 2 when it was but none was found.
PICTURE_EXPORT(picture_sky) int picture_sky() {
  if (options.background != png2ilbm::Background::kSky) return 0;
  return result.noSky ? 2 : 1;
}

// Where screen pixel (x, y) comes from in the source, as y * 65536 + x; -1
// on a band.
PICTURE_EXPORT(picture_source_pixel) int picture_source_pixel(int x, int y) {
  int sx = 0, sy = 0;
  if (!png2ilbm::sourcePixel(source.width, source.height, options, x, y, sx, sy)) return -1;
  return sy * 65536 + sx;
}
// Whether screen pixel (x, y) is colour 0 in the last conversion.
PICTURE_EXPORT(picture_is_sky) int picture_is_sky(int x, int y) {
  if (x < 0 || y < 0 || x >= ilbm::kWidth || y >= ilbm::kHeight || result.pixels.empty()) return 0;
  return result.pixels[size_t(y) * ilbm::kWidth + x] == 0;
}

PICTURE_EXPORT(picture_file) const uint8_t *picture_file() {
  return file.data();
}
PICTURE_EXPORT(picture_file_size) int picture_file_size() {
  return int(file.size());
}
PICTURE_EXPORT(picture_error) const char *picture_error() {
  return error.c_str();
}
}
