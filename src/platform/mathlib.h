// The companion math library, libsorva: what the intrinsic entry points call for
// elementary and special functions, rounding, the binary128 kinds and the floating-point
// environment.  Almost everything comes from the C math library and libquadmath; the few
// functions they lack (degree forms, cot, the base-10 complex exponential, exp10 of
// binary128, integer powers, 32-bit lround) are written here.  The names live in this
// namespace only, so nothing clashes with the C library and nothing is exported.
//
// Calling conventions follow the library's own: binary32 and binary64 by value; a binary32
// complex as its 8 bytes in an integer (real part low); binary64 complex through a result
// address and an operand address; binary128 and its complex through a result address first,
// every binary128 operand by address and integers by value.
#pragma once

#include <quadmath.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace zrt::plat::sorva {

using quad = __float128;
struct dcomplex {
  double re, im;
};
struct qcomplex {
  quad re, im;
};

// ---- binary32 and binary64 by value -------------------------------------------------------
// Each list entry is the C name; f adds the binary32 form, so acos gives acosf and acos.  The
// plain pass-throughs are inline, so an entry point reaches the C library in one jump.
// clang-format off
#define ZRT_SORVA_PLAIN(X)                                                                    \
  X(acos) X(acosh) X(asin) X(asinh) X(atan) X(atanh) X(cbrt) X(cos) X(cosh) X(erf) X(erfc)    \
  X(exp) X(log) X(log10) X(sin) X(sinh) X(tan) X(tanh)
#define ZRT_SORVA_WRITTEN(X)                                                                  \
  X(j0) X(j1) X(y0) X(y1) X(acosd) X(asind) X(atand) X(cosd) X(sind) X(tand) X(cotd) X(cot)   \
  X(exp10)
#define ZRT_SORVA_BINARY(X) X(atan2) X(fmod) X(pow)
// clang-format on

#define ZRT_SORVA_INLINE_UNARY(name)                     \
  inline float name##f(float x) { return ::name##f(x); } \
  inline double name(double x) { return ::name(x); }
#define ZRT_SORVA_DECLARE_UNARY(name) \
  float name##f(float x);             \
  double name(double x);
#define ZRT_SORVA_INLINE_BINARY(name)                                \
  inline float name##f(float x, float y) { return ::name##f(x, y); } \
  inline double name(double x, double y) { return ::name(x, y); }
ZRT_SORVA_PLAIN(ZRT_SORVA_INLINE_UNARY)
ZRT_SORVA_WRITTEN(ZRT_SORVA_DECLARE_UNARY)
ZRT_SORVA_BINARY(ZRT_SORVA_INLINE_BINARY)
// Bessel functions of order n.
float jnf(std::int32_t n, float x);
double jn(std::int32_t n, double x);
float ynf(std::int32_t n, float x);
double yn(std::int32_t n, double x);

// ---- rounding and model -------------------------------------------------------------------
inline float truncf(float x) { return ::truncf(x); }
inline double trunc(double x) { return ::trunc(x); }
inline float floorf(float x) { return ::floorf(x); }
inline double floor(double x) { return ::floor(x); }
// Nearest, halves away from zero, exactly (not by adding one half, which rounds up the
// largest value below one half); the most negative result for a NaN or a value outside the
// range.  lround has a 32-bit result.
std::int32_t lroundf(float x);
std::int32_t lround(double x);
std::int64_t llroundf(float x);
std::int64_t llround(double x);
inline float frexpf(float x, std::int32_t* e) { return ::frexpf(x, e); }
inline double frexp(double x, std::int32_t* e) { return ::frexp(x, e); }
inline double ldexp(double x, std::int32_t e) { return ::ldexp(x, e); }
inline float scalbnf(float x, std::int32_t e) { return ::scalbnf(x, e); }
inline double scalbn(double x, std::int32_t e) { return ::scalbn(x, e); }
inline float nextafterf(float x, float y) { return ::nextafterf(x, y); }
inline double nextafter(double x, double y) { return ::nextafter(x, y); }
inline float remainderf(float x, float y) { return ::remainderf(x, y); }
inline double remainder(double x, double y) { return ::remainder(x, y); }
inline float rintf(float x) { return ::rintf(x); }
inline double rint(double x) { return ::rint(x); }
// Non-zero for an infinity.
inline int __isinff(float x) {
  return (std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu) == 0x7F800000u;
}
inline int __isinf(double x) {
  return (std::bit_cast<std::uint64_t>(x) & 0x7FFFFFFFFFFFFFFFull) == 0x7FF0000000000000ull;
}

// ---- binary32 complex, as 8 bytes by value ------------------------------------------------
// clang-format off
#define ZRT_SORVA_COMPLEX(X) X(ccos) X(cexp) X(cexp10) X(clog) X(clog10) X(csin) X(csqrt) X(ctan)
// clang-format on
#define ZRT_SORVA_DECLARE_C32(name) std::uint64_t name##f(std::uint64_t z);
ZRT_SORVA_COMPLEX(ZRT_SORVA_DECLARE_C32)
float cabsf(std::uint64_t z);

// ---- binary64 complex, by address ---------------------------------------------------------
#define ZRT_SORVA_DECLARE_C64(name) void name(dcomplex* r, const dcomplex* z);
ZRT_SORVA_COMPLEX(ZRT_SORVA_DECLARE_C64)
double cabs(const dcomplex* z);
double creal(const dcomplex* z);

// ---- binary128, by address ----------------------------------------------------------------
// The names above with two leading underscores and suffix q (__acosq, __cotdq, ...), and the
// binary128-only functions.
// clang-format off
#define ZRT_SORVA_PLAIN_Q(X) ZRT_SORVA_PLAIN(X) X(j0) X(j1) X(y0) X(y1) X(fabs) X(ceil) X(floor) \
  X(exp2) X(log2) X(trunc) X(rint) X(sqrt)
#define ZRT_SORVA_WRITTEN_Q(X) X(acosd) X(asind) X(atand) X(cosd) X(sind) X(tand) X(cotd) X(cot) \
  X(exp10) X(gamma) X(nint)
#define ZRT_SORVA_BINARY_Q(X) ZRT_SORVA_BINARY(X) X(nextafter) X(remainder)
// clang-format on
#define ZRT_SORVA_INLINE_UNARY_Q(name) \
  inline void __##name##q(quad* r, const quad* x) { *r = ::name##q(*x); }
#define ZRT_SORVA_DECLARE_UNARY_Q(name) void __##name##q(quad* r, const quad* x);
#define ZRT_SORVA_INLINE_BINARY_Q(name) \
  inline void __##name##q(quad* r, const quad* x, const quad* y) { *r = ::name##q(*x, *y); }
ZRT_SORVA_PLAIN_Q(ZRT_SORVA_INLINE_UNARY_Q)
ZRT_SORVA_WRITTEN_Q(ZRT_SORVA_DECLARE_UNARY_Q)
ZRT_SORVA_BINARY_Q(ZRT_SORVA_INLINE_BINARY_Q)
void __atand2q(quad* r, const quad* y, const quad* x);
inline void __jnq(quad* r, std::int32_t n, const quad* x) { *r = ::jnq(n, *x); }
inline void __ynq(quad* r, std::int32_t n, const quad* x) { *r = ::ynq(n, *x); }
inline void __frexpq(quad* r, const quad* x, std::int32_t* e) { *r = ::frexpq(*x, e); }
inline void __ldexpq(quad* r, const quad* x, std::int32_t e) { *r = ::ldexpq(*x, e); }
inline void __scalbnq(quad* r, const quad* x, std::int32_t e) { *r = ::scalbnq(*x, e); }
// Every 64-bit integer is exact in binary128, so the power function sees the true exponent
// (and its parity, which decides the sign of a negative base).
inline void __powiq(quad* r, const quad* x, std::int32_t n) {
  *r = ::powq(*x, static_cast<quad>(n));
}
// X to a 64-bit integer power (__powiq within 32 bits).
void __powkq(quad* r, const quad* x, std::int64_t n);

// clang-format off
#define ZRT_SORVA_COMPLEX_Q(X) ZRT_SORVA_COMPLEX(X) X(ccosh) X(csinh) X(ctanh)
// clang-format on
#define ZRT_SORVA_DECLARE_CQ(name) void __##name##q(qcomplex* r, const qcomplex* z);
ZRT_SORVA_COMPLEX_Q(ZRT_SORVA_DECLARE_CQ)
void __cabsq(quad* r, const qcomplex* z);
void __cpowq(qcomplex* r, const qcomplex* z, const qcomplex* w);

// ---- floating-point environment -----------------------------------------------------------
// Exception bits; rounding codes.
inline constexpr int fe_invalid = 0x01, fe_divbyzero = 0x04, fe_overflow = 0x08,
                     fe_underflow = 0x10, fe_inexact = 0x20, fe_all = 0x3F;
inline constexpr int fe_tonearest = 0, fe_downward = 0x400, fe_upward = 0x800,
                     fe_towardzero = 0xC00;
int fetestexcept(int mask);
int feclearexcept(int mask);
int fegetexceptflag(std::uint16_t* flags, int mask);        // saves, no signal
int fesetexceptflag(const std::uint16_t* flags, int mask);  // writes, no signal
// 32-byte area: x87 control word at byte 0, x87 status word at byte 4, MXCSR at byte 28.
int fegetenv(void* env);
int fesetenv(const void* env);
int fegetround();
int fesetround(int mode);

#undef ZRT_SORVA_INLINE_UNARY
#undef ZRT_SORVA_DECLARE_UNARY
#undef ZRT_SORVA_INLINE_BINARY
#undef ZRT_SORVA_DECLARE_C32
#undef ZRT_SORVA_DECLARE_C64
#undef ZRT_SORVA_INLINE_UNARY_Q
#undef ZRT_SORVA_DECLARE_UNARY_Q
#undef ZRT_SORVA_INLINE_BINARY_Q
#undef ZRT_SORVA_DECLARE_CQ

}  // namespace zrt::plat::sorva
