// CEILING and FLOOR to integers, the real-model functions and the specific rounding entries.
// The model functions work on the IEEE fields; frexp, ldexp, nextafter, the rounding
// functions and the binary128 operations come from the companion math library.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/mathlib.h"
#include "zorbelrt/real_model.h"

namespace sorva = zrt::plat::sorva;
using sorva::quad;
using u128 = unsigned __int128;

namespace {

// The IEEE fields of each kind.
template <class F>
struct fmt;
// frac counts the stored fraction bits, and p adds the implicit leading one. exp_max is the
// all-ones exponent field of infinities and NaNs.
template <>
struct fmt<float> {
  using U = std::uint32_t;
  static constexpr int frac = 23, bias = 127, p = 24, exp_max = 255;
};
template <>
struct fmt<double> {
  using U = std::uint64_t;
  static constexpr int frac = 52, bias = 1023, p = 53, exp_max = 2047;
};
template <>
struct fmt<quad> {
  using U = u128;
  static constexpr int frac = 112, bias = 16383, p = 113, exp_max = 32767;
};
template <class F>
using U_t = typename fmt<F>::U;

// Goes through memcpy so the bits are taken as they are, including the sign of zero and a NaN's
// payload.
template <class F>
U_t<F> bits_of(F x) {
  U_t<F> u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}
template <class F>
F from_bits(U_t<F> u) {
  F x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}
template <class F>
constexpr U_t<F> sign_bit = U_t<F>(1) << (sizeof(F) * 8 - 1);
template <class F>
constexpr U_t<F> frac_mask = (U_t<F>(1) << fmt<F>::frac) - 1;
// Returns the biased field without its sign bit: 0 for zeros and subnormals, exp_max for
// infinities and NaNs.
template <class F>
int exp_field(U_t<F> u) {
  return static_cast<int>((u >> fmt<F>::frac) & static_cast<U_t<F>>(fmt<F>::exp_max));
}
// The fields are ORed together unchecked, so e must lie in 0..exp_max and frac must be masked;
// otherwise they spill into their neighbours.
template <class F>
F make(U_t<F> sign, std::int64_t e, U_t<F> frac) {
  return from_bits<F>(sign | (static_cast<U_t<F>>(e) << fmt<F>::frac) | frac);
}

quad load(const for_quad* p) {
  quad q;
  std::memcpy(&q, p, sizeof q);
  return q;
}
void store(for_quad* p, quad q) { std::memcpy(p, &q, sizeof q); }

// The companion library's functions under one name per operation.
float m_frexp(float x, int* e) { return sorva::frexpf(x, e); }
double m_frexp(double x, int* e) { return sorva::frexp(x, e); }
// The binary128 library routines take operands and results by address, so these wrappers pass
// local copies and return by value like the other kinds.
quad m_frexp(quad x, int* e) {
  quad r;
  sorva::__frexpq(&r, &x, e);
  return r;
}
double m_ldexp(double x, int e) { return sorva::ldexp(x, e); }
quad m_ldexp(quad x, int e) {
  quad r;
  sorva::__ldexpq(&r, &x, e);
  return r;
}
float m_nextafter(float x, float y) { return sorva::nextafterf(x, y); }
double m_nextafter(double x, double y) { return sorva::nextafter(x, y); }
quad m_nextafter(quad x, quad y) {
  quad r;
  sorva::__nextafterq(&r, &x, &y);
  return r;
}

// CEILING and FLOOR into an integer of `Bits` bits: out of range (infinities included) gives
// the most negative value; a NaN gives it too, except for 16-bit results, which give 0.
template <class R, int Bits, class F>
R ceil_floor(F x, bool up) {
  // Shifting by Bits - 2 and then doubling avoids 1 << 63, which would overflow for 64-bit
  // results. For 16 bits this is -32768, although R itself is 32 bits wide.
  constexpr R lowest = static_cast<R>(-(std::int64_t(1) << (Bits - 2)) * 2);
  // x != x is true just for a NaN.
  if (x != x) return Bits == 16 ? R(0) : lowest;
  const F t = std::trunc(x);
  // Truncation goes toward zero, so a correction is needed on one side: CEILING of 2.3 goes from 2
  // to 3, FLOOR of -2.3 from -2 to -3. A value with a fraction part is small enough for the step
  // of 1 to be exact.
  const F c = up ? (x > t ? t + 1 : t) : (t > x ? t - 1 : t);
  // Powers of two are exact in either kind, whereas 2^31 - 1 is not in REAL(4); hence an upper
  // bound that is excluded.
  const F lo = -std::ldexp(F(1), Bits - 1), hi = std::ldexp(F(1), Bits - 1);
  // Tests the rounded value, not x: for 16 bits, 32767.5 fits under FLOOR as 32767 but not under
  // CEILING as 32768. It must come before the cast, which is undefined out of range.
  if (!(c >= lo && c < hi)) return lowest;
  return static_cast<R>(c);
}

template <class F>
std::int32_t exponent(F x) {
  // Infinities and NaNs are caught first, as frexp leaves their exponent unspecified. Otherwise
  // the exponent belongs to a fraction in [0.5, 1), so 8.0 gives 4; zero gives 0.
  if (exp_field<F>(bits_of(x)) == fmt<F>::exp_max) return 0x7FFFFFFF;
  int e = 0;
  m_frexp(x, &e);
  return e;
}
template <class F>
F fraction(F x) {
  int e;
  return m_frexp(x, &e);
}
template <class F>
F rrspacing(F x) {
  if (x == 0) return F(0);
  U_t<F> u = bits_of(x);
  // A subnormal has no implicit one, so it is scaled up by 2^(p-1) first, which makes even the
  // smallest one normal. The scale factor changes just the exponent, which is replaced below.
  if (exp_field<F>(u) == 0) u = bits_of(static_cast<F>(x * std::ldexp(1.0, fmt<F>::p - 1)));
  // Keeps the fraction bits, clears the sign and sets the exponent to p - 1. For -3.0 in REAL(4),
  // 1.5 * 2^23 = 12582912.
  return make<F>(0, fmt<F>::bias + fmt<F>::p - 1, u & frac_mask<F>);
}
// Follows the same steps as the general template, with the scaling done by the binary128 ldexp. A
// change to one belongs in both.
template <>
quad rrspacing(quad x) {
  if (x == 0) return quad(0);
  U_t<quad> u = bits_of(x);
  if (exp_field<quad>(u) == 0) u = bits_of(m_ldexp(x, fmt<quad>::p - 1));
  return make<quad>(0, fmt<quad>::bias + fmt<quad>::p - 1, u & frac_mask<quad>);
}
template <class F>
F nearest(F x, F s) {
  // The sign bit is read directly, so -0.0 steps down and +0.0 steps up; a comparison with 0 would
  // not tell them apart.
  const bool down = (bits_of(s) & sign_bit<F>) != 0;
  const F inf = from_bits<F>(static_cast<U_t<F>>(fmt<F>::exp_max) << fmt<F>::frac);
  // Aiming at an infinity gives a neighbour for any finite x, whatever the size of s.
  return m_nextafter(x, down ? -inf : inf);
}
template <class F>
F spacing(F x) {
  // Lowers the exponent by p - 1: for 1.0 in REAL(4), 127 - 23 = 104, which is 2^-23.
  const int e = exp_field<F>(bits_of(x)) - (fmt<F>::p - 1);
  // Fields below 1 are raised to 1, so zero, subnormals and very small numbers give the smallest
  // normal number instead of a subnormal.
  return make<F>(0, e >= 1 ? e : 1, 0);
}

// SET_EXPONENT: FRACTION(X) * 2^I, the new exponent worked out in 64 bits.
template <class F>
F set_exponent(F x, std::int32_t i) {
  // Returns x itself, which keeps the sign of zero, and guarantees that the normalising loop below
  // finds a set bit.
  if (x == 0) return x;
  const std::int64_t e = std::int64_t(i) + fmt<F>::bias - 1;
  U_t<F> u = bits_of(x);
  const U_t<F> sign = u & sign_bit<F>;
  // Too large an exponent gives an infinity with the sign of x.
  if (e >= fmt<F>::exp_max) return make<F>(sign, fmt<F>::exp_max, 0);
  if (exp_field<F>(u) == 0) {
    if constexpr (sizeof(F) == 4) {
      // Shifts the fraction up until its leading one reaches the implicit position, then masks
      // that bit off. The exponent lost on the way does not matter, since e replaces it.
      U_t<F> f = u & frac_mask<F>;
      while ((f & (U_t<F>(1) << fmt<F>::frac)) == 0) f <<= 1;
      u = sign | (f & frac_mask<F>);
    } else {
      // Scaling by 2^p makes any nonzero subnormal normal, and just its sign and fraction are used
      // afterwards.
      u = bits_of(m_ldexp(x, fmt<F>::p));
    }
  }
  const U_t<F> f = u & frac_mask<F>;
  if (e >= 1) return make<F>(sign, e, f);
  if constexpr (sizeof(F) == 4) {
    const std::int64_t shift = 1 - e;  // the bits shifted out are dropped
    // With 24 or more places to shift, no bit of the significand is left, so the result is a zero
    // with the sign of x.
    if (shift >= fmt<F>::p) return from_bits<F>(sign);
    // The implicit one is restored before shifting, because a subnormal stores it explicitly. 1.0
    // with I = -126 has e = 0, so a shift of 1 gives 2^-127.
    return from_bits<F>(sign | (((U_t<F>(1) << fmt<F>::frac) | f) >> shift));
  } else {
    // Starts from exponent field 1, the smallest normal, and scales down by the remaining I + bias
    // - 2. Starting from a normal number leaves a single rounding, inside ldexp.
    return m_ldexp(make<F>(sign, 1, f), i + fmt<F>::bias - 2);
  }
}

// ANINT, halves away from zero in any rounding mode: A + 2^(p-1) - 2^(p-1) rounds A to an
// integer in the current mode, and the difference from A mends a rounding in the wrong
// direction.
template <class F>
F anint(F x) {
  // The work is done on the magnitude and the sign is put back at the end, so -0.3 gives -0.0.
  const U_t<F> s = bits_of(x) & sign_bit<F>;
  const F a = from_bits<F>(bits_of(x) & ~sign_bit<F>);
  const F big = static_cast<F>(std::ldexp(1.0, fmt<F>::p - 1));
  F r = a;
  // From 2^(p-1) up there are no fraction bits, so such values, infinities and NaNs skip the
  // addition.
  if (a < big) {
    volatile F sum = a + big;  // kept apart from the subtraction
    r = sum - big;
  }
  const F d = r - a;
  // Under round-to-nearest-even, 2.5 first gives 2 with d = -0.5 and is raised to 3, while 3.5
  // gives 4 with d = 0.5 and stays. When rounding up, 2.2 gives 3 with d = 0.8 and is lowered to
  // 2. The NaN difference from an infinity or NaN is harmless: subtracting 1 leaves either as it
  // is.
  if (d > F(0.5) || d != d)
    r = r - 1;
  else if (d <= F(-0.5))
    r = r + 1;
  // R is never negative, but an exact zero difference is -0 when rounding down.
  return from_bits<F>((bits_of(r) & ~sign_bit<F>) | s);
}

// A binary128 integral value to a 32- or 64-bit integer; out of range or NaN gives the most
// negative one.
template <class R>
R to_integer(quad v) {
  // 2^31 or 2^63, exact in binary64. The upper end is excluded and the lower end included, as in
  // ceil_floor.
  const quad lim = std::ldexp(1.0, std::numeric_limits<R>::digits);
  if (!(v >= -lim && v < lim)) return std::numeric_limits<R>::min();
  return static_cast<R>(v);
}
quad nintq(const for_quad* x) {
  const quad t = load(x);
  quad r;
  sorva::__nintq(&r, &t);
  return r;
}
quad truncq(const for_quad* x) {
  const quad t = load(x);
  quad r;
  sorva::__truncq(&r, &t);
  return r;
}

}  // namespace

extern "C" {

// The width is passed apart from R because the 16-bit entries return int32_t while being limited
// to the 16-bit range.
#define ZRT_DEFINE(name, A, R, Bits, up) \
  R for_##name##_v(A x) { return ceil_floor<R, Bits>(x, up); }
ZRT_DEFINE(ceilh4, float, int32_t, 16, true)
ZRT_DEFINE(ceil4, float, int32_t, 32, true)
ZRT_DEFINE(ceilk4, float, int64_t, 64, true)
ZRT_DEFINE(ceilh8, double, int32_t, 16, true)
ZRT_DEFINE(ceil8, double, int32_t, 32, true)
ZRT_DEFINE(ceilk8, double, int64_t, 64, true)
ZRT_DEFINE(floorh4, float, int32_t, 16, false)
ZRT_DEFINE(floor4, float, int32_t, 32, false)
ZRT_DEFINE(floork4, float, int64_t, 64, false)
ZRT_DEFINE(floorh8, double, int32_t, 16, false)
ZRT_DEFINE(floor8, double, int32_t, 32, false)
ZRT_DEFINE(floork8, double, int64_t, 64, false)
#undef ZRT_DEFINE

int32_t for_exponent4_v(float x) { return exponent(x); }
int32_t for_exponent8_v(double x) { return exponent(x); }
int32_t for_exponent16_v(const for_quad* x) { return exponent(load(x)); }
int32_t for_exponent16_a(const for_quad* x) { return exponent(load(x)); }

// In the binary128 forms the argument is loaded before the result is stored, so r and x may be the
// same object. The _v form returns r, the _a form nothing.
#define ZRT_DEFINE(name, fn)                                    \
  float for_##name##4_v(float x) { return fn(x); }              \
  double for_##name##8_v(double x) { return fn(x); }            \
  for_quad* for_##name##16_v(for_quad * r, const for_quad* x) { \
    store(r, fn(load(x)));                                      \
    return r;                                                   \
  }                                                             \
  void for_##name##16_a(for_quad * r, const for_quad* x) { store(r, fn(load(x))); }
ZRT_DEFINE(fraction, fraction)
ZRT_DEFINE(rrspacing, rrspacing)
ZRT_DEFINE(spacing, spacing)
#undef ZRT_DEFINE

float for_nearest4_v(float x, float s) { return nearest(x, s); }
double for_nearest8_v(double x, double s) { return nearest(x, s); }
for_quad* for_nearest16_v(for_quad* r, const for_quad* x, const for_quad* s) {
  store(r, nearest(load(x), load(s)));
  return r;
}
// Same computation as the _v entry, with the returned pointer dropped.
void for_nearest16_a(for_quad* r, const for_quad* x, const for_quad* s) {
  for_nearest16_v(r, x, s);
}

// SCALE of REAL(4) works in binary64 and rounds once.
float for_scale4_v(float x, int32_t i) { return static_cast<float>(sorva::ldexp(x, i)); }
double for_scale8_v(double x, int32_t i) { return sorva::ldexp(x, i); }
for_quad* for_scale16_v(for_quad* r, const for_quad* x, int32_t i) {
  store(r, m_ldexp(load(x), i));
  return r;
}
void for_scale16_a(for_quad* r, const for_quad* x, const int32_t* i) { for_scale16_v(r, x, *i); }
void for_q_ldexp_a(for_quad* r, const for_quad* x, const int32_t* i) { for_scale16_v(r, x, *i); }

float for_setexp4_v(float x, int32_t i) { return set_exponent(x, i); }
double for_setexp8_v(double x, int32_t i) { return set_exponent(x, i); }
for_quad* for_setexp16_v(for_quad* r, const for_quad* x, int32_t i) {
  store(r, set_exponent(load(x), i));
  return r;
}
void for_setexp16_a(for_quad* r, const for_quad* x, const int32_t* i) { for_setexp16_v(r, x, *i); }

float r_int(const float* x) { return sorva::truncf(*x); }
float r_int_val(float x) { return sorva::truncf(x); }
double d_int(const double* x) { return sorva::trunc(*x); }
double d_int_val(double x) { return sorva::trunc(x); }
void a_intq(for_quad* r, const for_quad* x) { store(r, truncq(x)); }
void f_lqint(for_quad* r, const for_quad* x) { a_intq(r, x); }
float r_nint(const float* x) { return anint(*x); }
float f_lanint_val(float x) { return anint(x); }
double d_nint(const double* x) { return anint(*x); }
// This one form gives +0.0 for every X strictly between -0.5 and 0.5 other than zero.
double f_ldnint_val(double x) {
  // Zero is left to anint, which keeps its sign. For -0.3 this returns +0.0, where d_nint returns
  // -0.0. A NaN fails the second test and also goes to anint.
  if (x != 0 && std::fabs(x) < 0.5) return 0.0;
  return anint(x);
}
void a_nintq(for_quad* r, const for_quad* x) { store(r, nintq(x)); }
void f_lqnint(for_quad* r, const for_quad* x) { a_nintq(r, x); }

// This entry and the next two compute the same 32-bit result, with halves away from zero; none of
// them narrows it, so 40000.0 gives 40000.
int32_t b_nint(const float* x) { return sorva::lroundf(*x); }
int32_t h_nint(const float* x) { return sorva::lroundf(*x); }
int32_t i_nint(const float* x) { return sorva::lroundf(*x); }
int64_t k_nint(const float* x) { return sorva::llroundf(*x); }
int32_t b_dnnt(const double* x) { return sorva::lround(*x); }
int32_t h_dnnt(const double* x) { return sorva::lround(*x); }
int32_t i_dnnt(const double* x) { return sorva::lround(*x); }
int64_t k_dnnt(const double* x) { return sorva::llround(*x); }
// Delivers the result twice, through r and as the return value.
int32_t f_qnint(int32_t* r, const for_quad* x) { return *r = to_integer<int32_t>(nintq(x)); }
int32_t h_iqnint(const for_quad* x) { return to_integer<int32_t>(nintq(x)); }
int32_t i_iqnint(const for_quad* x) { return to_integer<int32_t>(nintq(x)); }
int64_t k_iqnint(const for_quad* x) { return to_integer<int64_t>(nintq(x)); }
// These three drop the fraction where the preceding ones round: -2.7 gives -2 here and -3 from
// i_iqnint.
int32_t for_h_qint_a(const for_quad* x) { return to_integer<int32_t>(truncq(x)); }
int32_t for_i_qint_a(const for_quad* x) { return to_integer<int32_t>(truncq(x)); }
int64_t for_k_qint_a(const for_quad* x) { return to_integer<int64_t>(truncq(x)); }

}  // extern "C"
