// convert.cpp: the page's picture converter (picture.wasm): png2ilbm's rules
// (tools/png2ilbm/convert.cpp, compiled in) on pixels the browser decoded,
// with the colours reduced by the page (image-q, in picture.js) through one
// import. The page writes the pixels where picture_pixels says, calls
// picture_convert, and reads the ILBM file or the error.
#include <stdint.h>
#include <string.h>

#include <string>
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
ilbm::Bytes file;
std::string error;
bool noSky = false;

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
  source.width = width;
  source.height = height;
  source.pixels.resize(size_t(width) * size_t(height));
  return reinterpret_cast<uint8_t *>(source.pixels.data());
}

// Converts the pixels: 1 with the file ready (picture_file), 0 with an error
// (picture_error). A picture with transparent pixels takes them as its sky;
// one without takes the sky of a photo.
PICTURE_EXPORT(picture_convert) int picture_convert() {
  png2ilbm::Options options;
  options.background = png2ilbm::Background::kSky;
  for (const png2ilbm::Rgba &p : source.pixels) {
    if (p.a < png2ilbm::kOpaque) {
      options.background = png2ilbm::Background::kTransparent;
      break;
    }
  }
  png2ilbm::Result result;
  error.clear();
  const bool done = png2ilbm::convert(source, options, quantizeOnThePage, result, error);
  source = png2ilbm::Source{};
  noSky = done && result.noSky;
  if (!done) return 0;
  file = ilbm::picture(result.pixels, result.colours);
  return 1;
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
// 1 when the last conversion looked for a sky and found none: colour 0 is
// only the border then, and the page says so.
PICTURE_EXPORT(picture_no_sky) int picture_no_sky() {
  return noSky ? 1 : 0;
}
}
