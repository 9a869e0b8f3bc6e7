/* Real fields: IEEE binary32 and binary64 values to the text of an F, E, D, EN, ES, G or
   list-directed field, and the text of a field back to a value. */
#ifndef ZORBELRT_CVT_REAL_H
#define ZORBELRT_CVT_REAL_H

#include <stdint.h>
#include "zorbelrt/config.h"
#include "zorbelrt/cvt.h"

/* Options of the real conversions, passed by value. The low 32 bits are not read. */
typedef uint64_t cvt_text_options;
#define CVT_OPT_LIST_DIRECTED (1ull << 32) /* G: fixed for 1 <= |x| < 10^7, else exponent form */
#define CVT_OPT_MINUS_ZERO (1ull << 33)    /* '-' before a negative zero */
#define CVT_OPT_DECIMAL_COMMA (1ull << 34) /* ',' is the decimal symbol */
#define CVT_OPT_NO_LEAD_ZERO (1ull << 35)  /* the optional '0' before the point is never written */
#define CVT_OPT_NO_LEAD_ZERO_EXP (1ull << 36) /* as 35; and the exponent letter is always written \
                                               */
#define CVT_OPT_MINUS_ROUNDED \
  (1ull << 38) /* '-' before a negative value rounding to zero (fixed) */

ZRT_BEGIN_C

/* Output: exactly w bytes, no NUL. Status 0, 2 (field of '*'), 10 (NaN) or 12 (Infinity). */
ZRT_EXPORT cvt_status cvt_ieee_t_to_text_ex(const double* value, int32_t w, int32_t k, int32_t d,
                                            int32_t ilimit, int32_t e, uint32_t flags, char* out,
                                            cvt_text_options options);
ZRT_EXPORT cvt_status cvt_ieee_t_to_text(const double* value, int32_t w, int32_t k, int32_t d,
                                         int32_t ilimit, int32_t e, uint32_t flags, char* out);
ZRT_EXPORT cvt_status cvt_ieee_s_to_text_ex(const float* value, int32_t w, int32_t k, int32_t d,
                                            int32_t ilimit, int32_t e, uint32_t flags, char* out,
                                            cvt_text_options options);
ZRT_EXPORT cvt_status cvt_ieee_s_to_text(const float* value, int32_t w, int32_t k, int32_t d,
                                         int32_t ilimit, int32_t e, uint32_t flags, char* out);

/* Input: len bytes of text; status 0 or 1. The value is stored whatever the status. */
ZRT_EXPORT cvt_status cvt_text_to_ieee_t_ex(const char* text, int32_t len, int32_t k, int32_t d,
                                            uint32_t flags, double* out, cvt_text_options options);
ZRT_EXPORT cvt_status cvt_text_to_ieee_s_ex(const char* text, int32_t len, int32_t k, int32_t d,
                                            uint32_t flags, float* out, cvt_text_options options);

ZRT_END_C

#endif
