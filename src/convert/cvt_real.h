// Real field drivers: the binary128 routines, which are not exported, and what the
// binary32/64 entries share with them.
#ifndef ZRT_CONVERT_CVT_REAL_H
#define ZRT_CONVERT_CVT_REAL_H

#include <cstdint>

#include "convert/cvt_engine.h"
#include "zorbelrt/cvt_real.h"

extern "C" {

// As cvt_ieee_t_to_text_ex with a 16-byte binary128 value (low word first).
cvt_status cvt_ieee_x_to_text_ex(const cvt_binary128* value, std::int32_t w, std::int32_t k,
                                 std::int32_t d, std::int32_t ilimit, std::int32_t e,
                                 std::uint32_t flags, char* out, cvt_text_options options);

// As cvt_ieee_t_to_text_ex and cvt_ieee_s_to_text_ex without the shortcuts of the G form
// choice: the fields they give are what the shortcuts must give.
cvt_status cvt__ieee_t_to_text_full(const double* value, std::int32_t w, std::int32_t k,
                                    std::int32_t d, std::int32_t ilimit, std::int32_t e,
                                    std::uint32_t flags, char* out, cvt_text_options options);
cvt_status cvt__ieee_s_to_text_full(const float* value, std::int32_t w, std::int32_t k,
                                    std::int32_t d, std::int32_t ilimit, std::int32_t e,
                                    std::uint32_t flags, char* out, cvt_text_options options);

// As cvt_text_to_ieee_t_ex with a 16-byte binary128 result.
cvt_status cvt_text_to_ieee_x_ex(const char* text, std::int32_t len, std::int32_t k, std::int32_t d,
                                 std::uint32_t flags, cvt_binary128* out, cvt_text_options options);

}  // extern "C"

namespace zrt::cvt {
// The engine's digits (at most 19) of a normal binary64, where one product decides them: the
// exponent form of `limit` digits, or with `fixed` the digits to `fraction_digits` (0 or
// more) places after the point, at most `limit`.  0.d1...dn x 10^*dexp at out[0..*count), as
// cvt__binary_to_decimal_t gives them under `flags` (its round field) without CVT_B2D_NO_PAD,
// CVT_B2D_HEX and CVT_B2D_SUBNORMAL_ZERO.  False (nothing written) leaves the value to it.
bool b2d_t_short_digits(double value, int limit, int fraction_digits, bool fixed,
                        cvt_engine_flags flags, char* out, std::int32_t* count,
                        std::int32_t* dexp);
// The same for the exponent form, whose count is the limit.
bool b2d_t_short_exponent(double value, int limit, cvt_engine_flags flags, char* out,
                          std::int32_t* dexp);
}  // namespace zrt::cvt

#endif
