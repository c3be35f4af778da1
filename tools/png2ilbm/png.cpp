// png.cpp: png2ilbm's reading of a PNG with libpng.
#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "convert.h"

namespace png2ilbm {

namespace {

// More than any PNG of kMaxSide a side needs: an endless input (a device, a
// FIFO that is never closed) is stopped here.
constexpr size_t kMaxFileBytes = size_t{1} << 30;

// Reads the whole file through one descriptor, so that what can be read only
// once (standard input, a FIFO, /dev/stdin, a process substitution) reads
// as a file does. Stops after the signature when it is not a PNG's.
bool readInput(const std::string &path, std::vector<uint8_t> &bytes, std::string &error) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? "standard input" : path;
  const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  bool good = true;
  bytes.clear();
  std::vector<uint8_t> piece(65536);  // one read's worth
  while (good) {
    const ssize_t got = read(fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot read " + name + ": " + strerror(errno);
      good = false;
    } else if (got == 0) {
      break;
    } else {
      bytes.insert(bytes.end(), piece.begin(), piece.begin() + got);
      if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) != 0) break;
      if (bytes.size() > kMaxFileBytes) {
        error = name + " is larger than any PNG of " + std::to_string(kMaxSide) + " a side";
        good = false;
      }
    }
  }
  if (!standardInput) close(fd);
  if (good && (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)) {
    error = name + " is not a PNG file";
    good = false;
  }
  return good;
}

}  // namespace

bool readPng(const std::string &givenPath, Source &out, std::string &error) {
  std::vector<uint8_t> bytes;
  if (!readInput(givenPath, bytes, error)) return false;
  const std::string path = givenPath == "-" ? "standard input" : givenPath;
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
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
