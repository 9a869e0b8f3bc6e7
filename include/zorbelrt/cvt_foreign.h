/* IEEE binary32 and binary64 to and from the VAX F, D, G and H, IBM short and long, and CRAY
   floating-point formats.  Each conversion takes its options by value; the form with a trailing
   underscore takes them by reference. */
#ifndef ZORBELRT_CVT_FOREIGN_H
#define ZORBELRT_CVT_FOREIGN_H

#include <stdint.h>
#include "zorbelrt/config.h"

/* Options: at most one rounding mode, plus CVT_FP_BIG_ENDIAN_IEEE and CVT_FP_REPORT_UNDERFLOW.
   0 rounds as a VAX does for VAX results and to nearest otherwise. */
typedef int32_t cvt_fp_options;
#define CVT_FP_ROUND_NEAREST 1     /* nearest, ties to even */
#define CVT_FP_ROUND_TRUNCATE 2    /* toward zero */
#define CVT_FP_ROUND_UP 4          /* toward plus infinity */
#define CVT_FP_ROUND_DOWN 8        /* toward minus infinity */
#define CVT_FP_ROUND_VAX 16        /* nearest, ties away from zero */
#define CVT_FP_BIG_ENDIAN_IEEE 32  /* the IEEE side is stored big-endian */
#define CVT_FP_REPORT_UNDERFLOW 64 /* a zero written for a too small value gives CVT_FP_UNDERFLOW \
                                    */

typedef int32_t cvt_fp_status;
#define CVT_FP_NORMAL 1
#define CVT_FP_INVALID_OPTIONS 3 /* nothing written */
#define CVT_FP_INVALID_OPERAND 6 /* the target's invalid encoding is written */
#define CVT_FP_MINUS_INFINITY 7
#define CVT_FP_OVERFLOW 9
#define CVT_FP_PLUS_INFINITY 10
#define CVT_FP_UNDERFLOW 11

ZRT_BEGIN_C

#define ZRT_CVT_FP_PAIR(name)                                                       \
  ZRT_EXPORT cvt_fp_status name(const void* in, cvt_fp_options options, void* out); \
  ZRT_EXPORT cvt_fp_status name##_(const void* in, const cvt_fp_options* options, void* out);

ZRT_CVT_FP_PAIR(cvt_vax_f_to_ieee_single)
ZRT_CVT_FP_PAIR(cvt_vax_d_to_ieee_double)
ZRT_CVT_FP_PAIR(cvt_vax_g_to_ieee_double)
ZRT_CVT_FP_PAIR(cvt_vax_h_to_ieee_double)
ZRT_CVT_FP_PAIR(cvt_cray_to_ieee_single)
ZRT_CVT_FP_PAIR(cvt_cray_to_ieee_double)
ZRT_CVT_FP_PAIR(cvt_ibm_short_to_ieee_single)
ZRT_CVT_FP_PAIR(cvt_ibm_long_to_ieee_double)
ZRT_CVT_FP_PAIR(cvt_ieee_double_to_cray)
ZRT_CVT_FP_PAIR(cvt_ieee_double_to_ibm_long)
ZRT_CVT_FP_PAIR(cvt_ieee_double_to_vax_d)
ZRT_CVT_FP_PAIR(cvt_ieee_double_to_vax_g)
ZRT_CVT_FP_PAIR(cvt_ieee_double_to_vax_h)
ZRT_CVT_FP_PAIR(cvt_ieee_single_to_cray)
ZRT_CVT_FP_PAIR(cvt_ieee_single_to_ibm_short)
ZRT_CVT_FP_PAIR(cvt_ieee_single_to_vax_f)

#undef ZRT_CVT_FP_PAIR

ZRT_END_C

#endif
