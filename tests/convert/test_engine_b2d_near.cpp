// Binary-to-decimal engines on values whose scaled fraction sits at or next to
// 0, one half or one: the cases where a product with a truncated power of ten
// cannot decide and the exact computation must. Checked against the exact
// big-integer reference in all five modes, exponent and fixed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "convert/cvt_engine.h"
#include "engine_ref.h"

namespace {

using ref::u128;

constexpr int kModes[5] = {0, 1, 2, 4, 6};

struct Got {
  std::string digits;
  int first = -1, end = -1, dexp = 0, cls = 0, status = -1;
  char* ret = nullptr;
  char buf[96];
};

// One request for a binary64 (is_double) or binary32 value; true when it agrees.
::testing::AssertionResult agrees(bool is_double, u128 bits, int limit, int frac, bool fixed,
                                  int mode) {
  const ref::Kind& k = is_double ? ref::kT : ref::kS;
  ref::Bits b = ref::unpack(k, bits);
  if (b.be == (1 << k.ebits) - 1) return ::testing::AssertionSuccess();
  u128 m;
  long e2;
  ref::sig_exp(k, b, m, e2);
  ref::Dec x = ref::exact_dec(m, e2);
  ref::Out want = ref::b2d(x, b.sign, ref::Req{limit, frac, fixed, false, mode});
  cvt_engine_flags fl = CVT_OPTIONS_VALID | cvt_round_bits(mode) | (fixed ? CVT_B2D_FIXED : 0);
  Got g;
  std::memset(g.buf, 0x55, sizeof g.buf);
  if (is_double) {
    std::uint64_t v64 = std::uint64_t(bits);
    double d;
    std::memcpy(&d, &v64, 8);
    g.ret = cvt__binary_to_decimal_t(d, limit, frac, fl, g.buf, &g.first, &g.end, &g.dexp, &g.cls,
                                     &g.status);
  } else {
    std::uint32_t v32 = std::uint32_t(bits);
    float f;
    std::memcpy(&f, &v32, 4);
    g.ret = cvt__binary_to_decimal_s(f, limit, frac, fl, g.buf, &g.first, &g.end, &g.dexp, &g.cls,
                                     &g.status);
  }
  if (g.first >= 0 && g.end >= g.first) g.digits.assign(g.buf + g.first, size_t(g.end - g.first));
  if (g.digits == want.digits && g.first == want.first && g.dexp == want.dexp &&
      g.status == want.status && g.ret == g.buf + g.first)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << (is_double ? "binary64 " : "binary32 ") << std::hex << std::uint64_t(bits) << std::dec
         << " limit " << limit << " frac " << frac << (fixed ? " fixed" : " exp") << " mode "
         << mode << "\n  got  " << g.digits << " dexp " << g.dexp << "\n  want " << want.digits
         << " dexp " << want.dexp << "\n  exact 0." << x.dig << "e" << x.E;
}

u128 bits_of(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}
u128 bits_of(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Checks the value and its two neighbours with n - 1, n and n + 1 digits (and
// the fixed form holding the same digits), in every mode.
void around(bool is_double, u128 bits, int n, int dexp, int& failures) {
  for (int dlt = -1; dlt <= 1; ++dlt) {
    u128 b = bits + u128(dlt);
    for (int mode : kModes) {
      for (int lim = n - 1; lim <= n + 1; ++lim) {
        if (lim < 1) continue;
        auto r = agrees(is_double, b, lim, 0, false, mode);
        if (!r && failures++ < 10) ADD_FAILURE() << r.message();
        r = agrees(is_double, b, 40, lim - dexp, true, mode);
        if (!r && failures++ < 10) ADD_FAILURE() << r.message();
      }
    }
  }
}

std::string random_digits(std::mt19937_64& g, int n) {
  std::string s(1, char('1' + g() % 9));
  for (int i = 1; i < n; ++i) s += char('0' + g() % 10);
  return s;
}

TEST(EngineB2DNear, NearestToShortDecimals) {
  // d1..dn x 10^e and d1..dn 5 x 10^e: fractions next to 0 and to one half.
  std::mt19937_64 g(4242);
  int failures = 0;
  for (int i = 0; i < 1200; ++i) {
    int n = 1 + int(g() % 19);
    std::string s = random_digits(g, n);
    int e = int(g() % 90) - 45;
    for (const std::string& t : {s, s + "5"}) {
      std::string text = t + "e" + std::to_string(e);
      double d = std::strtod(text.c_str(), nullptr);
      around(true, bits_of(d), n, e + int(t.size()), failures);
      if (n <= 9 && e > -38 && e < 30) {
        float f = std::strtof(text.c_str(), nullptr);
        if (f != 0 && !std::isinf(f)) around(false, bits_of(f), n, e + int(t.size()), failures);
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(EngineB2DNear, ExactDecimalsAndTies) {
  // Values with finite decimal expansions: integers, halves and short binary
  // fractions scaled by powers of two and ten, so that the scaled fraction is
  // exactly 0 or exactly one half.
  std::mt19937_64 g(77);
  int failures = 0;
  for (int i = 0; i < 1500; ++i) {
    std::uint64_t m = g() >> (11 + g() % 40);
    if (!m) m = 1;
    int e2 = int(g() % 100) - 60;
    double d = std::ldexp(double(m), e2);
    // Digit counts at and around the exact length.
    char tmp[64];
    std::snprintf(tmp, sizeof tmp, "%.30e", d);
    std::string mant(tmp, std::strchr(tmp, 'e'));
    mant.erase(1, 1);
    while (mant.size() > 1 && mant.back() == '0') mant.pop_back();
    int n = int(mant.size());
    int dexp = std::atoi(std::strchr(tmp, 'e') + 1) + 1;
    for (int mode : kModes) {
      for (int lim : {n - 2, n - 1, n, n + 1, 19, 20}) {
        if (lim < 1) continue;
        auto r = agrees(true, bits_of(d), lim, 0, false, mode);
        if (!r && failures++ < 10) ADD_FAILURE() << r.message();
        r = agrees(true, bits_of(d), 40, lim - dexp, true, mode);
        if (!r && failures++ < 10) ADD_FAILURE() << r.message();
      }
    }
    float f = float(std::ldexp(double(std::uint32_t(m) & 0xFFFFFF), e2 / 2));
    for (int mode : kModes)
      for (int lim = 1; lim <= 12; ++lim) {
        auto r = agrees(false, bits_of(f), lim, 0, false, mode);
        if (!r && failures++ < 10) ADD_FAILURE() << r.message();
      }
  }
  EXPECT_EQ(failures, 0);
}

TEST(EngineB2DNear, AllDigitCountsAcrossMagnitudes) {
  // Every digit count up to 24 over the magnitudes the cached powers cover
  // and just past them.
  std::mt19937_64 g(1234);
  int failures = 0;
  for (int i = 0; i < 800; ++i) {
    double m = 1.0 + double(g() >> 11) / 9007199254740992.0 * 9.0;
    int e = int(g() % 250) - 125;
    double d = m * std::pow(10.0, e);
    if (d == 0 || std::isinf(d)) continue;
    int lim = 1 + int(g() % 24);
    for (int mode : kModes) {
      auto r = agrees(true, bits_of(d), lim, 0, false, mode);
      if (!r && failures++ < 10) ADD_FAILURE() << r.message();
      r = agrees(true, bits_of(d), lim, int(g() % 30) - 5, true, mode);
      if (!r && failures++ < 10) ADD_FAILURE() << r.message();
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace

namespace {

TEST(EngineB2DNear, LongDigitCountsAndTies) {
  // 20 to 38 digits, where the quotient needs 128 bits: binary fractions whose
  // exact expansions end just there (a final 5 is an exact tie one digit
  // earlier), and random values.
  std::mt19937_64 g(5150);
  int failures = 0;
  for (int i = 0; i < 1500; ++i) {
    std::uint64_t m = (g() >> (11 + g() % 30)) | 1;
    int e2 = -int(20 + g() % 60);
    if (i % 3 == 0) e2 = int(g() % 40);
    double d = std::ldexp(double(m), e2);
    u128 b = bits_of(d);
    const ref::Kind& k = ref::kT;
    u128 mm;
    long ee;
    ref::sig_exp(k, ref::unpack(k, b), mm, ee);
    ref::Dec x = ref::exact_dec(mm, ee);
    int L = int(x.dig.size());
    for (int mode : kModes) {
      for (int lim : {L - 2, L - 1, L, 20 + int(g() % 19)}) {
        if (lim < 20 || lim > 38) continue;
        auto r = agrees(true, b, lim, 0, false, mode);
        if (!r && failures++ < 10) ADD_FAILURE() << r.message();
        r = agrees(true, b, 40, lim - int(x.E), true, mode);
        if (!r && failures++ < 10) ADD_FAILURE() << r.message();
        r = agrees(true, b + 1, lim, 0, false, mode);
        if (!r && failures++ < 10) ADD_FAILURE() << r.message();
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
