// Digit writing shared by the integer, unsigned and bit-pattern text conversions.
#ifndef ZRT_CONVERT_CVT_DIGITS_H
#define ZRT_CONVERT_CVT_DIGITS_H

#include <cstdint>
#include <cstring>

namespace zrt::cvt {

inline constexpr char digit_chars[] = "0123456789ABCDEF";

inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline constexpr std::uint64_t pow10_u64[20] = {1ull,
                                                10ull,
                                                100ull,
                                                1000ull,
                                                10000ull,
                                                100000ull,
                                                1000000ull,
                                                10000000ull,
                                                100000000ull,
                                                1000000000ull,
                                                10000000000ull,
                                                100000000000ull,
                                                1000000000000ull,
                                                10000000000000ull,
                                                100000000000000ull,
                                                1000000000000000ull,
                                                10000000000000000ull,
                                                100000000000000000ull,
                                                1000000000000000000ull,
                                                10000000000000000000ull};

// Decimal digits of v; 0 has none.
inline int decimal_digits(std::uint64_t v) {
  const int bits = 64 - __builtin_clzll(v | 1);
  const int t = (bits * 1233) >> 12;
  return t + (v >= pow10_u64[t]);
}
inline int decimal_digits(std::uint32_t v) {
  const int bits = 32 - __builtin_clz(v | 1);
  const int t = (bits * 1233) >> 12;
  return t + (v >= static_cast<std::uint32_t>(pow10_u64[t]));
}

inline void put_pair(char* p, unsigned two) { std::memcpy(p, digit_pairs + 2 * two, 2); }

// Writes the decimal digits of v (v > 0) so that the last one lands just before end.
inline void write_decimal_u32(char* end, std::uint32_t v) {
  while (v >= 100) {
    const std::uint32_t q = v / 100;
    end -= 2;
    put_pair(end, v - q * 100);
    v = q;
  }
  if (v >= 10) {
    put_pair(end - 2, v);
  } else {
    end[-1] = static_cast<char>('0' + v);
  }
}

// Exactly eight digits of v < 10^8 ending just before end.
inline void write_decimal_8(char* end, std::uint32_t v) {
  const std::uint32_t hi = v / 10000, lo = v - hi * 10000;
  const std::uint32_t a = hi / 100, b = hi - a * 100, c = lo / 100, d = lo - c * 100;
  put_pair(end - 8, a);
  put_pair(end - 6, b);
  put_pair(end - 4, c);
  put_pair(end - 2, d);
}

inline void write_decimal_u64(char* end, std::uint64_t v) {
  while (v > 0xFFFFFFFFull) {
    const std::uint64_t q = v / 100000000;
    write_decimal_8(end, static_cast<std::uint32_t>(v - q * 100000000));
    end -= 8;
    v = q;
  }
  write_decimal_u32(end, static_cast<std::uint32_t>(v));
}

inline void fill_stars(char* out, std::int32_t w) {
  std::memset(out, '*', static_cast<std::size_t>(w));
}

}  // namespace zrt::cvt

#endif
