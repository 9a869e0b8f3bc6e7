/* CEILING and FLOOR with an integer result, the real-model functions (EXPONENT, FRACTION,
   RRSPACING, NEAREST, SCALE, SET_EXPONENT, SPACING) and the specific AINT, ANINT, NINT and INT
   entries.  REAL(16) goes by address; its results are stored through a result address passed
   first, which the _v forms also return.  INTEGER(1) and (2) results come back in 32 bits. */
#ifndef ZORBELRT_REAL_MODEL_H
#define ZORBELRT_REAL_MODEL_H

#include <stdint.h>
#include "zorbelrt/config.h"
#include "zorbelrt/math_entry.h"

/* Declares value-level numeric entries in which the digit in a name gives the operand kind: 4 is
   float, 8 is double and 16 is for_quad. One-operand families are stamped out by short-lived
   X-macros, so their full names appear nowhere in the text; entries with a second operand are
   written out by hand. */
ZRT_BEGIN_C

/* clang-format off */
#define FOR_CEIL_FLOOR_(X) \
  X(ceilh4, float, int32_t) X(ceil4, float, int32_t) X(ceilk4, float, int64_t) \
  X(ceilh8, double, int32_t) X(ceil8, double, int32_t) X(ceilk8, double, int64_t) \
  X(floorh4, float, int32_t) X(floor4, float, int32_t) X(floork4, float, int64_t) \
  X(floorh8, double, int32_t) X(floor8, double, int32_t) X(floork8, double, int64_t)
/* clang-format on */
#define FOR_DECLARE_(name, A, R) ZRT_EXPORT R for_##name##_v(A x);
FOR_CEIL_FLOOR_(FOR_DECLARE_)
#undef FOR_DECLARE_

ZRT_EXPORT int32_t for_exponent4_v(float x);
ZRT_EXPORT int32_t for_exponent8_v(double x);
/* Both 16 forms have the same signature: the operand goes by address even under _v, and the
   integer result needs no result address. */
ZRT_EXPORT int32_t for_exponent16_v(const for_quad* x);
ZRT_EXPORT int32_t for_exponent16_a(const for_quad* x);
/* Reuses the macro name undefined above, now with one parameter. FOR_DECLARE_(spacing) yields
   for_spacing4_v, for_spacing8_v, for_spacing16_v and for_spacing16_a. */
#define FOR_DECLARE_(name)                                                \
  ZRT_EXPORT float for_##name##4_v(float x);                              \
  ZRT_EXPORT double for_##name##8_v(double x);                            \
  ZRT_EXPORT for_quad* for_##name##16_v(for_quad * r, const for_quad* x); \
  ZRT_EXPORT void for_##name##16_a(for_quad * r, const for_quad* x);
FOR_DECLARE_(fraction)
FOR_DECLARE_(rrspacing)
FOR_DECLARE_(spacing)
#undef FOR_DECLARE_
ZRT_EXPORT float for_nearest4_v(float x, float s);
/* The second operand has the kind of x. In Fortran's NEAREST only its sign counts, choosing the
   direction, and it must not be zero. */
ZRT_EXPORT double for_nearest8_v(double x, double s);
ZRT_EXPORT for_quad* for_nearest16_v(for_quad* r, const for_quad* x, const for_quad* s);
ZRT_EXPORT void for_nearest16_a(for_quad* r, const for_quad* x, const for_quad* s);
ZRT_EXPORT float for_scale4_v(float x, int32_t i);
ZRT_EXPORT double for_scale8_v(double x, int32_t i);
/* Here i goes by value, but the _a form below takes its address; x goes by address in both. */
ZRT_EXPORT for_quad* for_scale16_v(for_quad* r, const for_quad* x, int32_t i);
ZRT_EXPORT void for_scale16_a(for_quad* r, const for_quad* x, const int32_t* i);
/* The by-address partner of for_q_ldexp_av in math_entry.h, which takes i by value. */
ZRT_EXPORT void for_q_ldexp_a(for_quad* r, const for_quad* x, const int32_t* i);
/* SET_EXPONENT replaces the exponent where SCALE adds to it: with x = 3.0 (0.75 * 2**2) and i = 1,
   the first gives 1.5 and the second 6.0. */
ZRT_EXPORT float for_setexp4_v(float x, int32_t i);
ZRT_EXPORT double for_setexp8_v(double x, int32_t i);
ZRT_EXPORT for_quad* for_setexp16_v(for_quad* r, const for_quad* x, int32_t i);
ZRT_EXPORT void for_setexp16_a(for_quad* r, const for_quad* x, const int32_t* i);

/* AINT, ANINT */
ZRT_EXPORT float r_int(const float* x);
ZRT_EXPORT float r_int_val(float x);
ZRT_EXPORT double d_int(const double* x);
ZRT_EXPORT double d_int_val(double x);
ZRT_EXPORT void a_intq(for_quad* r, const for_quad* x);
ZRT_EXPORT void f_lqint(for_quad* r, const for_quad* x);
/* ANINT keeps the real type, so 2.5 gives 3.0; i_nint below gives an integer. */
ZRT_EXPORT float r_nint(const float* x);
ZRT_EXPORT float f_lanint_val(float x);
ZRT_EXPORT double d_nint(const double* x);
ZRT_EXPORT double f_ldnint_val(double x);
ZRT_EXPORT void a_nintq(for_quad* r, const for_quad* x);
ZRT_EXPORT void f_lqnint(for_quad* r, const for_quad* x);
/* NINT, INT */
ZRT_EXPORT int32_t b_nint(const float* x);
ZRT_EXPORT int32_t h_nint(const float* x);
ZRT_EXPORT int32_t i_nint(const float* x);
ZRT_EXPORT int64_t k_nint(const float* x);
ZRT_EXPORT int32_t b_dnnt(const double* x);
ZRT_EXPORT int32_t h_dnnt(const double* x);
ZRT_EXPORT int32_t i_dnnt(const double* x);
ZRT_EXPORT int64_t k_dnnt(const double* x);
/* Unlike its neighbours, this takes a result address for an integer and also returns an int32_t. */
ZRT_EXPORT int32_t f_qnint(int32_t* r, const for_quad* x);
ZRT_EXPORT int32_t h_iqnint(const for_quad* x);
ZRT_EXPORT int32_t i_iqnint(const for_quad* x);
ZRT_EXPORT int64_t k_iqnint(const for_quad* x);
/* INT drops the fraction where NINT rounds: -2.7 gives -2 here and -3 from i_iqnint. */
ZRT_EXPORT int32_t for_h_qint_a(const for_quad* x);
ZRT_EXPORT int32_t for_i_qint_a(const for_quad* x);
ZRT_EXPORT int64_t for_k_qint_a(const for_quad* x);

ZRT_END_C

#endif
