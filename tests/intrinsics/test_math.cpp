// Math entry points: pass-throughs against the C math library and libquadmath over edge
// values of every kind, the inline functions by their exact results, integer powers by exact
// arithmetic, and the written functions of the companion math library.
#include <gtest/gtest.h>

#include <quadmath.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/mathlib.h"
#include "zorbelrt/math_entry.h"

namespace sorva = zrt::plat::sorva;
using quad = __float128;

namespace {

// Compares representations, so +0 and -0 differ although == calls them equal. Because NaNs are
// matched whatever their sign and payload, a test that cares about a NaN's sign has to look at the
// bits itself.
template <class T>
bool same(T a, T b) {
  if (a != a && b != b) return true;  // any NaN matches any NaN
  std::uint8_t x[sizeof(T)], y[sizeof(T)];
  std::memcpy(x, &a, sizeof a);
  std::memcpy(y, &b, sizeof b);
  return std::memcmp(x, y, sizeof(T)) == 0;
}
std::string show(quad q) {
  char buf[64];
  // 36 significant digits are enough to tell any two binary128 values apart, so a failure message
  // never shows two different values as the same text. Sign, digits, point and exponent fit well
  // within 64 characters.
  quadmath_snprintf(buf, sizeof buf, "%.36Qg", q);
  return buf;
}

// Copies the 16 bytes instead of converting, so signed zeros, subnormals and NaN payloads reach
// the entry points unchanged. qv is the inverse.
for_quad fq(quad q) {
  for_quad r;
  std::memcpy(&r, &q, 16);
  return r;
}
quad qv(const for_quad& r) {
  quad q;
  std::memcpy(&q, &r, 16);
  return q;
}
// The low word goes first because the layout is little-endian. For example, hi =
// 0x3FFF000000000000 with lo = 0 is 1.0.
quad qbits(std::uint64_t hi, std::uint64_t lo) {
  return std::bit_cast<quad>(std::array<std::uint64_t, 2>{lo, hi});
}
// Packs the two floats into the 8-byte form that the by-value entries take and return; cz unpacks
// such a result.
for_complex_v cv(float re, float im) {
  const for_complex c{re, im};
  for_complex_v v;
  std::memcpy(&v, &c, 8);
  return v;
}
for_complex cz(for_complex_v v) {
  for_complex c;
  std::memcpy(&c, &v, 8);
  return c;
}

template <class T>
std::vector<T> edges() {
  using L = std::numeric_limits<T>;
  // Negating T(0) gives a true negative zero, which same() tells from +0. L::min() is the smallest
  // normal value and L::denorm_min() the smallest subnormal, so both sides of the underflow
  // boundary are covered.
  return {T(0),          -T(0),          T(1),          -T(1),    T(0.5),          T(-0.25),
          T(2),          T(3.75),        T(-10),        T(45),    T(90),           T(720.5),
          T(1e-3),       L::max(),       -L::max(),     L::min(), L::denorm_min(), -L::denorm_min(),
          L::infinity(), -L::infinity(), L::quiet_NaN()};
}
// The special values are built from their bits. An exponent field of 0x7FFE with a full fraction
// is the largest finite value, a field of 1 with no fraction the smallest normal, and a lone
// lowest bit the smallest subnormal. Field 0x7FFF is infinity, or a quiet NaN once the top
// fraction bit is set. Zero is negated as quad(0), because the integer -0 is plain 0.
std::vector<quad> quad_edges() {
  const quad huge = qbits(0x7FFEFFFFFFFFFFFFull, ~0ull), tiny = qbits(0x0001000000000000ull, 0),
             sub = qbits(0, 1), inf = qbits(0x7FFF000000000000ull, 0),
             nan = qbits(0x7FFF800000000000ull, 0);
  return {0,  -quad(0), 1,    -1,    0.5,  -0.25, 2,    3.75, -10,  45,
          90, 720.5,    huge, -huge, tiny, sub,   -sub, inf,  -inf, nan};
}

// ---- pass-throughs that the C library has on both targets -----------------------------------
// clang-format off
#define C_UNARY(X) X(acos) X(acosh) X(asin) X(asinh) X(atan) X(atanh) X(cbrt) X(cos) X(cosh) \
  X(erf) X(erfc) X(exp) X(log) X(log10) X(sin) X(sinh) X(tan) X(tanh)
// clang-format on

struct unary_row {
  // Spelled from the operation by ROW's # operator, so that a failure names the entry point that
  // was called.
  const char* name;
  float (*r)(const float*);
  float (*rref)(float);
  double (*d)(const double*);
  double (*dref)(double);
};
// ROW(cos) yields the name "cos", the entries for_r_cos_a and for_d_cos_a, and lambdas that call
// ::cosf and ::cos. The lambdas capture nothing, so they convert to the row's function pointers,
// and they settle which overload of the C function is meant.
#define ROW(op)                                                             \
  {#op, for_r_##op##_a, [](float x) { return ::op##f(x); }, for_d_##op##_a, \
   [](double x) { return ::op(x); }},
const unary_row c_rows[] = {C_UNARY(ROW)};
#undef ROW
// The rest go to the companion library's own functions (checked for values below).
#define ROW(op, fn)                                                              \
  {#op, for_r_##op##_a, [](float x) { return sorva::fn##f(x); }, for_d_##op##_a, \
   [](double x) { return sorva::fn(x); }},
// FOR_MATH_UNARY comes from an included header and hands ROW both the entry's operation and the
// companion function's name, as the two may differ. An operation added to that list gets its row
// here without an edit.
const unary_row all_rows[] = {FOR_MATH_UNARY(ROW)};
#undef ROW

// The match is bit for bit, with no tolerance: an entry that computed in another precision or
// rounded once more would show up as a difference in the last place.
TEST(MathPassThrough, UnaryAgainstTheCLibrary) {
  for (const auto& row : c_rows) {
    for (float x : edges<float>())
      EXPECT_TRUE(same(row.r(&x), row.rref(x))) << "for_r_" << row.name << "_a(" << x << ")";
    for (double x : edges<double>())
      EXPECT_TRUE(same(row.d(&x), row.dref(x))) << "for_d_" << row.name << "_a(" << x << ")";
  }
}

TEST(MathPassThrough, UnaryAgainstTheCompanion) {
  for (const auto& row : all_rows) {
    for (float x : edges<float>())
      EXPECT_TRUE(same(row.r(&x), row.rref(x))) << "for_r_" << row.name << "_a(" << x << ")";
    for (double x : edges<double>())
      EXPECT_TRUE(same(row.d(&x), row.dref(x))) << "for_d_" << row.name << "_a(" << x << ")";
  }
}

// Runs over every ordered pair of edge values, 21 x 21 = 441 for each kind, so exchanged operands
// are noticed: atan2(1, 0) is a quarter turn but atan2(0, 1) is 0.
TEST(MathPassThrough, TwoOperandsAndOrders) {
  const auto fe = edges<float>();
  const auto de = edges<double>();
  for (float x : fe)
    for (float y : fe) {
      EXPECT_TRUE(same(for_r_atan2_a(&x, &y), ::atan2f(x, y))) << x << "," << y;
      EXPECT_TRUE(same(for_r_mod_a(&x, &y), ::fmodf(x, y))) << x << "," << y;
      // The _a form takes addresses and the _v form values; both have to agree with the same
      // reference.
      EXPECT_TRUE(same(for_r_pow_a(&x, &y), ::powf(x, y))) << x << "," << y;
      EXPECT_TRUE(same(for_r_pow_v(x, y), ::powf(x, y))) << x << "," << y;
    }
  for (double x : de)
    for (double y : de) {
      EXPECT_TRUE(same(for_d_atan2_a(&x, &y), ::atan2(x, y))) << x << "," << y;
      EXPECT_TRUE(same(for_d_mod_a(&x, &y), ::fmod(x, y))) << x << "," << y;
      EXPECT_TRUE(same(for_d_pow_a(&x, &y), ::pow(x, y))) << x << "," << y;
      EXPECT_TRUE(same(for_d_pow_v(x, y), ::pow(x, y))) << x << "," << y;
    }
  // Order -1 is included because the functions accept negative orders, and 0 and 1 because they
  // are the starting orders of the family.
  for (int32_t n : {0, 1, 2, 5, -1}) {
    for (float x : fe) {
      EXPECT_TRUE(same(for_r_besjn_a(&n, &x), sorva::jnf(n, x))) << n << "," << x;
      EXPECT_TRUE(same(for_r_besyn_a(&n, &x), sorva::ynf(n, x))) << n << "," << x;
    }
    for (double x : de) {
      EXPECT_TRUE(same(for_d_besjn_a(&n, &x), sorva::jn(n, x))) << n << "," << x;
      EXPECT_TRUE(same(for_d_besyn_a(&n, &x), sorva::yn(n, x))) << n << "," << x;
    }
    for (quad x : quad_edges()) {
      const for_quad a = fq(x);
      // Separate result variables keep the _a call, with the order by address, from hiding a _av
      // call, with the order by value, that stored nothing.
      for_quad r1, r2;
      for_q_besjn_a(&r1, &n, &a);
      for_q_besjn_av(&r2, n, &a);
      EXPECT_TRUE(same(qv(r1), jnq(n, x)) && same(qv(r2), jnq(n, x))) << show(x);
      for_q_besyn_av(&r2, n, &a);
      EXPECT_TRUE(same(qv(r2), ynq(n, x))) << show(x);
    }
  }
}

// ---- REAL(16) ---------------------------------------------------------------------------------
// X(operation, libquadmath's result for x)
// clang-format off
#define Q_UNARY(X) \
  X(acos, acosq(x)) X(acosh, acoshq(x)) X(asin, asinq(x)) X(asinh, asinhq(x)) X(atan, atanq(x)) \
  X(atanh, atanhq(x)) X(cbrt, cbrtq(x)) X(cos, cosq(x)) X(cosh, coshq(x)) X(erf, erfq(x)) \
  X(erfc, erfcq(x)) X(exp, expq(x)) X(log, logq(x)) X(log10, log10q(x)) X(sin, sinq(x)) \
  X(sinh, sinhq(x)) X(tan, tanq(x)) X(tanh, tanhq(x)) X(besj0, j0q(x)) X(besj1, j1q(x)) \
  X(besy0, y0q(x)) X(besy1, y1q(x)) X(abs, fabsq(x)) X(fabs, fabsq(x)) X(ceil, ceilq(x)) \
  X(exp2, exp2q(x)) X(floor, floorq(x)) X(gamma, tgammaq(x)) X(log2, log2q(x)) \
  X(sqrt, sqrtq(x)) X(cotan, 1 / tanq(x)) X(exp10, powq(10, x))
// clang-format on

struct quad_row {
  const char* name;
  void (*entry)(for_quad*, const for_quad*);
  quad (*ref)(quad);
};
// expr is pasted into a lambda whose parameter is x, so every expression in Q_UNARY must call its
// argument x. This lets an entry be checked against a formula: cotan expects 1 / tanq(x), which is
// -infinity at -0.
#define ROW(op, expr) {#op, for_q_##op##_a, [](quad x) -> quad { return expr; }},
const quad_row q_rows[] = {Q_UNARY(ROW)};
#undef ROW

TEST(MathPassThrough, Real16AgainstLibquadmath) {
  for (const auto& row : q_rows)
    for (quad x : quad_edges()) {
      // REAL(16) entries take their operand by address and store the result through the first
      // argument, so each value passes through fq on the way in and qv on the way out.
      const for_quad a = fq(x);
      for_quad r;
      row.entry(&r, &a);
      EXPECT_TRUE(same(qv(r), row.ref(x)))
          << "for_q_" << row.name << "_a(" << show(x) << ") = " << show(qv(r));
    }
  for (quad x : quad_edges())
    for (quad y : quad_edges()) {
      // Covers all 20 x 20 ordered pairs, with infinities, subnormals and the NaN in either
      // position.
      const for_quad a = fq(x), b = fq(y);
      for_quad r;
      for_q_atan2_a(&r, &a, &b);
      EXPECT_TRUE(same(qv(r), atan2q(x, y)));
      for_q_mod_a(&r, &a, &b);
      EXPECT_TRUE(same(qv(r), fmodq(x, y)));
      // The mod and fmod entries are held to the same reference, fmodq.
      for_q_fmod_a(&r, &a, &b);
      EXPECT_TRUE(same(qv(r), fmodq(x, y)));
      for_q_pow_a(&r, &a, &b);
      EXPECT_TRUE(same(qv(r), powq(x, y))) << show(x) << "**" << show(y);
    }
  for (quad x : quad_edges()) {
    const for_quad a = fq(x);
    for_quad r;
    // The two exponents start with different values, so an entry that never stored one would fail;
    // for x = 0, frexpq stores 0 and e would still be 12345.
    int32_t e = 12345, e2 = 0;
    for_q_frexp_a(&r, &a, &e);
    EXPECT_TRUE(same(qv(r), frexpq(x, &e2)));
    // frexp leaves the exponent unspecified for a NaN or an infinity, so it is compared for finite
    // arguments only. The self-comparison is false just for a NaN.
    if (qv(r) == qv(r) && fabsq(x) != qbits(0x7FFF000000000000ull, 0)) {
      EXPECT_EQ(e, e2);
    }
    // Scaling down by 2^3 takes the smallest subnormals below the representable range, so rounding
    // at underflow is compared too.
    for_q_ldexp_av(&r, &a, -3);
    EXPECT_TRUE(same(qv(r), ldexpq(x, -3)));
  }
}

// ---- complex ----------------------------------------------------------------------------------
TEST(MathPassThrough, Complex) {
  // 1e-45f rounds to 2^-149, the smallest subnormal, and 3e38f lies just under the largest finite
  // float.
  const float fv[] = {0.0f, -0.0f, 1.0f, -2.5f, 3e38f, 1e-45f, INFINITY, NAN};
  for (float re : fv)
    for (float im : fv) {
      const for_complex_v v = cv(re, im);
      const for_complex z{re, im};
      __complex__ float c;
      // The parts are stored one at a time. Building the value as re + im * i could turn an
      // infinite part into a NaN elsewhere, or lose the sign of a zero.
      __real__ c = re;
      __imag__ c = im;
      for_complex r;
      // Compares both parts by their bits, so the sign of a zero imaginary part, which decides the
      // side of a branch cut, counts. The enclosing re and im are captured for the message.
      auto check = [&](const char* what, for_complex got, __complex__ float want) {
        EXPECT_TRUE(same(got.re, __real__ want) && same(got.im, __imag__ want))
            << what << "(" << re << "," << im << ")";
      };
      for_c_cos_a(&r, &z);
      check("ccosf", r, __builtin_ccosf(c));
      // The _v form takes and returns the packed 8-byte value, so the result goes through cz
      // before the comparison.
      check("ccosf_v", cz(for_c_cos_v(v)), __builtin_ccosf(c));
      for_c_exp_a(&r, &z);
      check("cexpf", r, __builtin_cexpf(c));
      check("cexpf_v", cz(for_c_exp_v(v)), __builtin_cexpf(c));
      for_c_log_a(&r, &z);
      check("clogf", r, __builtin_clogf(c));
      for_c_sin_a(&r, &z);
      check("csinf", r, __builtin_csinf(c));
      for_c_sqrt_a(&r, &z);
      check("csqrtf", r, __builtin_csqrtf(c));
      for_c_tan_a(&r, &z);
      check("ctanf", r, __builtin_ctanf(c));
      EXPECT_TRUE(same(for_r_cabs_a(&z), __builtin_cabsf(c)));
    }
  const double dv[] = {0.0, -0.0, 1.0, -2.5, 1e308, 5e-324, INFINITY, NAN};
  for (double re : dv)
    for (double im : dv) {
      const for_dcomplex z{re, im};
      __complex__ double c;
      __real__ c = re;
      __imag__ c = im;
      for_dcomplex r, r2;
      auto check = [&](const char* what, for_dcomplex got, __complex__ double want) {
        EXPECT_TRUE(same(got.re, __real__ want) && same(got.im, __imag__ want))
            << what << "(" << re << "," << im << ")";
      };
      for_cd_cos_a(&r, &z);
      check("ccos", r, __builtin_ccos(c));
      // The by-value COMPLEX(8) entries still store through the first argument, and they must also
      // return that address. r2 is kept apart from r so that the earlier _a result cannot stand in
      // for a missing store.
      EXPECT_EQ(for_cd_cos_v(&r2, z), &r2);
      check("ccos_v", r2, __builtin_ccos(c));
      for_cd_exp_a(&r, &z);
      check("cexp", r, __builtin_cexp(c));
      EXPECT_EQ(for_cd_exp_v(&r2, z), &r2);
      check("cexp_v", r2, __builtin_cexp(c));
      for_cd_log_a(&r, &z);
      check("clog", r, __builtin_clog(c));
      for_cd_sin_a(&r, &z);
      check("csin", r, __builtin_csin(c));
      for_cd_sqrt_a(&r, &z);
      check("csqrt", r, __builtin_csqrt(c));
      for_cd_tan_a(&r, &z);
      check("ctan", r, __builtin_ctan(c));
      EXPECT_TRUE(same(for_d_cabs_a(&z), __builtin_cabs(c)));
      EXPECT_TRUE(same(for_d_cdabs_a(&z), __builtin_cabs(c)));
      // Here the _v form takes the address of the operand as well, and both forms must give the
      // real part with its sign of zero intact.
      EXPECT_TRUE(same(for_d_creal_a(&z), re) && same(for_d_creal_v(&z), re));
    }
  // Binary128 values without a NaN; the last two are the smallest subnormal and infinity.
  const quad qvals[] = {0, -quad(0), 1, -2.5, 1e300, qbits(0, 1), qbits(0x7FFF000000000000ull, 0)};
  for (quad re : qvals)
    for (quad im : qvals) {
      for_qcomplex z{fq(re), fq(im)}, r;
      __complex128 c;
      __real__ c = re;
      __imag__ c = im;
      auto check = [&](const char* what, __complex128 want) {
        EXPECT_TRUE(same(qv(r.re), __real__ want) && same(qv(r.im), __imag__ want))
            << what << "(" << show(re) << "," << show(im) << ")";
      };
// Expands to two statements that use z, r, c and check from the loop body. CQ(cos, ccos) calls
// for_cq_cos_a and then compares r with ccosq(c).
#define CQ(op, fn)         \
  for_cq_##op##_a(&r, &z); \
  check(#fn, fn##q(c));
      CQ(cos, ccos)
      CQ(cosh, ccosh)
      CQ(exp, cexp) CQ(log, clog) CQ(log10, clog10) CQ(sin, csin) CQ(sinh, csinh) CQ(sqrt, csqrt)
          CQ(tan, ctan) CQ(tanh, ctanh)
#undef CQ
              for_cq_abs_a(&r, &z);
      // This entry stores a whole complex number: the modulus in the real part and a zero in the
      // imaginary part. for_q_cqabs_a below stores the modulus alone.
      check("cabsq", __complex128{cabsq(c)});
      EXPECT_TRUE(same(qv(r.im), quad(0)));  // +0, not -0
      for_quad m;
      for_q_cqabs_a(&m, &z);
      EXPECT_TRUE(same(qv(m), cabsq(c)));
      // The same object serves as base and exponent, so the expected value is c to the power c.
      for_cq_pow_a(&r, &z, &z);
      check("cpowq", cpowq(c, c));
    }
}

// ---- the inline functions -------------------------------------------------------------------
TEST(MathInline, AbsSignDim) {
  const float fn = std::numeric_limits<float>::quiet_NaN();
  // nn is a NaN with its sign bit turned over. It serves the checks where the sign of a NaN, not
  // just its being one, matters.
  float a = -3, nz = -0.0f, pz = 0.0f, one = 1, two = 2, nn = -fn;
  EXPECT_TRUE(same(for_r_abs_a(&nz), 0.0f));
  EXPECT_TRUE(same(for_r_fabs_a(&a), 3.0f));
  // same() accepts any NaN for any other, so the cleared sign bit has to be looked at directly.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(for_r_abs_a(&nn)) >> 31, 0u);
  EXPECT_TRUE(same(for_r_sign_a(&a, &nz), 3.0f));  // B = -0.0 gives +|A|
  EXPECT_TRUE(same(for_r_sign_a(&a, &pz), 3.0f));
  EXPECT_TRUE(same(for_r_sign_a(&one, &a), -1.0f));
  EXPECT_TRUE(same(for_r_sign_a(&one, &nn), -1.0f));  // a NaN B gives -|A|
  float nanv = fn;
  // DIM with a NaN first operand is expected to be +0, as if the comparison X > Y had failed and
  // chosen the zero branch. The REAL(16) check further down expects a NaN instead, so the kinds
  // cannot share one rule.
  EXPECT_TRUE(same(for_r_dim_a(&nanv, &one), 0.0f));
  EXPECT_TRUE(same(for_r_dim_a(&two, &two), 0.0f));
  EXPECT_TRUE(same(for_r_dim_a(&two, &one), 1.0f));
  // REAL(8) follows the REAL(4) rules: B = -0.0 counts as positive in SIGN, and a NaN X in DIM
  // gives +0.
  double da = -3, dnz = -0.0, d1 = 1, d2 = 2, dnan = NAN;
  EXPECT_TRUE(same(for_d_abs_a(&dnz), 0.0));
  EXPECT_TRUE(same(for_d_fabs_a(&da), 3.0));
  EXPECT_TRUE(same(for_d_sign_a(&da, &dnz), 3.0));
  EXPECT_TRUE(same(for_d_sign_a(&d1, &da), -1.0));
  EXPECT_TRUE(same(for_d_dim_a(&dnan, &d1), 0.0));
  EXPECT_TRUE(same(for_d_dim_a(&d2, &d2), 0.0));
  EXPECT_TRUE(same(for_d_dim_a(&d1, &d2), 0.0));
  // REAL(16) parts from the narrower kinds here: SIGN follows the sign bit of B, so -0.0 makes the
  // result negative, and DIM passes a NaN on.
  const for_quad q3 = fq(-3), qnz = fq(-quad(0)), q1 = fq(1), q2 = fq(2), qnan = fq(nanq(""));
  for_quad r;
  for_q_sign_a(&r, &q3, &qnz);  // B = -0.0 gives -|A|
  EXPECT_TRUE(same(qv(r), quad(-3)));
  for_q_sign_a(&r, &q3, &q1);
  EXPECT_TRUE(same(qv(r), quad(3)));
  for_q_dim_a(&r, &qnan, &q1);  // a NaN X gives a NaN
  EXPECT_TRUE(isnanq(qv(r)));
  for_q_dim_a(&r, &q2, &q2);
  EXPECT_TRUE(same(qv(r), quad(0)));
  for_q_dim_a(&r, &q1, &q2);
  EXPECT_TRUE(same(qv(r), quad(0)));
  for_q_dim_a(&r, &q2, &q1);
  EXPECT_TRUE(same(qv(r), quad(1)));
}

TEST(MathInline, PartsConjgProducts) {
  const for_complex z{1.5f, -0.0f};
  EXPECT_TRUE(same(for_r_creal_a(&z), 1.5f));
  EXPECT_TRUE(same(for_r_cimag_a(&z), -0.0f));
  EXPECT_TRUE(same(for_r_creal_v(cv(1.5f, 7.0f)), 1.5f));
  for_complex zc;
  for_c_conjg_a(&zc, &z);
  // The conjugate flips the sign bit, so an imaginary part of -0 becomes +0; subtracting from zero
  // or testing for im > 0 would be caught by such values.
  EXPECT_TRUE(same(zc.re, 1.5f) && same(zc.im, 0.0f));
  const for_dcomplex dz{2.5, 4.0};
  for_dcomplex dc;
  for_cd_conjg_a(&dc, &dz);
  EXPECT_TRUE(same(dc.re, 2.5) && same(dc.im, -4.0));
  EXPECT_TRUE(same(for_d_cdimag_a(&dz), 4.0));
  const for_qcomplex qz{fq(5), fq(-6)};
  for_qcomplex qc;
  // The _v form returns the address it was given for the result, while the _a form only stores
  // through it.
  EXPECT_EQ(for_cq_conjg_v(&qc, &qz), &qc);
  EXPECT_TRUE(same(qv(qc.re), quad(5)) && same(qv(qc.im), quad(6)));
  for_cq_conjg_a(&qc, &qz);
  EXPECT_TRUE(same(qv(qc.im), quad(6)));
  for_quad part;
  EXPECT_EQ(for_q_cqreal_v(&part, &qz), &part);
  EXPECT_TRUE(same(qv(part), quad(5)));
  for_q_cqreal_a(&part, &qz);
  EXPECT_TRUE(same(qv(part), quad(5)));
  EXPECT_EQ(for_q_cqimag_v(&part, &qz), &part);
  EXPECT_TRUE(same(qv(part), quad(-6)));
  for_q_cqimag_a(&part, &qz);
  EXPECT_TRUE(same(qv(part), quad(-6)));
  float big = std::numeric_limits<float>::max();
  const double p = for_d_prod_a(&big, &big);
  EXPECT_TRUE(std::isfinite(p));
  // The square of the largest float, about 1.2e77, overflows binary32 but fits binary64. Two
  // 24-bit significands give at most 48 bits, so the product is exact and equality is fair.
  EXPECT_EQ(p, static_cast<double>(big) * static_cast<double>(big));
  // The exact product is 1 + 2^-53 - 2^-105. Binary64 rounds it to 1, as it lies just under
  // halfway to the next value, while binary128 holds all of its at most 106 bits. Multiplying
  // before widening would therefore be noticed.
  double x = 1.0 + 0x1p-52, y = 1.0 - 0x1p-53;
  for_quad qp;
  for_q_prod_a(&qp, &x, &y);
  EXPECT_TRUE(same(qv(qp), static_cast<quad>(x) * static_cast<quad>(y)));
  EXPECT_NE(qv(qp), static_cast<quad>(x * y));  // exact, not the binary64 product
}

TEST(MathInline, Sqrt) {
  // IEEE 754 requires a correctly rounded square root, so bit equality holds across
  // implementations, including -0 for -0 and a NaN for negative values.
  for (float x : edges<float>()) EXPECT_TRUE(same(for_r_sqrt_a(&x), std::sqrt(x))) << x;
  for (double x : edges<double>()) {
    EXPECT_TRUE(same(for_d_sqrt_a(&x), std::sqrt(x))) << x;
    // The root is taken in binary64 and then narrowed: for the largest double it is about 1.3e154,
    // which becomes infinity as a float.
    EXPECT_TRUE(same(for_r_dsqrt_a(&x), static_cast<float>(std::sqrt(x)))) << x;
  }
}

TEST(MathInline, AintAnint) {
  struct row {
    double x, aint, anint;
  };
  // The signs of zero are part of the expectation. AINT gives +0 for -0.5 and for -0.0, while
  // ANINT gives -0 for -0.3 but +0 for -0.0. Halves go away from zero, so 2.5 becomes 3 and -2.5
  // becomes -3. 0.49999997 must give 0, although adding 0.5 to it in binary32 rounds up to 1.
  const row rows[] = {{-0.5, 0.0, -1.0},
                      {7.9, 7.0, 8.0},
                      {0x1p30, 0x1p30, 0x1p30},
                      {-0.0, 0.0, 0.0},
                      {-0.3, 0.0, -0.0},
                      {2.5, 2.0, 3.0},
                      {-2.5, -2.0, -3.0},
                      {3.5, 3.0, 4.0},
                      {0.49999997, 0.0, 0.0},
                      {-7.25, -7.0, -7.0},
                      {1.0, 1.0, 1.0},
                      {INFINITY, INFINITY, INFINITY},
                      {-INFINITY, -INFINITY, -INFINITY},
                      {1e-40, 0.0, 0.0}};
  for (const auto& c : rows) {
    // Narrowed first, so the REAL(4) entries see a float; 1e-40 becomes a binary32 subnormal that
    // way.
    float f = static_cast<float>(c.x);
    EXPECT_TRUE(same(for_r_int_a(&f), static_cast<float>(c.aint))) << c.x;
    EXPECT_TRUE(same(for_r_int_v(f), static_cast<float>(c.aint))) << c.x;
    EXPECT_TRUE(same(for_r_nint_a(&f), static_cast<float>(c.anint))) << c.x;
    EXPECT_TRUE(same(for_r_nint_v(f), static_cast<float>(c.anint))) << c.x;
    double d = c.x;
    EXPECT_TRUE(same(for_d_int_a(&d), c.aint)) << c.x;
    EXPECT_TRUE(same(for_d_int_v(d), c.aint)) << c.x;
    EXPECT_TRUE(same(for_d_nint_a(&d), c.anint)) << c.x;
    EXPECT_TRUE(same(for_d_nint_v(d), c.anint)) << c.x;
    // These two take a REAL(8) and return a REAL(4): the whole number is formed first and narrowed
    // afterwards.
    EXPECT_TRUE(same(for_r_dint_a(&d), static_cast<float>(c.aint))) << c.x;
    EXPECT_TRUE(same(for_r_dnint_a(&d), static_cast<float>(c.anint))) << c.x;
  }
  // Binary64 values where X + 0.5 rounds: the largest below one half and odd integers from 2^52.
  double below_half = 0.49999999999999994, odd = 0x1p52 + 1, big_neg = -(0x1p52 + 3);
  EXPECT_TRUE(same(for_d_nint_a(&below_half), 0.0));
  EXPECT_TRUE(same(for_d_nint_v(odd), odd));
  EXPECT_TRUE(same(for_d_nint_a(&big_neg), big_neg));
  double odd53 = 0x1p53 - 1;  // already integral, halfway rounding would give 2^53
  EXPECT_TRUE(same(for_d_nint_a(&odd53), odd53));
  double nan = NAN;
  EXPECT_TRUE(std::isnan(for_d_nint_a(&nan)) && std::isnan(for_d_int_a(&nan)));
  double sub = 5e-324;
  EXPECT_TRUE(same(for_d_int_a(&sub), 0.0));
  // REAL(8) truncation across the word boundary of the fraction.
  double w[] = {1048575.75, 1048576.5, 4294967296.75, 4503599627370495.5, -123456789012.875};
  // The high word of a binary64 holds 20 of the 52 fraction bits, so from 2^20 = 1048576 the whole
  // part reaches into the low word. 4503599627370495.5 is 2^52 - 0.5, whose fraction is a single
  // bit in the last place.
  for (double v : w) EXPECT_TRUE(same(for_d_int_a(&v), std::trunc(v))) << v;
}

TEST(MathInline, Atan2d) {
  double y = 1, x = 0;
  EXPECT_TRUE(same(for_d_atan2d_a(&y, &x), 90.0));
  EXPECT_TRUE(same(for_d_atan2d_v(1.0, 0.0), 90.0));
  EXPECT_TRUE(same(for_r_atan2d_v(-1.0f, -1.0f), -135.0f));
  float fy = 1, fx = 1;
  EXPECT_TRUE(same(for_r_atan2d_a(&fy, &fx), 45.0f));
  const double a = std::atan2(0.3, -0.7);
  // The conversion to degrees is a sum of two products, because 180/pi is split into a large and a
  // small part. A single multiplication by 57.29577951308232 could differ in the last place, and
  // the match is bit for bit.
  EXPECT_TRUE(same(for_d_atan2d_v(0.3, -0.7), a * 57.2957763671875 + a * 3.1458948208766546E-06));
}

// ---- powers ------------------------------------------------------------------------------------
// Inline functions whose one rounding follows the current mode, and AINT, ANINT and DPROD,
// which give the same in every mode.
TEST(MathInline, EveryRoundingMode) {
  // The order here fixes the columns of every want array: nearest, down, up, toward zero.
  const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  struct row {
    const char* name;
    std::uint64_t (*f)();   // the result's bits
    std::uint64_t want[4];  // by mode, in the order of `modes`
  };
  // Static storage lets the lambdas below use these without a capture, which they need in order to
  // convert to plain function pointers.
  static const double two = 2.0, big = 16777217.0, mbig = -16777217.0, bigq = 16777217.25,
                      one = 1.0, tiny = 0x1p-60;
  static const float twof = 2.0f, onef = 1.0f, tinyf = 0x1p-30f;
  // Both kinds are compared as 64-bit patterns; a REAL(4) result occupies the low 32 bits.
  // Comparing integers also keeps the check itself independent of the rounding mode.
  const auto b4 = [](float v) -> std::uint64_t { return std::bit_cast<std::uint32_t>(v); };
  const auto b8 = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  // These are the neighbours of the square root of 2 in each kind. The nearest float is the lower
  // one but the nearest double is the upper one, so the first column differs between the kinds.
  const std::uint64_t s2lo = 0x3FB504F3, s2hi = 0x3FB504F4;
  const std::uint64_t d2lo = 0x3FF6A09E667F3BCCull, d2hi = 0x3FF6A09E667F3BCDull;
  // From 2^24 floats are 2 apart, so 16777217 lies halfway. Nearest picks the even 16777216 and
  // upward picks 16777218; for the negative value it is downward that gives the larger magnitude.
  const std::uint64_t f16 = b4(16777216.0f), f18 = b4(16777218.0f), m16 = b4(-16777216.0f),
                      m18 = b4(-16777218.0f);
  // 1 - 2^-60 is not representable: it rounds to 1 in nearest and upward, and to 1 - 2^-53, the
  // next double below 1, in the other two modes. The float pair works alike with 2^-24.
  const std::uint64_t d1 = b8(1.0), d1m = b8(1.0 - 0x1p-53), s1 = b4(1.0f),
                      s1m = b4(1.0f - 0x1p-24f);
  const row rows[] = {
      {"for_r_sqrt_a(2)",
       [] { return std::uint64_t{std::bit_cast<std::uint32_t>(for_r_sqrt_a(&twof))}; },
       {s2lo, s2lo, s2hi, s2lo}},
      {"for_r_dsqrt_a(2)",
       [] { return std::uint64_t{std::bit_cast<std::uint32_t>(for_r_dsqrt_a(&two))}; },
       {s2lo, s2lo, s2hi, s2lo}},
      {"for_d_sqrt_a(2)",
       [] { return std::bit_cast<std::uint64_t>(for_d_sqrt_a(&two)); },
       {d2hi, d2lo, d2hi, d2lo}},
      {"for_r_dint_a(16777217)",
       [] { return std::uint64_t{std::bit_cast<std::uint32_t>(for_r_dint_a(&big))}; },
       {f16, f16, f18, f16}},
      {"for_r_dint_a(-16777217)",
       [] { return std::uint64_t{std::bit_cast<std::uint32_t>(for_r_dint_a(&mbig))}; },
       {m16, m18, m16, m16}},
      {"for_r_dnint_a(16777217.25)",
       [] { return std::uint64_t{std::bit_cast<std::uint32_t>(for_r_dnint_a(&bigq))}; },
       {f16, f16, f18, f16}},
      {"for_d_dim_a(1, 2^-60)",
       [] { return std::bit_cast<std::uint64_t>(for_d_dim_a(&one, &tiny)); },
       {d1, d1m, d1, d1m}},
      {"for_r_dim_a(1, 2^-30)",
       [] { return std::uint64_t{std::bit_cast<std::uint32_t>(for_r_dim_a(&onef, &tinyf))}; },
       {s1, s1m, s1, s1m}},
  };
  for (int k = 0; k < 4; ++k) {
    // The mode stays in force for the calls that follow; after the last pass it is toward zero,
    // until it is reset further down.
    std::fesetround(modes[k]);
    for (const row& r : rows) EXPECT_EQ(r.f(), r.want[k]) << r.name << " in mode " << modes[k];
  }
  // The same in every mode as in round to nearest.
  struct same_row {
    const char* name;
    // One signature serves both kinds; each lambda uses the argument of its own kind and ignores
    // the other.
    std::uint64_t (*f)(float, double);
  };
  const same_row same_rows[] = {
      {"for_r_int_a",
       [](float a, double) -> std::uint64_t {
         return std::bit_cast<std::uint32_t>(for_r_int_a(&a));
       }},
      {"for_r_int_v",
       [](float a, double) -> std::uint64_t {
         return std::bit_cast<std::uint32_t>(for_r_int_v(a));
       }},
      {"for_d_int_a",
       [](float, double a) { return std::bit_cast<std::uint64_t>(for_d_int_a(&a)); }},
      {"for_d_int_v", [](float, double a) { return std::bit_cast<std::uint64_t>(for_d_int_v(a)); }},
      {"for_r_nint_a",
       [](float a, double) -> std::uint64_t {
         return std::bit_cast<std::uint32_t>(for_r_nint_a(&a));
       }},
      {"for_r_nint_v",
       [](float a, double) -> std::uint64_t {
         return std::bit_cast<std::uint32_t>(for_r_nint_v(a));
       }},
      {"for_d_nint_a",
       [](float, double a) { return std::bit_cast<std::uint64_t>(for_d_nint_a(&a)); }},
      {"for_d_nint_v",
       [](float, double a) { return std::bit_cast<std::uint64_t>(for_d_nint_v(a)); }},
      {"for_d_prod_a",
       [](float a, double) { return std::bit_cast<std::uint64_t>(for_d_prod_a(&a, &a)); }},
  };
  // Needed before the inputs are built, because narrowing a value such as 0.3 to float follows the
  // current mode, and the loop above left it at toward zero.
  std::fesetround(FE_TONEAREST);
  std::vector<std::pair<float, double>> xs;
  for (double x : {2.5, -2.5, 0.5, -0.5, 0.49999997, -0.49999997, 0.3, -0.3, 1.5, 3.5, -3.5,
                   8388607.5, -8388607.5, 1e15 + 0.5, -0.0, 7.75, 16777215.0})
    xs.push_back({static_cast<float>(x), x});
  for (const same_row& r : same_rows) {
    std::fesetround(FE_TONEAREST);
    std::vector<std::uint64_t> want;
    // Each function's own results in round to nearest are the reference, so this part proves
    // independence of the mode; the correct values are checked in AintAnint and
    // PartsConjgProducts.
    for (const auto& [f, d] : xs) want.push_back(r.f(f, d));
    for (int m : modes) {
      std::fesetround(m);
      for (std::size_t i = 0; i < xs.size(); ++i)
        EXPECT_EQ(r.f(xs[i].first, xs[i].second), want[i])
            << r.name << "(" << xs[i].second << ") in mode " << m;
    }
  }
  // The mode belongs to the thread, so tests that run later would inherit it. EXPECT failures do
  // not leave the function, so this line is reached after them too.
  std::fesetround(FE_TONEAREST);
}

// Converting the exponent to float would lose its low bits: 16777217 becomes 16777216, an even
// number, and (-1)**16777217 would turn from -1 into 1.
TEST(MathPowers, Real4KeepsTheExponentExact) {
  struct row {
    float x;
    int32_t i;
    float want;
  };
  // 2**-149 is the smallest subnormal, and 2**-150 is half of it, a tie that rounds to the even 0.
  // INT32_MIN has no positive counterpart in 32 bits, so negating the exponent is not enough. An
  // exponent of 0 gives 1 even for a NaN, and an odd negative power of -0.0 gives -infinity.
  const row rows[] = {
      {-1.0f, 16777217, -1.0f}, {-1.0f, 16777216, 1.0f}, {-1.0f, 2147483647, -1.0f},
      {-1.0f, INT32_MIN, 1.0f}, {2.0f, -149, 0x1p-149f}, {2.0f, -150, 0.0f},
      {-2.0f, 3, -8.0f},        {2.0f, 128, INFINITY},   {-2.0f, 127, -0x1p127f},
      {0.0f, -1, INFINITY},     {-0.0f, -3, -INFINITY},  {3.0f, 0, 1.0f},
      {NAN, 0, 1.0f},           {2.0f, INT32_MIN, 0.0f}, {0.5f, INT32_MIN, INFINITY},
      {10.0f, 10, 1e10f}};
  for (const auto& c : rows) {
    EXPECT_TRUE(same(for_r_ipow_v(c.x, c.i), c.want)) << c.x << "**" << c.i;
    EXPECT_TRUE(same(for_r_ipow_a(&c.x, &c.i), c.want)) << c.x << "**" << c.i;
  }
}

TEST(MathPowers, Real8) {
  struct row {
    double x;
    int32_t i;
    double want;
  };
  // The limits are those of binary64: 2**-1074 is the smallest subnormal and 2**1024 the first
  // power to overflow. 1e22 is the largest power of ten that a double holds exactly.
  const row rows[] = {{-1.0, 2147483647, -1.0}, {-1.0, INT32_MIN, 1.0}, {2.0, -1074, 0x1p-1074},
                      {2.0, -1075, 0.0},        {2.0, 1024, INFINITY},  {-3.0, 3, -27.0},
                      {0.0, -2, INFINITY},      {10.0, 22, 1e22},       {2.0, INT32_MIN, 0.0}};
  for (const auto& c : rows) {
    EXPECT_TRUE(same(for_d_ipow_v(c.x, c.i), c.want)) << c.x << "**" << c.i;
    EXPECT_TRUE(same(for_d_ipow_a(&c.x, &c.i), c.want)) << c.x << "**" << c.i;
  }
}

TEST(MathPowers, Real16WholeExponents) {
  struct row {
    quad x;
    int64_t n;
    quad want;
  };
  const quad inf = qbits(0x7FFF000000000000ull, 0);
  // In binary128, 2**-16494 is the smallest subnormal and 2**16383 the largest power of two. An
  // exponent of 2^32 + 1 has low 32 bits equal to 1, so cutting it short would give 2 for base 2
  // and 0.5 for base 0.5, not infinity and 0. The large exponents of -1 and -0.5 check the parity
  // as well.
  const row rows[] = {{-1, (int64_t(1) << 32) + 1, -1},
                      {-1, INT64_MIN, 1},
                      {-1, INT64_MAX, -1},
                      {2, -16494, qbits(0, 1)},
                      {2, -16495, 0},
                      {2, 16383, qbits(0x7FFE000000000000ull, 0)},
                      {2, 16384, inf},
                      {-2, 5, -32},
                      {2, (int64_t(1) << 32) + 1, inf},
                      {0.5, (int64_t(1) << 32) + 1, 0},
                      {-0.5, -((int64_t(1) << 33) + 1), -inf},
                      {3, 0, 1},
                      {10, 30, quad(1e15) * quad(1e15)},
                      {2, INT32_MIN, 0},
                      {-1, INT32_MIN, 1}};
  for (const auto& c : rows) {
    const for_quad x = fq(c.x);
    for_quad r;
    for_q_kpow_av(&r, &x, c.n);
    EXPECT_TRUE(same(qv(r), c.want)) << show(c.x) << "**" << c.n << " = " << show(qv(r));
    for_q_kpow_a(&r, &x, &c.n);
    EXPECT_TRUE(same(qv(r), c.want)) << show(c.x) << "**" << c.n;
    // The ipow entries take a 32-bit exponent, so they run only on rows whose exponent survives
    // the narrowing.
    if (c.n >= INT32_MIN && c.n <= INT32_MAX) {
      const int32_t i = static_cast<int32_t>(c.n);
      for_q_ipow_av(&r, &x, i);
      EXPECT_TRUE(same(qv(r), c.want)) << show(c.x) << "**" << i;
      for_q_ipow_a(&r, &x, &i);
      EXPECT_TRUE(same(qv(r), c.want)) << show(c.x) << "**" << i;
    }
  }
  // The whole 64-bit exponent counts, not its low 32 bits.
  const quad base = 1 + qbits(0x3FD7000000000000ull, 0);  // 1 + 2^-40
  const int64_t n = (int64_t(1) << 32) + 1;
  const for_quad b = fq(base);
  for_quad r;
  for_q_kpow_a(&r, &b, &n);
  EXPECT_TRUE(same(qv(r), powq(base, quad(n))));
  // (1 + 2^-40)**(2^32 + 1) is about e^(2^-8), or 1.00391, while an exponent cut to 1 would leave
  // about 1.0000000000009. This bound holds without relying on powq.
  EXPECT_GT(qv(r), quad(1.0039));
}

TEST(MathPowers, Complex16IntegerExponents) {
  const for_qcomplex z{fq(0), fq(1)};
  __complex128 c;
  __real__ c = 0;
  __imag__ c = 1;
  for (int64_t n : {int64_t(2), int64_t(-3), int64_t(0), (int64_t(1) << 32) + 1}) {
    __complex128 w;
    __real__ w = quad(n);
    __imag__ w = 0;
    // The reference raises i to a complex exponent with a zero imaginary part, so the entries must
    // reproduce cpowq's rounding, not the exact powers of i. The conversion quad(n) is exact, as
    // 113 bits hold every int64_t.
    const __complex128 want = cpowq(c, w);
    for_qcomplex r;
    for_cq_kpow_av(&r, &z, n);
    EXPECT_TRUE(same(qv(r.re), __real__ want) && same(qv(r.im), __imag__ want)) << n;
    // The round trip tells whether n fits 32 bits: 2^32 + 1 comes back as 1 and is left out.
    if (n == static_cast<int32_t>(n)) {
      for_cq_ipow_av(&r, &z, static_cast<int32_t>(n));
      EXPECT_TRUE(same(qv(r.re), __real__ want) && same(qv(r.im), __imag__ want)) << n;
    }
  }
}

// ---- the companion library's own functions ------------------------------------------------------
TEST(MathCompanion, DegreeFormsAtExactAngles) {
  struct row {
    // A NaN in a column marks an expectation that is not checked bit for bit, as sine and cosine
    // at 45 degrees are irrational; the tand column has a value in every row.
    double x, sind, cosd, tand;
  };
  const double inf = INFINITY;
  const row rows[] = {{0, 0, 1, 0},           {90, 1, 0, inf},
                      {180, 0, -1, 0},        {270, -1, 0, -inf},
                      {360, 0, 1, 0},         {-90, -1, 0, -inf},
                      {45, NAN, NAN, 1},      {-45, NAN, NAN, -1},
                      {135, NAN, NAN, -1},    {1e4 * 360 + 90, 1, 0, inf},
                      {-180, -0.0, -1, -0.0}, {-0.0, -0.0, 1, -0.0}};
  for (const auto& c : rows) {
    if (!std::isnan(c.sind)) {
      EXPECT_TRUE(same(sorva::sind(c.x), c.sind)) << "sind " << c.x;
      // Narrowing loses nothing here: the largest angle, 1e4 * 360 + 90 = 3600090, is below 2^24.
      EXPECT_TRUE(same(sorva::sindf(static_cast<float>(c.x)), static_cast<float>(c.sind)))
          << "sindf " << c.x;
      const for_quad x = fq(c.x);
      for_quad r;
      for_q_sind_a(&r, &x);
      EXPECT_TRUE(same(qv(r), quad(c.sind))) << "__sindq " << c.x;
      for_q_cosd_a(&r, &x);
      EXPECT_TRUE(same(qv(r), quad(c.cosd))) << "__cosdq " << c.x;
    }
    if (!std::isnan(c.cosd)) {
      EXPECT_TRUE(same(sorva::cosd(c.x), c.cosd)) << "cosd " << c.x;
    }
    // Poles carry a sign: +infinity at 90 and -infinity at 270, where the sine is -1. At 180 the
    // result is +0, although 0 / -1 would give -0, and at -180 it is -0, so a zero takes the sign
    // of x.
    EXPECT_TRUE(same(sorva::tand(c.x), c.tand)) << "tand " << c.x;
    const for_quad x = fq(c.x);
    for_quad r;
    for_q_tand_a(&r, &x);
    EXPECT_TRUE(same(qv(r), quad(c.tand))) << "__tandq " << c.x;
  }
  EXPECT_TRUE(same(sorva::cotd(45.0), 1.0));
  EXPECT_TRUE(same(sorva::cotd(90.0), 0.0));
  EXPECT_TRUE(same(sorva::cotd(0.0), double(inf)));
  EXPECT_TRUE(same(sorva::cotdf(-45.0f), -1.0f));
  EXPECT_TRUE(std::isnan(sorva::sind(inf)) && std::isnan(sorva::cosd(NAN)) &&
              std::isnan(sorva::tandf(-INFINITY)));
  // Elsewhere within an ulp or two of the radian functions.
  for (double d : {1.0, 30.0, 60.0, 89.0, -123.456, 170.25, 1e-5}) {
    const double r = d * (3.141592653589793 / 180);
    EXPECT_NEAR(sorva::sind(d), std::sin(r), 1e-15) << d;
    EXPECT_NEAR(sorva::cosd(d), std::cos(r), 1e-15) << d;
    // Compared as a ratio, so the tolerance is relative; near 89 degrees the tangent is about 57,
    // and near 1e-5 degrees it is tiny.
    EXPECT_NEAR(sorva::tand(d) / std::tan(r), 1.0, 1e-14) << d;
    EXPECT_NEAR(sorva::cotd(d) * std::tan(r), 1.0, 1e-14) << d;
  }
}

// Every finite argument is reduced modulo 360 exactly, however large: such arguments are
// integers, so each one gives bit for bit the result of the whole number of degrees left.
TEST(MathCompanion, DegreeFormsOfHugeArguments) {
  struct row {
    // A quad holds every double exactly, so one row type serves both tables.
    quad x;
    int degrees;  // x modulo 360, with x's sign
  };
  const quad qmax = qbits(0x7FFEFFFFFFFFFFFFull, ~0ull);
  // Powers of two from 2^3 are multiples of 8, and 2^12 leaves 1 modulo 45, so the remainder
  // modulo 360 depends on the exponent modulo 12: 1000 = 12 * 83 + 4 gives 2^4 = 16. The decimal
  // rows use the double nearest to the power: that one leaves 0 for 1e301, while the true 10^301
  // would leave 280.
  const std::vector<row> d_rows = {
      {ldexpq(1, 1000), 16}, {-ldexpq(1, 1000), -16},
      {quad(1e301), 0},      {quad(1e300), 0},
      {quad(1e308), 296},    {ldexpq(1, 1023), 8},
      {ldexpq(1, 60), 136},  {quad(std::numeric_limits<double>::max()), 128},
  };
  std::vector<row> q_rows = d_rows;
  // Parsed as binary128 because 1e400 exceeds the range of a double; the remainder 56 belongs to
  // the nearest binary128 value.
  q_rows.push_back({strtoflt128("1e400", nullptr), 56});
  q_rows.push_back({-strtoflt128("1e400", nullptr), -56});
  q_rows.push_back({strtoflt128("1e4000", nullptr), 168});
  q_rows.push_back({ldexpq(1, 16000), 16});
  q_rows.push_back({qmax, 128});
  struct fn {
    const char* name;
    double (*d)(const double*);
    void (*q)(for_quad*, const for_quad*);
  };
  const fn fns[] = {{"sind", for_d_sind_a, for_q_sind_a},
                    {"cosd", for_d_cosd_a, for_q_cosd_a},
                    {"tand", for_d_tand_a, for_q_tand_a},
                    {"cotand", for_d_cotand_a, for_q_cotand_a}};
  for (const fn& f : fns) {
    for (const row& r : d_rows) {
      const double x = static_cast<double>(r.x), small = r.degrees;
      // The function's own result for the small whole angle is the reference, so any error in the
      // reduction shows as a bit difference. The remainder keeps the sign of x, so -2^1000 is
      // compared with -16.
      const double got = f.d(&x), want = f.d(&small);
      EXPECT_TRUE(same(got, want))
          << f.name << "(" << show(r.x) << ") = " << got << ", want " << want;
    }
    for (const row& r : q_rows) {
      const for_quad x = fq(r.x), small = fq(r.degrees);
      for_quad got, want;
      f.q(&got, &x);
      f.q(&want, &small);
      EXPECT_TRUE(same(qv(got), qv(want)))
          << "REAL(16) " << f.name << "(" << show(r.x) << ") = " << show(qv(got)) << ", want "
          << show(qv(want));
    }
  }
  const double p1000 = 0x1p1000, e301 = 1e301;
  // Comparing a function with itself would miss an error common to both calls, so fixed values
  // anchor it: the sine of 16 degrees here, and that of 56 degrees for 1e400 below.
  EXPECT_NEAR(for_d_sind_a(&p1000), 0.27563735581699916, 1e-16);
  EXPECT_EQ(for_d_cosd_a(&e301), 1.0);
  const for_quad e400 = fq(strtoflt128("1e400", nullptr));
  for_quad r;
  for_q_sind_a(&r, &e400);
  EXPECT_NEAR(static_cast<double>(qv(r)), 0.82903757255504169, 1e-16);
}

TEST(MathCompanion, InverseDegreeForms) {
  // Bit equality is asked at the angles with exact results; 0.5 below gets a tolerance, as its
  // path involves rounded values.
  EXPECT_TRUE(same(sorva::asind(1.0), 90.0));
  EXPECT_TRUE(same(sorva::asind(-1.0), -90.0));
  EXPECT_TRUE(same(sorva::acosd(-1.0), 180.0));
  EXPECT_TRUE(same(sorva::acosd(0.0), 90.0));
  EXPECT_TRUE(same(sorva::acosd(1.0), 0.0));
  EXPECT_TRUE(same(sorva::atand(1.0), 45.0));
  EXPECT_TRUE(same(sorva::atand(-INFINITY), -90.0));
  EXPECT_TRUE(same(sorva::asindf(1.0f), 90.0f));
  EXPECT_TRUE(same(sorva::atandf(-1.0f), -45.0f));
  EXPECT_NEAR(sorva::asind(0.5), 30.0, 1e-13);
  EXPECT_TRUE(same(sorva::asind(-0.0), -0.0));
  // One expression covers the three inputs: asind(v) is v * 90 and atand(v) is v * 45 for v in -1,
  // 0, 1.
  for (quad v : {quad(1), quad(-1), quad(0)}) {
    const for_quad x = fq(v);
    for_quad r;
    for_q_asind_a(&r, &x);
    EXPECT_TRUE(same(qv(r), v * 90)) << show(v);
    for_q_atand_a(&r, &x);
    EXPECT_TRUE(same(qv(r), v * 45)) << show(v);
  }
  const for_quad one = fq(1), zero = fq(0), mone = fq(-1);
  for_quad r;
  for_q_atan2d_a(&r, &one, &zero);
  EXPECT_TRUE(same(qv(r), quad(90)));
  // Both operands are negative, so the angle lies in the third quadrant: -135, not the 45 that
  // their quotient alone would suggest.
  for_q_atan2d_a(&r, &mone, &mone);
  EXPECT_TRUE(same(qv(r), quad(-135)));
  for_q_acosd_a(&r, &mone);
  EXPECT_TRUE(same(qv(r), quad(180)));
}

TEST(MathCompanion, CotExp10RoundingAndInfinity) {
  EXPECT_TRUE(same(sorva::exp10(2.0), 100.0));
  EXPECT_TRUE(same(sorva::exp10(-1.0), 0.1));
  EXPECT_TRUE(same(sorva::exp10f(3.0f), 1000.0f));
  EXPECT_TRUE(same(sorva::exp10(400.0), double(INFINITY)));
  // Doubles between 0.5 and 1 are about 1.1e-16 apart, so this tolerance admits no neighbour of
  // the expected 0.642.
  EXPECT_NEAR(sorva::cot(1.0), 1 / std::tan(1.0), 1e-16);
  EXPECT_TRUE(same(sorva::cotf(0.0f), float(INFINITY)));
  const for_quad two = fq(2);
  for_quad r;
  for_q_exp10_a(&r, &two);
  EXPECT_TRUE(same(qv(r), quad(100)));
  EXPECT_EQ(sorva::lround(2.5), 3);
  EXPECT_EQ(sorva::lround(-2.5), -3);
  // lround gives a 32-bit result here, so the range matters after rounding: 2147483647.4 rounds
  // down and fits, while 2147483647.5 rounds to 2^31 and gives INT32_MIN, as does a NaN.
  EXPECT_EQ(sorva::lround(2147483647.4), 2147483647);
  EXPECT_EQ(sorva::lround(2147483647.5), INT32_MIN);
  // This one is in range, since it rounds to -2147483648. The next argument rounds to -2147483649
  // and gives the same value as its out-of-range result, so the return value alone does not tell
  // the two apart.
  EXPECT_EQ(sorva::lround(-2147483648.4), INT32_MIN);
  EXPECT_EQ(sorva::lround(-2147483648.5), INT32_MIN);
  EXPECT_EQ(sorva::lround(NAN), INT32_MIN);
  EXPECT_EQ(sorva::lroundf(-0.5f), -1);
  EXPECT_EQ(sorva::llround(-2.5), -3);
  // The largest double below one half must give 0, though adding 0.5 to it rounds up to 1.
  EXPECT_EQ(sorva::llround(0.49999999999999994), 0);
  EXPECT_EQ(sorva::llroundf(0.49999997f), 0);
  EXPECT_EQ(sorva::lround(-0.49999999999999994), 0);
  // -2^63 is a valid result, while +2^63 is one too large and yields the same bit pattern.
  EXPECT_EQ(sorva::llround(-0x1p63), INT64_MIN);
  EXPECT_EQ(sorva::llround(0x1p63), INT64_MIN);
  // The literal is 2^53 + 1, which no double holds; it is already rounded to 2^53 before the call.
  // -(2^52 + 1) on the next line is representable and must come back unchanged.
  EXPECT_EQ(sorva::llround(9007199254740993.0), 9007199254740992);
  EXPECT_EQ(sorva::llround(-4503599627370497.0), -4503599627370497);
  EXPECT_EQ(sorva::llround(NAN), INT64_MIN);
  EXPECT_TRUE(sorva::__isinf(-INFINITY) && !sorva::__isinf(NAN) && !sorva::__isinf(1e308));
  EXPECT_TRUE(sorva::__isinff(INFINITY) && !sorva::__isinff(3e38f));
  for_quad h = fq(-2.5);
  sorva::quad n;
  const sorva::quad hv = qv(h);
  // Takes both the result and the operand by address; the half goes away from zero, so -2.5
  // becomes -3.
  sorva::__nintq(&n, &hv);
  EXPECT_TRUE(same(n, quad(-3)));
}

TEST(MathCompanion, ComplexExp10) {
  for_complex r;
  const for_complex z{2.0f, 0.0f};
  for_c_exp10_a(&r, &z);
  EXPECT_TRUE(same(r.re, 100.0f) && same(r.im, 0.0f));
  const for_dcomplex dz{1.0, 1.0};
  for_dcomplex dr;
  for_cd_exp10_a(&dr, &dz);
  // 10**(1 + i) is 10 * e**(i * ln 10), which gives the cosine and sine of ln 10 as the two parts.
  EXPECT_NEAR(dr.re, 10 * std::cos(std::log(10.0)), 1e-14);
  EXPECT_NEAR(dr.im, 10 * std::sin(std::log(10.0)), 1e-14);
  // The imaginary part is -0, and its sign must survive into the result; the real part is an exact
  // 1000.
  const for_qcomplex qz{fq(3), fq(-0.0)};
  for_qcomplex qr;
  for_cq_exp10_a(&qr, &qz);
  EXPECT_TRUE(same(qv(qr.re), quad(1000)) && same(qv(qr.im), -quad(0)));
}

TEST(MathCompanion, EnvironmentFlagsAndRounding) {
  // The order matters throughout this test: clear, raise, save, clear, restore. Each check relies
  // on the flags that the step before it left.
  sorva::feclearexcept(sorva::fe_all);
  // volatile makes the multiplication happen at run time, after the flags are cleared; folded by
  // the compiler it would raise nothing. 1e308 * 10 exceeds the largest double, about 1.8e308.
  volatile double big = 1e308;
  volatile double y = big * 10;
  (void)y;
  EXPECT_NE(sorva::fetestexcept(sorva::fe_overflow), 0);
  std::uint16_t saved = 0;
  sorva::fegetexceptflag(&saved, sorva::fe_all);
  EXPECT_NE(saved & sorva::fe_overflow, 0);
  sorva::feclearexcept(sorva::fe_all);
  EXPECT_EQ(sorva::fetestexcept(sorva::fe_all), 0);
  // saved may hold further flags from the multiplication; the mask restores only overflow from it.
  sorva::fesetexceptflag(&saved, sorva::fe_overflow);
  EXPECT_NE(sorva::fetestexcept(sorva::fe_overflow), 0);
  sorva::feclearexcept(sorva::fe_all);
  unsigned char env[32];
  sorva::fegetenv(env);
  std::uint16_t cw;
  // The environment image begins with the 16-bit x87 control word, whose low six bits are the
  // exception masks.
  std::memcpy(&cw, env, 2);
  EXPECT_EQ(cw & 0x3F, 0x3F);  // every x87 exception masked
  EXPECT_EQ(sorva::fegetround(), sorva::fe_tonearest);
  sorva::fesetround(sorva::fe_upward);
  EXPECT_EQ(sorva::fegetround(), sorva::fe_upward);
  volatile double one = 1, three = 3;
  // The literal is the double just below 1/3, which is also the nearest one. Rounding upward must
  // give the next double above it, which shows that the mode governs real arithmetic and not just
  // what fegetround reports.
  EXPECT_GT(one / three, 0.3333333333333333);
  // The environment was saved before the mode changed, so restoring it also returns to round to
  // nearest for the tests that follow.
  sorva::fesetenv(env);
  EXPECT_EQ(sorva::fegetround(), sorva::fe_tonearest);
}

}  // namespace
