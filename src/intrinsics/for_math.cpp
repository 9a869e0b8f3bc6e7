// Math entry points.  Most move their operands into the companion math library's calling
// convention and hand its result back unchanged; the simple intrinsics are computed here.
#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/mathlib.h"
#include "zorbelrt/math_entry.h"

namespace sorva = zrt::plat::sorva;

namespace {

using sorva::dcomplex;
using sorva::qcomplex;
using sorva::quad;

// The load and store helpers below copy whole objects with memcpy, sized by the library type or by
// a literal, so the Fortran-side records must have exactly these sizes. A change in their layout
// stops the build here instead of letting a copy run past an argument.
static_assert(sizeof(for_quad) == 16 && sizeof(for_qcomplex) == 32 && sizeof(for_dcomplex) == 16);

// Operands are copied in and results out, so callers' alignment does not matter.
inline quad load(const for_quad* p) {
  // The wrappers that use this finish loading their operands before they store a result, so a
  // caller may pass the same variable as operand and as r.
  quad q;
  std::memcpy(&q, p, sizeof q);
  return q;
}
inline void store(for_quad* p, quad q) { std::memcpy(p, &q, sizeof q); }
inline qcomplex load(const for_qcomplex* p) {
  qcomplex z;
  std::memcpy(&z, p, sizeof z);
  return z;
}
inline void store(for_qcomplex* p, const qcomplex& z) { std::memcpy(p, &z, sizeof z); }
inline dcomplex load(const for_dcomplex* p) { return {p->re, p->im}; }
inline void store(for_dcomplex* p, const dcomplex& z) { *p = {z.re, z.im}; }
// Packs a COMPLEX(4) into one 8-byte integer, real part in the low 32 bits and imaginary part in
// the high 32. For example (1.0, 2.0) becomes 0x400000003F800000. for_r_creal_v and for_c_conjg_a
// rely on this order.
inline for_complex_v bits(const for_complex* z) {
  for_complex_v v;
  std::memcpy(&v, z, 8);
  return v;
}
inline void store(for_complex* p, for_complex_v v) { std::memcpy(p, &v, 8); }

// ABS: the sign bit cleared, also for NaNs and -0.0.
inline float abs_bits(float x) {
  // The mask is needed because a test such as x < 0 is false for -0.0 and for NaN and would leave
  // their sign bit set.
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu);
}
inline double abs_bits(double x) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & 0x7FFFFFFFFFFFFFFFull);
}

// AINT by the bits: |X| < 1 gives +0.0; a value without fraction bits is returned as it is.
template <class F, class U, int Bias, int Frac>
F aint_bits(F x) {
  const U u = std::bit_cast<U>(x);
  // The mask is as wide as the exponent field (32 - 1 - 23 = 8 bits for binary32, 11 for
  // binary64), which drops the sign bit that the shift leaves above it. Taking off Bias gives the
  // power of two of the leading bit.
  const int e = static_cast<int>((u >> Frac) & ((U(1) << (sizeof(U) * 8 - 1 - Frac)) - 1)) - Bias;
  // Zeros and subnormals have an exponent field of 0 and so leave here too; -0.0 and -0.75 both
  // come back as +0.0, without their sign.
  if (e < 0) return F(0);
  // Infinities and NaNs have the largest exponent and are returned here unchanged. Past this test
  // Frac - e lies between 1 and Frac, so the shift below stays within the width of U.
  if (e >= Frac) return x;
  // Clears the Frac - e bits that weigh less than one. For -5.75f (0xC0B80000) e is 2, so the low
  // 21 bits go and 0xC0A00000, which is -5.0f, remains; the sign survives because truncation is
  // toward zero.
  return std::bit_cast<F>(u & ~((U(1) << (Frac - e)) - 1));
}
inline float aint(float x) { return aint_bits<float, std::uint32_t, 127, 23>(x); }
inline double aint(double x) { return aint_bits<double, std::uint64_t, 1023, 52>(x); }

// ANINT in binary64: floor(X + 0.5) for X >= 0, else -floor(0.5 - X).  X + 0.5 itself can
// round (0.49999999999999994 + 0.5 is 1.0, and odd integers from 2^52 go to the even one
// above), so the half is compared with the exact fraction instead.
inline double anint_nonneg(double a) {
  // From 2^52 up a binary64 value has no fraction bits, so it is already its own result. Infinity
  // also leaves here, before a - t could become an invalid infinity minus infinity.
  if (a >= 0x1p52) return a;
  const double t = std::floor(a);
  // a - t is exact, since t is a itself rounded down by less than one, and t + 1.0 is exact below
  // 2^52. Thus 0.49999999999999994 gives t = 0 and stays 0, while 2.5 leaves exactly 0.5 and goes
  // up to 3.
  const double r = a - t >= 0.5 ? t + 1.0 : t;
  return r == 0 ? 0.0 : r;  // ANINT(-0.0) is +0.0 (adding +0.0 gives -0.0 when rounding down)
}
inline double anint(double x) {
  // -0.0 passes this test and becomes +0.0. A negative value is handled by its magnitude, so
  // halves go away from zero (-2.5 gives -3.0) and -0.3 gives -0.0.
  if (x >= 0) return anint_nonneg(x);
  if (x < 0) return -anint_nonneg(-x);
  return -std::floor(0.5 - x);  // NaN
}

inline double sqrt_insn(double x) {
  // Uses the SSE instruction directly rather than a library call: the root is correctly rounded in
  // the current MXCSR rounding mode, and a negative operand gives a NaN and the invalid flag
  // without touching errno. The zero vector only fills the upper lane, which is not read.
  return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(x)));
}
inline float sqrt_insn(float x) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x))); }

inline float atan2d4(float y, float x) {
  // Both the arctangent and the conversion from radians to degrees are done in binary64, so their
  // errors lie far below the last place of the float that is returned. With y = x = 1 the result
  // is 45.
  return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)) *
                            57.29577951308232);
}
inline double atan2d8(double y, double x) {
  const double a = std::atan2(y, x);
  // The factor 180/pi is split into a short leading part and a small correction, which together
  // carry more digits of it than a single double can. Adding the small product last brings those
  // digits into the result.
  const double hi = a * 57.2957763671875;
  const double lo = a * 3.1458948208766546E-06;
  return hi + lo;
}

// The sign bit of a binary128 value lives in the top byte.
inline bool quad_sign(const for_quad* p) { return (p->hi >> 63) != 0; }
inline quad quad_abs(quad q) {
  // Works on the value as a 128-bit integer and clears bit 127, so -0.0 and NaNs lose their sign
  // as well.
  return std::bit_cast<quad>(std::bit_cast<__uint128_t>(q) & ~(__uint128_t(1) << 127));
}

}  // namespace

extern "C" {

// ---- pass-throughs by table ---------------------------------------------------------------
#define ZRT_ENTRY(op, fn)                                           \
  float for_r_##op##_a(const float* x) { return sorva::fn##f(*x); } \
  double for_d_##op##_a(const double* x) { return sorva::fn(*x); }
// Each table row yields one REAL(4) and one REAL(8) entry: a row (foo, bar) defines for_r_foo_a
// calling barf and for_d_foo_a calling bar. The blocks that follow redefine the same macro for
// other signatures; their REAL(16) forms call __barq and pass operands and result by pointer. A
// row therefore needs library routines under all the names its block builds.
FOR_MATH_UNARY(ZRT_ENTRY)
#undef ZRT_ENTRY
#define ZRT_ENTRY(op, fn)                               \
  void for_q_##op##_a(for_quad* r, const for_quad* x) { \
    const quad t = load(x);                             \
    quad res;                                           \
    sorva::__##fn##q(&res, &t);                         \
    store(r, res);                                      \
  }
FOR_MATH_UNARY_Q(ZRT_ENTRY)
#undef ZRT_ENTRY
#define ZRT_ENTRY(op, fn)                                                               \
  float for_r_##op##_a(const float* x, const float* y) { return sorva::fn##f(*x, *y); } \
  double for_d_##op##_a(const double* x, const double* y) { return sorva::fn(*x, *y); }
FOR_MATH_BINARY(ZRT_ENTRY)
#undef ZRT_ENTRY
#define ZRT_ENTRY(op, fn)                                                  \
  void for_q_##op##_a(for_quad* r, const for_quad* x, const for_quad* y) { \
    const quad a = load(x), b = load(y);                                   \
    quad res;                                                              \
    sorva::__##fn##q(&res, &a, &b);                                        \
    store(r, res);                                                         \
  }
FOR_MATH_BINARY_Q(ZRT_ENTRY)
#undef ZRT_ENTRY
#define ZRT_ENTRY(op, fn)                                                                 \
  float for_r_##op##_a(const int32_t* n, const float* x) { return sorva::fn##f(*n, *x); } \
  double for_d_##op##_a(const int32_t* n, const double* x) { return sorva::fn(*n, *x); }  \
  void for_q_##op##_av(for_quad* r, int32_t n, const for_quad* x) {                       \
    const quad t = load(x);                                                               \
    quad res;                                                                             \
    sorva::__##fn##q(&res, n, &t);                                                        \
    store(r, res);                                                                        \
  }                                                                                       \
  void for_q_##op##_a(for_quad* r, const int32_t* n, const for_quad* x) {                 \
    for_q_##op##_av(r, *n, x);                                                            \
  }
FOR_MATH_ORDER(ZRT_ENTRY)
#undef ZRT_ENTRY
#define ZRT_ENTRY(op, fn)                                                                        \
  void for_c_##op##_a(for_complex* r, const for_complex* z) { store(r, sorva::fn##f(bits(z))); } \
  void for_cd_##op##_a(for_dcomplex* r, const for_dcomplex* z) {                                 \
    const dcomplex t = load(z);                                                                  \
    dcomplex res;                                                                                \
    sorva::fn(&res, &t);                                                                         \
    store(r, res);                                                                               \
  }
FOR_MATH_COMPLEX(ZRT_ENTRY)
#undef ZRT_ENTRY
#define ZRT_ENTRY(op, fn)                                                   \
  for_complex_v for_c_##op##_v(for_complex_v z) { return sorva::fn##f(z); } \
  for_dcomplex* for_cd_##op##_v(for_dcomplex* r, for_dcomplex z) {          \
    for_cd_##op##_a(r, &z);                                                 \
    return r;                                                               \
  }
FOR_MATH_COMPLEX_V(ZRT_ENTRY)
#undef ZRT_ENTRY
#define ZRT_ENTRY(op, fn)                                        \
  void for_cq_##op##_a(for_qcomplex* r, const for_qcomplex* z) { \
    const qcomplex t = load(z);                                  \
    qcomplex res;                                                \
    sorva::__##fn##q(&res, &t);                                  \
    store(r, res);                                               \
  }
FOR_MATH_COMPLEX_Q(ZRT_ENTRY)
#undef ZRT_ENTRY

// ---- REAL(4) ------------------------------------------------------------------------------
float for_r_cabs_a(const for_complex* z) { return sorva::cabsf(bits(z)); }
float for_r_pow_a(const float* x, const float* y) { return sorva::powf(*x, *y); }
float for_r_pow_v(float x, float y) { return sorva::powf(x, y); }
// The exponent goes to binary64, where every 32-bit integer is exact: converted to binary32,
// odd exponents beyond 2^24 would round to even ones and lose the sign of a negative base.
float for_r_ipow_v(float x, int32_t i) {
  // With x = -1 and i = 16777217 this gives -1; in binary32 the exponent would become 16777216 and
  // the result +1.
  return static_cast<float>(sorva::pow(static_cast<double>(x), static_cast<double>(i)));
}
float for_r_ipow_a(const float* x, const int32_t* i) { return for_r_ipow_v(*x, *i); }
float for_r_abs_a(const float* x) { return abs_bits(*x); }
float for_r_fabs_a(const float* x) { return abs_bits(*x); }
float for_r_cimag_a(const for_complex* z) { return z->im; }
float for_r_creal_a(const for_complex* z) { return z->re; }
float for_r_creal_v(for_complex_v z) { return std::bit_cast<float>(static_cast<std::uint32_t>(z)); }
// If either operand is a NaN the comparison is false and the result is 0.0, whereas for_q_dim_a
// returns a NaN.
float for_r_dim_a(const float* x, const float* y) { return *x > *y ? *x - *y : 0.0f; }
float for_r_sign_a(const float* a, const float* b) {
  // B is tested by value, not by its sign bit: -0.0 counts as positive and gives |A|, and a NaN
  // fails the test and gives -|A|. for_q_sign_a reads the sign bit instead.
  return *b >= 0 ? abs_bits(*a) : -abs_bits(*a);
}
float for_r_sqrt_a(const float* x) { return sqrt_insn(*x); }
float for_r_dsqrt_a(const double* x) { return static_cast<float>(sqrt_insn(*x)); }
float for_r_int_a(const float* x) { return aint(*x); }
float for_r_int_v(float x) { return aint(x); }
// Truncation has to come before narrowing: 2.9999999999 gives 2.0 here, but would first round to
// 3.0f the other way round.
float for_r_dint_a(const double* x) { return static_cast<float>(aint(*x)); }
// Widening is exact, and so is the way back: a float from 2^23 up is already whole, and a smaller
// one rounds to an integer of at most 2^23.
float for_r_nint_a(const float* x) { return static_cast<float>(anint(static_cast<double>(*x))); }
float for_r_nint_v(float x) { return static_cast<float>(anint(static_cast<double>(x))); }
// Rounds to an integer before narrowing, so 2.4999999999 gives 2; narrowed first it would become
// 2.5f and then 3.
float for_r_dnint_a(const double* x) { return static_cast<float>(anint(*x)); }
float for_r_atan2d_a(const float* y, const float* x) { return atan2d4(*y, *x); }
float for_r_atan2d_v(float y, float x) { return atan2d4(y, x); }

// ---- COMPLEX(4), COMPLEX(8) ---------------------------------------------------------------
void for_c_conjg_a(for_complex* r, const for_complex* z) {
  // Bit 63 of the packed value is the sign of the imaginary part. Flipping it also turns a zero
  // imaginary part into one of the opposite sign.
  store(r, bits(z) ^ (std::uint64_t(1) << 63));
}
void for_cd_conjg_a(for_dcomplex* r, const for_dcomplex* z) {
  const dcomplex t = load(z);
  store(r, {t.re,
            std::bit_cast<double>(std::bit_cast<std::uint64_t>(t.im) ^ (std::uint64_t(1) << 63))});
}

// ---- REAL(8) ------------------------------------------------------------------------------
double for_d_cabs_a(const for_dcomplex* z) {
  const dcomplex t = load(z);
  return sorva::cabs(&t);
}
double for_d_cdabs_a(const for_dcomplex* z) { return for_d_cabs_a(z); }
double for_d_creal_a(const for_dcomplex* z) {
  const dcomplex t = load(z);
  return sorva::creal(&t);
}
double for_d_creal_v(const for_dcomplex* z) { return for_d_creal_a(z); }
double for_d_pow_a(const double* x, const double* y) { return sorva::pow(*x, *y); }
double for_d_pow_v(double x, double y) { return sorva::pow(x, y); }
double for_d_ipow_v(double x, int32_t i) { return sorva::pow(x, static_cast<double>(i)); }
double for_d_ipow_a(const double* x, const int32_t* i) { return for_d_ipow_v(*x, *i); }
double for_d_abs_a(const double* x) { return abs_bits(*x); }
double for_d_fabs_a(const double* x) { return abs_bits(*x); }
double for_d_cdimag_a(const for_dcomplex* z) { return z->im; }
double for_d_dim_a(const double* x, const double* y) { return *x > *y ? *x - *y : 0.0; }
double for_d_sign_a(const double* a, const double* b) {
  // Follows the same value test as for_r_sign_a, with the same results for a B of -0.0 or NaN.
  return *b >= 0 ? abs_bits(*a) : -abs_bits(*a);
}
double for_d_sqrt_a(const double* x) { return sqrt_insn(*x); }
double for_d_int_a(const double* x) { return aint(*x); }
double for_d_int_v(double x) { return aint(x); }
double for_d_nint_a(const double* x) { return anint(*x); }
double for_d_nint_v(double x) { return anint(x); }
double for_d_atan2d_a(const double* y, const double* x) { return atan2d8(*y, *x); }
double for_d_atan2d_v(double y, double x) { return atan2d8(y, x); }
double for_d_prod_a(const float* x, const float* y) {
  // The product is exact for finite operands: two 24-bit significands need at most 48 of the 53
  // bits, and the exponent range of binary64 covers every such product.
  return static_cast<double>(*x) * static_cast<double>(*y);
}

// ---- REAL(16) -----------------------------------------------------------------------------
void for_q_frexp_a(for_quad* r, const for_quad* x, int32_t* e) {
  const quad t = load(x);
  quad res;
  // The library writes the exponent straight through e, while the fraction goes through a local.
  // By the usual frexp convention 8.0 splits into 0.5 and an exponent of 4.
  sorva::__frexpq(&res, &t, e);
  store(r, res);
}
void for_q_ldexp_av(for_quad* r, const for_quad* x, int32_t i) {
  const quad t = load(x);
  quad res;
  sorva::__ldexpq(&res, &t, i);
  store(r, res);
}
void for_q_ipow_av(for_quad* r, const for_quad* x, int32_t i) {
  const quad t = load(x);
  quad res;
  sorva::__powiq(&res, &t, i);
  store(r, res);
}
void for_q_ipow_a(for_quad* r, const for_quad* x, const int32_t* i) { for_q_ipow_av(r, x, *i); }
void for_q_kpow_av(for_quad* r, const for_quad* x, int64_t n) {
  const quad t = load(x);
  quad res;
  // Takes the exponent as a 64-bit integer, so it reaches the library without being rounded or cut
  // to the 32 bits that for_q_ipow_av passes.
  sorva::__powkq(&res, &t, n);
  store(r, res);
}
void for_q_kpow_a(for_quad* r, const for_quad* x, const int64_t* n) { for_q_kpow_av(r, x, *n); }
void for_q_cqabs_a(for_quad* r, const for_qcomplex* z) {
  const qcomplex t = load(z);
  quad res;
  sorva::__cabsq(&res, &t);
  store(r, res);
}
// SIGN by B's sign bit: B = -0.0 gives -|A|.
void for_q_sign_a(for_quad* r, const for_quad* a, const for_quad* b) {
  const bool negative = quad_sign(b);
  const quad m = quad_abs(load(a));
  // B's sign and A's magnitude are both taken before r is written, so r may be the same variable
  // as either operand.
  store(r, negative ? -m : m);
}
// X - Y unless X < Y; an unordered pair compares as equal and gives X - Y (a NaN).
void for_q_dim_a(for_quad* r, const for_quad* x, const for_quad* y) {
  const quad a = load(x), b = load(y);
  store(r, a < b ? quad(0) : a - b);
}
void for_q_prod_a(for_quad* r, const double* x, const double* y) {
  // Exact for finite operands, since two 53-bit significands need at most 106 of the 113 bits in
  // binary128.
  store(r, static_cast<quad>(*x) * static_cast<quad>(*y));
}
// r may point into z itself, and memmove, unlike memcpy, allows source and destination to overlap.
void for_q_cqreal_a(for_quad* r, const for_qcomplex* z) { std::memmove(r, &z->re, sizeof *r); }
for_quad* for_q_cqreal_v(for_quad* r, const for_qcomplex* z) {
  for_q_cqreal_a(r, z);
  return r;
}
void for_q_cqimag_a(for_quad* r, const for_qcomplex* z) { std::memmove(r, &z->im, sizeof *r); }
for_quad* for_q_cqimag_v(for_quad* r, const for_qcomplex* z) {
  for_q_cqimag_a(r, z);
  return r;
}

// ---- COMPLEX(16) --------------------------------------------------------------------------
void for_cq_abs_a(for_qcomplex* r, const for_qcomplex* z) {
  const qcomplex t = load(z);
  quad m;
  sorva::__cabsq(&m, &t);
  // The modulus is returned as a complex number whose imaginary part is +0.
  store(r, qcomplex{m, quad(0)});
}
void for_cq_pow_a(for_qcomplex* r, const for_qcomplex* z, const for_qcomplex* w) {
  const qcomplex a = load(z), b = load(w);
  qcomplex res;
  sorva::__cpowq(&res, &a, &b);
  store(r, res);
}
// The integer exponent is exact in binary128 and goes as the complex exponent (N, +0).
void for_cq_kpow_av(for_qcomplex* r, const for_qcomplex* z, int64_t n) {
  const qcomplex a = load(z), b{static_cast<quad>(n), quad(0)};
  qcomplex res;
  sorva::__cpowq(&res, &a, &b);
  store(r, res);
}
void for_cq_ipow_av(for_qcomplex* r, const for_qcomplex* z, int32_t n) { for_cq_kpow_av(r, z, n); }
void for_cq_conjg_a(for_qcomplex* r, const for_qcomplex* z) {
  for_qcomplex t;
  std::memcpy(&t, z, sizeof t);
  // The sign of the imaginary part is the top bit of its high half. Flipping it in a local copy
  // needs no binary128 arithmetic and lets r and z be the same variable.
  t.im.hi ^= std::uint64_t(1) << 63;
  std::memcpy(r, &t, sizeof t);
}
for_qcomplex* for_cq_conjg_v(for_qcomplex* r, const for_qcomplex* z) {
  for_cq_conjg_a(r, z);
  return r;
}

}  // extern "C"
