// I editing and unsigned values in any radix from 2 to 16: binary to field text and back.
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "convert/cvt_digits.h"
#include "convert/cvt_int_field.h"
#include "zorbelrt/cvt.h"

using namespace zrt::cvt;

namespace {

// Right-justifies [sign][zeros][digits of magnitude] in w bytes; digits counted by the caller.
template <class U>
inline cvt_status lay_out_decimal(U magnitude, int ndigits, bool negative, std::int32_t w,
                                  std::int32_t m, std::uint32_t flags, char* out) {
  const int n = ndigits > m ? ndigits : m;  // m >= 0 here; n == 0 only for a zero value with m == 0
  // 0 means that no column is needed for a sign. A value without digits gets none, even under
  // CVT_SIGN_PLUS.
  const char sign = n == 0 ? 0 : negative ? '-' : (flags & CVT_SIGN_PLUS) ? '+' : 0;
  // Summed in 64 bits because m comes from the caller and may be the largest 32-bit value, where
  // adding the sign would overflow.
  const std::int64_t total = static_cast<std::int64_t>(n) + (sign != 0);
  if (total > w) {
    fill_stars(out, w);
    return CVT_FIELD_OVERFLOW;
  }
  char* const end = out + w;
  // For value -7 with w = 6 and m = 3, n = 3 and total = 4, so lead = 2 and the field is two
  // blanks, the sign and 007.
  const std::int32_t lead = w - static_cast<std::int32_t>(total);
  std::memset(out, ' ', static_cast<std::size_t>(lead));
  if (sign) out[lead] = sign;
  if (n > ndigits) std::memset(end - n, '0', static_cast<std::size_t>(n - ndigits));
  // Zero counts no digits, so its text consists only of the zeros asked for by m, or of blanks
  // when m is 0.
  if (ndigits) {
    if constexpr (sizeof(U) == 4) {
      write_decimal_u32(end, magnitude);
    } else {
      // Values that fit in 32 bits take the narrower writer even when U is 64 bits wide.
      if (magnitude <= 0xFFFFFFFFull) {
        write_decimal_u32(end, static_cast<std::uint32_t>(magnitude));
      } else {
        write_decimal_u64(end, magnitude);
      }
    }
  }
  return CVT_SUCCESS;
}

// The 64-bit form of lay_out_fast32: n <= 19 digits in 20 <= w <= 48 bytes.
inline void lay_out_fast64(std::uint64_t mag, int n, char sign, std::int32_t w, char* out) {
  // Splits the value into 3 + 8 + 8 digits. 1234567890123456789 gives top = 123, mid = 45678901
  // and low = 23456789. The top part has room for three digits only, which the magnitude of a
  // signed 64-bit value never exceeds.
  const std::uint64_t top = mag / 10000000000000000ull;  // at most 922: window bytes 13 to 15
  const std::uint64_t rest = mag - top * 10000000000000000ull;
  const auto mid = static_cast<std::uint32_t>(rest / 100000000);
  const auto low = static_cast<std::uint32_t>(rest - std::uint64_t{mid} * 100000000);
  const auto t = static_cast<std::uint32_t>(top);
  const std::uint32_t t100 = t / 100;
  std::uint16_t pair;
  std::memcpy(&pair, digit_pairs + 2 * (t - t100 * 100), 2);
  // The first digit sits in the lowest byte and the pair above it, so in memory order they read
  // left to right. The shift by 40 moves them to the last three bytes of the upper half, window
  // bytes 13 to 15.
  const std::uint64_t three = ('0' + t100) | static_cast<std::uint32_t>(pair) << 8;
  // r0 is the left half of the 32-byte window and r1 the right half, hence the offset of 16 into
  // the same mask rows. Leading zeros beyond n turn into blanks here.
  const __m128i r0 = blend_digits(_mm_set_epi64x(static_cast<long long>(three << 40), 0),
                                  masks32.keep[n], masks32.lead[n]);
  const __m128i r1 = blend_digits(
      _mm_set_epi64x(static_cast<long long>(ascii8(low)), static_cast<long long>(ascii8(mid))),
      masks32.keep[n] + 16, masks32.lead[n] + 16);
  if (w >= 32) {
    fill_blanks16(out, w - 32);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (w - 32)), r0);
  } else {
    // Window bytes 0 to 11 are always blank: the field gets bytes 12 to 31 after w - 20 blanks.
    const auto top4 = static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(r0, r0))) >> 32);
    // With w = 24 this blanks 4 bytes, the next 4 come from top4, and r1 fills the last 16.
    fill_blanks16(out, w - 20);
    std::memcpy(out + (w - 20), &top4, 4);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (w - 16)), r1);
  // Must come after the stores, which left a blank in this place. n <= 19 and w >= 20 keep the
  // index at 0 or above.
  out[w - 1 - n] = sign;
}

// Every case of I editing, the checks in their order.
template <class U>
[[gnu::noinline]] cvt_status integer_general(bool negative, U mag, std::int32_t w, std::int32_t m,
                                             std::uint32_t flags, char* out) {
  // A zero-width field succeeds with nothing written, even if m or flags would be refused below.
  if (w == 0) return CVT_SUCCESS;
  if (w < 0 || m < 0) return CVT_INVALID_LENGTH;
  if (flags > CVT_SIGN_PLUS) return CVT_INVALID_FLAGS;
  return lay_out_decimal<U>(mag, decimal_digits(mag), negative, w, m, flags, out);
}

// Digits of v in radix 2..16, least significant last, into the tail of buf; returns the count.
inline int radix_digits(std::uint64_t v, unsigned radix, char* buf_end) {
  // Zero yields no digits and a count of 0; callers supply any zeros through m.
  int n = 0;
  // A power of two has a single bit set, so digits can be cut out by mask and shift instead of
  // division.
  if ((radix & (radix - 1)) == 0) {
    const unsigned shift = static_cast<unsigned>(__builtin_ctz(radix));
    const unsigned mask = radix - 1;
    while (v) {
      *--buf_end = digit_chars[v & mask];
      v >>= shift;
      ++n;
    }
  } else {
    while (v) {
      const std::uint64_t q = v / radix;
      *--buf_end = digit_chars[v - q * radix];
      v = q;
      ++n;
    }
  }
  return n;
}

cvt_status unsigned_to_text(std::uint64_t value, std::int32_t w, std::int32_t radix, std::int32_t m,
                            char* out) {
  // Same order as in integer_general: width 0 wins over a bad m or radix.
  if (w == 0) return CVT_SUCCESS;
  if (w < 0 || m < 0) return CVT_INVALID_LENGTH;
  if (radix < 2 || radix > 16) return CVT_INVALID_RADIX;
  if (radix == 10) {
    return lay_out_decimal<std::uint64_t>(value, decimal_digits(value), false, w, m, 0, out);
  }
  // Radix 2 is the longest case, with 64 digits for a full 64-bit value. Zeros from m never enter
  // the buffer, so a large m cannot overrun it.
  char buf[64];
  const int nd = radix_digits(value, static_cast<unsigned>(radix), buf + sizeof buf);
  const int n = nd > m ? nd : m;
  if (n > w) {
    fill_stars(out, w);
    return CVT_FIELD_OVERFLOW;
  }
  // Blanks, zeros and digits meet without gaps. 255 in radix 16 with w = 6 and m = 4 has nd = 2
  // and n = 4: two blanks, two zeros, two digits.
  std::memset(out, ' ', static_cast<std::size_t>(w - n));
  std::memset(out + (w - n), '0', static_cast<std::size_t>(n - nd));
  std::memcpy(out + (w - nd), buf + sizeof buf - nd, static_cast<std::size_t>(nd));
  return CVT_SUCCESS;
}

// The text readers refuse a flag outside this set before they look at the text.
constexpr std::uint32_t integer_input_flags = CVT_TAB_IS_BLANK | CVT_BLANKS_IGNORED |
                                              CVT_UNDERSCORE_IGNORED | CVT_BLANKS_ZERO |
                                              CVT_OVERFLOW_IS_ERROR;

// 99 is above every radix, so the one comparison in scan_magnitude rejects both unknown characters
// and digits too large for the radix.
inline int digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 99;
}

// Scans an integer field into a 64-bit magnitude. signed_field allows one leading '+' or '-'.
cvt_status scan_magnitude(const char* text, std::int32_t len, unsigned radix, std::uint32_t flags,
                          bool signed_field, std::uint64_t* magnitude, bool* negative) {
  *magnitude = 0;
  *negative = false;
  std::int32_t i = 0;
  const bool tab_blank = flags & CVT_TAB_IS_BLANK;
  // Leading blanks (and tabs under CVT_TAB_IS_BLANK).
  for (; i < len; ++i) {
    const char c = text[i];
    if (c == ' ') continue;
    if (c == '\t') {
      if (tab_blank) continue;
      return CVT_INVALID_CHARACTER;
    }
    break;
  }
  // An empty or all-blank field is a valid 0. With len = 0 this returns before text is read at
  // all.
  if (i == len) return CVT_SUCCESS;
  if (signed_field && (text[i] == '+' || text[i] == '-')) {
    *negative = text[i] == '-';
    // Blanks may stand between the sign and the first digit, and a sign with nothing after it also
    // reads as 0.
    for (++i; i < len; ++i) {
      const char c = text[i];
      if (c == ' ') continue;
      if (c == '\t') {
        if (tab_blank) continue;
        return CVT_INVALID_CHARACTER;
      }
      break;
    }
    if (i == len) return CVT_SUCCESS;
  }
  std::uint64_t v = 0;
  if (radix == 10) {
    // Eighteen decimal digits cannot overflow: the common field needs no checks.
    const std::int32_t stop = len - i > 18 ? i + 18 : len;
    for (; i < stop; ++i) {
      const unsigned d = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
      // i stays on the character that is not a digit, and the general loop below takes over from
      // there with v as it is; that loop decides whether the character is allowed.
      if (d >= 10u) break;
      v = v * 10 + d;
    }
  }
  // For radix 10 the limit is 1844674407370955161. At that v the product is 18446744073709551610,
  // so a further digit up to 5 fits and 6 does not; the second check after the multiplication
  // catches that.
  const std::uint64_t limit = ~0ull / radix;  // v <= limit may still carry on the digit
  for (; i < len; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned d;
    if (radix == 10 && static_cast<unsigned>(c - '0') < 10u) {
      d = c - '0';
    } else if (c == ' ') {
      // CVT_BLANKS_ZERO is tested first and wins if both flags are set. "1 2" then reads as 102,
      // and as 12 under CVT_BLANKS_IGNORED alone.
      if (flags & CVT_BLANKS_ZERO) {
        d = 0;
      } else if (flags & CVT_BLANKS_IGNORED) {
        continue;
      } else {
        return CVT_INVALID_CHARACTER;
      }
    } else if (c == '\t' && tab_blank) {
      continue;
    } else if (c == '_' && (flags & CVT_UNDERSCORE_IGNORED)) {
      continue;
    } else {
      const int dv = digit_value(c);
      if (dv >= static_cast<int>(radix)) return CVT_INVALID_CHARACTER;
      d = static_cast<unsigned>(dv);
    }
    if (v > limit) return CVT_OUT_OF_RANGE;
    const std::uint64_t scaled = v * radix;
    if (scaled > ~0ull - d) return CVT_OUT_OF_RANGE;
    v = scaled + d;
  }
  *magnitude = v;
  return CVT_SUCCESS;
}

}  // namespace

extern "C" {

// The fast path starts at 11 columns because a sign and ten digits, as in -2147483648, always fit
// there. The unsigned comparison checks both ends at once: w = 10 wraps to a huge number and
// fails.
cvt_status cvt_integer_to_text(int32_t value, int32_t w, int32_t m, uint32_t flags, char* out) {
  // Wider fields take the general path, which alone needs memset.
  if (static_cast<std::uint32_t>(w - 11) <= 32 - 11 && static_cast<std::uint32_t>(m) <= 10 &&
      flags <= CVT_SIGN_PLUS) {
    integer_field32(value, w, m, (flags & CVT_SIGN_PLUS) != 0, out);
    return CVT_SUCCESS;
  }
  const bool negative = value < 0;
  // Negated as unsigned, since -2147483648 has no positive counterpart in 32 bits; the result is
  // 2147483648.
  const std::uint32_t mag =
      negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  return integer_general<std::uint32_t>(negative, mag, w, m, flags, out);
}

cvt_status cvt_integer64_to_text(int64_t value, int32_t w, int32_t m, uint32_t flags, char* out) {
  const bool negative = value < 0;
  const std::uint64_t mag =
      negative ? 0ull - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  if (static_cast<std::uint32_t>(w - 11) <= 48 - 11 && static_cast<std::uint32_t>(m) <= 10 &&
      flags <= CVT_SIGN_PLUS) {
    const bool plus = (flags & CVT_SIGN_PLUS) != 0;
    const int nd = decimal_digits(mag);
    const int n = nd > m ? nd : m;
    // 19 digits and a sign need 20 columns, so from here on no value can overflow the field.
    if (w >= 20) {
      lay_out_fast64(mag, n, sign_char(negative, plus, n), w, out);
      return CVT_SUCCESS;
    }
    // In 11 to 19 columns only a magnitude of at most ten digits is sure to fit; larger ones go to
    // integer_general, which can report overflow.
    if (mag <= 0xFFFFFFFFull) {
      lay_out_fast32(static_cast<std::uint32_t>(mag), n,
                     static_cast<unsigned>(negative) * 2 + static_cast<unsigned>(plus), w, out);
      return CVT_SUCCESS;
    }
  }
  return integer_general<std::uint64_t>(negative, mag, w, m, flags, out);
}

cvt_status cvt_unsigned_to_text(uint32_t value, int32_t w, int32_t radix, int32_t m, char* out) {
  return unsigned_to_text(value, w, radix, m, out);
}

cvt_status cvt_unsigned64_to_text(uint64_t value, int32_t w, int32_t radix, int32_t m, char* out) {
  return unsigned_to_text(value, w, radix, m, out);
}

// The result is cleared first, so every failure leaves 0 behind.
cvt_status cvt_text_to_integer(const char* text, int32_t len, uint32_t flags, int32_t* out) {
  *out = 0;
  if (len < 0) return CVT_INVALID_LENGTH;
  if (flags & ~integer_input_flags) return CVT_INVALID_FLAGS;
  std::uint64_t mag;
  bool negative;
  const cvt_status st = scan_magnitude(text, len, 10, flags, true, &mag, &negative);
  if (st != CVT_SUCCESS) return st;
  // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is out of
  // range.
  if (negative ? mag > 0x80000000ull : mag > 0x7FFFFFFFull) return CVT_OUT_OF_RANGE;
  *out = static_cast<int32_t>(negative ? 0u - static_cast<std::uint32_t>(mag)
                                       : static_cast<std::uint32_t>(mag));
  return CVT_SUCCESS;
}

cvt_status cvt_text_to_integer64(const char* text, int32_t len, uint32_t flags, int64_t* out) {
  *out = 0;
  if (len < 0) return CVT_INVALID_LENGTH;
  if (flags & ~integer_input_flags) return CVT_INVALID_FLAGS;
  std::uint64_t mag;
  bool negative;
  const cvt_status st = scan_magnitude(text, len, 10, flags, true, &mag, &negative);
  if (st != CVT_SUCCESS) return st;
  // The same asymmetry in 64 bits; scan_magnitude has already refused anything beyond the unsigned
  // 64-bit range.
  if (negative ? mag > 0x8000000000000000ull : mag > 0x7FFFFFFFFFFFFFFFull) return CVT_OUT_OF_RANGE;
  *out = static_cast<int64_t>(negative ? 0ull - mag : mag);
  return CVT_SUCCESS;
}

cvt_status cvt_text_to_unsigned(const char* text, int32_t len, int32_t radix, uint32_t flags,
                                uint32_t* out) {
  *out = 0;
  if (len < 0) return CVT_INVALID_LENGTH;
  if (flags & ~integer_input_flags) return CVT_INVALID_FLAGS;
  if (radix < 2 || radix > 16) return CVT_INVALID_RADIX;
  std::uint64_t mag;
  bool negative;
  // With signed_field false, a '+' or '-' falls through to digit_value and is refused as an
  // invalid character, so negative is always false here.
  const cvt_status st =
      scan_magnitude(text, len, static_cast<unsigned>(radix), flags, false, &mag, &negative);
  if (st != CVT_SUCCESS) return st;
  if (mag > 0xFFFFFFFFull) return CVT_OUT_OF_RANGE;
  *out = static_cast<uint32_t>(mag);
  return CVT_SUCCESS;
}

cvt_status cvt_text_to_unsigned64(const char* text, int32_t len, int32_t radix, uint32_t flags,
                                  uint64_t* out) {
  *out = 0;
  if (len < 0) return CVT_INVALID_LENGTH;
  if (flags & ~integer_input_flags) return CVT_INVALID_FLAGS;
  if (radix < 2 || radix > 16) return CVT_INVALID_RADIX;
  std::uint64_t mag;
  bool negative;
  const cvt_status st =
      scan_magnitude(text, len, static_cast<unsigned>(radix), flags, false, &mag, &negative);
  // No further range check is needed: scan_magnitude fails before its 64-bit magnitude can wrap.
  if (st != CVT_SUCCESS) return st;
  *out = mag;
  return CVT_SUCCESS;
}

}  // extern "C"
