// Decimal-to-binary engines on plain spellings ([sign] digits [point digits]
// [letter [sign] digits]), which take a one-pass reader, checked against the
// full scanner on the same text behind a skipped leading blank: same bits, same
// status, same end. Ties and near-ties from the exact big-integer reference,
// long digit strings around the one-pass limit, and every flag that bears on
// such a text.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/cvt_engine.h"
#include "engine_read.h"
#include "engine_ref.h"

namespace {

using ref::u128;

using namespace d2b_test;
constexpr int kModes[5] = {0, 1, 2, 4, 6};

::testing::AssertionResult same_as_full(Width w, const std::string& t, cvt_engine_flags flags,
                                        int d = 0, int k = 0, char sep = 0) {
  Read a = read(w, t, flags, d, k, sep);
  Read b = read(w, " " + t, flags | CVT_D2B_SKIP_LEADING, d, k, sep);
  // The blank only moves the end, unless nothing belongs to the number and the
  // end is the position after it.
  bool end_ok =
      a.end + 1 == b.end || ((flags & CVT_D2B_END_AFTER_NUMBER) && a.end == 0 && b.end == 0);
  if (a.bits == b.bits && a.status == b.status && end_ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "width " << int(w) << " text '" << t << "' flags " << std::hex << flags << " bits "
         << std::uint64_t(a.bits >> 64) << ":" << std::uint64_t(a.bits) << " vs "
         << std::uint64_t(b.bits >> 64) << ":" << std::uint64_t(b.bits) << std::dec << " status "
         << a.status << " vs " << b.status << " end " << a.end << " vs " << b.end - 1 << " (d " << d
         << " k " << k << ")";
}

// digits x 10^e spelled with the point after `ip` digits (ip may be <= 0 or
// past the end: zeros are added) and the exponent adjusted.
std::string spell(const std::string& digits, long e, long ip, char letter = 'e') {
  std::string s;
  long n = long(digits.size());
  if (ip <= 0)
    s = "0." + std::string(size_t(-ip), '0') + digits;
  else if (ip >= n)
    s = digits + std::string(size_t(ip - n), '0') + ".";
  else
    s = digits.substr(0, size_t(ip)) + "." + digits.substr(size_t(ip));
  long x = e + n - ip;
  return s + letter + std::to_string(x);
}

const ref::Kind& kind_of(Width w) { return w == S ? ref::kS : w == T ? ref::kT : ref::kX; }

TEST(EngineD2BPlain, TiesAndNearTiesAllModes) {
  // The midpoint between neighbours, and strings just above and below it, cut
  // to lengths around 38 digits, spelled with different point positions.
  std::mt19937_64 g(2026);
  int failures = 0;
  const int counts[3] = {200, 200, 120};
  for (Width w : {S, T, X}) {
    const ref::Kind& k = kind_of(w);
    for (int i = 0; i < counts[w]; ++i) {
      ref::Bits b;
      b.sign = g() & 1;
      b.be = k.bias + int(g() % 200) - 100;
      if (w == S) b.be = k.bias + int(g() % 120) - 60;
      b.frac = ((u128(g()) << 64) | g()) & ((u128(1) << (k.p - 1)) - 1);
      u128 m;
      long e2;
      ref::sig_exp(k, b, m, e2);
      ref::Dec Dm = ref::exact_dec(2 * m + 1, e2 - 1);  // midpoint to the next value
      ref::Dec Dv = ref::exact_dec(m, e2);
      std::vector<std::pair<std::string, long>> texts;
      texts.push_back({Dv.dig, Dv.E - long(Dv.dig.size())});
      texts.push_back({Dm.dig, Dm.E - long(Dm.dig.size())});
      for (int cut : {17, 19, 20, 34, 36, 37, 38, 39}) {
        if (int(Dm.dig.size()) <= cut) continue;
        std::string t = Dm.dig.substr(0, size_t(cut));
        texts.push_back({t, Dm.E - cut});
        std::string up = t;
        int q = cut - 1;
        while (q >= 0 && up[size_t(q)] == '9') up[size_t(q--)] = '0';
        if (q >= 0) {
          up[size_t(q)]++;
          texts.push_back({up, Dm.E - cut});
        }
      }
      for (auto& [digs, e] : texts) {
        long ip = long(g() % (digs.size() + 6)) - 3;
        std::string t = (b.sign ? "-" : "") + spell(digs, e, ip);
        for (int mode : kModes) {
          auto r = same_as_full(w, t, CVT_OPTIONS_VALID | cvt_round_bits(mode));
          if (!r && failures++ < 10) ADD_FAILURE() << r.message();
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(EngineD2BPlain, SpellingsAndFlags) {
  // clang-format off
    const char* texts[] = {
        "1", "-1", "+7", "0", "-0", "000", "0.", ".5", "5.", "-.25", "00012.50", "0.000123", "1e5", "1E+05", "1e-5",
        "2.5d3", "2.5D-3", "2.5q3", "2.5Q+3", "1e", "1e+", "1.5+3", "1.5-3", "1..5", "1.2.3", "1,5", "1_000", "1 0",
        "12345678901234567890123456789012345678", "123456789012345678901234567890123456789",
        "0.0000000012345678901234567890123456789012e30", "99999999999999999999999999999999999999e-20",
        "1e999999", "1e-999999", "1e1000000", "1e0000012", "3.4028235e38", "1.17549435e-38", "1e-45", "1e-50",
        "2.2250738585072014e-308", "4.9e-324", "1.7976931348623157e308", "1e309", "1e-4966",
        "1.18973149535723176508575932662800702e4932", "Inf", "nan", "0x1p3", "1x", "e5", "-", "+", ".", "-.e1",
        "123456789.123456789e-3", "00000000000000000000000001.5", "1.00000000000000000000000000000000000000001",
    };
  // clang-format on
  const cvt_engine_flags extra[] = {
      0,
      CVT_D2B_NO_DQ,
      CVT_D2B_STRICT,
      CVT_D2B_STRICT | CVT_D2B_NEED_DIGIT,
      CVT_D2B_END_AFTER_NUMBER,
      CVT_D2B_SCALE_ALWAYS,
      CVT_D2B_SIGN_ENDS,
      CVT_D2B_SKIP_POINT,
      CVT_D2B_SKIP_COMMA,
      CVT_D2B_SKIP_UNDERSCORE,
      CVT_D2B_COMMA_SEPARATOR,
      CVT_D2B_COMMA_SEPARATOR | CVT_D2B_SKIP_COMMA,
      CVT_D2B_REPORT_OVERFLOW | CVT_D2B_REPORT_UNDERFLOW | CVT_D2B_FLUSH_SUBNORMAL,
      CVT_D2B_WORDS | CVT_D2B_HEX | CVT_D2B_SPECIAL_STATUS,
      CVT_D2B_BLANK_NULL,
      CVT_D2B_BLANK_ZERO,
  };
  int failures = 0;
  for (Width w : {S, T, X})
    for (const char* t : texts)
      for (cvt_engine_flags x : extra)
        for (int dk : {0, 1, 2})
          for (cvt_engine_flags base :
               {cvt_engine_flags(0), CVT_OPTIONS_VALID | cvt_round_bits(4)}) {
            int d = dk == 1 ? 3 : 0, k = dk == 2 ? -2 : dk == 1 ? 1 : 0;
            auto r = same_as_full(w, t, base | x, d, k);
            if (!r && failures++ < 10) ADD_FAILURE() << r.message();
          }
  // The separator argument.
  for (Width w : {S, T, X})
    for (const char* t : {"1;5", "1.5", "1,5", "-0;125e2"})
      for (char sep : {';', '.', ','}) {
        auto r = same_as_full(w, t, CVT_OPTIONS_VALID | CVT_D2B_SEPARATOR_ARG, 0, 0, sep);
        if (!r && failures++ < 10) ADD_FAILURE() << r.message();
      }
  EXPECT_EQ(failures, 0);
}

TEST(EngineD2BPlain, RandomLongStrings) {
  // 30 to 42 digits with zeros at both ends, all point positions.
  std::mt19937_64 g(99);
  int failures = 0;
  for (int i = 0; i < 3000; ++i) {
    Width w = Width(i % 3);
    int nd = 30 + int(g() % 13);
    std::string s;
    for (int j = 0; j < nd; ++j) s += char('0' + g() % 10);
    if (g() % 3 == 0) s = std::string(size_t(g() % 5), '0') + s;
    if (g() % 3 == 0) s += std::string(size_t(g() % 8), '0');
    long e = long(g() % 120) - 60 - nd;
    if (w == S) e = long(g() % 60) - 30 - nd;
    std::string t = spell(s, e, long(g() % (s.size() + 4)) - 2);
    int mode = kModes[g() % 5];
    auto r = same_as_full(w, t, CVT_OPTIONS_VALID | cvt_round_bits(mode));
    if (!r && failures++ < 10) ADD_FAILURE() << r.message();
  }
  EXPECT_EQ(failures, 0);
}

// The full scanner's reading of a text, for the short decimals.
Read read_full(Width w, const std::string& s, cvt_engine_flags flags, int d = 0, int k = 0) {
  Read r;
  const char* e = nullptr;
  const int L = int(s.size());
  if (w == S) {
    float f = cvt__decimal_to_binary_full_s(s.data(), L, flags, d, k, &e, &r.status, 0);
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    r.bits = b;
  } else {
    double f = cvt__decimal_to_binary_full_t(s.data(), L, flags, d, k, &e, &r.status, 0);
    std::uint64_t b;
    std::memcpy(&b, &f, 8);
    r.bits = b;
  }
  r.end = e ? long(e - s.data()) : -1;
  return r;
}

TEST(EngineD2BPlain, ShortDecimalsEqualTheFullScanner) {
  // Significands at and around what binary32 and binary64 hold exactly, times the powers of
  // ten they hold exactly and just past them, in every rounding mode; with the processor
  // rounding to nearest and in its other modes, where the short way must not be taken.
  std::mt19937_64 g(55);
  std::vector<std::uint64_t> sigs = {1,
                                     3,
                                     5,
                                     7,
                                     9,
                                     10,
                                     25,
                                     125,
                                     12345,
                                     999999,
                                     16777215,
                                     16777216,
                                     16777217,
                                     33554431,
                                     9007199254740991,
                                     9007199254740992,
                                     9007199254740993,
                                     4503599627370497};
  for (int i = 0; i < 40; ++i) sigs.push_back(g() % (std::uint64_t{1} << (1 + g() % 53)) + 1);
  const int fenv_modes[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  int failures = 0;
  for (int fm : fenv_modes) {
    ASSERT_EQ(std::fesetround(fm), 0);
    for (Width w : {S, T})
      for (std::uint64_t m : sigs)
        for (int e = -25; e <= 25; ++e)
          for (int spelling = 0; spelling < 3; ++spelling) {
            const std::string digits = std::to_string(m);
            std::string t = spelling == 0 ? digits + "e" + std::to_string(e)
                                          : spell(digits, e, long(digits.size()) - spelling + 1);
            if (m & 1) t = "-" + t;
            for (int mode : kModes) {
              const cvt_engine_flags flags = CVT_OPTIONS_VALID | cvt_round_bits(mode);
              const Read a = read(w, t, flags), b = read_full(w, t, flags);
              if ((a.bits != b.bits || a.status != b.status || a.end != b.end) && failures++ < 10)
                ADD_FAILURE() << "width " << int(w) << " text '" << t << "' mode " << mode
                              << " processor mode " << fm << std::hex << " bits "
                              << std::uint64_t(a.bits) << " vs " << std::uint64_t(b.bits);
            }
          }
  }
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(failures, 0);
}

}  // namespace
