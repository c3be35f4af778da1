// png.cpp: png2ilbm's reading of a PNG with libpng. The samples are taken as
// they are stored, as a browser decodes them with no colour management:
// gAMA, cHRM, sRGB and iCCP change nothing, 16-bit samples keep their high
// byte, and grey becomes RGB. The page decodes the same file to the same
// values, so that both sides see one picture (convert.cpp applies alpha).
#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "convert.h"

namespace png2ilbm {

namespace {

// The file in memory as libpng reads it, and libpng's reason when it gives up.
struct Reader {
  const std::vector<uint8_t> &bytes;
  size_t at = 0;
  std::string message;
};

void onError(png_structp png, png_const_charp message) {
  static_cast<Reader *>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}  // a damaged ancillary chunk is no reason to stop

void readBytes(png_structp png, png_bytep into, size_t count) {
  Reader &r = *static_cast<Reader *>(png_get_io_ptr(png));
  if (r.bytes.size() - r.at < count) png_error(png, "the file ends early");
  memcpy(into, r.bytes.data() + r.at, count);
  r.at += count;
}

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

// Decodes a PNG held in memory (name for the messages).
bool decodePng(const std::vector<uint8_t> &bytes, const std::string &path, Source &out,
               std::string &error) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    error = path + " is not a PNG file";
    return false;
  }
  Reader reader{bytes, 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, onError, onWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "cannot read " + path + ": out of memory";
    return false;
  }
  std::vector<png_bytep> rows;  // declared before setjmp: alive when libpng jumps back
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    out = Source{};
    error = "cannot read " + path + ": " + reader.message;
    return false;
  }
  png_set_read_fn(png, &reader, readBytes);
  png_set_benign_errors(png, 1);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info),
                    height = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  // Judged on the header, before anything the size asks for is allocated.
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = path + " is " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels; at most " + std::to_string(kMaxSide) + " a side is supported";
    return false;
  }
  out = Source{};
  out.width = int(width);
  out.height = int(height);
  const size_t count = size_t(width) * height;
  out.indexed = type == PNG_COLOR_TYPE_PALETTE;
  if (out.indexed) {
    // The indices as they are (one byte a pixel), the palette with the
    // alpha of tRNS (opaque where it has none).
    png_set_packing(png);
    png_colorp entries = nullptr;
    int entryCount = 0;
    png_get_PLTE(png, info, &entries, &entryCount);
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS))
      png_get_tRNS(png, info, &alpha, &alphaCount, nullptr);
    for (int i = 0; i < entryCount; ++i) {
      out.palette.push_back({entries[i].red, entries[i].green, entries[i].blue,
                             uint8_t(i < alphaCount ? alpha[i] : 255)});
    }
    out.indices.resize(count);
  } else {
    png_set_expand(png);  // grey below 8 bits up to 8, tRNS into alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    out.pixels.resize(count);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  rows.resize(height);
  const size_t stride = out.indexed ? width : size_t(width) * 4;
  uint8_t *const base =
      out.indexed ? out.indices.data() : reinterpret_cast<uint8_t *>(out.pixels.data());
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = base + y * stride;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  if (out.indexed) {
    out.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) {
      out.pixels[i] =
          out.indices[i] < out.palette.size() ? out.palette[out.indices[i]] : Rgba{0, 0, 0, 0};
    }
  }
  return true;
}

}  // namespace

bool readPng(const std::string &path, Source &out, std::string &error) {
  std::vector<uint8_t> bytes;
  return readInput(path, bytes, error) &&
         decodePng(bytes, path == "-" ? "standard input" : path, out, error);
}

}  // namespace png2ilbm
