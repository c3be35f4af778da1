// runtime.cpp: the 64-bit division helpers that the compiler calls for
// 32-bit code; libgcc's own are protected-mode code built for another system.
#include <stdint.h>

namespace {

// Shift-and-subtract long division; only shifts, compares and subtractions,
// which the compiler does inline.
uint64_t divideUnsigned(uint64_t dividend, uint64_t divisor, uint64_t *remainder) {
  uint64_t quotient = 0;
  uint64_t rest = 0;
  if (divisor == 0) __builtin_trap();
  for (int bit = 63; bit >= 0; --bit) {
    rest = rest << 1 | (dividend >> bit & 1);
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= uint64_t{1} << bit;
    }
  }
  if (remainder != nullptr) *remainder = rest;
  return quotient;
}

uint64_t magnitude(int64_t value) {
  return value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
}

// Division truncates toward zero; the remainder takes the dividend's sign.
int64_t divideSigned(int64_t dividend, int64_t divisor, int64_t *remainder) {
  uint64_t rest;
  uint64_t quotient = divideUnsigned(magnitude(dividend), magnitude(divisor), &rest);
  if ((dividend < 0) != (divisor < 0)) quotient = ~quotient + 1;
  if (dividend < 0) rest = ~rest + 1;
  if (remainder != nullptr) *remainder = static_cast<int64_t>(rest);
  return static_cast<int64_t>(quotient);
}

}  // namespace

extern "C" {

uint64_t __udivmoddi4(uint64_t a, uint64_t b, uint64_t *r) {
  return divideUnsigned(a, b, r);
}
uint64_t __udivdi3(uint64_t a, uint64_t b) {
  return divideUnsigned(a, b, nullptr);
}

uint64_t __umoddi3(uint64_t a, uint64_t b) {
  uint64_t r;
  divideUnsigned(a, b, &r);
  return r;
}

int64_t __divmoddi4(int64_t a, int64_t b, int64_t *r) {
  return divideSigned(a, b, r);
}
int64_t __divdi3(int64_t a, int64_t b) {
  return divideSigned(a, b, nullptr);
}

int64_t __moddi3(int64_t a, int64_t b) {
  int64_t r;
  divideSigned(a, b, &r);
  return r;
}

}  // extern "C"
