// readers.h: other programs' ILBM readers (netpbm, ffmpeg), run on a file to
// see whether they get the picture we meant.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "ilbm.h"

namespace readers {

inline bool haveProgram(const char *name) {
  const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
  return system(probe.c_str()) == 0;
}

inline std::optional<ilbm::Bytes> runForOutput(const std::string &command) {
  FILE *p = popen(command.c_str(), "r");
  if (!p) return std::nullopt;
  ilbm::Bytes out;
  uint8_t buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, p)) > 0)
    out.insert(out.end(), buffer, buffer + got);
  if (pclose(p) != 0) return std::nullopt;
  return out;
}

// 320 x 200 RGB triplets, as ilbmtoppm reads the file (its PPM header dropped).
inline std::optional<ilbm::Bytes> ilbmtoppm(const std::string &path) {
  auto ppm = runForOutput("ilbmtoppm '" + path + "' 2>/dev/null");
  const size_t pixelBytes = size_t{ilbm::kWidth} * ilbm::kHeight * 3;
  if (!ppm || ppm->size() < pixelBytes) return std::nullopt;
  // The header is "P6 320 200 255" in some spacing; the pixels are its tail.
  if (std::string(ppm->begin(), ppm->begin() + 2) != "P6") return std::nullopt;
  return ilbm::Bytes(ppm->end() - pixelBytes, ppm->end());
}

// The same as ffmpeg reads it.
inline std::optional<ilbm::Bytes> ffmpeg(const std::string &path) {
  auto raw = runForOutput("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -");
  if (!raw || raw->size() != size_t{ilbm::kWidth} * ilbm::kHeight * 3) return std::nullopt;
  return raw;
}

// Our reading of the file, as RGB triplets: each pixel's CMAP colour.
inline ilbm::Bytes asRgb(const ilbm::Image &image) {
  ilbm::Bytes out;
  out.reserve(image.pixels.size() * 3);
  for (uint8_t index : image.pixels) {
    const ilbm::Rgb c = index < image.colours.size() ? image.colours[index] : ilbm::Rgb{};
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

}  // namespace readers
