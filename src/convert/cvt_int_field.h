// The fixed-length fast path of I editing, for fields that cannot overflow: the digits are
// produced at a fixed length in a window that ends the field, everything left of the n digits
// that stand becomes blank, and the sign lands just before them, without a branch on the value.
// Inline, so that a caller with a constant width (list-directed output) gets it folded.
#ifndef ZRT_CONVERT_CVT_INT_FIELD_H
#define ZRT_CONVERT_CVT_INT_FIELD_H

#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "convert/cvt_digits.h"

namespace zrt::cvt {

// Masks by the number n of digits that stand: keep[n] keeps the last n bytes of a window,
// lead[n] puts blanks before them.
template <int W>
struct window_masks {
  alignas(16) std::uint8_t keep[W][W];
  alignas(16) std::uint8_t lead[W][W];
  constexpr window_masks() : keep(), lead() {
    for (int n = 0; n < W; ++n)
      for (int i = 0; i < W; ++i) {
        keep[n][i] = i >= W - n ? 0xFF : 0;
        lead[n][i] = i >= W - n ? 0 : ' ';
      }
  }
};
inline constexpr window_masks<32> masks32{};

// The sign bytes by negative * 2 + plus.
inline constexpr char k_signs[4] = {' ', '+', '-', '-'};

// The 16-byte window of a 32-bit value: keep[n] as above, signed_lead[s][n] the blanks before
// n digits with the sign of index s (negative * 2 + plus) just before them; no sign without
// digits.
struct window16_masks {
  alignas(16) std::uint8_t keep[16][16];
  alignas(16) std::uint8_t signed_lead[4][16][16];
  constexpr window16_masks() : keep(), signed_lead() {
    for (int n = 0; n < 16; ++n)
      for (int i = 0; i < 16; ++i) {
        keep[n][i] = i >= 16 - n ? 0xFF : 0;
        for (int s = 0; s < 4; ++s)
          signed_lead[s][n][i] = i >= 16 - n                 ? 0
                                 : i == 15 - n && n > 0     ? k_signs[s]
                                                            : ' ';
      }
  }
};
inline constexpr window16_masks masks16{};

// The byte left of n digits: the sign, or a blank (no sign without digits).
[[gnu::always_inline]] inline char sign_char(bool negative, bool plus, int n) {
  // Looked up, not branched on: the sign is as unpredictable as the value.
  const char s = k_signs[static_cast<unsigned>(negative) * 2 + static_cast<unsigned>(plus)];
  return n ? s : ' ';
}

// Blanks in n <= 16 bytes; n is usually the same from call to call, so the branches are
// predicted.
[[gnu::always_inline]] inline void fill_blanks16(char* p, std::int32_t n) {
  constexpr std::uint64_t blanks8 = 0x2020202020202020ull;
  if (n >= 8) {
    std::memcpy(p, &blanks8, 8);
    std::memcpy(p + n - 8, &blanks8, 8);
  } else if (n >= 4) {
    std::memcpy(p, &blanks8, 4);
    std::memcpy(p + n - 4, &blanks8, 4);
  } else if (n >= 2) {
    std::memcpy(p, &blanks8, 2);
    std::memcpy(p + n - 2, &blanks8, 2);
  } else if (n == 1) {
    *p = ' ';
  }
}

[[gnu::always_inline]] inline __m128i blend_digits(__m128i digits, const std::uint8_t* keep,
                                                   const std::uint8_t* lead) {
  return _mm_or_si128(_mm_and_si128(digits, _mm_load_si128(reinterpret_cast<const __m128i*>(keep))),
                      _mm_load_si128(reinterpret_cast<const __m128i*>(lead)));
}

// n digits (n <= 10) of v, the sign of index s (negative * 2 + plus) before them,
// right-justified in 11 <= w <= 32 bytes.
[[gnu::always_inline]] inline void lay_out_fast32(std::uint32_t v, int n, unsigned s,
                                                  std::int32_t w, char* out) {
  const std::uint32_t top = v / 100000000;  // at most 42: window bytes 6 and 7
  std::uint16_t pair;
  std::memcpy(&pair, digit_pairs + 2 * top, 2);
  const __m128i digits =
      _mm_set_epi64x(static_cast<long long>(ascii8(v - top * 100000000)),
                     static_cast<long long>(static_cast<std::uint64_t>(pair) << 48));
  const __m128i r = blend_digits(digits, masks16.keep[n], masks16.signed_lead[s][n]);
  if (w >= 16) {
    fill_blanks16(out, w - 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (w - 16)), r);
  } else if (w == 12) {
    // Window bytes 4 to 15, in two stores.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_srli_si128(r, 4));
    const int tail = _mm_cvtsi128_si32(_mm_srli_si128(r, 12));
    std::memcpy(out + 8, &tail, 4);
  } else {
    // Window bytes 0 to 4 are always blank: the field gets bytes 5 to 15 after w - 11 blanks.
    fill_blanks16(out, w - 11);
    const int mid = _mm_cvtsi128_si32(_mm_srli_si128(r, 5));
    std::memcpy(out + (w - 11), &mid, 4);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (w - 8)), _mm_srli_si128(r, 8));
  }
}

// Iw.m of a 32-bit value where the field cannot overflow: 11 <= w <= 32, 0 <= m <= 10.
[[gnu::always_inline]] inline void integer_field32(std::int32_t value, std::int32_t w,
                                                   std::int32_t m, bool plus, char* out) {
  const bool negative = value < 0;
  const std::uint32_t mag =
      negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  const int nd = decimal_digits(mag);
  const int n = nd > m ? nd : m;
  lay_out_fast32(mag, n, static_cast<unsigned>(negative) * 2 + static_cast<unsigned>(plus), w,
                 out);
}

}  // namespace zrt::cvt

#endif
