// Powers of ten 10^k, |k| <= kPow10Max, as 128-bit significands truncated toward zero:
// hi:lo * 2^e <= 10^k < (hi:lo + 1) * 2^e, equality when exact.  The range covers every
// binary32 and binary64 value at any digit count the engines produce, so both engines
// decide those values with one product unless a rounding bracket is open.
#pragma once

#include <cstdint>

namespace zrt::cvt {

struct Pow10Entry {
  std::uint64_t hi, lo;
  int e;
  bool exact;
};
inline constexpr int kPow10Max = 400;
// Index k + kPow10Max.
extern const Pow10Entry kPow10M128[2 * kPow10Max + 1];

}  // namespace zrt::cvt
