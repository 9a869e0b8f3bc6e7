/* Text conversions of integers, unsigned values, bit patterns and logicals, and the
   flags word and result code that every text conversion shares. */
#ifndef ZORBELRT_CVT_H
#define ZORBELRT_CVT_H

#include <stdint.h>
#include "zorbelrt/config.h"

/* The flags word of the text conversions: independent bits, each routine honours its own
   and rejects words outside its accepted set with CVT_INVALID_FLAGS. */
typedef uint32_t cvt_text_flags;

/* Integer, unsigned and bit-pattern input. */
#define CVT_TAB_IS_BLANK 0x1u         /* a tab counts as a blank */
#define CVT_BLANKS_IGNORED 0x2u       /* BN: blanks after the first non-blank are ignored */
#define CVT_UNDERSCORE_IGNORED 0x10u  /* '_' characters are ignored */
#define CVT_BLANKS_ZERO 0x40u         /* BZ: blanks are zero digits; wins over BN */
#define CVT_OVERFLOW_IS_ERROR 0x2000u /* accepted by integer input, no effect there */
/* Integer output. */
#define CVT_SIGN_PLUS 0x10u /* SP: '+' before non-negative values */
/* Logical output and input. */
#define CVT_LOGICAL_WORD 0x2000000u   /* "TRUE"/"FALSE" */
#define CVT_LOGICAL_LETTER 0x4000000u /* "T"/"F" (L editing) */
/* Real output and input. */
#define CVT_REAL_EXPONENT 0x1u   /* E form */
#define CVT_REAL_FIXED 0x2u      /* output F form; input BN */
#define CVT_REAL_LETTER_D 0x4u   /* exponent letter D */
#define CVT_REAL_EXP_EXACT 0x40u /* output: exactly e exponent digits; input BZ */
#define CVT_REAL_SHORTEST 0x100u /* shortest form from the start of the field */
#define CVT_REAL_EN 0x200u
#define CVT_REAL_ES 0x400u                 /* input: scale factor also with an exponent */
#define CVT_REAL_OVERFLOW_ERROR 0x2000u    /* input */
#define CVT_REAL_G_ZERO_FIXED 0x4000u      /* output; input: underflow is an error */
#define CVT_REAL_G_ZERO_FIXED_NL 0x100000u /* output: zero fixed, no list-directed choice */
#define CVT_ROUND_SHIFT 22
#define CVT_ROUND_MASK 0x1C00000u   /* bits 22 to 24: the rounding mode */
#define CVT_ROUND_VALID 0x80000000u /* the rounding field is valid */

/* The result of a text conversion. */
typedef int32_t cvt_status;
#define CVT_SUCCESS 0
#define CVT_INVALID_INPUT 1  /* invalid logical text, unreadable real text */
#define CVT_FIELD_OVERFLOW 2 /* the field holds '*' */
#define CVT_INVALID_CHARACTER 3
#define CVT_INVALID_FLAGS 4
#define CVT_INVALID_RADIX 5
#define CVT_INVALID_LENGTH 6
#define CVT_OUT_OF_RANGE 8
#define CVT_NAN_WRITTEN 10      /* success */
#define CVT_ALL_ZERO 11         /* engines only */
#define CVT_INFINITY_WRITTEN 12 /* success */

ZRT_BEGIN_C

/* Output: exactly w bytes, no NUL. */
ZRT_EXPORT cvt_status cvt_integer_to_text(int32_t value, int32_t w, int32_t m, uint32_t flags,
                                          char* out);
ZRT_EXPORT cvt_status cvt_integer64_to_text(int64_t value, int32_t w, int32_t m, uint32_t flags,
                                            char* out);
ZRT_EXPORT cvt_status cvt_unsigned_to_text(uint32_t value, int32_t w, int32_t radix, int32_t m,
                                           char* out);
ZRT_EXPORT cvt_status cvt_unsigned64_to_text(uint64_t value, int32_t w, int32_t radix, int32_t m,
                                             char* out);
ZRT_EXPORT cvt_status cvt_data_to_text(const uint8_t* data, int32_t w, int32_t nbytes,
                                       int32_t radix, int32_t m, char* out);
ZRT_EXPORT cvt_status cvt_data64_to_text(const uint8_t* data, int32_t w, int32_t nbytes,
                                         int32_t radix, int32_t m, char* out);
ZRT_EXPORT cvt_status cvt_boolean_to_text(int32_t value, int32_t w, int32_t flags, char* out);
ZRT_EXPORT cvt_status cvt_boolean_to_text_ex(int32_t value, int32_t w, int32_t flags, char* out,
                                             uint64_t options);
ZRT_EXPORT cvt_status cvt_boolean64_to_text(uint64_t value, int32_t w, int32_t flags, char* out);

/* Input: at most len bytes, no terminator needed. */
ZRT_EXPORT cvt_status cvt_text_to_integer(const char* text, int32_t len, uint32_t flags,
                                          int32_t* out);
ZRT_EXPORT cvt_status cvt_text_to_integer64(const char* text, int32_t len, uint32_t flags,
                                            int64_t* out);
ZRT_EXPORT cvt_status cvt_text_to_unsigned(const char* text, int32_t len, int32_t radix,
                                           uint32_t flags, uint32_t* out);
ZRT_EXPORT cvt_status cvt_text_to_unsigned64(const char* text, int32_t len, int32_t radix,
                                             uint32_t flags, uint64_t* out);
ZRT_EXPORT cvt_status cvt_text_to_data(const char* text, int32_t len, int32_t nbytes, int32_t radix,
                                       uint32_t flags, uint8_t* out);
ZRT_EXPORT cvt_status cvt_text_to_data64(const char* text, int32_t len, int32_t nbytes,
                                         int32_t radix, uint32_t flags, uint8_t* out);
ZRT_EXPORT cvt_status cvt_text_to_boolean(const char* text, int32_t len, int32_t flags,
                                          int32_t* out);
ZRT_EXPORT cvt_status cvt_text_to_boolean64(const char* text, int32_t len, int32_t flags,
                                            int64_t* out);

ZRT_END_C

#endif
