// realmode.h: what 32-bit code running in real mode needs to reach memory
// outside its own segment. Shared by the DOS backend and our DOS test tools.
#pragma once

#include <stdint.h>

namespace realmode {

// Our one segment: CS = DS = ES = SS.
inline uint16_t dataSegment() {
  uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

// A near pointer is an offset in that segment.
inline uint16_t offsetOf(const void *pointer) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

inline uint16_t offsetOf(void (*function)()) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(function));
}

// A byte at segment:offset, through FS, which the compiler never uses.
inline uint8_t farRead(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

inline void farWrite(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
               :
               : "r"(segment), "r"(static_cast<uint32_t>(offset)), "q"(value)
               : "memory");
}

}  // namespace realmode
