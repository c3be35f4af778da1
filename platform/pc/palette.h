// palette.h: the palette a VGA BIOS loads into the DAC on a mode set, and the
// DAC's 6-bit intensities as the 8-bit ones of a host picture.
#pragma once

#include <stdint.h>

namespace pc {

const uint8_t (&defaultPalette())[256][3];

// 0 stays 0 and 63 becomes 255: the top two bits are repeated below.
inline uint8_t widenIntensity(uint8_t intensity) {
  const uint8_t v = intensity & 0x3F;
  return static_cast<uint8_t>(v << 2 | v >> 4);
}

}  // namespace pc
