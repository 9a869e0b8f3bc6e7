// Decimal-to-binary engines on fields with blanks before and after the number, which the
// one-pass reader takes: same bits, status and end as the full scanner, for every flag
// that bears on blanks (BN, BZ, leading-blank skipping, strict ends), implied fraction
// digits and scale factors, in the three widths.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/cvt_engine.h"
#include "engine_read.h"
#include "engine_ref.h"

namespace {

using namespace d2b_test;

// Calls the full scanner for width w and packs its answer into the same Read form that read()
// returns, so check can compare the two field by field.
Read read_full(Width w, const std::string& s, cvt_engine_flags flags, int d, int k, char sep) {
  Read r;
  const char* e = nullptr;
  const int L = int(s.size());
  if (w == S) {
    const float f = cvt__decimal_to_binary_full_s(s.data(), L, flags, d, k, &e, &r.status, sep);
    std::uint32_t b;
    // The value is copied out as raw bits, so -0 and +0 stay distinct and a NaN can equal itself.
    std::memcpy(&b, &f, 4);
    r.bits = b;
  } else if (w == T) {
    const double f = cvt__decimal_to_binary_full_t(s.data(), L, flags, d, k, &e, &r.status, sep);
    std::uint64_t b;
    std::memcpy(&b, &f, 8);
    r.bits = b;
  } else {
    cvt_binary128 v;
    cvt__decimal_to_binary_full_x(&v, s.data(), L, flags, d, k, &e, &r.status, sep);
    r.bits = (ref::u128(v.hi) << 64) | v.lo;
  }
  // A pointer the scanner left null becomes -1, which no real offset into the text can be.
  r.end = e ? long(e - s.data()) : -1;
  return r;
}

// The flags a field reader passes (leading blanks skipped, blanks as zeros, words, strict),
// and the variations of them.
constexpr cvt_engine_flags kField = 0x400A0E0u;
// Ten sets vary kField by adding or clearing single flags; the last three start from no flags at
// all, so the reader also runs without the field defaults.
const cvt_engine_flags kFlagSets[] = {
    kField,
    kField | CVT_D2B_BLANK_NULL,
    kField & ~CVT_D2B_BLANK_ZERO,
    (kField & ~CVT_D2B_BLANK_ZERO) | CVT_D2B_BLANK_NULL,
    kField & ~CVT_D2B_SKIP_LEADING,
    (kField | CVT_D2B_BLANK_NULL) & ~CVT_D2B_STRICT,
    kField | CVT_D2B_END_AFTER_NUMBER,
    kField | CVT_D2B_BLANK_NULL | CVT_D2B_END_AFTER_NUMBER,
    kField | CVT_D2B_BLANK_NULL | CVT_D2B_COMMA_SEPARATOR,
    kField | CVT_D2B_BLANK_NULL | CVT_D2B_SCALE_ALWAYS,
    CVT_D2B_SKIP_LEADING,
    CVT_D2B_SKIP_LEADING | CVT_D2B_BLANK_NULL,
    0,
};

TEST(EngineD2BBlanks, OnePassEqualsFullScanner) {
  std::mt19937_64 g(24);
  // Malformed and out-of-range texts are here on purpose: both engines must agree on the status
  // and on where reading stopped, not just on good values.
  const char* cores[] = {"1.5",
                         "-1.5",
                         "+0.25",
                         "15",
                         "-15",
                         "1.5E2",
                         "1.5e-2",
                         "-1.5D+3",
                         ".5",
                         "5.",
                         "0",
                         "0.0",
                         "-0",
                         "123456789012345678901234567890.5",
                         "1e400",
                         "1e-400",
                         "1E",
                         "1.5E2.",
                         "1 5",
                         "1.5 E2",
                         "-",
                         ".",
                         "1,5",
                         "2,5e1",
                         "Inf",
                         "0.1000000000000000055511151231257827",
                         "9.999999999999999e22"};
  int checked = 0, failures = 0;
  auto check = [&](Width w, const std::string& t, cvt_engine_flags fl, int d, int k, char sep) {
    const Read a = read(w, t, fl, d, k, sep);
    const Read b = read_full(w, t, fl, d, k, sep);
    ++checked;
    if (a.bits == b.bits && a.status == b.status && a.end == b.end) return;
    // Only the first 19 mismatches are printed, but all are counted, so the total at the end shows
    // the real extent.
    if (++failures < 20)
      ADD_FAILURE() << "width " << int(w) << " text '" << t << "' flags " << std::hex << fl
                    << std::dec << " d " << d << " k " << k << " status " << a.status << " vs "
                    << b.status << " end " << a.end << " vs " << b.end;
  };
  // The full grid makes 3 x 13 x 3 x 27 x 3 x 3 x 3 = 85293 checks.
  for (Width w : {S, T, X})
    for (cvt_engine_flags base : kFlagSets)
      for (int mode : {0, 2, 4})
        for (const char* core : cores)
          for (int lead : {0, 1, 7})
            for (int trail : {0, 1, 5})
              for (int dk = 0; dk < 3; ++dk) {
                // Mode 0 leaves out CVT_OPTIONS_VALID as well, so those runs give the engine no
                // rounding mode.
                const cvt_engine_flags fl =
                    base | (mode ? CVT_OPTIONS_VALID | cvt_round_bits(mode) : 0);
                const std::string t =
                    std::string(size_t(lead), ' ') + core + std::string(size_t(trail), ' ');
                // dk 1 tests d = 2 and dk 2 tests k = -1; the two are never set together.
                check(w, t, fl, dk == 1 ? 2 : 0, dk == 2 ? -1 : 0, 0);
              }
  // Random ES24.15E3 and F25.10 fields, right-justified and left-justified.
  for (int i = 0; i < 3000; ++i) {
    // The top 53 bits divided by 2^53 give a fraction in [0, 1), so m lies in [1, 10).
    const double m = 1.0 + double(g() >> 11) / 9007199254740992.0 * 9.0;
    const int e = int(g() % 61) - 30;
    char b[64];
    // Odd i gives the E form with a random sign, even i the unsigned F form. There e % 8 keeps the
    // power within 10^-7..10^7, so the text has at most 19 characters.
    const int n = (i & 1)
                      ? std::snprintf(b, sizeof b, "%.15E", (g() & 1 ? -m : m) * std::pow(10.0, e))
                      : std::snprintf(b, sizeof b, "%.10f", m * std::pow(10.0, e % 8));
    const std::string core(b, size_t(n));
    // The clamp stops a negative pad from turning into a huge size_t. The longest text, a negative
    // E form, has 22 characters, so at least three blanks are added.
    const std::string right = std::string(size_t(std::max(0, 25 - n)), ' ') + core;
    const std::string left = core + std::string(size_t(std::max(0, 25 - n)), ' ');
    for (Width w : {S, T, X})
      for (cvt_engine_flags fl : {kField, kField | CVT_D2B_BLANK_NULL}) {
        check(w, right, fl, 0, 0, 0);
        check(w, left, fl, 0, 0, 0);
      }
  }
  EXPECT_EQ(failures, 0);
  // Guards against a passing result from loops that ran too little; the grid and the 36000 random
  // checks give 121293.
  EXPECT_GT(checked, 50000);
}

}  // namespace
