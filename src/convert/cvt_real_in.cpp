// Text-to-real field drivers: one field of F, E, D, EN, ES or G input read into a binary32,
// binary64 or binary128 value.
#include <cstring>

#include "convert/cvt_engine.h"
#include "convert/cvt_real.h"

namespace {

// Leading blanks skipped, blanks as zeros (unless BN), the words Inf, Infinity and NaN,
// overflow an error, left-over characters an error.
constexpr std::uint32_t kFieldBits = 0x400A0E0u;
constexpr std::uint64_t kOptComma = 1ull << 34;

inline std::uint32_t engine_flags(std::uint32_t flags, std::uint64_t options) {
  return flags | kFieldBits | ((options & kOptComma) ? CVT_D2B_COMMA_SEPARATOR : 0u);
}

}  // namespace

extern "C" {

cvt_status cvt_text_to_ieee_t_ex(const char* text, std::int32_t len, std::int32_t k, std::int32_t d,
                                 std::uint32_t flags, double* out, cvt_text_options options) {
  if (len <= 0) {
    *out = 0.0;
    return len == 0 ? CVT_SUCCESS : CVT_INVALID_INPUT;
  }
  std::int32_t st = 0;
  *out = cvt__decimal_to_binary_t(text, len, engine_flags(flags, options), d, k, nullptr, &st, 0);
  return st ? CVT_INVALID_INPUT : CVT_SUCCESS;
}

cvt_status cvt_text_to_ieee_s_ex(const char* text, std::int32_t len, std::int32_t k, std::int32_t d,
                                 std::uint32_t flags, float* out, cvt_text_options options) {
  if (len <= 0) {
    *out = 0.0f;
    return len == 0 ? CVT_SUCCESS : CVT_INVALID_INPUT;
  }
  std::int32_t st = 0;
  *out = cvt__decimal_to_binary_s(text, len, engine_flags(flags, options), d, k, nullptr, &st, 0);
  return st ? CVT_INVALID_INPUT : CVT_SUCCESS;
}

cvt_status cvt_text_to_ieee_x_ex(const char* text, std::int32_t len, std::int32_t k, std::int32_t d,
                                 std::uint32_t flags, cvt_binary128* out,
                                 cvt_text_options options) {
  if (len <= 0) {
    out->lo = 0;
    out->hi = 0;
    return len == 0 ? CVT_SUCCESS : CVT_INVALID_INPUT;
  }
  std::int32_t st = 0;
  // Straight into *out (the engine writes it once, after the text is read): a copy through a
  // local would load the two 8-byte halves as one 16-byte value, which waits for the stores.
  cvt__decimal_to_binary_x(out, text, len, engine_flags(flags, options), d, k, nullptr, &st, 0);
  return st ? CVT_INVALID_INPUT : CVT_SUCCESS;
}

}  // extern "C"
