// CEILING and FLOOR, the real-model functions and the rounding specifics over every kind, at
// HUGE, TINY, subnormals, signed zeros, infinities, NaNs, ties and just off them.
#include <gtest/gtest.h>

#include <quadmath.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "zorbelrt/real_model.h"

namespace {

using quad = __float128;

// All NaNs count as equal, whatever their sign or payload. Everything else is compared by bits, so
// 0.0 and -0.0 differ, which many of the checks below depend on.
template <class T>
bool same(T a, T b) {
  if (a != a && b != b) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}
// for_quad is how the runtime takes a REAL(16) in memory; copying the 16 bytes keeps every bit,
// including NaN payloads.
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
// The low word goes first because the target is little-endian.
quad qbits(std::uint64_t hi, std::uint64_t lo) {
  return std::bit_cast<quad>(std::array<std::uint64_t, 2>{lo, hi});
}
const quad qinf = qbits(0x7FFF000000000000ull, 0), qnan = qbits(0x7FFF800000000000ull, 0);
// The largest finite value, the smallest normal 2^-16382 and, below, the smallest subnormal
// 2^-16494.
const quad qhuge = qbits(0x7FFEFFFFFFFFFFFFull, ~0ull), qtiny = qbits(0x0001000000000000ull, 0);
const quad qsub = qbits(0, 1);

TEST(CeilFloor, TablesOverKinds) {
  const float fnan = NAN;
  struct row {
    double x;
    // Expected CEILING, then FLOOR, for 16, 32 and 64-bit results. A result that does not fit
    // becomes the most negative value of its kind: CEILING(32767.5) is 32768, so c16 is -32768,
    // while FLOOR gives 32767 and fits.
    long long c16, c32, c64, f16, f32, f64;
  };
  const long long m16 = -32768, m32 = INT32_MIN, m64 = INT64_MIN;
  const row rows[] = {{-2.5, -2, -2, -2, -3, -3, -3},
                      {2.5, 3, 3, 3, 2, 2, 2},
                      {-0.0, 0, 0, 0, 0, 0, 0},
                      {32767.5, m16, 32768, 32768, 32767, 32767, 32767},
                      {32768.0, m16, 32768, 32768, m16, 32768, 32768},
                      {-32768.0, -32768, -32768, -32768, -32768, -32768, -32768},
                      {-32768.5, -32768, -32768, -32768, m16, -32769, -32769},
                      {2147483648.0, m16, m32, 2147483648ll, m16, m32, 2147483648ll},
                      {INFINITY, m16, m32, m64, m16, m32, m64},
                      {-INFINITY, m16, m32, m64, m16, m32, m64},
                      {9223372036854775808.0, m16, m32, m64, m16, m32, m64},
                      {-9223372036854775808.0, m16, m32, m64, m16, m32, m64},
                      {1e-30, 1, 1, 1, 0, 0, 0},
                      {-1e-30, 0, 0, 0, -1, -1, -1}};
  for (const auto& r : rows) {
    // The REAL(4) and REAL(8) entries share one table, so each x must either be exact as a float
    // or, like 1e-30, give the same answers after conversion.
    const float f = static_cast<float>(r.x);
    EXPECT_EQ(for_ceilh4_v(f), r.c16) << r.x;
    EXPECT_EQ(for_ceil4_v(f), r.c32) << r.x;
    EXPECT_EQ(for_ceilk4_v(f), r.c64) << r.x;
    EXPECT_EQ(for_floorh4_v(f), r.f16) << r.x;
    EXPECT_EQ(for_floor4_v(f), r.f32) << r.x;
    EXPECT_EQ(for_floork4_v(f), r.f64) << r.x;
    EXPECT_EQ(for_ceilh8_v(r.x), r.c16) << r.x;
    EXPECT_EQ(for_ceil8_v(r.x), r.c32) << r.x;
    EXPECT_EQ(for_ceilk8_v(r.x), r.c64) << r.x;
    EXPECT_EQ(for_floorh8_v(r.x), r.f16) << r.x;
    EXPECT_EQ(for_floor8_v(r.x), r.f32) << r.x;
    EXPECT_EQ(for_floork8_v(r.x), r.f64) << r.x;
  }
  // This is 2^31 - 128, the largest float whose ceiling still fits in 32 bits.
  EXPECT_EQ(for_ceil4_v(2147483520.0f), 2147483520);
  EXPECT_EQ(for_ceil8_v(2147483646.5), 2147483647);
  // What counts is the rounded result, not the operand: 2147483646.5 rounds up to the largest
  // 32-bit integer, while this one rounds up to 2^31 and overflows.
  EXPECT_EQ(for_ceil8_v(2147483647.5), INT32_MIN);
  EXPECT_EQ(for_floor8_v(-2147483648.5), INT32_MIN);
  // Here INT32_MIN is the true floor, whereas in the line above it marks an overflow.
  EXPECT_EQ(for_floor8_v(-2147483647.5), INT32_MIN + 0);
  // A NaN gives 0 for the 16-bit results, unlike infinities and overflow, which give -32768. The
  // wider kinds return their most negative value for a NaN too.
  EXPECT_EQ(for_floorh4_v(fnan), 0);
  EXPECT_EQ(for_ceilh8_v(NAN), 0);
  EXPECT_EQ(for_floor4_v(fnan), INT32_MIN);
  EXPECT_EQ(for_ceilk8_v(NAN), INT64_MIN);
  // The float next to -2^63 on the side of zero, which must convert exactly and not be taken for
  // an overflow.
  EXPECT_EQ(for_floork4_v(-9223371487098961920.0f), -9223371487098961920ll);
}

// The model writes a number as a fraction in [0.5, 1) times a power of two, so 1.0 is 0.5 * 2^1
// and has exponent 1. Subnormals are normalised first: 2^-149 is 0.5 * 2^-148. Infinities and NaNs
// give the largest 32-bit integer.
TEST(RealModel, Exponent) {
  EXPECT_EQ(for_exponent4_v(1.0f), 1);
  EXPECT_EQ(for_exponent4_v(0.0f), 0);
  EXPECT_EQ(for_exponent4_v(std::numeric_limits<float>::denorm_min()), -148);
  EXPECT_EQ(for_exponent4_v(INFINITY), 0x7FFFFFFF);
  EXPECT_EQ(for_exponent4_v(-NAN), 0x7FFFFFFF);
  EXPECT_EQ(for_exponent4_v(std::numeric_limits<float>::max()), 128);
  EXPECT_EQ(for_exponent8_v(std::numeric_limits<double>::denorm_min()), -1073);
  EXPECT_EQ(for_exponent8_v(-0.75), 0);
  EXPECT_EQ(for_exponent8_v(-INFINITY), 0x7FFFFFFF);
  const for_quad s = fq(qsub), h = fq(qhuge), i = fq(qinf), t = fq(qtiny);
  EXPECT_EQ(for_exponent16_v(&s), -16493);
  EXPECT_EQ(for_exponent16_a(&h), 16384);
  EXPECT_EQ(for_exponent16_a(&t), -16381);
  EXPECT_EQ(for_exponent16_v(&i), 0x7FFFFFFF);
}

TEST(RealModel, FractionRrspacingSpacing) {
  EXPECT_TRUE(same(for_fraction4_v(-3.0f), -0.75f));
  EXPECT_TRUE(same(for_fraction4_v(-0.0f), -0.0f));
  EXPECT_TRUE(same(for_fraction4_v(std::numeric_limits<float>::denorm_min()), 0.5f));
  EXPECT_TRUE(same(for_fraction8_v(6.0), 0.75));
  // RRSPACING is the absolute fraction times 2^24 for REAL(4): 0.5 * 2^24 = 8388608 here, and 0.75
  // * 2^24 = 12582912 for -3.0 below.
  EXPECT_TRUE(same(for_rrspacing4_v(1.0f), 8388608.0f));
  EXPECT_TRUE(same(for_rrspacing4_v(-0.0f), 0.0f));
  EXPECT_TRUE(same(for_rrspacing4_v(-3.0f), 12582912.0f));
  EXPECT_TRUE(same(for_rrspacing4_v(std::numeric_limits<float>::denorm_min()), 8388608.0f));
  EXPECT_TRUE(same(for_rrspacing4_v(INFINITY), 8388608.0f));  // the fraction bits kept
  EXPECT_TRUE(same(for_rrspacing8_v(1.0), 4503599627370496.0));
  EXPECT_TRUE(same(for_rrspacing8_v(5e-324), 4503599627370496.0));
  // SPACING is 2^(exponent - 24) for REAL(4), which is 2^(1 - 24) here.
  EXPECT_TRUE(same(for_spacing4_v(1.0f), 0x1p-23f));
  EXPECT_TRUE(same(for_spacing4_v(0.0f), 0x1p-126f));
  // The formula would give 2^-127, so the result is raised to the smallest normal number. This is
  // the largest power of two for which that happens.
  EXPECT_TRUE(same(for_spacing4_v(0x1p-104f), 0x1p-126f));  // exponent field 23
  // An infinity is handled as if its exponent field were an ordinary one, giving 2^(128 - 23).
  EXPECT_TRUE(same(for_spacing4_v(INFINITY), 0x1p105f));
  EXPECT_TRUE(same(for_spacing4_v(-3.0f), 0x1p-22f));
  EXPECT_TRUE(same(for_spacing8_v(1.0), 0x1p-52));
  EXPECT_TRUE(same(for_spacing8_v(std::numeric_limits<double>::max()), 0x1p971));
  const for_quad one = fq(1), sub = fq(qsub), inf = fq(qinf), m3 = fq(-3);
  for_quad r;
  // The _v forms hand back the address of the result they filled in, and callers may rely on it.
  EXPECT_EQ(for_fraction16_v(&r, &m3), &r);
  EXPECT_TRUE(same(qv(r), quad(-0.75)));
  for_rrspacing16_a(&r, &one);
  EXPECT_TRUE(same(qv(r), ldexpq(1, 112)));
  EXPECT_EQ(for_rrspacing16_v(&r, &sub), &r);
  EXPECT_TRUE(same(qv(r), ldexpq(1, 112)));
  for_spacing16_a(&r, &one);
  EXPECT_TRUE(same(qv(r), ldexpq(1, -112)));
  EXPECT_EQ(for_spacing16_v(&r, &sub), &r);
  // The smallest subnormal also gets the smallest normal number, not its own magnitude.
  EXPECT_TRUE(same(qv(r), qtiny));
  for_spacing16_a(&r, &inf);
  EXPECT_TRUE(same(qv(r), ldexpq(1, 16384 - 112 - 1 + 1)));
}

TEST(RealModel, NearestScale) {
  // The sign bit of the second operand picks the direction, so -0.0 moves down and 0.0 moves up
  // although the two compare equal.
  EXPECT_TRUE(same(for_nearest4_v(1.0f, -0.0f), std::nextafter(1.0f, 0.0f)));
  EXPECT_TRUE(same(for_nearest4_v(1.0f, 0.0f), std::nextafter(1.0f, 2.0f)));
  // A step from zero lands on the smallest subnormal with the sign of the direction.
  EXPECT_TRUE(same(for_nearest4_v(0.0f, -1.0f), -std::numeric_limits<float>::denorm_min()));
  EXPECT_TRUE(same(for_nearest8_v(std::numeric_limits<double>::max(), 1.0), double(INFINITY)));
  const for_quad one = fq(1), mz = fq(-quad(0)), pz = fq(0);
  for_quad r;
  EXPECT_EQ(for_nearest16_v(&r, &one, &mz), &r);
  EXPECT_TRUE(same(qv(r), nextafterq(1, 0)));
  for_nearest16_a(&r, &one, &pz);
  EXPECT_TRUE(same(qv(r), nextafterq(1, 2)));
  EXPECT_TRUE(same(for_scale4_v(3.0f, -150), 0x1p-149f * 2));  // 3 * 2^-150 rounds once to 2^-148
  EXPECT_TRUE(same(for_scale4_v(1.0f, 128), float(INFINITY)));
  EXPECT_TRUE(same(for_scale8_v(1.0, -1074), 5e-324));
  const int32_t i = 10;
  // The _v form takes the exponent by value and the _a forms take its address; all three must
  // agree.
  EXPECT_EQ(for_scale16_v(&r, &one, 10), &r);
  EXPECT_TRUE(same(qv(r), quad(1024)));
  for_scale16_a(&r, &one, &i);
  EXPECT_TRUE(same(qv(r), quad(1024)));
  for_q_ldexp_a(&r, &one, &i);
  EXPECT_TRUE(same(qv(r), quad(1024)));
}

TEST(RealModel, SetExponent) {
  // SET_EXPONENT replaces the exponent and keeps the fraction: 3.0 is 0.75 * 2^2, so asking for 2
  // gives 3.0 back.
  EXPECT_TRUE(same(for_setexp4_v(3.0f, 2), 3.0f));
  EXPECT_TRUE(same(for_setexp4_v(1.0f, 200), float(INFINITY)));
  // The first exponent that overflows: 0.5 * 2^129 is 2^128, just past the largest float.
  EXPECT_TRUE(same(for_setexp4_v(-1.0f, 129), -float(INFINITY)));
  EXPECT_TRUE(same(for_setexp4_v(1.0f, -200), 0.0f));
  // The lowest exponent at which 0.5 still survives, since 0.5 * 2^-148 is the smallest subnormal,
  // 2^-149.
  EXPECT_TRUE(same(for_setexp4_v(-1.0f, -148), -std::numeric_limits<float>::denorm_min()));
  EXPECT_TRUE(same(for_setexp4_v(-1.0f, -149), -0.0f));  // the bits shifted out are dropped
  EXPECT_TRUE(same(for_setexp4_v(-0.0f, 5), -0.0f));
  // The extreme exponents check that adding the bias does not wrap around and turn an overflow
  // into a small number or the reverse.
  EXPECT_TRUE(same(for_setexp4_v(1.0f, INT32_MAX), float(INFINITY)));
  EXPECT_TRUE(same(for_setexp4_v(1.0f, INT32_MIN), 0.0f));
  EXPECT_TRUE(same(for_setexp4_v(0.75f, -126), 0.75f * 0x1p-126f));  // subnormal, exact
  EXPECT_TRUE(same(for_setexp4_v(std::numeric_limits<float>::denorm_min(), 1), 1.0f));
  EXPECT_TRUE(same(for_setexp8_v(5e-324, 0), 0.5));  // the fraction of its normalised form
  EXPECT_TRUE(same(for_setexp8_v(3.0, 2), 3.0));
  EXPECT_TRUE(same(for_setexp8_v(1.0, 1025), double(INFINITY)));
  EXPECT_TRUE(same(for_setexp8_v(1.0, -1073), 5e-324));
  EXPECT_TRUE(same(for_setexp8_v(1.0, INT32_MIN), 0.0));
  EXPECT_TRUE(same(for_setexp8_v(-1.0, INT32_MAX), -double(INFINITY)));
  EXPECT_TRUE(std::isfinite(for_setexp8_v(INFINITY, 3)));  // infinities are not recognised
  const for_quad three = fq(3), sub = fq(qsub), one = fq(1);
  const int32_t two = 2;
  for_quad r;
  EXPECT_EQ(for_setexp16_v(&r, &three, 2), &r);
  EXPECT_TRUE(same(qv(r), quad(3)));
  for_setexp16_a(&r, &sub, &two);
  // The subnormal has fraction 0.5 once normalised, and 0.5 * 2^2 = 2.
  EXPECT_TRUE(same(qv(r), quad(2)));
  for_setexp16_v(&r, &one, 16385);
  EXPECT_TRUE(same(qv(r), qinf));
  for_setexp16_v(&r, &one, -16493);
  EXPECT_TRUE(same(qv(r), qsub));
  for_setexp16_v(&r, &one, INT32_MIN);
  EXPECT_TRUE(same(qv(r), quad(0)));
}

TEST(Rounding, AintAnint) {
  struct row {
    double x, aint, anint;
  };
  // AINT truncates and ANINT rounds halves away from zero; both keep the sign when the result is
  // zero. 0.49999997 and 8388609 catch the shortcut of adding 0.5 and truncating: as floats those
  // sums round to 1.0 and 8388610.
  const row rows[] = {{2.5, 2, 3},
                      {-2.5, -2, -3},
                      {3.5, 3, 4},
                      {-0.3, -0.0, -0.0},
                      {0.3, 0, 0},
                      {-0.0, -0.0, -0.0},
                      {0.5, 0, 1},
                      {-0.5, -0.0, -1},
                      {1.5, 1, 2},
                      {0.49999997, 0, 0},
                      {8388609.0, 8388609, 8388609},
                      {INFINITY, INFINITY, INFINITY},
                      {-INFINITY, -INFINITY, -INFINITY},
                      {NAN, NAN, NAN},
                      {1e-45, 0, 0}};
  for (const auto& r : rows) {
    float f = static_cast<float>(r.x);
    EXPECT_TRUE(same(r_int(&f), static_cast<float>(r.aint))) << r.x;
    EXPECT_TRUE(same(r_int_val(f), static_cast<float>(r.aint))) << r.x;
    EXPECT_TRUE(same(r_nint(&f), static_cast<float>(r.anint))) << r.x;
    EXPECT_TRUE(same(f_lanint_val(f), static_cast<float>(r.anint))) << r.x;
    double d = r.x;
    EXPECT_TRUE(same(d_int(&d), r.aint)) << r.x;
    EXPECT_TRUE(same(d_int_val(d), r.aint)) << r.x;
    EXPECT_TRUE(same(d_nint(&d), r.anint)) << r.x;
    // Widening a double to quad is exact, so the REAL(16) entries see the same ties as the REAL(8)
    // ones.
    const for_quad q = fq(r.x);
    for_quad out;
    a_intq(&out, &q);
    EXPECT_TRUE(same(qv(out), quad(r.aint))) << r.x;
    f_lqint(&out, &q);
    EXPECT_TRUE(same(qv(out), quad(r.aint))) << r.x;
    a_nintq(&out, &q);
    EXPECT_TRUE(same(qv(out), quad(r.anint))) << r.x;
    f_lqnint(&out, &q);
    EXPECT_TRUE(same(qv(out), quad(r.anint))) << r.x;
  }
  // Binary64 ties and values next to them.
  double below = 0.49999999999999994, odd = 4503599627370497.0, m03 = -0.3;
  EXPECT_TRUE(same(d_nint(&below), 0.0));
  EXPECT_TRUE(same(d_nint(&odd), odd));
  EXPECT_TRUE(same(f_ldnint_val(below), 0.0));
  EXPECT_TRUE(same(d_nint(&m03), -0.0));
  // This entry returns +0.0 where d_nint returns -0.0 for the same operand, yet it keeps the sign
  // of an operand that is already -0.0. That is why it has its own checks and is left out of the
  // table loop.
  EXPECT_TRUE(same(f_ldnint_val(-0.3), 0.0));
  EXPECT_TRUE(same(f_ldnint_val(-0.0), -0.0));
  EXPECT_TRUE(same(f_ldnint_val(-0.5), -1.0));
  EXPECT_TRUE(same(f_ldnint_val(2.5000000000000004), 3.0));
  EXPECT_TRUE(same(f_ldnint_val(2.4999999999999996), 2.0));
  float fb = 0.49999997f;
  EXPECT_TRUE(same(r_nint(&fb), 0.0f));
  // In every rounding mode.
  const int modes[] = {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO, FE_TONEAREST};
  for (int m : modes) {
    std::fesetround(m);
    for (double x : {2.5, -2.5, 2.4, 2.6, -2.6, 0.5, 3.5, 1e15 + 0.5}) {
      double d = x;
      // std::round takes halves away from zero whatever the mode, so it can serve as the reference
      // while the mode is changed.
      const double want = std::round(x);
      EXPECT_TRUE(same(d_nint(&d), want)) << x << " mode " << m;
      // This conversion may itself depend on the mode, so the expected value is computed from f
      // and not from x.
      float f = static_cast<float>(x);
      EXPECT_TRUE(same(r_nint(&f), std::round(f))) << x << " mode " << m;
    }
  }
  // The mode belongs to the thread and would carry over into later tests.
  std::fesetround(FE_TONEAREST);
}

TEST(Rounding, NintInt) {
  struct row {
    double x;
    int32_t n32;
    int64_t n64;
  };
  const row rows[] = {{2.5, 3, 3},
                      {-2.5, -3, -3},
                      {0.49999997, 0, 0},
                      {-0.5, -1, -1},
                      {2147483647.0, 2147483647, 2147483647},
                      {1e10, INT32_MIN, 10000000000ll}};
  for (const auto& r : rows) {
    const float f = static_cast<float>(r.x);
    const double d = r.x;
    // 2147483647 is not representable as a float and would become 2^31, so the REAL(4) entries get
    // only the small rows.
    if (std::fabs(r.x) < 1e7) {
      EXPECT_EQ(b_nint(&f), r.n32) << r.x;
      EXPECT_EQ(h_nint(&f), r.n32) << r.x;
      EXPECT_EQ(i_nint(&f), r.n32) << r.x;
      EXPECT_EQ(k_nint(&f), r.n64) << r.x;
    }
    // The b_ and h_ entries are compared with the full 32-bit result, even for 2147483647: they do
    // not saturate to a narrower kind.
    EXPECT_EQ(b_dnnt(&d), r.n32) << r.x;
    EXPECT_EQ(h_dnnt(&d), r.n32) << r.x;
    EXPECT_EQ(i_dnnt(&d), r.n32) << r.x;
    EXPECT_EQ(k_dnnt(&d), r.n64) << r.x;
    const for_quad q = fq(r.x);
    // The 7 is no row's answer, so a call that fails to store its result is noticed.
    int32_t stored = 7;
    EXPECT_EQ(f_qnint(&stored, &q), r.n32) << r.x;
    EXPECT_EQ(stored, r.n32);
    EXPECT_EQ(h_iqnint(&q), r.n32);
    EXPECT_EQ(i_iqnint(&q), r.n32);
    EXPECT_EQ(k_iqnint(&q), r.n64);
  }
  const for_quad big = fq(1e30), nan = fq(qnan), m = fq(-2.75), lim = fq(-2147483648.9);
  EXPECT_EQ(k_iqnint(&big), INT64_MIN);
  EXPECT_EQ(i_iqnint(&nan), INT32_MIN);
  // The overflow value is the 32-bit one, so a caller that keeps 16 bits sees 0 and not -32768.
  EXPECT_EQ(static_cast<int16_t>(h_iqnint(&big)), 0);  // the low 16 bits of 0x80000000
  // The qint entries truncate, so -2.75 gives -2, and -2147483648.9 below still fits in 32 bits.
  EXPECT_EQ(for_i_qint_a(&m), -2);
  EXPECT_EQ(for_h_qint_a(&m), -2);
  EXPECT_EQ(for_k_qint_a(&m), -2);
  EXPECT_EQ(for_i_qint_a(&lim), INT32_MIN);
  EXPECT_EQ(for_k_qint_a(&big), INT64_MIN);
  EXPECT_EQ(for_k_qint_a(&nan), INT64_MIN);
}

// The rounding specifics and CEILING and FLOOR round by their own rule, so every rounding
// mode gives what round to nearest gives; SCALE and SET_EXPONENT round a subnormal result in
// the current mode.
TEST(Rounding, EveryRoundingMode) {
  const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  struct fn {
    const char* name;
    // Results of every type are reduced to 64 bits so that one table can hold all the entries.
    // Each function uses one operand and ignores the other.
    std::uint64_t (*f)(float, double);  // the result's bits, of the REAL(4) or REAL(8) operand
  };
// The macros pass the call as text, so it has to name its operand `a` and, for FQ, its result `r`.
// The lambdas capture nothing and therefore convert to plain function pointers.
#define F4(call) [](float a, double) -> std::uint64_t { return std::bit_cast<std::uint32_t>(call); }
#define F8(call) [](float, double a) -> std::uint64_t { return std::bit_cast<std::uint64_t>(call); }
#define FI4(call) [](float a, double) -> std::uint64_t { return static_cast<std::uint64_t>(call); }
#define FI8(call) [](float, double a) -> std::uint64_t { return static_cast<std::uint64_t>(call); }
// The quad result is folded into one word. The multiplier is odd, so a change confined to either
// half always changes the folded value.
#define FQ(call)                                  \
  [](float, double x) -> std::uint64_t {          \
    const for_quad a = fq(x);                     \
    for_quad r;                                   \
    call;                                         \
    std::uint64_t w[2];                           \
    std::memcpy(w, &r, 16);                       \
    return w[0] ^ (w[1] * 0x9E3779B97F4A7C15ull); \
  }
#define FQI(call)                            \
  [](float, double x) -> std::uint64_t {     \
    const for_quad a = fq(x);                \
    return static_cast<std::uint64_t>(call); \
  }
  const fn fns[] = {
      {"r_int", F4(r_int(&a))},
      {"r_int_val", F4(r_int_val(a))},
      {"d_int", F8(d_int(&a))},
      {"d_int_val", F8(d_int_val(a))},
      {"a_intq", FQ(a_intq(&r, &a))},
      {"r_nint", F4(r_nint(&a))},
      {"f_lanint_val", F4(f_lanint_val(a))},
      {"d_nint", F8(d_nint(&a))},
      {"f_ldnint_val", F8(f_ldnint_val(a))},
      {"a_nintq", FQ(a_nintq(&r, &a))},
      {"i_nint", FI4(i_nint(&a))},
      {"k_nint", FI4(k_nint(&a))},
      {"i_dnnt", FI8(i_dnnt(&a))},
      {"k_dnnt", FI8(k_dnnt(&a))},
      {"i_iqnint", FQI(i_iqnint(&a))},
      {"k_iqnint", FQI(k_iqnint(&a))},
      {"for_k_qint_a", FQI(for_k_qint_a(&a))},
      {"for_ceil4_v", FI4(for_ceil4_v(a))},
      {"for_floork4_v", FI4(for_floork4_v(a))},
      {"for_ceilk8_v", FI8(for_ceilk8_v(a))},
      {"for_floor8_v", FI8(for_floor8_v(a))},
      {"for_nearest4_v", F4(for_nearest4_v(a, -1.0f))},
      {"for_nearest8_v", F8(for_nearest8_v(a, 1.0))},
  };
#undef F4
#undef F8
#undef FI4
#undef FI8
#undef FQ
#undef FQI
  // Operands converted once, in round to nearest.
  std::fesetround(FE_TONEAREST);
  struct operand {
    float f;
    double d;
  };
  std::vector<operand> xs;
  for (double x :
       {2.5, -2.5, 0.5, -0.5, 0.49999997, -0.49999997, 0.49999999999999994, 1.5, -1.5, 3.5, -0.3,
        8388607.5, -8388607.5, 4503599627370495.5, 1e15 + 0.5, -0.0, 7.25, -7.75})
    xs.push_back({static_cast<float>(x), x});
  for (const fn& f : fns) {
    std::vector<std::uint64_t> want;
    std::fesetround(FE_TONEAREST);
    // The expected values come from the function itself in round to nearest, so this test shows
    // independence from the mode, and the tests above show correctness.
    for (const operand& x : xs) want.push_back(f.f(x.f, x.d));
    for (int m : modes) {
      std::fesetround(m);
      for (std::size_t i = 0; i < xs.size(); ++i)
        EXPECT_EQ(f.f(xs[i].f, xs[i].d), want[i]) << f.name << "(" << xs[i].d << ") in mode " << m;
    }
  }
  // x times 2^i lands on 1.5, 0.5 or 2.5 units of the smallest subnormal.
  struct row {
    double x;
    // 3 * 2^-150 is 1.5 units of 2^-149: 2 to nearest, 1 downward, 2 upward and 1 toward zero.
    // Halves go to the even unit to nearest, so 0.5 gives 0 and 2.5 gives 2.
    int units[4];  // by mode, in the order of `modes`
  };
  const row rows[] = {
      {3, {2, 1, 2, 1}},   {-3, {-2, -2, -1, -1}}, {1, {0, 0, 1, 0}},
      {-1, {0, -1, 0, 0}}, {5, {2, 2, 3, 2}},      {-5, {-2, -3, -2, -2}},
  };
  for (int k = 0; k < 4; ++k) {
    std::fesetround(modes[k]);
    for (const row& r : rows) {
      const int u = r.units[k];
      // A result that rounds to zero keeps the sign of the operand, so -1 rounded upward is -0.0.
      const float want4 = u ? u * std::numeric_limits<float>::denorm_min()
                            : std::copysign(0.0f, static_cast<float>(r.x));
      const double want8 =
          u ? u * std::numeric_limits<double>::denorm_min() : std::copysign(0.0, r.x);
      const quad want16 = u ? u * qsub : copysignq(0, r.x);
      EXPECT_TRUE(same(for_scale4_v(static_cast<float>(r.x), -150), want4))
          << "SCALE k4 " << r.x << " mode " << modes[k];
      // Each kind uses one less than the exponent of its smallest subnormal, -1074 here and -16494
      // for REAL(16), so that x is halved in those units.
      EXPECT_TRUE(same(for_scale8_v(r.x, -1075), want8))
          << "SCALE k8 " << r.x << " mode " << modes[k];
      const for_quad q = fq(r.x);
      for_quad got;
      for_scale16_v(&got, &q, -16495);
      EXPECT_TRUE(same(qv(got), want16)) << "SCALE k16 " << r.x << " mode " << modes[k];
      // SET_EXPONENT keeps the fraction: |x| / 4 or / 8, times 2^i.
      const int e = std::fabs(r.x) < 2 ? 1 : std::fabs(r.x) < 4 ? 2 : 3;
      EXPECT_TRUE(same(for_setexp8_v(r.x, -1075 + e), want8))
          << "SET_EXPONENT k8 " << r.x << " mode " << modes[k];
      for_setexp16_v(&got, &q, -16495 + e);
      EXPECT_TRUE(same(qv(got), want16)) << "SET_EXPONENT k16 " << r.x << " mode " << modes[k];
    }
  }
  std::fesetround(FE_TONEAREST);
}

}  // namespace
