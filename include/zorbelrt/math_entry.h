/* Math entry points: elementary and special functions of every real and complex kind, and the
   simple intrinsics compiled code calls by name.  for_ + kind code (r REAL(4), d REAL(8),
   q REAL(16), c COMPLEX(4), cd COMPLEX(8), cq COMPLEX(16)) + operation + form (_a every
   argument by address, _v by value, _av the real or complex operand by address and the
   integer by value).  REAL(16) and COMPLEX(16) operands always go by address; their results,
   every COMPLEX(8) result and the COMPLEX(4) results of _a forms are stored through a result
   address passed first.  The _v forms with a result address also return it. */
#ifndef ZORBELRT_MATH_ENTRY_H
#define ZORBELRT_MATH_ENTRY_H

#include <stdint.h>
#include "zorbelrt/config.h"

ZRT_BEGIN_C

/* REAL(16): 16 bytes, least significant first. */
typedef struct for_quad {
  uint64_t lo, hi;
} for_quad;
typedef struct for_complex {
  float re, im;
} for_complex;
typedef struct for_dcomplex {
  double re, im;
} for_dcomplex;
typedef struct for_qcomplex {
  for_quad re, im;
} for_qcomplex;
/* A COMPLEX(4) by value: its 8 bytes in one integer register, the real part low. */
typedef uint64_t for_complex_v;

/* One operand, REAL(4) and REAL(8): X(operation, function of the companion math library). */
/* clang-format off */
#define FOR_MATH_UNARY(X)                                                                  \
  X(acos, acos) X(acosd, acosd) X(acosh, acosh) X(asin, asin) X(asind, asind)              \
  X(asinh, asinh) X(atan, atan) X(atand, atand) X(atanh, atanh) X(besj0, j0) X(besj1, j1)  \
  X(besy0, y0) X(besy1, y1) X(cbrt, cbrt) X(cos, cos) X(cosd, cosd) X(cosh, cosh)          \
  X(cotan, cot) X(cotand, cotd) X(erf, erf) X(erfc, erfc) X(exp, exp) X(exp10, exp10)      \
  X(log, log) X(log10, log10) X(sin, sin) X(sind, sind) X(sinh, sinh) X(tan, tan)          \
  X(tand, tand) X(tanh, tanh)
/* clang-format on */
/* REAL(16) adds these. */
/* clang-format off */
#define FOR_MATH_UNARY_Q(X)                                                                \
  FOR_MATH_UNARY(X) X(abs, fabs) X(fabs, fabs) X(ceil, ceil) X(exp2, exp2) X(floor, floor) \
  X(gamma, gamma) X(log2, log2) X(sqrt, sqrt)
/* clang-format on */
/* Two operands, ATAN2(Y, X) and MOD(A, P). */
/* clang-format off */
#define FOR_MATH_BINARY(X) X(atan2, atan2) X(mod, fmod)
#define FOR_MATH_BINARY_Q(X) FOR_MATH_BINARY(X) X(atan2d, atand2) X(fmod, fmod) X(pow, pow)
/* clang-format on */
/* Bessel functions of order N: (N, X). */
/* clang-format off */
#define FOR_MATH_ORDER(X) X(besjn, jn) X(besyn, yn)
/* clang-format on */
/* Complex functions in _a form; COMPLEX(4) and (8) also have cos and exp in _v form. */
/* clang-format off */
#define FOR_MATH_COMPLEX(X)                                                                \
  X(cos, ccos) X(exp, cexp) X(exp10, cexp10) X(log, clog) X(log10, clog10) X(sin, csin)    \
  X(sqrt, csqrt) X(tan, ctan)
#define FOR_MATH_COMPLEX_V(X) X(cos, ccos) X(exp, cexp)
#define FOR_MATH_COMPLEX_Q(X) FOR_MATH_COMPLEX(X) X(cosh, ccosh) X(sinh, csinh) X(tanh, ctanh)
/* clang-format on */

#define FOR_MATH_DECLARE_(op, fn)                  \
  ZRT_EXPORT float for_r_##op##_a(const float* x); \
  ZRT_EXPORT double for_d_##op##_a(const double* x);
FOR_MATH_UNARY(FOR_MATH_DECLARE_)
#undef FOR_MATH_DECLARE_
#define FOR_MATH_DECLARE_(op, fn) ZRT_EXPORT void for_q_##op##_a(for_quad* r, const for_quad* x);
FOR_MATH_UNARY_Q(FOR_MATH_DECLARE_)
#undef FOR_MATH_DECLARE_
#define FOR_MATH_DECLARE_(op, fn)                                  \
  ZRT_EXPORT float for_r_##op##_a(const float* x, const float* y); \
  ZRT_EXPORT double for_d_##op##_a(const double* x, const double* y);
FOR_MATH_BINARY(FOR_MATH_DECLARE_)
#undef FOR_MATH_DECLARE_
#define FOR_MATH_DECLARE_(op, fn) \
  ZRT_EXPORT void for_q_##op##_a(for_quad* r, const for_quad* x, const for_quad* y);
FOR_MATH_BINARY_Q(FOR_MATH_DECLARE_)
#undef FOR_MATH_DECLARE_
#define FOR_MATH_DECLARE_(op, fn)                                                   \
  ZRT_EXPORT float for_r_##op##_a(const int32_t* n, const float* x);                \
  ZRT_EXPORT double for_d_##op##_a(const int32_t* n, const double* x);              \
  ZRT_EXPORT void for_q_##op##_a(for_quad* r, const int32_t* n, const for_quad* x); \
  ZRT_EXPORT void for_q_##op##_av(for_quad* r, int32_t n, const for_quad* x);
FOR_MATH_ORDER(FOR_MATH_DECLARE_)
#undef FOR_MATH_DECLARE_
#define FOR_MATH_DECLARE_(op, fn)                                       \
  ZRT_EXPORT void for_c_##op##_a(for_complex* r, const for_complex* z); \
  ZRT_EXPORT void for_cd_##op##_a(for_dcomplex* r, const for_dcomplex* z);
FOR_MATH_COMPLEX(FOR_MATH_DECLARE_)
#undef FOR_MATH_DECLARE_
#define FOR_MATH_DECLARE_(op, fn)                           \
  ZRT_EXPORT for_complex_v for_c_##op##_v(for_complex_v z); \
  ZRT_EXPORT for_dcomplex* for_cd_##op##_v(for_dcomplex* r, for_dcomplex z);
FOR_MATH_COMPLEX_V(FOR_MATH_DECLARE_)
#undef FOR_MATH_DECLARE_
#define FOR_MATH_DECLARE_(op, fn) \
  ZRT_EXPORT void for_cq_##op##_a(for_qcomplex* r, const for_qcomplex* z);
FOR_MATH_COMPLEX_Q(FOR_MATH_DECLARE_)
#undef FOR_MATH_DECLARE_

/* ---- REAL(4) ---- */
ZRT_EXPORT float for_r_cabs_a(const for_complex* z);
ZRT_EXPORT float for_r_pow_a(const float* x, const float* y);
ZRT_EXPORT float for_r_pow_v(float x, float y);
ZRT_EXPORT float for_r_ipow_a(const float* x, const int32_t* i);
ZRT_EXPORT float for_r_ipow_v(float x, int32_t i);
ZRT_EXPORT float for_r_abs_a(const float* x);
ZRT_EXPORT float for_r_fabs_a(const float* x);
ZRT_EXPORT float for_r_cimag_a(const for_complex* z);
ZRT_EXPORT float for_r_creal_a(const for_complex* z);
ZRT_EXPORT float for_r_creal_v(for_complex_v z);
ZRT_EXPORT float for_r_dim_a(const float* x, const float* y);
ZRT_EXPORT float for_r_sign_a(const float* a, const float* b);
ZRT_EXPORT float for_r_sqrt_a(const float* x);
ZRT_EXPORT float for_r_dsqrt_a(const double* x);
ZRT_EXPORT float for_r_int_a(const float* x);
ZRT_EXPORT float for_r_int_v(float x);
ZRT_EXPORT float for_r_dint_a(const double* x);
ZRT_EXPORT float for_r_nint_a(const float* x);
ZRT_EXPORT float for_r_nint_v(float x);
ZRT_EXPORT float for_r_dnint_a(const double* x);
ZRT_EXPORT float for_r_atan2d_a(const float* y, const float* x);
ZRT_EXPORT float for_r_atan2d_v(float y, float x);

/* ---- COMPLEX(4), COMPLEX(8) ---- */
ZRT_EXPORT void for_c_conjg_a(for_complex* r, const for_complex* z);
ZRT_EXPORT void for_cd_conjg_a(for_dcomplex* r, const for_dcomplex* z);

/* ---- REAL(8) ---- */
ZRT_EXPORT double for_d_cabs_a(const for_dcomplex* z);
ZRT_EXPORT double for_d_cdabs_a(const for_dcomplex* z);
ZRT_EXPORT double for_d_creal_a(const for_dcomplex* z);
ZRT_EXPORT double for_d_creal_v(const for_dcomplex* z);
ZRT_EXPORT double for_d_pow_a(const double* x, const double* y);
ZRT_EXPORT double for_d_pow_v(double x, double y);
ZRT_EXPORT double for_d_ipow_a(const double* x, const int32_t* i);
ZRT_EXPORT double for_d_ipow_v(double x, int32_t i);
ZRT_EXPORT double for_d_abs_a(const double* x);
ZRT_EXPORT double for_d_fabs_a(const double* x);
ZRT_EXPORT double for_d_cdimag_a(const for_dcomplex* z);
ZRT_EXPORT double for_d_dim_a(const double* x, const double* y);
ZRT_EXPORT double for_d_sign_a(const double* a, const double* b);
ZRT_EXPORT double for_d_sqrt_a(const double* x);
ZRT_EXPORT double for_d_int_a(const double* x);
ZRT_EXPORT double for_d_int_v(double x);
ZRT_EXPORT double for_d_nint_a(const double* x);
ZRT_EXPORT double for_d_nint_v(double x);
ZRT_EXPORT double for_d_atan2d_a(const double* y, const double* x);
ZRT_EXPORT double for_d_atan2d_v(double y, double x);
ZRT_EXPORT double for_d_prod_a(const float* x, const float* y);

/* ---- REAL(16) ---- */
ZRT_EXPORT void for_q_frexp_a(for_quad* r, const for_quad* x, int32_t* e);
ZRT_EXPORT void for_q_ldexp_av(for_quad* r, const for_quad* x, int32_t i);
ZRT_EXPORT void for_q_ipow_a(for_quad* r, const for_quad* x, const int32_t* i);
ZRT_EXPORT void for_q_ipow_av(for_quad* r, const for_quad* x, int32_t i);
ZRT_EXPORT void for_q_kpow_a(for_quad* r, const for_quad* x, const int64_t* n);
ZRT_EXPORT void for_q_kpow_av(for_quad* r, const for_quad* x, int64_t n);
ZRT_EXPORT void for_q_cqabs_a(for_quad* r, const for_qcomplex* z);
ZRT_EXPORT void for_q_sign_a(for_quad* r, const for_quad* a, const for_quad* b);
ZRT_EXPORT void for_q_dim_a(for_quad* r, const for_quad* x, const for_quad* y);
ZRT_EXPORT void for_q_prod_a(for_quad* r, const double* x, const double* y);
ZRT_EXPORT void for_q_cqreal_a(for_quad* r, const for_qcomplex* z);
ZRT_EXPORT for_quad* for_q_cqreal_v(for_quad* r, const for_qcomplex* z);
ZRT_EXPORT void for_q_cqimag_a(for_quad* r, const for_qcomplex* z);
ZRT_EXPORT for_quad* for_q_cqimag_v(for_quad* r, const for_qcomplex* z);

/* ---- COMPLEX(16) ---- */
ZRT_EXPORT void for_cq_abs_a(for_qcomplex* r, const for_qcomplex* z);
ZRT_EXPORT void for_cq_pow_a(for_qcomplex* r, const for_qcomplex* z, const for_qcomplex* w);
ZRT_EXPORT void for_cq_ipow_av(for_qcomplex* r, const for_qcomplex* z, int32_t n);
ZRT_EXPORT void for_cq_kpow_av(for_qcomplex* r, const for_qcomplex* z, int64_t n);
ZRT_EXPORT void for_cq_conjg_a(for_qcomplex* r, const for_qcomplex* z);
ZRT_EXPORT for_qcomplex* for_cq_conjg_v(for_qcomplex* r, const for_qcomplex* z);

ZRT_END_C

#endif
