// png.cpp: png2ilbm's reading of a PNG with libpng.
#include <png.h>
#include <stdio.h>
#include <string.h>

#include <cerrno>

#include "convert.h"

namespace png2ilbm {

bool readPng(const std::string &path, Source &out, std::string &error) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  png_byte signature[8] = {};
  const size_t got = fread(signature, 1, sizeof signature, f);
  fclose(f);
  if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
    error = path + " is not a PNG file";
    return false;
  }

  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = "cannot read " + path + ": " + image.message;
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    error = path + " is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
            " pixels; at most " + std::to_string(kMaxSide) + " a side is supported";
    png_image_free(&image);
    return false;
  }
  out.width = int(image.width);
  out.height = int(image.height);
  out.indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  const size_t count = size_t(out.width) * out.height;
  if (out.indexed) {
    out.indices.resize(count);
    out.palette.resize(256);
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    const png_uint_32 entries = image.colormap_entries;
    if (!png_image_finish_read(&image, nullptr, out.indices.data(), 0, out.palette.data())) {
      error = "cannot read " + path + ": " + image.message;
      return false;
    }
    out.palette.resize(entries);
    out.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) {
      out.pixels[i] = out.indices[i] < entries ? out.palette[out.indices[i]] : Rgba{0, 0, 0, 0};
    }
    return true;
  }
  out.pixels.resize(count);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    error = "cannot read " + path + ": " + image.message;
    return false;
  }
  return true;
}
}  // namespace png2ilbm
