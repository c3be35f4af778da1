// speaker.h: the bell as a PC's BIOS sounds it on the speaker when 07h is
// written to the screen: a square wave from timer 2, and how long it lasts.
// The window and the web page play this one beep, sample for sample.
#pragma once

#include <stdint.h>

namespace pc {

constexpr uint8_t kBellCharacter = 0x07;  // BEL: the character that sounds the bell

// The 8253/8254 timer's input: the PC's 14.31818 MHz crystal divided by 12.
constexpr uint32_t kTimerHz = 1193182;
// For BEL the BIOS's teletype output loads timer 2 (port 42h, square-wave
// mode 3) with 1331 (0533h) and turns the speaker on through port 61h:
// 1 193 182 / 1331 = 896.4 Hz, as the BIOS listings of IBM's technical
// references give it.
constexpr uint32_t kBellDivisor = 1331;
// It stays on for 31/64 s: the AT's BIOS counts 31 of its 1/64-second waits
// (the PC's and XT's time the same half second or so with a delay loop).
constexpr uint32_t kBellSixtyFourths = 31;  // 484.375 ms
// Ours, not the PC's: the square wave's height, as a fraction of full
// scale; heard clearly without startling anyone.
constexpr double kBellLevel = 0.1;

// The samples the beep lasts at rate samples a second.
constexpr uint32_t bellSamples(uint32_t rate) {
  return static_cast<uint32_t>(uint64_t{rate} * kBellSixtyFourths / 64);
}

// Sample n of the beep at that rate: +1 in the wave's first half period, -1
// in its second. Counted in whole numbers, so the pitch never drifts.
constexpr int bellSign(uint32_t n, uint32_t rate) {
  const uint64_t halfPeriods = 2 * uint64_t{kTimerHz} * n / (uint64_t{kBellDivisor} * rate);
  return halfPeriods % 2 == 0 ? 1 : -1;
}

}  // namespace pc
