// ilbm.cpp: the IFF ILBM writer (and the small reader the tests check it with).
// All numbers in the file are big-endian; chunks of odd length get a pad byte.
#include "ilbm.h"

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace ilbm {

namespace {

// Turns 320 x 200 palette indices into an ILBM file and reads such a file back. Writing goes
// through picture(), which gathers header, colours and body as chunks; body() splits the pixels
// into bit planes and packs each plane row on its own, and form() wraps the chunks with lengths
// and padding. decode() goes the other way, checking chunk bounds and the header before it
// rebuilds the planes for fromPlanes(). Pixel and plane buffers of the wrong size throw, while a
// malformed file gives nullopt and a reason.
constexpr int kMaxPacket = 128;  // bytes one ByteRun1 packet can carry

// Pixel shape of 320 x 200 on a 4:3 screen: (4 / 320) : (3 / 200) = 5 : 6,
// a pixel a little taller than wide.
constexpr uint8_t kXAspect = 5;
constexpr uint8_t kYAspect = 6;

constexpr uint8_t kCompressionNone = 0;
constexpr uint8_t kCompressionByteRun1 = 1;
constexpr uint8_t kMaskingNone = 0;

// Also the size of the plane data: 200 lines x 8 planes x 40 bytes is 64000, one byte a pixel
// either way.
constexpr size_t kPixels = size_t{kWidth} * kHeight;

void put16(Bytes &out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void put32(Bytes &out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

// The caller must make sure that at + 4 lies within b; nothing is checked here.
uint32_t get32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
         uint32_t(b[at + 3]);
}

void checkPixels(std::span<const uint8_t> pixels) {
  if (pixels.size() != kPixels) throw std::invalid_argument("ilbm: need 320 x 200 pixels");
}

}  // namespace

// Shortest packing by dynamic programming from the end of the row: best[i] is
// the fewest bytes that pack row[i..]; ties go to fewer packets, so a two-byte
// repeat is used only where it is strictly shorter than taking it literally.
Bytes packByteRun1(std::span<const uint8_t> row) {
  const size_t n = row.size();
  struct Step {
    size_t bytes = 0;    // packed size of row[i..]
    size_t packets = 0;  // packets in it
    int length = 0;      // bytes of row covered by the first packet
    bool repeat = false;
  };
  // best[n], the empty rest of the row, stays at zero bytes and zero packets; every other entry
  // builds on it.
  std::vector<Step> best(n + 1);
  std::vector<size_t> run(n + 1, 0);  // run[i]: equal bytes starting at i
  // Filled from the end, so each entry extends its right neighbour: 5 5 7 gives 2, 1, 1.
  for (size_t i = n; i-- > 0;) run[i] = (i + 1 < n && row[i + 1] == row[i]) ? run[i + 1] + 1 : 1;

  for (size_t i = n; i-- > 0;) {
    Step choice;
    choice.bytes = SIZE_MAX;
    // A repeat costs two bytes, a literal one more than its length. For A A B, a repeat plus a
    // literal and one literal of three both take 4 bytes; the literal wins with one packet against
    // two. On a full tie the earlier candidate stays, and repeats are tried first.
    auto consider = [&](int length, bool repeat) {
      const Step &rest = best[i + length];
      const size_t bytes = rest.bytes + (repeat ? 2 : 1 + length);
      const size_t packets = rest.packets + 1;
      if (bytes < choice.bytes || (bytes == choice.bytes && packets < choice.packets)) {
        choice = {bytes, packets, length, repeat};
      }
    };
    const int maxRepeat = int(std::min<size_t>(run[i], kMaxPacket));
    for (int r = maxRepeat; r >= 2; --r) consider(r, true);
    const int maxLiteral = int(std::min<size_t>(n - i, kMaxPacket));
    // A literal of one byte is possible at every i, so the chosen length is at least 1 and the
    // output loop below moves forward.
    for (int l = 1; l <= maxLiteral; ++l) consider(l, false);
    best[i] = choice;
  }

  Bytes out;
  out.reserve(best[0].bytes);
  for (size_t i = 0; i < n; i += size_t(best[i].length)) {
    const Step &s = best[i];
    if (s.repeat) {
      // Lengths 2 to 128 become 255 down to 129, so 128 (-128), which the readers here skip as a
      // packet without data, is not produced.
      out.push_back(uint8_t(1 - s.length));  // -(length - 1) as a signed byte
      out.push_back(row[i]);
    } else {
      out.push_back(uint8_t(s.length - 1));
      out.insert(out.end(), row.begin() + i, row.begin() + i + s.length);
    }
  }
  return out;
}

Bytes unpackByteRun1(std::span<const uint8_t> packed, size_t size) {
  Bytes out;
  // Capped by what the input could expand to, so a huge size does not reserve memory that the data
  // cannot fill.
  out.reserve(std::min(size, packed.size() * kMaxPacket));
  size_t at = 0;
  while (out.size() < size && at < packed.size()) {
    const int n = int8_t(packed[at++]);
    if (n >= 0) {
      // Stops at size even inside a packet, and at the end of the input when a literal is cut
      // short, so the result can be shorter than size.
      for (int k = 0; k <= n && at < packed.size() && out.size() < size; ++k) {
        out.push_back(packed[at++]);
      }
    } else if (n != -128 && at < packed.size()) {
      const uint8_t value = packed[at++];
      for (int k = 0; k < 1 - n && out.size() < size; ++k) out.push_back(value);
    }
  }
  return out;
}

Bytes toPlanes(std::span<const uint8_t> pixels) {
  checkPixels(pixels);
  Bytes planes(kPixels, 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t value = pixels[size_t(y) * kWidth + x];
      // The leftmost pixel of each eight is the top bit. Pixel (10, 1) with bit 3 set lands in
      // byte (1 * 8 + 3) * 40 + 1 = 441, as 0x20.
      const uint8_t bit = uint8_t(0x80 >> (x & 7));
      for (int p = 0; p < kPlanes; ++p) {
        if (value & (1 << p)) planes[(size_t(y) * kPlanes + p) * kRowBytes + x / 8] |= bit;
      }
    }
  }
  return planes;
}

Bytes fromPlanes(std::span<const uint8_t> planes) {
  if (planes.size() != kPixels) throw std::invalid_argument("ilbm: need 200 lines of planes");
  Bytes pixels(kPixels, 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t value = 0;
      for (int p = 0; p < kPlanes; ++p) {
        const uint8_t b = planes[(size_t(y) * kPlanes + p) * kRowBytes + x / 8];
        if (b & (0x80 >> (x & 7))) value |= uint8_t(1 << p);
      }
      pixels[size_t(y) * kWidth + x] = value;
    }
  }
  return pixels;
}

// Gives 20 bytes. The flag must match the one given to body(), since a reader learns from this
// header whether to unpack.
Bytes bmhd(bool compressed) {
  Bytes out;
  put16(out, kWidth);
  put16(out, kHeight);
  put16(out, 0);  // x position
  put16(out, 0);  // y position
  out.push_back(kPlanes);
  out.push_back(kMaskingNone);
  out.push_back(compressed ? kCompressionByteRun1 : kCompressionNone);
  out.push_back(0);  // pad1
  put16(out, 0);     // transparent colour: unused without a mask
  out.push_back(kXAspect);
  out.push_back(kYAspect);
  put16(out, kWidth);   // page width
  put16(out, kHeight);  // page height
  return out;
}

Bytes cmap(std::span<const Rgb> colours) {
  Bytes out;
  out.reserve(colours.size() * 3);
  for (const Rgb &c : colours) out.insert(out.end(), c.begin(), c.end());
  return out;
}

Bytes body(std::span<const uint8_t> pixels, bool compressed) {
  const Bytes planes = toPlanes(pixels);
  if (!compressed) return planes;
  Bytes out;
  for (size_t at = 0; at < planes.size(); at += kRowBytes) {
    // Packing starts afresh at each 40-byte row, so no packet crosses from one plane or line into
    // the next.
    const Bytes packed = packByteRun1(std::span(planes).subspan(at, kRowBytes));
    out.insert(out.end(), packed.begin(), packed.end());
  }
  return out;
}

Bytes form(std::span<const Chunk> chunks, int64_t formSize) {
  // The four zero bytes hold the place of the size, which is known only once the chunks are in.
  Bytes out = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'I', 'L', 'B', 'M'};
  for (const Chunk &c : chunks) {
    if (c.id.size() != 4) throw std::invalid_argument("ilbm: chunk id must be four characters");
    out.insert(out.end(), c.id.begin(), c.id.end());
    // The stored length leaves out the pad byte: 3 bytes of data are recorded as 3 but take up 4.
    put32(out, uint32_t(c.data.size()));
    out.insert(out.end(), c.data.begin(), c.data.end());
    if (c.data.size() % 2) out.push_back(0);
  }
  // The measured size leaves out "FORM" and the size field itself but counts "ILBM" and the pad
  // bytes; with no chunks it is 12 - 8 = 4. A formSize of 0 is written as given, only a negative
  // one asks for the measured size.
  const uint32_t size = formSize >= 0 ? uint32_t(formSize) : uint32_t(out.size() - 8);
  for (int k = 0; k < 4; ++k) out[4 + k] = uint8_t(size >> (24 - 8 * k));
  return out;
}

void setStarColours(std::span<Rgb> palette) {
  if (palette.size() != 256) throw std::invalid_argument("ilbm: a palette has 256 entries");
  palette[kFirstStarColour] = {255, 255, 255};
  for (int i = 1; i <= 63; ++i) {
    const int v6 = 64 - i;
    // Repeating the top bits below makes 63 reach 255 (252 | 3), where a plain shift would stop at
    // 252; 32 gives 130 and 1 gives 4.
    const uint8_t v8 = uint8_t((v6 << 2) | (v6 >> 4));  // the 6-bit level, widened exactly
    palette[kFirstStarColour + i] = {v8, v8, v8};
  }
}

Bytes picture(std::span<const uint8_t> pixels, std::span<const Rgb> colours) {
  // bmhd() and body() both rely on their default of compressed here; changing one alone would make
  // the header contradict the data.
  const Chunk chunks[] = {{"BMHD", bmhd()}, {"CMAP", cmap(colours)}, {"BODY", body(pixels)}};
  return form(chunks);
}

bool writeFile(const std::string &path, std::span<const uint8_t> bytes) {
  // Opening empties an existing file, so its old contents are gone even if the write then fails.
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty file is a file too; fwrite is not to be handed a null buffer.
  const bool wrote = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose may change errno, so the reason for a failed write is kept and put back afterwards.
  const int savedErrno = errno;
  // Buffered bytes may reach the disk only now, so a full disk can show up here although fwrite
  // succeeded.
  const bool closed = fclose(f) == 0;
  if (!wrote) errno = savedErrno;
  return wrote && closed;
}

std::optional<Image> decode(std::span<const uint8_t> file, std::string &error) {
  if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "FORM") {
    error = "not an IFF FORM";
    return std::nullopt;
  }
  if (std::string(file.begin() + 8, file.begin() + 12) != "ILBM") {
    error = "not an ILBM";
    return std::nullopt;
  }
  std::optional<std::span<const uint8_t>> header, colours, pixels;
  for (size_t at = 12; at + 8 <= file.size();) {
    const std::string id(file.begin() + at, file.begin() + at + 4);
    const uint32_t length = get32(file, at + 4);
    // The loop condition keeps at + 8 within the file, so the subtraction cannot wrap; adding
    // length to at is avoided.
    if (length > file.size() - at - 8) {
      error = "chunk " + id + " runs past the end of the file";
      return std::nullopt;
    }
    const auto data = file.subspan(at + 8, length);
    // The first chunk of each kind counts; later ones and unknown ids are passed over.
    if (id == "BMHD" && !header) header = data;
    if (id == "CMAP" && !colours) colours = data;
    if (id == "BODY" && !pixels) pixels = data;
    at += 8 + size_t(length) + (length & 1);
  }
  if (!header || !colours || !pixels) {
    error = "missing BMHD, CMAP or BODY";
    return std::nullopt;
  }
  // Size, planes and masking must be ours; position, aspect and page are not read.
  const Bytes expected = bmhd(true);
  // The size test comes first because the comparisons after it read up to byte 10 of the header.
  const bool known = header->size() >= expected.size() &&
                     std::equal(header->begin(), header->begin() + 4, expected.begin()) &&
                     (*header)[8] == kPlanes && (*header)[9] == kMaskingNone &&
                     ((*header)[10] == kCompressionByteRun1 || (*header)[10] == kCompressionNone);
  if (!known) {
    error = "not 320 x 200 in 8 planes without a mask";
    return std::nullopt;
  }
  const bool compressed = (*header)[10] == kCompressionByteRun1;

  Image image;
  // One or two bytes left over after the last full colour are ignored.
  for (size_t k = 0; k + 3 <= colours->size(); k += 3) {
    image.colours.push_back({(*colours)[k], (*colours)[k + 1], (*colours)[k + 2]});
  }
  Bytes planes;
  if (compressed) {
    // Line by line, as a reader that knows each line is 320 bytes does it.
    size_t at = 0;
    const size_t lineBytes = size_t{kPlanes} * kRowBytes;
    for (int y = 0; y < kHeight; ++y) {
      size_t got = 0;
      while (got < lineBytes && at < pixels->size()) {
        const int n = int8_t((*pixels)[at++]);
        if (n >= 0) {
          // The packet is not cut at the line's end, unlike in unpackByteRun1: one that runs over
          // pushes got past 320, and the check below rejects the line. Packets may cross plane
          // rows within a line.
          for (int k = 0; k <= n && at < pixels->size(); ++k, ++got) {
            planes.push_back((*pixels)[at++]);
          }
        } else if (n != -128 && at < pixels->size()) {
          const uint8_t value = (*pixels)[at++];
          for (int k = 0; k < 1 - n; ++k, ++got) planes.push_back(value);
        }
      }
      if (got != lineBytes) {
        error = "BODY line " + std::to_string(y) + " does not unpack to 320 bytes";
        return std::nullopt;
      }
    }
  } else {
    planes.assign(pixels->begin(), pixels->end());
  }
  if (planes.size() < kPixels) {
    error = "BODY too short";
    return std::nullopt;
  }
  // Raw data may be longer than the picture; the excess is dropped because fromPlanes() takes
  // exactly 64000 bytes.
  planes.resize(kPixels);
  image.pixels = fromPlanes(planes);
  return image;
}

}  // namespace ilbm
