// Decimal conversion engines: binary32/64/128 values to decimal (or hexadecimal)
// digit strings and decimal text back to binary values, correctly rounded in all
// five rounding modes.
//
// The engines are internal: their callers are the real-to-text and text-to-real
// field drivers. They keep no state, take no locks, use no heap memory and report
// through status codes only. All working storage is fixed-size and on the stack.
#pragma once

#include <cstdint>

#include "convert/cvt_digits.h"

// ---------------------------------------------------------------------------
// The engine flags word (`cvt_engine_flags`). One word serves both directions;
// each engine reads only its own bits.
// ---------------------------------------------------------------------------
using cvt_engine_flags = std::uint32_t;

// Binary to decimal.
inline constexpr cvt_engine_flags CVT_B2D_FIXED =
    0x2;  // digit count = decimal exponent + fraction_digits
inline constexpr cvt_engine_flags CVT_B2D_NO_PAD = 0x80;  // drop trailing '0' digits
inline constexpr cvt_engine_flags CVT_B2D_HEX =
    0x800;  // hexadecimal significand (with CVT_OPTIONS_VALID)
inline constexpr cvt_engine_flags CVT_B2D_UPPER =
    0x1000;  // upper-case spellings and letters (with CVT_OPTIONS_VALID)
inline constexpr cvt_engine_flags CVT_B2D_NAN_KINDS =
    0x2000;  // classes +-5/+-6 and "inf"/"nan" spellings (with CVT_OPTIONS_VALID)
inline constexpr cvt_engine_flags CVT_B2D_SUBNORMAL_ZERO = 0x10000000;
inline constexpr cvt_engine_flags CVT_B2D_SPECIAL_STATUS =
    0x40000000;  // status 10 for NaN, 12 for Infinity
inline constexpr cvt_engine_flags CVT_OPTIONS_VALID = 0x80000000u;

// Decimal to binary.
inline constexpr cvt_engine_flags CVT_D2B_SKIP_TAB = 0x1;
inline constexpr cvt_engine_flags CVT_D2B_BLANK_NULL =
    0x2;  // BN: blanks inside and after the number skipped
inline constexpr cvt_engine_flags CVT_D2B_SKIP_COMMA = 0x4;
inline constexpr cvt_engine_flags CVT_D2B_SKIP_POINT = 0x8;
inline constexpr cvt_engine_flags CVT_D2B_SKIP_UNDERSCORE = 0x10;
inline constexpr cvt_engine_flags CVT_D2B_SKIP_LEADING = 0x20;  // leading codes 9..13 and blanks
inline constexpr cvt_engine_flags CVT_D2B_BLANK_ZERO = 0x40;    // BZ: a blank is the digit 0
inline constexpr cvt_engine_flags CVT_D2B_WORDS =
    0x80;  // Inf, Infinity, NaN (payload with CVT_OPTIONS_VALID)
inline constexpr cvt_engine_flags CVT_D2B_HEX = 0x100;  // 0x hexadecimal significand
inline constexpr cvt_engine_flags CVT_D2B_SCALE_ALWAYS =
    0x400;  // scale factor applies with an exponent too
inline constexpr cvt_engine_flags CVT_D2B_SIGN_ENDS =
    0x800;                                                 // bare sign after digits ends the number
inline constexpr cvt_engine_flags CVT_D2B_NO_DQ = 0x1000;  // D, d, Q, q are not exponent letters
inline constexpr cvt_engine_flags CVT_D2B_REPORT_OVERFLOW = 0x2000;
inline constexpr cvt_engine_flags CVT_D2B_REPORT_UNDERFLOW = 0x4000;
inline constexpr cvt_engine_flags CVT_D2B_STRICT = 0x8000;  // left-over characters are an error
inline constexpr cvt_engine_flags CVT_D2B_SEPARATOR_ARG = 0x10000;
inline constexpr cvt_engine_flags CVT_D2B_NEED_DIGIT =
    0x20000;  // with STRICT: no significant digit is an error
inline constexpr cvt_engine_flags CVT_D2B_END_AFTER_NUMBER = 0x40000;
inline constexpr cvt_engine_flags CVT_D2B_COMMA_SEPARATOR = 0x8000000;
inline constexpr cvt_engine_flags CVT_D2B_FLUSH_SUBNORMAL = 0x10000000;
inline constexpr cvt_engine_flags CVT_D2B_SPECIAL_STATUS = 0x40000000;

// `cvt_round_mode`: bits 22-24 of the flags word.
enum cvt_round_mode : std::int32_t {
  CVT_ROUND_NEAREST = 0,  // to nearest, ties to even
  CVT_ROUND_ZERO = 1,
  CVT_ROUND_DOWN = 2,  // toward minus infinity
  CVT_ROUND_UP = 4,    // toward plus infinity
  CVT_ROUND_NEAREST_AWAY = 6,
};
inline constexpr int CVT_ROUND_SHIFT = 22;
inline constexpr cvt_engine_flags CVT_ROUND_FIELD = 0x1C00000;
inline constexpr cvt_engine_flags cvt_round_bits(int mode) {
  return cvt_engine_flags(mode & 7) << CVT_ROUND_SHIFT;
}

// Increment rule: the kept magnitude grows by one unit when bit
// (sign << 3 | sticky << 2 | odd << 1 | round) of the mode's mask is set.
inline constexpr std::uint16_t cvt_round_mask_of(int mode) {
  switch (mode & 7) {
    case 0:
      return 0xA8A8;
    case 1:
      return 0x0000;
    case 2:
    case 3:
      return 0xFA00;
    case 4:
    case 5:
      return 0x00FA;
    default:
      return 0xAAAA;
  }
}
inline constexpr bool cvt_round_up(std::uint16_t mask, bool sign, bool sticky, bool odd,
                                   bool round) {
  return (mask >> ((sign ? 8 : 0) | (sticky ? 4 : 0) | (odd ? 2 : 0) | (round ? 1 : 0))) & 1;
}

// `cvt_value_class` (negated when the sign bit is set).
enum cvt_value_class : std::int32_t {
  CVT_CLASS_NAN = 0,
  CVT_CLASS_ZERO = 1,
  CVT_CLASS_SUBNORMAL = 2,
  CVT_CLASS_NORMAL = 3,
  CVT_CLASS_INFINITY = 4,
  CVT_CLASS_QUIET_NAN = 5,  // only with CVT_B2D_NAN_KINDS | CVT_OPTIONS_VALID
  CVT_CLASS_SIGNALING_NAN = 6,
};

// Engine status codes.
inline constexpr std::int32_t CVT_ENGINE_OK = 0;
inline constexpr std::int32_t CVT_ENGINE_INVALID = 3;
inline constexpr std::int32_t CVT_ENGINE_EMPTY = 6;
inline constexpr std::int32_t CVT_ENGINE_OVERFLOW = 8;
inline constexpr std::int32_t CVT_ENGINE_UNDERFLOW = 9;
inline constexpr std::int32_t CVT_ENGINE_NAN = 10;
inline constexpr std::int32_t CVT_ENGINE_ALL_ZERO = 11;
inline constexpr std::int32_t CVT_ENGINE_INFINITY = 12;

// `cvt_decimal_result`: the five results of one binary-to-decimal call, as the
// drivers may collect them (the engines write them through separate pointers).
struct cvt_decimal_result {
  std::int32_t first;  // offset of the first digit (0 after a carry, else 1)
  std::int32_t end;    // offset of the terminating NUL
  std::int32_t
      decimal_exponent;  // value = 0.d1 d2 ... x 10^decimal_exponent; spelling length for Inf/NaN
  std::int32_t value_class;  // cvt_value_class
  std::int32_t status;       // 0, 10, 11 or 12
};

// A binary128 value as 16 bytes, low word first.
struct cvt_binary128 {
  std::uint64_t lo;
  std::uint64_t hi;
};

extern "C" {

// Most significant digits any binary-to-decimal engine produces; later
// positions come out as '0'.
inline constexpr int CVT_MAX_SIGNIFICANT_DIGITS = 39;

// ---------------------------------------------------------------------------
// Binary to decimal.
//
// Writes the digits of |value| into buffer, which must hold digit_limit + 2
// characters (at least 9 for the Infinity/NaN spellings; a smaller buffer gets a
// cut spelling). Numeric digits start at position 1; a carry out of the first
// digit writes '1' at position 0 and makes it the first digit. Zero digits and
// spellings start at position 0. The text is NUL-terminated.
//
//  digit_limit      most digits written; the digit count of the exponent form
//  fraction_digits  digits after the point in the fixed form (may be negative)
//  flags            CVT_B2D_* bits and the rounding field
//  first, end       offsets of the first digit and of the NUL (may be null)
//  decimal_exponent always written
//  value_class      written unless digit_limit < 1
//  status           0, 10 (NaN), 12 (Infinity), 11 (all digits zero); may be null
//
// Returns buffer + first.
// ---------------------------------------------------------------------------
char* cvt__binary_to_decimal_s(float value, std::int32_t digit_limit, std::int32_t fraction_digits,
                               cvt_engine_flags flags, char* buffer, std::int32_t* first,
                               std::int32_t* end, std::int32_t* decimal_exponent,
                               std::int32_t* value_class, std::int32_t* status);
char* cvt__binary_to_decimal_t(double value, std::int32_t digit_limit, std::int32_t fraction_digits,
                               cvt_engine_flags flags, char* buffer, std::int32_t* first,
                               std::int32_t* end, std::int32_t* decimal_exponent,
                               std::int32_t* value_class, std::int32_t* status);
char* cvt__binary_to_decimal_x(const cvt_binary128* value, std::int32_t digit_limit,
                               std::int32_t fraction_digits, cvt_engine_flags flags, char* buffer,
                               std::int32_t* first, std::int32_t* end,
                               std::int32_t* decimal_exponent, std::int32_t* value_class,
                               std::int32_t* status);

// ---------------------------------------------------------------------------
// Decimal to binary.
//
//  text, len   the field's characters (len < 1: +0 and status 6)
//  flags       CVT_D2B_* bits and the rounding field (field 0 without
//              CVT_OPTIONS_VALID means nearest with ties away from zero)
//  d           implied fraction digits when the text has no separator
//  k           scale factor: the value is divided by 10^k when the text has no
//              exponent (always with CVT_D2B_SCALE_ALWAYS)
//  end         where scanning stopped (may be null)
//  status      0, 3, 6, 8, 9, 10, 12 or an OR of them (may be null)
//  separator   decimal separator, read only with CVT_D2B_SEPARATOR_ARG
// ---------------------------------------------------------------------------
double cvt__decimal_to_binary_t(const char* text, std::int32_t len, cvt_engine_flags flags,
                                std::int32_t d, std::int32_t k, const char** end,
                                std::int32_t* status, char separator);
float cvt__decimal_to_binary_s(const char* text, std::int32_t len, cvt_engine_flags flags,
                               std::int32_t d, std::int32_t k, const char** end,
                               std::int32_t* status, char separator);
void cvt__decimal_to_binary_x(cvt_binary128* result, const char* text, std::int32_t len,
                              cvt_engine_flags flags, std::int32_t d, std::int32_t k,
                              const char** end, std::int32_t* status, char separator);

// The same three always through the full scanner: what the one-pass reader must equal.
double cvt__decimal_to_binary_full_t(const char* text, std::int32_t len, cvt_engine_flags flags,
                                     std::int32_t d, std::int32_t k, const char** end,
                                     std::int32_t* status, char separator);
float cvt__decimal_to_binary_full_s(const char* text, std::int32_t len, cvt_engine_flags flags,
                                    std::int32_t d, std::int32_t k, const char** end,
                                    std::int32_t* status, char separator);
void cvt__decimal_to_binary_full_x(cvt_binary128* result, const char* text, std::int32_t len,
                                   cvt_engine_flags flags, std::int32_t d, std::int32_t k,
                                   const char** end, std::int32_t* status, char separator);

// ---------------------------------------------------------------------------
// NaN payload scanners: read an optional "(letters, digits, _)" after the word
// NaN. The count is the characters consumed (0 when there is no complete
// payload); the value is always the width's default NaN.
// ---------------------------------------------------------------------------
struct cvt_nan_scan_result_s {
  std::int64_t count;
  std::uint32_t nan;
};
struct cvt_nan_scan_result_t {
  std::int64_t count;
  std::uint64_t nan;
};
struct cvt_nan_scan_result_x {
  std::int64_t count;
  cvt_binary128 nan;
};

void cvt__scan_nan_payload_s(cvt_nan_scan_result_s* result, const char* text, std::int32_t len);
void cvt__scan_nan_payload_t(cvt_nan_scan_result_t* result, const char* text, std::int32_t len);
void cvt__scan_nan_payload_x(cvt_nan_scan_result_x* result, const char* text, std::int32_t len);

}  // extern "C"

// Default values of the decimal-to-binary engines.
inline constexpr std::uint32_t CVT_DEFAULT_NAN_S = 0xFFC00000u;
inline constexpr std::uint64_t CVT_DEFAULT_NAN_T = 0xFFF8000000000000ull;
inline constexpr std::uint64_t CVT_DEFAULT_NAN_X_HI = 0xFFFF800000000000ull;
