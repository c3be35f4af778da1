// shot_png.h: reads back a mode 13h shot of pcrun: 320 x 200 palette
// indices and the palette they index.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <vector>

struct Shot {
  bool ok = false;  // an indexed PNG of 320 x 200 that read whole
  std::vector<png_color> palette;
  std::vector<uint8_t> pixels;  // 320 x 200 palette indices, row after row
};

inline Shot readShot(const std::filesystem::path &path) {
  Shot shot;
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return shot;
  if (image.width != 320 || image.height != 200 || !(image.format & PNG_FORMAT_FLAG_COLORMAP)) {
    png_image_free(&image);
    return shot;
  }
  image.format = PNG_FORMAT_RGB_COLORMAP;
  shot.palette.resize(256);
  shot.pixels.resize(320 * 200);
  shot.ok = png_image_finish_read(&image, nullptr, shot.pixels.data(), 0, shot.palette.data()) != 0;
  shot.palette.resize(image.colormap_entries);
  return shot;
}
