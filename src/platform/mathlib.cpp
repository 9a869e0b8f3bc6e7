// The companion math library on both targets: the C math library and libquadmath supply
// nearly everything; what they lack is written here.  The Bessel functions, whose C names
// differ between the two C libraries, live in the backends.
#include "platform/mathlib.h"

#include <array>
#include <bit>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstring>

extern "C" {
// Supplies degree-based trigonometry, base-10 exponentials, rounding to integers, and thin
// adapters from this library's calling conventions to the C and quadmath functions. The degree
// forms and the complex exponential are templates over double and quad, which reach the right
// library through the m_ overloads and the right constants through consts. Macros then stamp out
// the public names, with the written real binary32 forms computed in binary64. Complex operands
// are converted to the compiler's complex type, passed on and converted back. The environment
// functions rely on the compile-time checks that sizes and codes equal the host's.
__complex__ float clog10f(__complex__ float z);
__complex__ double clog10(__complex__ double z);
}

namespace zrt::plat::sorva {

// The environment functions copy flags through a 16-bit word and the whole environment through a
// 32-byte area, so a host with other sizes must not compile.
static_assert(sizeof(int) == 4 && sizeof(fexcept_t) == 2 && sizeof(fenv_t) == 32);
static_assert(FE_INVALID == fe_invalid && FE_DIVBYZERO == fe_divbyzero &&
              FE_OVERFLOW == fe_overflow && FE_UNDERFLOW == fe_underflow &&
              FE_INEXACT == fe_inexact);
// fegetround and fesetround pass codes through untranslated, which works only while these values
// agree.
static_assert(FE_TONEAREST == fe_tonearest && FE_DOWNWARD == fe_downward &&
              FE_UPWARD == fe_upward && FE_TOWARDZERO == fe_towardzero);

namespace {

// The low word goes first because the target stores binary128 little-endian; hi carries the sign,
// the exponent and the top 48 fraction bits.
constexpr quad make_quad(std::uint64_t hi, std::uint64_t lo) {
  return std::bit_cast<quad>(std::array<std::uint64_t, 2>{lo, hi});
}

// One set of operations per type, so the degree forms and cexp10 are written once.
double m_fmod(double a, double b) { return ::fmod(a, b); }
double m_nearbyint(double a) { return ::nearbyint(a); }
double m_sin(double a) { return ::sin(a); }
double m_cos(double a) { return ::cos(a); }
double m_tan(double a) { return ::tan(a); }
double m_fabs(double a) { return ::fabs(a); }
double m_copysign(double a, double b) { return ::copysign(a, b); }
double m_pow(double a, double b) { return ::pow(a, b); }
quad m_fmod(quad a, quad b) { return fmodq(a, b); }
quad m_nearbyint(quad a) { return nearbyintq(a); }
quad m_sin(quad a) { return sinq(a); }
quad m_cos(quad a) { return cosq(a); }
quad m_tan(quad a) { return tanq(a); }
quad m_fabs(quad a) { return fabsq(a); }
quad m_copysign(quad a, quad b) { return copysignq(a, b); }
quad m_pow(quad a, quad b) { return powq(a, b); }

template <class T>
struct consts;
template <>
struct consts<double> {
  // pi/180, 180/pi and ln 10 as a rounded value and the rest.
  static constexpr double rad_hi = 0x1.1df46a2529d39p-6, rad_lo = 0x1.5c1d8becdd291p-62;
  static constexpr double deg_hi = 0x1.ca5dc1a63c1f8p+5, deg_lo = -0x1.1e7ab456405f9p-49;
  static constexpr double ln10_hi = 0x1.26bb1bbb55516p+1, ln10_lo = -0x1.f48ad494ea3e9p-53;
  static constexpr double eps = 0x1p-52;
  static constexpr double huge = 0x1.fffffffffffffp+1023;
};
template <>
struct consts<quad> {
  static constexpr quad rad_hi = make_quad(0x3FF91DF46A2529D3ull, 0x915C1D8BECDD290Cull),
                        rad_lo = 0;
  static constexpr quad deg_hi = make_quad(0x4004CA5DC1A63C1Full, 0x7B86152EA6FE81A5ull),
                        deg_lo = 0;
  static constexpr quad ln10_hi = make_quad(0x400026BB1BBB5551ull, 0x582DD4ADAC5705A6ull),
                        ln10_lo = 0;
  static constexpr quad eps = make_quad(0x3F8F000000000000ull, 0);  // 2^-112
  static constexpr quad huge = make_quad(0x7FFEFFFFFFFFFFFFull, ~0ull);
};

// A NaN fails the comparison just as an infinity does, so one test catches both.
template <class T>
bool finite(T x) {
  return m_fabs(x) <= consts<T>::huge;
}

// x in degrees as q quarter turns plus rad radians, |rad| <= pi/4.  The reduction is exact at
// any magnitude (fmod is), so multiples of 90 give exact zeros and ones.
// deg is the rest in degrees, so odd multiples of 45 can give exact ones.
template <class T>
struct quarter {
  T rad;
  int q;
  T deg;
};
template <class T>
quarter<T> reduce_degrees(T x) {
  // The remainder lies strictly between -360 and 360, so n lies between -4 and 4 and its
  // conversion to int cannot overflow.
  const T r = m_fmod(x, T(360));
  const T n = m_nearbyint(r / T(90));
  const T rem = r - n * T(90);
  // Masking with 3 also maps negative turns correctly in two's complement. For x = -100, n is -1,
  // the rest is -10 and q is 3, so sind_of returns -cos(-10 degrees), about -0.985.
  return {rem * consts<T>::rad_hi + rem * consts<T>::rad_lo, static_cast<int>(n) & 3, rem};
}

template <class T>
T sind_of(T x) {
  if (!finite(x)) return x - x;  // infinity or NaN: NaN
  const auto [rad, q, deg] = reduce_degrees(x);
  const T s = q == 0 ? m_sin(rad) : q == 1 ? m_cos(rad) : q == 2 ? -m_sin(rad) : -m_cos(rad);
  // Negating a zero sine could yield the wrong zero; the sign is taken from x, so 180 gives +0 and
  // -180 gives -0.
  return s == 0 ? m_copysign(T(0), x) : s;
}
template <class T>
T cosd_of(T x) {
  if (!finite(x)) return x - x;
  const auto [rad, q, deg] = reduce_degrees(x);
  const T c = q == 0 ? m_cos(rad) : q == 1 ? -m_sin(rad) : q == 2 ? -m_cos(rad) : m_sin(rad);
  // At 90 degrees the second quarter yields -sin(0), a negative zero; zeros are made positive
  // here.
  return c == 0 ? T(0) : c;
}
template <class T>
T tand_of(T x) {
  if (!finite(x)) return x - x;
  const auto [rad, q, deg] = reduce_degrees(x);
  T t;
  // Tested on the exact rest in degrees, since the tangent of a rounded pi/4 need not be exactly
  // 1. Under round-to-nearest, 135 gives n = 2 and a rest of -45, hence -1.
  if (m_fabs(deg) == T(45))
    t = (q & 1) == 0 ? m_copysign(T(1), deg) : -m_copysign(T(1), deg);
  else if ((q & 1) == 0)
    t = m_tan(rad);
  else if (rad == 0)
    t = q == 1 ? T(1) / T(0) : T(-1) / T(0);  // 90 + 360k upward, 270 + 360k downward
  else
    t = T(-1) / m_tan(rad);
  // In odd quarters tan(t + 90) is -1/tan(t): 120 leaves a rest of 30 and gives about -1.732. An
  // exact zero, as at 180, takes the sign of x.
  return t == 0 ? m_copysign(T(0), x) : t;
}
template <class T>
T cotd_of(T x) {
  if (!finite(x)) return x - x;
  const auto [rad, q, deg] = reduce_degrees(x);
  const T one = m_copysign(T(1), deg);
  // Odd quarters use cot(t + 90) = -tan(t), so 120 gives about -0.577. In even quarters a zero
  // rest, as at 180, divides by zero and gives an infinity.
  const T t = m_fabs(deg) == T(45) ? ((q & 1) == 0 ? one : -one)
              : (q & 1) == 0       ? T(1) / m_tan(rad)
                                   : -m_tan(rad);
  return t == 0 ? m_copysign(T(0), x) : t;
}
// Radians to degrees; results within a few units in the last place of a multiple of 45 are
// that multiple, so that ASIND(1) is 90 and ATAND(1) is 45.
template <class T>
T degrees_of(T a) {
  if (a == 0) return a;  // keeps the sign of zero
  const T d = a * consts<T>::deg_hi + a * consts<T>::deg_lo;
  const T n = m_nearbyint(d / T(45)) * T(45);
  // For n = 90 the tolerance is 360 * 2^-52, about 8e-14. Values near zero are left alone because
  // n is then 0. A NaN, as from an arcsine of 2, fails the comparison and is returned through d.
  if (n != 0 && m_fabs(d - n) <= T(4) * consts<T>::eps * m_fabs(n)) return n;
  return d;
}

// 10^z = 10^re (cos(im ln 10) + i sin(im ln 10)).
template <class T>
void cexp10_of(T re, T im, T& out_re, T& out_im) {
  const T mag = m_pow(T(10), re);
  // With a zero imaginary part the product is skipped: for a double re of 400, mag is infinite and
  // infinity times sin(0) would be NaN. It also keeps the sign of the zero.
  if (im == 0) {
    out_re = mag;
    out_im = im;
    return;
  }
  const T ang = im * consts<T>::ln10_hi + im * consts<T>::ln10_lo;
  out_re = mag * m_cos(ang);
  out_im = mag * m_sin(ang);
}

// The real part is the low half of the integer: 1 + 2i arrives as 0x400000003F800000. memcpy
// reinterprets the bytes without breaking the aliasing rules.
__complex__ float c32(std::uint64_t z) {
  float p[2];
  std::memcpy(p, &z, 8);
  __complex__ float c;
  __real__ c = p[0];
  __imag__ c = p[1];
  return c;
}
std::uint64_t c32_bits(__complex__ float c) {
  const float p[2] = {__real__ c, __imag__ c};
  std::uint64_t z;
  std::memcpy(&z, p, 8);
  return z;
}
__complex__ double c64(const dcomplex* z) {
  __complex__ double c;
  __real__ c = z->re;
  __imag__ c = z->im;
  return c;
}
void c64_store(dcomplex* r, __complex__ double c) { *r = {__real__ c, __imag__ c}; }
__complex128 c128(const qcomplex* z) {
  __complex128 c;
  __real__ c = z->re;
  __imag__ c = z->im;
  return c;
}
void c128_store(qcomplex* r, __complex128 c) { *r = {__real__ c, __imag__ c}; }

}  // namespace

// ---- binary32 and binary64 ----------------------------------------------------------------
// The written ones: binary32 through binary64, rounded once.
#define ZRT_DEFINE(name, body)           \
  double name(double x) { return body; } \
  float name##f(float x) { return static_cast<float>(name(static_cast<double>(x))); }
// Each body must call its argument x, the parameter of the generated double function; the f form
// widens its operand, calls that function and narrows the result.
ZRT_DEFINE(sind, sind_of(x))
ZRT_DEFINE(cosd, cosd_of(x))
ZRT_DEFINE(tand, tand_of(x))
ZRT_DEFINE(cotd, cotd_of(x))
ZRT_DEFINE(asind, degrees_of(::asin(x)))
ZRT_DEFINE(acosd, degrees_of(::acos(x)))
ZRT_DEFINE(atand, degrees_of(::atan(x)))
ZRT_DEFINE(cot, 1.0 / ::tan(x))
ZRT_DEFINE(exp10, ::pow(10.0, x))
#undef ZRT_DEFINE

namespace {
// x rounded half away from zero; |x| - trunc(|x|) is exact.
double round_half_away(double x) {
  // Comparing the dropped fraction avoids adding one half: -2.5 truncates to -2, its fraction is
  // 0.5, and the result moves away from zero to -3.
  const double t = ::trunc(x);
  return ::fabs(x - t) >= 0.5 ? t + ::copysign(1.0, x) : t;
}
}  // namespace
std::int64_t llround(double x) {
  // The negated test also sends NaN here. The upper bound is exclusive because 2^63 does not fit
  // the result, while -2^63 does.
  if (!(x >= -0x1p63 && x < 0x1p63)) return INT64_MIN;
  const double r = round_half_away(x);
  return r < 0x1p63 ? static_cast<std::int64_t>(r) : INT64_MIN;
}
std::int64_t llroundf(float x) { return llround(static_cast<double>(x)); }
std::int32_t lround(double x) {
  // The bounds lie half a unit outside the range, since rounding comes after the test:
  // 2147483647.4 still becomes 2147483647, whereas 2147483647.5 would round to a value that does
  // not fit.
  if (!(x > -2147483648.5 && x < 2147483647.5)) return INT32_MIN;
  return static_cast<std::int32_t>(round_half_away(x));
}
std::int32_t lroundf(float x) { return lround(static_cast<double>(x)); }

// ---- complex ------------------------------------------------------------------------------
std::uint64_t ccosf(std::uint64_t z) { return c32_bits(__builtin_ccosf(c32(z))); }
std::uint64_t cexpf(std::uint64_t z) { return c32_bits(__builtin_cexpf(c32(z))); }
std::uint64_t clogf(std::uint64_t z) { return c32_bits(__builtin_clogf(c32(z))); }
// The leading :: selects the C function declared at the top; the bare name would mean this
// function.
std::uint64_t clog10f(std::uint64_t z) { return c32_bits(::clog10f(c32(z))); }
std::uint64_t csinf(std::uint64_t z) { return c32_bits(__builtin_csinf(c32(z))); }
std::uint64_t csqrtf(std::uint64_t z) { return c32_bits(__builtin_csqrtf(c32(z))); }
std::uint64_t ctanf(std::uint64_t z) { return c32_bits(__builtin_ctanf(c32(z))); }
std::uint64_t cexp10f(std::uint64_t z) {
  const __complex__ float c = c32(z);
  double re, im;
  // Working in binary64 keeps a large magnitude from overflowing too early. For a real part of
  // 38.6, 10^38.6 is about 3.98e38, beyond binary32, yet times a cosine of 0.5 it fits.
  cexp10_of<double>(__real__ c, __imag__ c, re, im);
  __complex__ float r;
  __real__ r = static_cast<float>(re);
  __imag__ r = static_cast<float>(im);
  return c32_bits(r);
}
float cabsf(std::uint64_t z) { return __builtin_cabsf(c32(z)); }

void ccos(dcomplex* r, const dcomplex* z) { c64_store(r, __builtin_ccos(c64(z))); }
void cexp(dcomplex* r, const dcomplex* z) { c64_store(r, __builtin_cexp(c64(z))); }
void clog(dcomplex* r, const dcomplex* z) { c64_store(r, __builtin_clog(c64(z))); }
void clog10(dcomplex* r, const dcomplex* z) { c64_store(r, ::clog10(c64(z))); }
void csin(dcomplex* r, const dcomplex* z) { c64_store(r, __builtin_csin(c64(z))); }
void csqrt(dcomplex* r, const dcomplex* z) { c64_store(r, __builtin_csqrt(c64(z))); }
void ctan(dcomplex* r, const dcomplex* z) { c64_store(r, __builtin_ctan(c64(z))); }
// The parts of z are passed by value, so r may point to the same object as z.
void cexp10(dcomplex* r, const dcomplex* z) { cexp10_of(z->re, z->im, r->re, r->im); }
double cabs(const dcomplex* z) { return __builtin_cabs(c64(z)); }
double creal(const dcomplex* z) { return z->re; }

// ---- binary128 ----------------------------------------------------------------------------
#define ZRT_DEFINE(name, body)                \
  void __##name##q(quad* r, const quad* xp) { \
    const quad x = *xp;                       \
    *r = body;                                \
  }
// The generated functions copy the operand before storing the result, so both addresses may be
// equal. As in the binary64 list, each body refers to that copy as x.
ZRT_DEFINE(sind, sind_of(x))
ZRT_DEFINE(cosd, cosd_of(x))
ZRT_DEFINE(tand, tand_of(x))
ZRT_DEFINE(cotd, cotd_of(x))
ZRT_DEFINE(asind, degrees_of(asinq(x)))
ZRT_DEFINE(acosd, degrees_of(acosq(x)))
ZRT_DEFINE(atand, degrees_of(atanq(x)))
ZRT_DEFINE(cot, quad(1) / tanq(x))
ZRT_DEFINE(exp10, powq(quad(10), x))
ZRT_DEFINE(gamma, tgammaq(x))
ZRT_DEFINE(nint, roundq(x))
#undef ZRT_DEFINE
void __atand2q(quad* r, const quad* y, const quad* x) { *r = degrees_of(atan2q(*y, *x)); }
void __powkq(quad* r, const quad* x, std::int64_t n) {
  // Beyond 32 bits the exponent still converts exactly: -1 to the power 2147483649 sees an odd
  // exponent and gives -1.
  if (n >= INT32_MIN && n <= INT32_MAX) return __powiq(r, x, static_cast<std::int32_t>(n));
  *r = powq(*x, static_cast<quad>(n));
}

// The operand is loaded whole before the result is stored, so the two addresses may coincide.
// Pasting q onto the name selects the quadmath function.
#define ZRT_DEFINE(name) \
  void __##name##q(qcomplex* r, const qcomplex* z) { c128_store(r, name##q(c128(z))); }
ZRT_DEFINE(ccos)
ZRT_DEFINE(cexp)
ZRT_DEFINE(clog) ZRT_DEFINE(clog10) ZRT_DEFINE(csin) ZRT_DEFINE(csqrt) ZRT_DEFINE(ctan)
    ZRT_DEFINE(ccosh) ZRT_DEFINE(csinh) ZRT_DEFINE(ctanh)
#undef ZRT_DEFINE
        void __cexp10q(qcomplex* r, const qcomplex* z) {
  cexp10_of(z->re, z->im, r->re, r->im);
}
void __cabsq(quad* r, const qcomplex* z) { *r = cabsq(c128(z)); }
// Both operands are converted before the store, so r may be either of them.
void __cpowq(qcomplex* r, const qcomplex* z, const qcomplex* w) {
  c128_store(r, cpowq(c128(z), c128(w)));
}

// ---- environment --------------------------------------------------------------------------
int fetestexcept(int mask) { return ::fetestexcept(mask & fe_all); }
// Bits outside fe_all are dropped, so a caller's stray mask bits never reach the C library.
int feclearexcept(int mask) { return ::feclearexcept(mask & fe_all); }
int fegetexceptflag(std::uint16_t* flags, int mask) {
  // Starting from zero gives *flags a defined value even when the call fails, because it is stored
  // whatever rc says.
  fexcept_t f = 0;
  const int rc = ::fegetexceptflag(&f, mask & fe_all);
  *flags = static_cast<std::uint16_t>(f);
  return rc;
}
int fesetexceptflag(const std::uint16_t* flags, int mask) {
  const fexcept_t f = *flags;
  return ::fesetexceptflag(&f, mask & fe_all);
}
int fegetenv(void* env) {
  // Going through a local copy lets the caller's area have any alignment; exactly 32 bytes are
  // written, so the area must be at least that large.
  fenv_t e;
  const int rc = ::fegetenv(&e);
  std::memcpy(env, &e, sizeof e);
  return rc;
}
int fesetenv(const void* env) {
  fenv_t e;
  // Reads the full 32 bytes, so the area must hold a complete environment, normally one saved by
  // fegetenv.
  std::memcpy(&e, env, sizeof e);
  return ::fesetenv(&e);
}
int fegetround() { return ::fegetround(); }
// Returns zero when the mode was set and non-zero when it was not, as the C function does.
int fesetround(int mode) { return ::fesetround(mode); }

}  // namespace zrt::plat::sorva
