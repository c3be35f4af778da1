// shot.cpp: a frame of the machine as a file: an indexed PNG of mode 13h, a
// picture of a text screen, or a text screen's characters as UTF-8, made in
// memory and written whole; and the run's text files.
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "hosted/base/paths.h"
#include "hosted/base/whole_file.h"
#include "hosted/pcrun/outputs.h"
#include "pc/picture.h"
#include "pc/text.h"
#include "platform.h"

namespace hosted {
namespace {

// libpng's failures come here instead of its own line on standard error:
// the message is kept for ours, and the encoding is left by longjmp.
struct PngFailure {
  std::string message;
};

[[noreturn]] void pngFailed(png_structp png, png_const_charp message) {
  static_cast<PngFailure *>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

void pngWarned(png_structp, png_const_charp) {}

void pngAppend(png_structp png, png_bytep data, size_t size) {
  static_cast<std::string *>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char *>(data), size);
}

void pngFlush(png_structp) {}

// Encodes a PNG of width x height into bytes, in memory, so that the file is
// written whole afterwards; palette null means 8-bit RGB rows, else 8-bit
// indices into the 256 palette entries.
bool encodePng(const std::string &path, int width, int height, const uint8_t *rows,
               const png_color *palette, std::string &bytes, std::string &error) {
  PngFailure failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, pngFailed, pngWarned);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = path + ": out of memory for the PNG writer";
    return false;
  }
  const int bytesPerPixel = palette ? 1 : 3;
  std::vector<png_bytep> rowPointers(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    rowPointers[static_cast<size_t>(y)] =
        const_cast<png_bytep>(rows + static_cast<size_t>(y) * width * bytesPerPixel);
  }
  // libpng reports its failures by longjmp; nothing with a destructor is
  // made between here and the end of the encoding.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = path + ": the PNG could not be made (" + failure.message + ")";
    return false;
  }
  png_set_write_fn(png, &bytes, pngAppend, pngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette) png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  png_write_image(png, rowPointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// A pixel mode's picture is the framebuffer and the DAC, so it is written as
// they are: an indexed PNG.
bool encodeGraphicsShot(const std::string &path, const Frame &frame, std::string &bytes,
                        std::string &error) {
  const auto shown = std::make_unique_for_overwrite<pc::Picture>();
  const pc::Picture &picture = *shown;
  pc::framePicture(frame, pc::Blink::Still, *shown);
  png_color palette[256];
  for (int i = 0; i < 256; ++i) {
    palette[i].red = picture.palette[i][0];
    palette[i].green = picture.palette[i][1];
    palette[i].blue = picture.palette[i][2];
  }
  return encodePng(path, picture.width, picture.height, picture.pixels, palette, bytes, error);
}

bool textSizeValid(const Frame &frame, const std::string &path, std::string &error) {
  if (frame.columns == 0 || frame.columns > pc::kTextColumnsMax || frame.rows == 0 ||
      frame.rows > pc::kTextRowsMax) {
    error = path + ": the text screen has no size the shot knows (" +
            std::to_string(frame.columns) + " x " + std::to_string(frame.rows) + ")";
    return false;
  }
  return true;
}

bool encodeTextPicture(const std::string &path, const Frame &frame, std::string &bytes,
                       std::string &error) {
  if (!textSizeValid(frame, path, error)) return false;
  const auto shown = std::make_unique_for_overwrite<pc::Picture>();
  const pc::Picture &picture = *shown;
  pc::framePicture(frame, pc::Blink::Still, *shown);
  const size_t size = static_cast<size_t>(picture.width) * picture.height;
  std::vector<uint8_t> rgb(size * 3);
  for (size_t i = 0; i < size; ++i) {
    memcpy(&rgb[3 * i], picture.palette[picture.pixels[i]], 3);
  }
  return encodePng(path, picture.width, picture.height, rgb.data(), nullptr, bytes, error);
}

bool encodeTextCharacters(const std::string &path, const Frame &frame, std::string &text,
                          std::string &error) {
  if (!textSizeValid(frame, path, error)) return false;
  for (int row = 0; row < frame.rows; ++row) {
    std::string line;
    for (int column = 0; column < frame.columns; ++column) {
      const uint8_t character = frame.text[row * frame.columns + column] & 0xFF;
      line += pc::cp437ToUtf8(character);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line;
    text += '\n';
  }
  return true;
}

}  // namespace

bool writeTextFile(const std::string &path, const std::string &text, std::string &error) {
  return writeWholeFile(path, text, error);
}

bool encodeShot(const std::string &path, const Frame &frame, std::string &bytes,
                std::string &error) {
  bytes.clear();
  if (hasExtension(path, ".txt")) {
    if (frame.kind != pc::FrameKind::Text) {
      char mode[8];
      snprintf(mode, sizeof mode, "%02Xh", frame.mode);
      error = path + ": a .txt shot needs a text mode, but the screen is in mode " + mode +
              ", which holds pixels (name the shot .png)";
      return false;
    }
    return encodeTextCharacters(path, frame, bytes, error);
  }
  if (frame.kind == pc::FrameKind::Pixels) return encodeGraphicsShot(path, frame, bytes, error);
  return encodeTextPicture(path, frame, bytes, error);
}

bool writeShot(const std::string &path, const Frame &frame, std::string &error) {
  std::string bytes;
  return encodeShot(path, frame, bytes, error) && writeWholeFile(path, bytes, error);
}

}  // namespace hosted
