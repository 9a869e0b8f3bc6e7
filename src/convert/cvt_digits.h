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

// Eight ASCII digits of v < 10^8 in one word, the most significant digit in the lowest byte:
// each step splits every lane in two (10^4, then 100, then 10) by multiplying with a reciprocal.
inline std::uint64_t ascii8(std::uint32_t v) {
  const std::uint64_t x = (v / 10000) | static_cast<std::uint64_t>(v % 10000) << 32;
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;
  const std::uint64_t y = hundreds | (x - hundreds * 100) << 16;
  const std::uint64_t tens = ((y * 103) >> 10) & 0x000F000F000F000Full;
  return (tens | (y - tens * 10) << 8) + 0x3030303030303030ull;
}

// Exactly n digits (9 <= n <= 19, leading zeros) of v < 10^n at out[0..n), in whole words:
// a word whose leading digits are not wanted is shifted down to them and stored at the
// start, where the next word's store covers what the shift left behind.
inline void write_digits_9_19(std::uint64_t v, int n, char* out) {
  std::uint64_t rest = v;
  if (n > 16) {
    const std::uint64_t top = v / 10000000000000000ull;  // below 1845
    rest = v - top * 10000000000000000ull;
    const std::uint64_t a = ascii8(static_cast<std::uint32_t>(top)) >> (8 * (24 - n));
    std::memcpy(out, &a, 8);
  }
  const auto mid = static_cast<std::uint32_t>(rest / 100000000);
  const auto low = static_cast<std::uint32_t>(rest - std::uint64_t{mid} * 100000000);
  const std::uint64_t b = ascii8(mid), c = ascii8(low);
  if (n > 16) {
    std::memcpy(out + n - 16, &b, 8);
  } else {
    const std::uint64_t bs = b >> (8 * (16 - n));
    std::memcpy(out, &bs, 8);
  }
  std::memcpy(out + n - 8, &c, 8);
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
