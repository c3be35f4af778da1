// ilbm.h: writes IFF ILBM pictures of 320 x 200 in 256 colours, the kind the
// loader shows. One writer for the shipped picture, the PNG converter and the
// test fixtures.
#pragma once

#include <stdint.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ilbm {

using Bytes = std::vector<uint8_t>;
using Rgb = std::array<uint8_t, 3>;  // 8-bit red, green, blue

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kPlanes = 8;
constexpr int kRowBytes = kWidth / 8;  // bytes of one plane row

// ByteRun1: packs a row (any length) as short as it can be packed: runs as
// repeat packets, two-byte runs only where that does not lengthen the output,
// packets of up to 128 bytes.
Bytes packByteRun1(std::span<const uint8_t> row);
// Unpacks until out has `size` bytes or the input ends; for tests of the packer.
Bytes unpackByteRun1(std::span<const uint8_t> packed, size_t size);

// Splits 320 x 200 palette indices into the eight plane rows of each line.
// Line y's plane p row is bytes [(y * 8 + p) * 40, +40).
Bytes toPlanes(std::span<const uint8_t> pixels);

// The inverse of toPlanes: 320 x 200 palette indices from the plane rows.
Bytes fromPlanes(std::span<const uint8_t> planes);

// A chunk: identifier and contents. The pad byte of an odd length is added
// by form().
struct Chunk {
  std::string id;  // four characters
  Bytes data;
};

Bytes bmhd(bool compressed = true);        // 320 x 200, 8 planes, no mask
Bytes cmap(std::span<const Rgb> colours);  // 3 bytes a colour
// The BODY contents: each plane row packed on its own (compressed) or raw.
Bytes body(std::span<const uint8_t> pixels, bool compressed = true);

// "FORM", the size (the true one unless formSize is given), "ILBM", chunks.
Bytes form(std::span<const Chunk> chunks, int64_t formSize = -1);

// The palette entries the stars use: 192, the nearest band, keeps the
// picture's colour, so pictures give it white; 193-255 are overwritten by the
// demo's grey ramp (63 at 193 down to 1 at 255), so pictures carry that ramp
// too and look in other viewers as they do behind the stars.
constexpr int kFirstStarColour = 192;
void setStarColours(std::span<Rgb> palette);  // palette: 256 entries

// A whole picture: BMHD, CMAP of all the colours given, BODY.
Bytes picture(std::span<const uint8_t> pixels, std::span<const Rgb> colours);

// Writes bytes to a file; false with errno set on failure.
bool writeFile(const std::string &path, std::span<const uint8_t> bytes);

// A decoded picture: 320 x 200 palette indices and the CMAP colours.
struct Image {
  Bytes pixels;
  std::vector<Rgb> colours;
};

// Reads a picture of the kind written here (320 x 200, 8 planes, no mask,
// ByteRun1 or raw), checking what the loader trusts: every chunk inside the
// file, each line unpacking to exactly 320 bytes. On failure: nullopt and a
// reason in error. The tests' reference decoder.
std::optional<Image> decode(std::span<const uint8_t> file, std::string &error);

}  // namespace ilbm
