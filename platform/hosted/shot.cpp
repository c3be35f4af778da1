// shot.cpp: a frame of the machine written to a file: an indexed PNG of mode
// 13h, a picture of a text screen, or a text screen's characters as UTF-8.
#include <errno.h>
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "config.h"
#include "platform.h"
#include "textrender.h"

namespace hosted {
namespace {

// Code page 437 as Unicode code points. 00h shows as a blank cell, so it is
// written as a space; 20h to 7Eh are ASCII and come from the code itself.
constexpr uint16_t kLowGraphics[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};
constexpr uint16_t kHouse = 0x2302;  // 7Fh
constexpr uint16_t kHighHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

uint16_t codePoint(uint8_t character) {
  if (character < 0x20) return kLowGraphics[character];
  if (character < 0x7F) return character;
  if (character == 0x7F) return kHouse;
  return kHighHalf[character - 0x80];
}

void appendUtf8(std::string &text, uint16_t point) {
  if (point < 0x80) {
    text += static_cast<char>(point);
  } else if (point < 0x800) {
    text += static_cast<char>(0xC0 | point >> 6);
    text += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | point >> 12);
    text += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// The DAC's 6-bit intensities widened to 8 bits so that 0 stays 0 and 63
// becomes 255: the top two bits are repeated below.
uint8_t widen(uint8_t intensity) {
  const uint8_t v = intensity & 0x3F;
  return static_cast<uint8_t>(v << 2 | v >> 4);
}

bool endsWithTxt(const std::string &path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char &c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == ".txt";
}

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

bool writeGraphicsShot(const std::string &path, const Frame &frame, std::string &error) {
  png_color palette[256];
  for (int i = 0; i < 256; ++i) {
    palette[i].red = widen(frame.dac[i][0]);
    palette[i].green = widen(frame.dac[i][1]);
    palette[i].blue = widen(frame.dac[i][2]);
  }
  return writePng(path, kScreenWidth, kScreenHeight, frame.pixels, palette, error);
}

bool textSizeValid(const Frame &frame, const std::string &path, std::string &error) {
  if (frame.columns == 0 || frame.columns > kTextColumnsMax || frame.rows == 0 ||
      frame.rows > kTextRowsMax) {
    error = path + ": the text screen has no size the shot knows (" +
            std::to_string(frame.columns) + " x " + std::to_string(frame.rows) + ")";
    return false;
  }
  return true;
}

bool writeTextPicture(const std::string &path, const Frame &frame, std::string &error) {
  if (!textSizeValid(frame, path, error)) return false;
  const int width = frame.columns * kGlyphWidth;
  const int height = frame.rows * kGlyphHeight;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  renderText(frame, rgb.data());
  return writePng(path, width, height, rgb.data(), nullptr, error);
}

bool writeTextCharacters(const std::string &path, const Frame &frame, std::string &error) {
  if (!textSizeValid(frame, path, error)) return false;
  std::string text;
  for (int row = 0; row < frame.rows; ++row) {
    std::string line;
    for (int column = 0; column < frame.columns; ++column) {
      const uint8_t character = frame.text[row * frame.columns + column] & 0xFF;
      appendUtf8(line, codePoint(character));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line;
    text += '\n';
  }
  File file(path);
  if (!file.get()) {
    error = systemError(path);
    return false;
  }
  const bool written = fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  if (!file.close() || !written) {
    error = systemError(path);
    return false;
  }
  return true;
}

}  // namespace

bool writeShot(const std::string &path, const Frame &frame, std::string &error) {
  if (endsWithTxt(path)) {
    if (frame.graphics) {
      char mode[8];
      snprintf(mode, sizeof mode, "%02Xh", frame.mode);
      error = path + ": a .txt shot needs a text mode, but the screen is in mode " + mode +
              ", which holds pixels (name the shot .png)";
      return false;
    }
    return writeTextCharacters(path, frame, error);
  }
  if (frame.graphics) return writeGraphicsShot(path, frame, error);
  return writeTextPicture(path, frame, error);
}

}  // namespace hosted
