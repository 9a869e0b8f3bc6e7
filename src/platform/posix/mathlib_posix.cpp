// The Bessel functions of the companion math library from the C library's j0 family.
// The binary32 forms work in binary64 and round once, as on Windows.
#include <cmath>

#include "platform/mathlib.h"

namespace zrt::plat::sorva {

double j0(double x) { return ::j0(x); }
double j1(double x) { return ::j1(x); }
double y0(double x) { return ::y0(x); }
double y1(double x) { return ::y1(x); }
double jn(std::int32_t n, double x) { return ::jn(n, x); }
double yn(std::int32_t n, double x) { return ::yn(n, x); }
float j0f(float x) { return static_cast<float>(::j0(x)); }
float j1f(float x) { return static_cast<float>(::j1(x)); }
float y0f(float x) { return static_cast<float>(::y0(x)); }
float y1f(float x) { return static_cast<float>(::y1(x)); }
float jnf(std::int32_t n, float x) { return static_cast<float>(::jn(n, x)); }
float ynf(std::int32_t n, float x) { return static_cast<float>(::yn(n, x)); }

}  // namespace zrt::plat::sorva
