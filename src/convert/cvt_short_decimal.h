// Short decimal numbers read exactly without the engine: a significand that the binary
// format holds exactly, scaled by a power of ten that it holds exactly, is one IEEE
// multiplication or division, which rounds correctly (to nearest, ties to even) when the
// processor rounds to nearest.  The engine takes this path for its plain spellings; the
// list-directed reader and the namelist lexer, which have the digits already, call it directly.
#pragma once

#include <cfenv>
#include <cstdint>
#include <cstring>

namespace zrt::cvt {

// The processor rounds to nearest: the arithmetic below then rounds as a conversion to
// nearest must.  Callers that convert many values may ask once.
inline bool fenv_rounds_to_nearest() { return std::fegetround() == FE_TONEAREST; }

namespace short_decimal_detail {
inline constexpr double k_pow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr float k_pow10f[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                       1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
}  // namespace short_decimal_detail

// m x 10^e (negative when neg; m 0 gives a signed zero) rounded to nearest, ties to even,
// into *out; false, *out untouched, when the value is not such a case.  The caller has
// made sure that the processor rounds to nearest.
inline bool short_decimal(std::uint64_t m, std::int64_t e, bool neg, double* out) {
  using short_decimal_detail::k_pow10;
  double v = 0.0;
  if (m != 0) {
    if (m > (std::uint64_t{1} << 53) || e < -22 || e > 22) return false;
    v = static_cast<double>(static_cast<std::int64_t>(m));
    v = e >= 0 ? v * k_pow10[e] : v / k_pow10[-e];
  }
  *out = neg ? -v : v;
  return true;
}

inline bool short_decimal(std::uint64_t m, std::int64_t e, bool neg, float* out) {
  using short_decimal_detail::k_pow10f;
  float v = 0.0f;
  if (m != 0) {
    if (m > (std::uint64_t{1} << 24) || e < -10 || e > 10) return false;
    v = static_cast<float>(static_cast<std::int32_t>(m));
    v = e >= 0 ? v * k_pow10f[e] : v / k_pow10f[-e];
  }
  *out = neg ? -v : v;
  return true;
}

}  // namespace zrt::cvt
