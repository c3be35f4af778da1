// decode.cpp: "CMAP" to the DAC and "BODY" to the framebuffer. The picture is
// taken to be 320 x 200 in 8 bitplanes, ByteRun1-packed, with no mask; the
// bitmap header is not read.
#include "decode.h"

#include "picture.h"
#include "platform.h"

namespace {

constexpr uint16_t kPlanes = 8;
constexpr uint16_t kPlaneRowBytes = kScreenWidth / 8;      // 8 pixels a byte
constexpr uint16_t kLineBytes = kPlanes * kPlaneRowBytes;  // one line, all its plane rows
constexpr int8_t kNoOperation = -128;                      // ByteRun1 control byte

uint8_t lineBuffer[kLineBytes];  // plane rows 0 to 7 of the line being unpacked
uint16_t column;                 // pixel of the line being written
uint16_t line;                   // line being written, from the top

// Fills lineBuffer with one line of ByteRun1 packets. A line ends only at a
// packet boundary. A damaged packet that runs past the 320th byte is still
// read whole, its excess bytes dropped, so the next line begins at the next
// packet and nothing is written outside lineBuffer.
void unpackLine() {
  uint16_t filled = 0;
  while (filled < kLineBytes) {
    int8_t control = static_cast<int8_t>(nextByte());
    if (control >= 0) {
      for (int16_t n = 0; n <= control; ++n) {
        uint8_t value = nextByte();
        if (filled < kLineBytes) lineBuffer[filled++] = value;
      }
    } else if (control != kNoOperation) {
      uint8_t value = nextByte();
      for (int16_t n = control; n <= 0 && filled < kLineBytes; ++n) lineBuffer[filled++] = value;
    }
  }
}

// Gathers each pixel's colour from its bit in the eight plane rows, plane p
// giving bit p, and writes the line to the framebuffer left to right.
void emitLine() {
  column = 0;
  for (uint16_t x = 0; x < kScreenWidth; ++x) {
    uint16_t byte = column / 8;
    uint8_t mask = static_cast<uint8_t>(0x80 >> (column % 8));  // leftmost pixel in bit 7
    uint8_t value = 0;
    for (uint16_t p = 0; p < kPlanes; ++p) {
      if ((lineBuffer[p * kPlaneRowBytes + byte] & mask) != 0) {
        value = static_cast<uint8_t>(value | 1 << p);
      }
    }
    videoWrite(static_cast<uint16_t>(line * kScreenWidth + column), value);
    ++column;
  }
}

}  // namespace

void startDecode() {
  column = 0;
  line = 0;
}

void loadPalette() {
  findChunk("CMAP");
  readField();
  // Only the low 16 bits of the length count; when they are 0 (a length of 0
  // or 65536, say) no byte is sent and the DAC keeps the mode 13h palette.
  uint16_t count = static_cast<uint16_t>(fieldValue() & 0xFFFF);
  portWrite(kDacWriteIndex, 0);
  for (uint16_t i = 0; i < count; ++i) {
    portWrite(kDacData, static_cast<uint8_t>(nextByte() >> 2));  // 8-bit to 6-bit intensity
  }
  invalidateReader();
}

void loadBody() {
  findChunk("BODY");
  readField();  // the length: the 200 lines end the body, not the chunk
  for (uint16_t l = 0; l < kScreenHeight; ++l) {
    unpackLine();
    emitLine();
    ++line;
  }
}
