// palette.cpp: the palette a VGA BIOS loads into the DAC on a mode set,
// computed from its structure: 16 CGA colours, 16 greys, nine hue wheels.
#include <stdint.h>

#include "pc/palette.h"

namespace pc {
namespace {

struct Palette {
  uint8_t entry[256][3];
};

// The 16 CGA colours, 6-bit red, green, blue.
constexpr uint8_t kCga[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
    {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
    {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
    {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F},
};

constexpr uint8_t kGreys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};

// Each wheel: a brightness V and a low component L (the saturation).
constexpr uint8_t kWheelHigh[3] = {0x3F, 0x1C, 0x10};
constexpr uint8_t kWheelLow[3][3] = {{0x00, 0x1F, 0x2D}, {0x00, 0x0E, 0x14}, {0x00, 0x08, 0x0B}};

constexpr Palette makePalette() {
  Palette p{};
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) p.entry[i][c] = kCga[i][c];
    for (int c = 0; c < 3; ++c) p.entry[16 + i][c] = kGreys[i];
  }
  int index = 32;
  for (int v = 0; v < 3; ++v) {
    for (int s = 0; s < 3; ++s) {
      const int high = kWheelHigh[v];
      const int low = kWheelLow[v][s];
      // Step k of 0..4 on the way from low to high.
      auto ramp = [&](int k) { return static_cast<uint8_t>(low + (k * (high - low) + 1) / 4); };
      // From blue: red up, blue down, green up, red down, blue up, green down.
      for (int i = 0; i < 24; ++i) {
        const int k = i % 4;
        const uint8_t up = ramp(k);
        const uint8_t down = ramp(4 - k);
        const uint8_t h = static_cast<uint8_t>(high);
        const uint8_t l = static_cast<uint8_t>(low);
        uint8_t r = 0, g = 0, b = 0;
        switch (i / 4) {
          case 0:
            r = up, g = l, b = h;
            break;
          case 1:
            r = h, g = l, b = down;
            break;
          case 2:
            r = h, g = up, b = l;
            break;
          case 3:
            r = down, g = h, b = l;
            break;
          case 4:
            r = l, g = h, b = up;
            break;
          default:
            r = l, g = down, b = h;
            break;
        }
        p.entry[index][0] = r;
        p.entry[index][1] = g;
        p.entry[index][2] = b;
        ++index;
      }
    }
  }
  // Entries 248-255 stay black.
  return p;
}

constexpr Palette kPalette = makePalette();

}  // namespace

const uint8_t (&defaultPalette())[256][3] {
  return kPalette.entry;
}

}  // namespace pc
