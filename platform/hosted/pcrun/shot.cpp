// shot.cpp: a frame of the machine written to a file: an indexed PNG of mode
// 13h, a picture of a text screen, or a text screen's characters as UTF-8;
// and the run's text files.
#include <errno.h>
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "hosted/paths.h"
#include "hosted/pcrun/outputs.h"
#include "pc/picture.h"
#include "pc/text.h"
#include "platform.h"

namespace hosted {
namespace {

std::string systemError(const std::string &path) {
  return path + ": " + strerror(errno);
}

class File {
 public:
  explicit File(const std::string &path) : file_(fopen(path.c_str(), "wb")) {}
  ~File() {
    if (file_) fclose(file_);
  }
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  FILE *get() const { return file_; }
  // Closes the file, reporting whether everything written reached it.
  bool close() {
    const bool good = fclose(file_) == 0;
    file_ = nullptr;
    return good;
  }

 private:
  FILE *file_;
};

// Writes a PNG of width x height; palette null means 8-bit RGB rows, else
// 8-bit indices into the 256 palette entries.
bool writePng(const std::string &path, int width, int height, const uint8_t *rows,
              const png_color *palette, std::string &error) {
  File file(path);
  if (!file.get()) {
    error = systemError(path);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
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
  // made between here and the end of the writing.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = path + ": the PNG could not be written";
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette) png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  png_write_image(png, rowPointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  if (!file.close()) {
    error = systemError(path);
    return false;
  }
  return true;
}

// A pixel mode's picture is the framebuffer and the DAC, so it is written as
// they are: an indexed PNG.
bool writeGraphicsShot(const std::string &path, const Frame &frame, std::string &error) {
  const auto shown = std::make_unique_for_overwrite<pc::Picture>();
  const pc::Picture &picture = *shown;
  pc::framePicture(frame, pc::Blink::Still, *shown);
  png_color palette[256];
  for (int i = 0; i < 256; ++i) {
    palette[i].red = picture.palette[i][0];
    palette[i].green = picture.palette[i][1];
    palette[i].blue = picture.palette[i][2];
  }
  return writePng(path, picture.width, picture.height, picture.pixels, palette, error);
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

bool writeTextPicture(const std::string &path, const Frame &frame, std::string &error) {
  if (!textSizeValid(frame, path, error)) return false;
  const auto shown = std::make_unique_for_overwrite<pc::Picture>();
  const pc::Picture &picture = *shown;
  pc::framePicture(frame, pc::Blink::Still, *shown);
  const size_t size = static_cast<size_t>(picture.width) * picture.height;
  std::vector<uint8_t> rgb(size * 3);
  for (size_t i = 0; i < size; ++i) {
    memcpy(&rgb[3 * i], picture.palette[picture.pixels[i]], 3);
  }
  return writePng(path, picture.width, picture.height, rgb.data(), nullptr, error);
}

bool writeTextCharacters(const std::string &path, const Frame &frame, std::string &error) {
  if (!textSizeValid(frame, path, error)) return false;
  std::string text;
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
  return writeTextFile(path, text, error);
}

}  // namespace

bool writeTextFile(const std::string &path, const std::string &text, std::string &error) {
  File file(path);
  if (!file.get()) {
    error = systemError(path);
    return false;
  }
  const bool written = fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  const int writeErrno = errno;
  if (!file.close() || !written) {
    if (!written) errno = writeErrno;  // the first failure is the reason
    error = systemError(path);
    return false;
  }
  return true;
}

bool writeShot(const std::string &path, const Frame &frame, std::string &error) {
  if (hasExtension(path, ".txt")) {
    if (frame.kind != pc::FrameKind::Text) {
      char mode[8];
      snprintf(mode, sizeof mode, "%02Xh", frame.mode);
      error = path + ": a .txt shot needs a text mode, but the screen is in mode " + mode +
              ", which holds pixels (name the shot .png)";
      return false;
    }
    return writeTextCharacters(path, frame, error);
  }
  if (frame.kind == pc::FrameKind::Pixels) return writeGraphicsShot(path, frame, error);
  return writeTextPicture(path, frame, error);
}

}  // namespace hosted
