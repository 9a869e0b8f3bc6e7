// The binary128 one-pass reader (up to 38 significant digits in two 64-bit parts and one
// 128 x 128-bit product) against the full scanner: same bits, status and end at every
// digit count up to the limit and a little past it, for random digit strings and for
// strings at, just below and just above a midpoint or a representable value, in every
// rounding mode.
#include <gtest/gtest.h>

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
constexpr cvt_engine_flags kField = 0x400A0E0u;

Read read_full_x(const std::string& s, cvt_engine_flags flags) {
  Read r;
  const char* e = nullptr;
  cvt_binary128 v;
  cvt__decimal_to_binary_full_x(&v, s.data(), int(s.size()), flags, 0, 0, &e, &r.status, 0);
  r.bits = (u128(v.hi) << 64) | v.lo;
  r.end = e ? long(e - s.data()) : -1;
  return r;
}

// digits x 10^e, the point after `ip` digits (zeros added where ip is outside the digits).
std::string spell(const std::string& digits, long e, long ip) {
  const long n = long(digits.size());
  std::string s;
  if (ip <= 0)
    s = "0." + std::string(size_t(-ip), '0') + digits;
  else if (ip >= n)
    s = digits + std::string(size_t(ip - n), '0') + ".";
  else
    s = digits.substr(0, size_t(ip)) + "." + digits.substr(size_t(ip));
  return s + "e" + std::to_string(e + n - ip);
}

// The first n digits of a decimal expansion, and the same plus one in the last place.
void cuts(const std::string& dig, long E, int n, std::vector<std::pair<std::string, long>>& out) {
  if (int(dig.size()) <= n) {
    out.push_back({dig, E - long(dig.size())});
    return;
  }
  std::string t = dig.substr(0, size_t(n));
  out.push_back({t, E - n});
  int q = n - 1;
  while (q >= 0 && t[size_t(q)] == '9') t[size_t(q--)] = '0';
  if (q >= 0) {
    t[size_t(q)]++;
    out.push_back({t, E - n});
  }
}

TEST(EngineD2BQuad, OnePassEqualsFullPathAtEveryDigitCount) {
  std::mt19937_64 g(128);
  int checked = 0, failures = 0;
  auto check = [&](const std::string& t, cvt_engine_flags fl) {
    const Read a = read(X, t, fl);
    const Read b = read_full_x(t, fl);
    ++checked;
    if (a.bits == b.bits && a.status == b.status && a.end == b.end) return;
    if (++failures < 20)
      ADD_FAILURE() << "text '" << t << "' flags " << std::hex << fl << " bits "
                    << std::uint64_t(a.bits >> 64) << ":" << std::uint64_t(a.bits) << " vs "
                    << std::uint64_t(b.bits >> 64) << ":" << std::uint64_t(b.bits) << std::dec
                    << " status " << a.status << " vs " << b.status << " end " << a.end << " vs "
                    << b.end;
  };
  auto all_modes = [&](const std::string& t) {
    for (int mode : kModes) {
      check(t, CVT_OPTIONS_VALID | cvt_round_bits(mode));
      check(" " + t, kField | CVT_OPTIONS_VALID | cvt_round_bits(mode));
    }
  };
  for (int nd = 1; nd <= 40; ++nd) {
    // Random digits, magnitudes over the table and past it into the exact path.
    for (int i = 0; i < 60; ++i) {
      std::string dig(size_t(nd), '0');
      for (auto& c : dig) c = char('0' + g() % 10);
      if (dig[0] == '0') dig[0] = char('1' + g() % 9);
      const long e = i < 50 ? long(g() % 120) - 60 - nd : long(g() % 1000) - 500;
      const long ip = long(g() % (size_t(nd) + 6)) - 3;
      all_modes((g() & 1 ? "-" : "") + spell(dig, e, ip));
    }
    // Midpoints and representable values cut to nd digits, and one more in the last place.
    for (int i = 0; i < 25; ++i) {
      ref::Bits b;
      b.sign = g() & 1;
      b.be = ref::kX.bias + int(g() % 600) - 300;
      b.frac = ((u128(g()) << 64) | g()) & ((u128(1) << (ref::kX.p - 1)) - 1);
      if (i % 5 == 0) b.frac &= ~((u128(1) << (ref::kX.p - 1 - int(g() % 100))) - 1);  // short
      u128 m;
      long e2;
      ref::sig_exp(ref::kX, b, m, e2);
      const ref::Dec Dm = ref::exact_dec(2 * m + 1, e2 - 1);
      const ref::Dec Dv = ref::exact_dec(m, e2);
      std::vector<std::pair<std::string, long>> texts;
      cuts(Dm.dig, Dm.E, nd, texts);
      cuts(Dv.dig, Dv.E, nd, texts);
      for (auto& [digs, e] : texts) {
        const long ip = long(g() % (digs.size() + 6)) - 3;
        all_modes((b.sign ? "-" : "") + spell(digs, e, ip));
      }
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(checked, 50000);
}

}  // namespace
