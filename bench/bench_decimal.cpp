// Decimal conversion engines side by side with the standard library, the C
// library and libquadmath, on the same values.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <quadmath.h>
}

#include "convert/cvt_engine.h"

namespace {

// Conversions are timed in both directions, binary to decimal text and text to binary, for 64-bit
// and 128-bit values. The inputs come from tables that are built on first use from fixed seeds and
// then kept, so competing versions see identical values in identical order. The text tables are
// printed from the binary tables, which ties the two directions to the same numbers. The count
// must stay a power of two, because the benchmarks wrap their running index with a mask of kCount
// - 1: index 1023 stays 1023 and 1024 becomes 0.
constexpr int kCount = 1024;

const std::vector<double>& doubles() {
  static std::vector<double> v = [] {
    std::mt19937_64 g(1);
    std::vector<double> out;
    for (int i = 0; i < kCount; ++i) {
      // Dropping 11 of the 64 random bits leaves 53, as many as a double's significand holds, so
      // the division by 2^53 is exact and m lies in [1, 2).
      double m = 1.0 + double(g() >> 11) / double(1ull << 53);
      // The remainder is turned into an int before 20 is taken off; in unsigned arithmetic a small
      // remainder would wrap instead of going negative. The exponent runs from -20 to 19.
      int e = int(g() % 40) - 20;  // 1e-20 .. 1e20
      // The lowest bit of a fresh draw picks the sign, so about half the values are negative and
      // the conversions have a minus sign to handle.
      out.push_back(m * std::pow(10.0, e) * ((g() & 1) ? 1 : -1));
    }
    return out;
  }();
  return v;
}

const std::vector<double>& moderate_doubles() {  // what F-form fields usually print
  static std::vector<double> v = [] {
    std::mt19937_64 g(2);
    std::vector<double> out;
    for (int i = 0; i < kCount; ++i) {
      double m = 1.0 + double(g() >> 11) / double(1ull << 53);
      // Exponents run from -4 to 7 and m is below 2, so values stay under 2e7. They are all
      // positive, and with six decimals they take at most 15 characters.
      int e = int(g() % 12) - 4;  // 1e-4 .. 1e8
      out.push_back(m * std::pow(10.0, e));
    }
    return out;
  }();
  return v;
}

const std::vector<__float128>& quads() {
  static std::vector<__float128> v = [] {
    std::mt19937_64 g(3);
    std::vector<__float128> out;
    for (int i = 0; i < kCount; ++i) {
      // One 64-bit draw cannot fill the 113-bit significand. The second draw is scaled down by
      // 2^128 and supplies the bits below the first one, so the low part of the value is random
      // too.
      __float128 m =
          1 + __float128(g()) / __float128(18446744073709551616.0) +
          __float128(g()) / __float128(18446744073709551616.0) / __float128(18446744073709551616.0);
      int e = int(g() % 80) - 40;
      out.push_back(m * powq(10, e));
    }
    return out;
  }();
  return v;
}

const std::vector<std::string>& double_texts() {
  static std::vector<std::string> v = [] {
    std::vector<std::string> out;
    char buf[64];
    for (double d : doubles()) {
      // Seventeen significant digits are enough to get the same double back. The g form drops
      // trailing zeros and switches between plain and exponent notation, so the parsers meet both
      // shapes and differing lengths.
      std::snprintf(buf, sizeof buf, "%.17g", d);
      out.push_back(buf);
    }
    return out;
  }();
  return v;
}

const std::vector<std::string>& quad_texts() {
  static std::vector<std::string> v = [] {
    std::vector<std::string> out;
    char buf[80];
    for (__float128 q : quads()) {
      // One digit before the point and 35 after make 36, enough to identify a binary128 value
      // uniquely. Such a text is 41 characters long for these positive values.
      quadmath_snprintf(buf, sizeof buf, "%.35Qe", q);
      out.push_back(buf);
    }
    return out;
  }();
  return v;
}

// The base flag set for the engine calls. Variants add further bits to it, except the ties-away
// one, which passes 0 instead.
constexpr cvt_engine_flags kNearest = CVT_OPTIONS_VALID;

// ---- binary64 to 17 significant digits -----------------------------------
void B64_17_engine(benchmark::State& st) {
  char buf[64];
  int first, end, dexp, cls, status;
  size_t i = 0;
  for (auto _ : st) {
    double d = doubles()[i++ & (kCount - 1)];
    benchmark::DoNotOptimize(
        cvt__binary_to_decimal_t(d, 17, 0, kNearest, buf, &first, &end, &dexp, &cls, &status));
  }
}
void B64_17_to_chars(benchmark::State& st) {
  char buf[64];
  size_t i = 0;
  for (auto _ : st) {
    double d = doubles()[i++ & (kCount - 1)];
    // In scientific form the precision counts digits after the point, so 16 here means 17
    // significant digits, the number the engine is asked for. The snprintf version uses %.16e for
    // the same reason.
    benchmark::DoNotOptimize(
        std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, 16));
  }
}
void B64_17_snprintf(benchmark::State& st) {
  char buf[64];
  size_t i = 0;
  for (auto _ : st) {
    double d = doubles()[i++ & (kCount - 1)];
    benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%.16e", d));
  }
}
BENCHMARK(B64_17_engine);
BENCHMARK(B64_17_to_chars);
BENCHMARK(B64_17_snprintf);

// ---- binary64 to F-form with 6 fraction digits ---------------------------
void B64_F6_engine(benchmark::State& st) {
  char buf[64];
  int first, end, dexp, cls, status;
  size_t i = 0;
  for (auto _ : st) {
    double d = moderate_doubles()[i++ & (kCount - 1)];
    // The fixed flag goes with the 6 in the third argument, the same number of decimals that the
    // to_chars and snprintf versions request.
    benchmark::DoNotOptimize(cvt__binary_to_decimal_t(d, 39, 6, kNearest | CVT_B2D_FIXED, buf,
                                                      &first, &end, &dexp, &cls, &status));
  }
}
void B64_F6_to_chars(benchmark::State& st) {
  char buf[64];
  size_t i = 0;
  for (auto _ : st) {
    double d = moderate_doubles()[i++ & (kCount - 1)];
    benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 6));
  }
}
void B64_F6_snprintf(benchmark::State& st) {
  char buf[64];
  size_t i = 0;
  for (auto _ : st) {
    double d = moderate_doubles()[i++ & (kCount - 1)];
    benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%.6f", d));
  }
}
BENCHMARK(B64_F6_engine);
BENCHMARK(B64_F6_to_chars);
BENCHMARK(B64_F6_snprintf);

// Directed rounding has no standard-library counterpart; shown for scale.
void B64_17_engine_round_up(benchmark::State& st) {
  char buf[64];
  int first, end, dexp, cls, status;
  size_t i = 0;
  for (auto _ : st) {
    double d = doubles()[i++ & (kCount - 1)];
    // Apart from the added rounding bits this is the call made in B64_17_engine, on the same
    // table, so the gap between the two times is what the rounding mode costs.
    benchmark::DoNotOptimize(cvt__binary_to_decimal_t(d, 17, 0, kNearest | cvt_round_bits(4), buf,
                                                      &first, &end, &dexp, &cls, &status));
  }
}
BENCHMARK(B64_17_engine_round_up);

// ---- binary128 to 36 significant digits ----------------------------------
void B128_36_engine(benchmark::State& st) {
  char buf[64];
  int first, end, dexp, cls, status;
  size_t i = 0;
  for (auto _ : st) {
    // Bound by reference because the engine takes an address: it is given the table entry itself,
    // viewed as cvt_binary128, which therefore must have the same size and layout as __float128.
    const __float128& q = quads()[i++ & (kCount - 1)];
    benchmark::DoNotOptimize(cvt__binary_to_decimal_x(reinterpret_cast<const cvt_binary128*>(&q),
                                                      36, 0, kNearest, buf, &first, &end, &dexp,
                                                      &cls, &status));
  }
}
void B128_36_quadmath(benchmark::State& st) {
  char buf[64];
  size_t i = 0;
  for (auto _ : st) {
    __float128 q = quads()[i++ & (kCount - 1)];
    benchmark::DoNotOptimize(quadmath_snprintf(buf, sizeof buf, "%.35Qe", q));
  }
}
BENCHMARK(B128_36_engine);
BENCHMARK(B128_36_quadmath);

// ---- decimal text to binary64 ---------------------------------------------
void Text_B64_engine(benchmark::State& st) {
  size_t i = 0;
  int status;
  for (auto _ : st) {
    // A reference keeps a string copy out of the timed work. The engine and from_chars are given a
    // length, while strtod relies on the terminating null that c_str() supplies.
    const std::string& s = double_texts()[i++ & (kCount - 1)];
    benchmark::DoNotOptimize(
        cvt__decimal_to_binary_t(s.data(), int(s.size()), kNearest, 0, 0, nullptr, &status, 0));
  }
}
void Text_B64_from_chars(benchmark::State& st) {
  size_t i = 0;
  for (auto _ : st) {
    const std::string& s = double_texts()[i++ & (kCount - 1)];
    double d;
    benchmark::DoNotOptimize(std::from_chars(s.data(), s.data() + s.size(), d));
    // The parsed value arrives through d and not in the return value, so it needs its own guard
    // against being optimised away.
    benchmark::DoNotOptimize(d);
  }
}
void Text_B64_strtod(benchmark::State& st) {
  size_t i = 0;
  for (auto _ : st) {
    const std::string& s = double_texts()[i++ & (kCount - 1)];
    benchmark::DoNotOptimize(std::strtod(s.c_str(), nullptr));
  }
}
void Text_B64_engine_ties_away(benchmark::State& st) {
  size_t i = 0;
  int status;
  for (auto _ : st) {
    const std::string& s = double_texts()[i++ & (kCount - 1)];
    // The flags argument is 0 where Text_B64_engine passes kNearest; all else is equal, so the two
    // times compare the rounding rules alone.
    benchmark::DoNotOptimize(
        cvt__decimal_to_binary_t(s.data(), int(s.size()), 0, 0, 0, nullptr, &status, 0));
  }
}
BENCHMARK(Text_B64_engine);
BENCHMARK(Text_B64_from_chars);
BENCHMARK(Text_B64_strtod);
BENCHMARK(Text_B64_engine_ties_away);

// ---- decimal text to binary128 --------------------------------------------
void Text_B128_engine(benchmark::State& st) {
  size_t i = 0;
  int status;
  cvt_binary128 out;
  for (auto _ : st) {
    const std::string& s = quad_texts()[i++ & (kCount - 1)];
    cvt__decimal_to_binary_x(&out, s.data(), int(s.size()), kNearest, 0, 0, nullptr, &status, 0);
    // The result is written through the pointer, so the object itself is what has to be kept alive
    // here.
    benchmark::DoNotOptimize(out);
  }
}
void Text_B128_strtoflt128(benchmark::State& st) {
  size_t i = 0;
  for (auto _ : st) {
    const std::string& s = quad_texts()[i++ & (kCount - 1)];
    benchmark::DoNotOptimize(strtoflt128(s.c_str(), nullptr));
  }
}
BENCHMARK(Text_B128_engine);
BENCHMARK(Text_B128_strtoflt128);

}  // namespace

BENCHMARK_MAIN();
