// The one-pass reader's digit runs (sixteen, eight and fewer characters a step, the tail read
// from the text's last eight bytes, short texts a byte at a time) and its product path, against
// the full scanner: same bits, status and end, in the three widths and every rounding mode.
// Each text sits at the very end of a heap block of its own size, so a read past it is caught.
// Covered: every run length and point position up to 40 digits (the 19/20-digit step of
// binary32/64 and the 38/39 limit), exponents at the edges of the cached powers, ties and
// near-ties with short spellings, values of the width with short fractions (the retry with a
// power of two), the edges of the normal and subnormal ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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
constexpr cvt_engine_flags kField = 0x400A0E0u;  // the flags the field drivers add

// The engine on a copy of s in a block of exactly its size; full: the full scanner.
Read read_exact(Width w, const std::string& s, cvt_engine_flags flags, bool full) {
  const int L = int(s.size());
  std::unique_ptr<char[]> block(new char[s.size() ? s.size() : 1]);
  std::memcpy(block.get(), s.data(), s.size());
  const char* t = block.get();
  Read r;
  const char* e = nullptr;
  if (w == S) {
    const float f = full ? cvt__decimal_to_binary_full_s(t, L, flags, 0, 0, &e, &r.status, 0)
                         : cvt__decimal_to_binary_s(t, L, flags, 0, 0, &e, &r.status, 0);
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    r.bits = b;
  } else if (w == T) {
    const double f = full ? cvt__decimal_to_binary_full_t(t, L, flags, 0, 0, &e, &r.status, 0)
                          : cvt__decimal_to_binary_t(t, L, flags, 0, 0, &e, &r.status, 0);
    std::uint64_t b;
    std::memcpy(&b, &f, 8);
    r.bits = b;
  } else {
    cvt_binary128 v;
    if (full)
      cvt__decimal_to_binary_full_x(&v, t, L, flags, 0, 0, &e, &r.status, 0);
    else
      cvt__decimal_to_binary_x(&v, t, L, flags, 0, 0, &e, &r.status, 0);
    r.bits = (u128(v.hi) << 64) | v.lo;
  }
  r.end = e ? long(e - t) : -1;
  return r;
}

struct Checker {
  int checked = 0, failures = 0;
  void one(Width w, const std::string& t, cvt_engine_flags fl) {
    const Read a = read_exact(w, t, fl, false);
    const Read b = read_exact(w, t, fl, true);
    ++checked;
    if (a.bits == b.bits && a.status == b.status && a.end == b.end) return;
    if (++failures < 20)
      ADD_FAILURE() << "width " << int(w) << " text '" << t << "' flags " << std::hex << fl
                    << " bits " << std::uint64_t(a.bits >> 64) << ":" << std::uint64_t(a.bits)
                    << " vs " << std::uint64_t(b.bits >> 64) << ":" << std::uint64_t(b.bits)
                    << std::dec << " status " << a.status << " vs " << b.status << " end "
                    << a.end << " vs " << b.end;
  }
  // Every mode, bare and as a right-justified field.
  void modes(Width w, const std::string& t) {
    for (int mode : kModes) {
      one(w, t, CVT_OPTIONS_VALID | cvt_round_bits(mode));
      one(w, "   " + t, kField | CVT_OPTIONS_VALID | cvt_round_bits(mode));
    }
    one(w, t, kField);  // no mode given: nearest, ties away
  }
};

// digits with the point after ip of them (zeros added where ip is outside), then an exponent
// (none when exp_form is false and the point can carry the scale alone).
std::string spell(const std::string& digits, long e, long ip, bool exp_form = true) {
  const long n = long(digits.size());
  std::string s;
  if (ip <= 0)
    s = "0." + std::string(size_t(-ip), '0') + digits;
  else if (ip >= n)
    s = digits + std::string(size_t(ip - n), '0') + ".";
  else
    s = digits.substr(0, size_t(ip)) + "." + digits.substr(size_t(ip));
  if (!exp_form && e + n - ip == 0) return s;
  return s + "e" + std::to_string(e + n - ip);
}

std::string random_digits(std::mt19937_64& g, int n) {
  std::string d(size_t(n), '0');
  for (auto& c : d) c = char('0' + g() % 10);
  if (n > 0 && d[0] == '0') d[0] = char('1' + g() % 9);
  return d;
}

TEST(EngineD2BRuns, EveryRunLengthAndPointPosition) {
  std::mt19937_64 g(2024);
  Checker c;
  for (Width w : {S, T, X})
    for (int nd = 1; nd <= 40; ++nd)
      for (long ip = -2; ip <= nd + 2; ++ip)
        for (int i = 0; i < 2; ++i) {
          const std::string dig = random_digits(g, nd);
          const long span = w == S ? 60 : w == T ? 600 : 1200;
          const long e = long(g() % span) - span / 2 - nd;
          const std::string sign = g() % 3 == 0 ? "-" : g() % 5 == 0 ? "+" : "";
          c.modes(w, sign + spell(dig, e, ip));
          // The point alone carrying the scale: the text ends in digits.
          c.modes(w, sign + spell(dig, long(ip) - nd, ip, false));
        }
  // Short texts (below eight and sixteen characters) and runs that end right at the text's end.
  for (Width w : {S, T, X})
    for (const char* t :
         {"1", "7", "-9", "12", "0.5", ".25", "3.", "1e5", "9e-3", "123", "1234567", "12345678",
          "123456789", "1.234567", "12.34567", "123456789012345", "1234567890123456",
          "12345678901234567", "0.1234567890123456", "1234567890123456.5", "9007199254740993",
          "9007199254740993.0", "18014398509481985", "4503599627370497.5", "16777217", "8388609.5",
          "00000000000000001", "0.00000000000000001", "100000000000000000000",
          "99999999999999999999", "18446744073709551615", "18446744073709551616",
          "1844674407370955161.5", "9999999999999999999", "10000000000000000000"})
      c.modes(w, t);
  EXPECT_EQ(c.failures, 0);
  EXPECT_GT(c.checked, 100000);
}

TEST(EngineD2BRuns, NineteenAndTwentyDigits) {
  // binary32 and binary64 gather up to 19 digits in 64 bits and read longer texts again in 128
  // bits; binary128 goes to 38.  Values on both sides, near the 64-bit wrap and at ties.
  std::mt19937_64 g(1920);
  Checker c;
  for (Width w : {S, T, X})
    for (int nd : {18, 19, 20, 21, 37, 38, 39})
      for (int i = 0; i < 120; ++i) {
        std::string dig = random_digits(g, nd);
        if (i % 4 == 0) dig[0] = '1', dig[1] = '8';  // around 1.8e19, the 64-bit wrap
        if (i % 4 == 1) dig = std::string(size_t(nd), '9');
        if (i % 4 == 2) dig.replace(dig.size() / 2, std::string::npos, std::string(dig.size() - dig.size() / 2, '0'));
        const long e = long(g() % 80) - 40 - nd;
        c.modes(w, spell(dig, e, long(g() % size_t(nd + 2))));
      }
  EXPECT_EQ(c.failures, 0);
}

TEST(EngineD2BRuns, ExponentsAtTheEdgesOfTheCachedPowers) {
  // The product path takes 10^-400..10^400; one step past either end is the exact path's.
  std::mt19937_64 g(400);
  Checker c;
  for (Width w : {S, T, X})
    for (int nd : {1, 2, 8, 16, 17, 19, 20, 30, 38})
      for (long e : {-402L, -401L, -400L, -399L, -342L, -325L, -324L, -309L, -308L, -46L, -45L,
                     -39L, 37L, 38L, 39L, 290L, 308L, 309L, 399L, 400L, 401L, 402L}) {
        const std::string dig = random_digits(g, nd);
        c.modes(w, spell(dig, e, nd));             // digits x 10^e, the point after them
        c.modes(w, dig + "e" + std::to_string(e));  // no point at all
      }
  EXPECT_EQ(c.failures, 0);
}

TEST(EngineD2BRuns, ShortTiesAndTheEdgesOfTheRange) {
  // Midpoints (2m + 1) x 2^(k-1) whose exact decimal spelling is short enough for the product
  // path, the same one unit up and down in the last digit, and values at the range's edges.
  std::mt19937_64 g(53);
  Checker c;
  for (Width w : {S, T}) {
    const ref::Kind& K = w == S ? ref::kS : ref::kT;
    for (int i = 0; i < 1500; ++i) {
      const u128 m = (u128(1) << (K.p - 1)) | (u128(g()) & ((u128(1) << (K.p - 1)) - 1));
      const long e2 = long(g() % 24) - 12;
      const ref::Dec mid = ref::exact_dec(2 * m + 1, e2 - 1);
      if (mid.dig.size() > 19) continue;
      std::string dig = mid.dig;
      const long e = mid.E - long(dig.size());
      const bool neg = g() & 1;
      for (int step : {0, 1, -1}) {
        std::string t = dig;
        if (step) {
          // One unit more or less in an added last place.
          t += step > 0 ? "1" : "";
          if (step < 0) {
            int q = int(t.size()) - 1;
            while (q >= 0 && t[size_t(q)] == '0') t[size_t(q--)] = '9';
            if (q < 0) continue;
            t[size_t(q)]--;
            t += "9";
          }
        }
        const long te = e - long(t.size() - dig.size());
        c.modes(w, (neg ? "-" : "") + spell(t, te, long(g() % (t.size() + 2))));
      }
    }
  }
  for (Width w : {S, T, X})
    for (const char* t :
         {"2.2250738585072014e-308", "2.2250738585072011e-308", "2.2250738585072009e-308",
          "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
          "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
          "1.797693134862315807e308", "3.4028234663852886e38", "3.4028235677973366e38",
          "3.40282357e38", "1.17549435e-38", "1.1754942e-38", "1.40129846e-45", "7.0064923e-46",
          "1.18973149535723176508575932662800702e4932", "1.18973149535723176508575932662800703e4932",
          "3.36210314311209350626267781732175260e-4932", "6.47517511943802511092443895822764655e-4966"})
      c.modes(w, t);
  EXPECT_EQ(c.failures, 0);
}

std::string decimal(u128 v) {
  std::string s;
  do {
    s.insert(s.begin(), char('0' + int(v % 10)));
    v /= 10;
  } while (v);
  return s;
}

TEST(EngineD2BRuns, ValuesOfTheWidthAndTiesWithShortFractions) {
  // M x 2^-j spelled exactly (M x 5^j digits, j of them after the point): values the width
  // holds (M of p bits), ties (p + 1 bits, odd) and one unit either side in the last digit,
  // for j up to 30 (the product path's retry with a power of two covers j <= 27).
  std::mt19937_64 g(27);
  Checker c;
  for (Width w : {S, T, X}) {
    const int p = w == S ? 24 : w == T ? 53 : 70;  // binary128: up to 38 digits with 5^j
    for (int j = 1; j <= 30; ++j)
      for (int i = 0; i < 12; ++i) {
        const int bits = p + (i & 1);  // odd: a tie between two neighbours
        u128 M = (u128(g()) << 64 | g()) & ((u128(1) << bits) - 1);
        M |= u128(1) << (bits - 1);
        if (i & 1) M |= 1;
        u128 v = M;
        bool fits = true;
        for (int t = 0; t < j && fits; ++t) {
          if (v > (~u128(0)) / 5) fits = false;
          v *= 5;
        }
        if (!fits) continue;
        const std::string dig = decimal(v);
        if (dig.size() > (w == X ? 38u : 19u)) continue;
        for (int step : {0, 1, -1}) {
          const std::string t = decimal(v + u128(step + 1) - 1);
          c.modes(w, ((i & 2) ? "-" : "") + spell(t, -j, long(t.size()) - j));
          c.modes(w, t + "e-" + std::to_string(j));
        }
      }
  }
  EXPECT_EQ(c.failures, 0);
  EXPECT_GT(c.checked, 5000);
}

}  // namespace
