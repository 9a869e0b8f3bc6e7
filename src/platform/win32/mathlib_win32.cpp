// The Bessel functions of the companion math library from the C runtime's _j0 family.
// The binary32 forms work in binary64 and round once, as on Linux.
#include <cmath>

#include "platform/mathlib.h"

// Declared by math.h only outside strict standard mode.
extern "C" {
double _j0(double x);
double _j1(double x);
double _jn(int n, double x);
double _y0(double x);
double _y1(double x);
double _yn(int n, double x);
}

namespace zrt::plat::sorva {

double j0(double x) { return ::_j0(x); }
double j1(double x) { return ::_j1(x); }
double y0(double x) { return ::_y0(x); }
double y1(double x) { return ::_y1(x); }
double jn(std::int32_t n, double x) { return ::_jn(n, x); }
double yn(std::int32_t n, double x) { return ::_yn(n, x); }
float j0f(float x) { return static_cast<float>(::_j0(x)); }
float j1f(float x) { return static_cast<float>(::_j1(x)); }
float y0f(float x) { return static_cast<float>(::_y0(x)); }
float y1f(float x) { return static_cast<float>(::_y1(x)); }
float jnf(std::int32_t n, float x) { return static_cast<float>(::_jn(n, x)); }
float ynf(std::int32_t n, float x) { return static_cast<float>(::_yn(n, x)); }

}  // namespace zrt::plat::sorva
