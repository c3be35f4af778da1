// byterun1_test.cpp: the ByteRun1 packer against the unpacker, and the plane
// split against its inverse.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "ilbm.h"

namespace {

using ilbm::Bytes;

// Builds byte rows with known shortest packings, packs them and unpacks them again, then does the
// like for the split of pixels into bit planes. The helpers make the two extremes, a single run
// and a row without equal neighbours, and join them into mixed rows. Besides round trips, which a
// packer and unpacker with the same mistake could pass, exact sizes, control bytes and plane bytes
// are checked.
Bytes repeat(size_t n, uint8_t value) {
  return Bytes(n, value);
}
Bytes counting(size_t n) {
  Bytes b(n);
  // Neighbours always differ, also where the count wraps from 255 to 0, so there is no run to
  // find.
  std::iota(b.begin(), b.end(), uint8_t{1});
  return b;
}
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct PackCase {
  const char *name;
  Bytes row;
  size_t packedSize;  // the shortest packing there is
};

TEST(ByteRun1, PacksShortestAndUnpacksToTheSameRow) {
  // A repeat packet costs 2 bytes for up to 128 copies, a literal packet 1 byte plus its contents.
  // So 300 equal bytes are 128 + 128 + 44, three packets or 6 bytes, and {1, 2, 2, 3} is 5 as one
  // literal but would be 6 if split around the pair.
  const PackCase cases[] = {
      {"empty", {}, 0},
      {"one byte", {7}, 2},
      {"two equal bytes", repeat(2, 9), 2},
      {"run of three", repeat(3, 9), 2},
      {"run of 128 in one packet", repeat(128, 0xAA), 2},
      {"run of 129 needs two packets", repeat(129, 0xAA), 4},
      {"run of 300", repeat(300, 0), 6},
      {"literal of 128 in one packet", counting(128), 129},
      {"literal of 129 needs two packets", counting(129), 131},
      {"pair inside a literal stays literal", {1, 2, 2, 3}, 5},
      {"pair between runs is a repeat", join({repeat(3, 1), repeat(2, 2), repeat(3, 3)}), 6},
      {"pair after a long literal", join({counting(128), repeat(2, 0)}), 131},
      {"literal, run, literal", join({counting(5), repeat(10, 0), counting(5)}), 14},
      {"a 40-byte plane row", join({repeat(12, 0), {0x80, 0x01}, repeat(26, 0xFF)}), 7},
  };
  for (const PackCase &c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes packed = ilbm::packByteRun1(c.row);
    EXPECT_EQ(packed.size(), c.packedSize);
    // Unpacking must use up the packed bytes exactly, packet for packet.
    EXPECT_EQ(ilbm::unpackByteRun1(packed, c.row.size()), c.row);
    // With no length to stop at, the unpacker runs to the end of the input, so a surplus packet
    // would show as extra bytes.
    EXPECT_EQ(ilbm::unpackByteRun1(packed, SIZE_MAX), c.row);
  }
}

TEST(ByteRun1, UsesTheControlBytesAsDocumented) {
  EXPECT_EQ(ilbm::packByteRun1(repeat(3, 5)), (Bytes{0xFE, 5}));    // -2: 3 copies
  EXPECT_EQ(ilbm::packByteRun1(repeat(128, 5)), (Bytes{0x81, 5}));  // -127: 128 copies
  EXPECT_EQ(ilbm::packByteRun1(Bytes{4, 5}), (Bytes{1, 4, 5}));     // 1: two literals
  // -128 is a no-op wherever it stands.
  EXPECT_EQ(ilbm::unpackByteRun1(Bytes{0x80, 0xFF, 1, 0x80, 0x00, 2}, 3), (Bytes{1, 1, 2}));
}

TEST(Planes, SplitsBitsMostSignificantFirstAndBack) {
  Bytes pixels(ilbm::kWidth * ilbm::kHeight, 0);
  pixels[0] = 0x01;                         // plane 0, leftmost pixel of line 0
  pixels[9] = 0x80;                         // plane 7, pixel 9: byte 1, bit 6
  pixels[ilbm::kWidth * 199 + 319] = 0xFF;  // every plane, last pixel
  const Bytes planes = ilbm::toPlanes(pixels);
  ASSERT_EQ(planes.size(), pixels.size());
  EXPECT_EQ(planes[0], 0x80);
  EXPECT_EQ(planes[7 * ilbm::kRowBytes + 1], 0x40);
  for (int p = 0; p < ilbm::kPlanes; ++p) {
    EXPECT_EQ(planes[(199 * 8 + p) * ilbm::kRowBytes + 39], 0x01) << "plane " << p;
  }
  // The sum proves that no other bit was set.
  EXPECT_EQ(std::accumulate(planes.begin(), planes.end(), 0), 0x80 + 0x40 + 8);

  // Since 7 * 320 is 192 modulo 256, the pattern would repeat every four lines without i / 320,
  // and swapped lines could go unseen.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + i / 320);
  EXPECT_EQ(ilbm::fromPlanes(ilbm::toPlanes(pixels)), pixels);
}

}  // namespace
