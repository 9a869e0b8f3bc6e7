// Decimal-to-binary engines: scanner rules, statuses, and correct rounding in
// all five modes checked exactly against the neighbours of each result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "convert/cvt_engine.h"
#include "engine_read.h"
#include "engine_ref.h"

namespace {

using ref::u128;
using namespace d2b_test;
const ref::Kind& kind_of(Width w) { return w == S ? ref::kS : w == T ? ref::kT : ref::kX; }

constexpr cvt_engine_flags kValid = CVT_OPTIONS_VALID;
// Sets the valid bit next to the rounding field, because a field of 0 does not mean the same
// without it: 9007199254740993 reads as ...992 with the bit and as ...994 without it.
cvt_engine_flags mode_flags(int mode) { return kValid | cvt_round_bits(mode); }
// As rounded_ok judges them: 0 is nearest with ties to even, 1 toward zero, 2 toward minus
// infinity, 4 toward plus infinity, and 6 nearest with ties away from zero.
constexpr int kModes[5] = {0, 1, 2, 4, 6};

double as_double(u128 b) {
  std::uint64_t x = std::uint64_t(b);
  double d;
  std::memcpy(&d, &x, 8);
  return d;
}
// Results are compared as bit patterns, so that -0.0 differs from 0.0 and NaNs can be compared at
// all.
u128 bits_of(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// ---- exact check of a rounded result ---------------------------------------
struct Val {  // m * 2^e
  // The pair need not be normalized, so one value can have several forms; dec() reduces them
  // before it looks anything up.
  u128 m;
  long e;
};
ref::Dec dec(Val v) {
  // The same neighbours come back for every mode and sign: keep them.
  static std::map<std::pair<u128, long>, ref::Dec> cache;
  // Moves factors of two into the exponent so that equal values share one cache key: {6, 0}
  // becomes {3, 1}. The test for a nonzero m is what ends the loop for zero, which has no odd
  // form.
  while (v.m && !(v.m & 1)) {
    v.m >>= 1;
    ++v.e;
  }
  auto key = std::make_pair(v.m, v.e);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  // Bounds memory by dropping the whole cache. Callers hold copies, since dec returns by value, so
  // results handed out earlier stay valid.
  if (cache.size() > 20000) cache.clear();
  return cache[key] = ref::exact_dec(v.m, v.e);
}
Val mid(Val a, Val b) {  // (a + b) / 2
  // Both terms are brought to the smaller exponent, and lowering that exponent by one halves the
  // sum without losing a bit: {3, 0} and {1, 2} give 3 + 4 = 7 at exponent -1, which is 3.5. The
  // shifted terms and their sum must fit in 128 bits, so the exponents may not lie far apart; the
  // widest gap used here is p, between the largest finite value and the next power of two.
  long e = std::min(a.e, b.e);
  u128 x = a.m << (a.e - e), y = b.m << (b.e - e);
  return Val{x + y, e - 1};
}

// Is `got` the correctly rounded value of V (magnitude, sign neg) under mode,
// with the engines' rules at the ends of the range?
::testing::AssertionResult rounded_ok(Width w, const ref::Dec& V, bool neg, int mode, u128 got) {
  // The expected result is not computed. Instead got is decoded and V is compared exactly with the
  // ends of the interval of values that may round to it, which keeps this check independent of any
  // rounding code.
  const ref::Kind& k = kind_of(w);
  ref::Bits b = ref::unpack(k, got);
  auto fail = [&](const char* why) {
    return ::testing::AssertionFailure()
           << why << " width " << int(w) << " mode " << mode << " neg " << neg << " V 0."
           << V.dig.substr(0, 60) << (V.dig.size() > 60 ? "..." : "") << "e" << V.E << " got "
           << std::hex << std::uint64_t(got >> 64) << ":" << std::uint64_t(got);
  };
  // Checked before the special cases, so zeros and infinities must carry the sign of the input
  // too.
  if (b.sign != neg) return fail("sign");
  // V is a magnitude, so the two modes with a fixed direction turn into toward zero or away from
  // zero according to the sign: mode 2 truncates 1.5 but moves -1.5 outward.
  bool toward_zero = mode == 1 || (mode == 2 && !neg) || (mode == 4 && neg);
  bool away = (mode == 4 && !neg) || (mode == 2 && neg);
  bool nearest = !toward_zero && !away;
  // Exponent of the last bit of a subnormal, so Val{1, emin_sub} is the smallest positive value;
  // for binary64 this is -1022 - 52 = -1074.
  int emin_sub = k.emin() - (k.p - 1);
  // The largest finite value, p one bits. The next line gives the power of two just above it,
  // where the exponent range ends.
  Val maxv{(u128(1) << k.p) - 1, long(k.emax()) - (k.p - 1)};
  Val top{1, long(k.emax()) + 1};
  if (b.be == (1 << k.ebits) - 1) {
    if (b.frac) return fail("NaN");
    // The tie counts as infinity in both nearest modes: the largest finite significand is odd, so
    // ties to even leave it as well.
    if (nearest && ref::cmp(V, dec(mid(maxv, top))) >= 0) return ::testing::AssertionSuccess();
    // Truncation still yields infinity once V reaches 2^(emax + 1); only values between the
    // largest finite one and that power stay finite in this mode.
    if (toward_zero && ref::cmp(V, dec(top)) >= 0) return ::testing::AssertionSuccess();
    if (away && ref::cmp(V, dec(maxv)) > 0) return ::testing::AssertionSuccess();
    return fail("infinity not due");
  }
  if (b.be == 0 && b.frac == 0) {
    // Zero is accepted strictly below half the smallest subnormal, and this holds in the directed
    // modes too. Exactly half must not give zero.
    if (ref::cmp(V, dec(Val{1, long(emin_sub) - 1})) < 0) return ::testing::AssertionSuccess();
    return fail("zero not due");
  }
  u128 m;
  long e2;
  ref::sig_exp(k, b, m, e2);
  Val bv{m, e2};
  // Just below a power of two the spacing halves, so the predecessor of 2^(p-1) is 2^p - 1 at the
  // next lower exponent. The lowest normal binade is the exception: it has the same spacing as the
  // subnormals, so there, as for any other significand, m - 1 is right.
  Val lo =
      m > (u128(1) << (k.p - 1)) || b.be <= 1 ? Val{m - 1, e2} : Val{(u128(1) << k.p) - 1, e2 - 1};
  // For the largest finite value this is 2^p at the same exponent, which equals the power of two
  // above the range, so the bounds below need no special case for it.
  Val hi{m + 1, e2};
  ref::Dec Db = dec(bv), Dlo = dec(lo), Dhi = dec(hi), Dml = dec(mid(lo, bv)),
           Dmh = dec(mid(bv, hi));
  // In mode 0 a tie belongs to the neighbour with the even significand, so both midpoints are
  // included when m is even and neither when it is odd.
  bool even = !(m & 1);
  bool min_sub = b.be == 0 && b.frac == 1;
  bool lower_ok, upper_ok;
  int cl = ref::cmp(V, Dml), ch = ref::cmp(V, Dmh);
  if (nearest) {
    if (mode == 0) {
      lower_ok = cl > 0 || (cl == 0 && even);
      upper_ok = ch < 0 || (ch == 0 && even);
    } else {
      // Ties go to the larger magnitude: the lower midpoint rounds up to this value, and the upper
      // one already belongs to the successor.
      lower_ok = cl >= 0;
      upper_ok = ch < 0;
    }
  } else if (toward_zero) {
    // Truncation keeps everything from the value itself up to, but not including, its successor.
    lower_ok = ref::cmp(V, Db) >= 0;
    upper_ok = ref::cmp(V, Dhi) < 0;
  } else {
    // Rounding away takes everything above the predecessor, up to and including the value itself.
    lower_ok = ref::cmp(V, Dlo) > 0;
    upper_ok = ref::cmp(V, Db) <= 0;
  }
  // Needed because the smallest subnormal has m = 1, which is odd: mode 0 would send the tie at
  // one half to zero, and truncation would send the whole stretch below the value there.
  if (min_sub && cl >= 0) lower_ok = true;  // [half, smallest) gives the smallest in every mode
  if (lower_ok && upper_ok) return ::testing::AssertionSuccess();
  // When the lower bound holds, it is the upper one that failed: V lies above the interval, so got
  // is too small.
  return fail(lower_ok ? "too small" : "too large");
}

std::string text_of(const std::string& digits, long e) { return digits + "e" + std::to_string(e); }

// ---- scanner and documented cases -----------------------------------------
struct Case {
  const char* text;
  cvt_engine_flags flags;
  // Handed to read after the flags. With d = 2, "123" reads as 1.23, and k = 1 divides by ten once
  // more, giving 0.123. An exponent in the text switches k off, so "123e1" gives 12.3, unless
  // CVT_D2B_SCALE_ALWAYS is set, which gives 1.23.
  int d, k;
  double value;
  int status;
  long end;  // -1: the whole text
};

TEST(EngineD2B, DocumentedCases) {
  const double inf = HUGE_VAL;
  // clang-format off
    const Case cases[] = {
        {"1.5", 0, 0, 0, 1.5, 0, -1},
        {"  -1.5e3", CVT_D2B_SKIP_LEADING, 0, 0, -1500, 0, -1},
        {"1.5d2", 0, 0, 0, 150, 0, -1},
        {"1.5q2", 0, 0, 0, 150, 0, -1},
        {"1.5d2", CVT_D2B_NO_DQ, 0, 0, 1.5, 0, 3},
        {"1.5q2", CVT_D2B_NO_DQ, 0, 0, 1.5, 0, 3},
        {"1.5+2", 0, 0, 0, 150, 0, -1},
        {"1.5+2", CVT_D2B_SIGN_ENDS, 0, 0, 1.5, 0, 3},
        {"1,5", CVT_D2B_COMMA_SEPARATOR, 0, 0, 1.5, 0, -1},
        {"1,5", CVT_D2B_SKIP_COMMA, 0, 0, 15, 0, -1},
        {"1.5.", CVT_D2B_SKIP_POINT, 0, 0, 15, 0, -1},
        {"1 5", CVT_D2B_BLANK_NULL, 0, 0, 15, 0, -1},
        {"1 5", CVT_D2B_BLANK_ZERO, 0, 0, 105, 0, -1},
        {"1 5", CVT_D2B_BLANK_ZERO | CVT_D2B_BLANK_NULL, 0, 0, 15, 0, -1},
        {"15  ", CVT_D2B_BLANK_ZERO, 0, 0, 1500, 0, -1},
        {"1_000", CVT_D2B_SKIP_UNDERSCORE, 0, 0, 1000, 0, -1},
        {"1\t5", CVT_D2B_SKIP_TAB, 0, 0, 15, 0, -1},
        {"123", 0, 2, 0, 1.23, 0, -1},
        {"123", 0, 2, 1, 0.123, 0, -1},
        {"123e1", 0, 2, 1, 12.3, 0, -1},
        {"123e1", CVT_D2B_SCALE_ALWAYS, 2, 1, 1.23, 0, -1},
        {"12.5e", 0, 0, 0, 12.5, 0, -1},
        {"12.5e+", 0, 0, 0, 12.5, 0, -1},
        {"12.5e", CVT_D2B_END_AFTER_NUMBER, 0, 0, 12.5, 0, 4},
        {"12.5e+", CVT_D2B_END_AFTER_NUMBER, 0, 0, 12.5, 0, 4},
        {"1.5x", CVT_D2B_STRICT, 0, 0, 0.0, 3, 3},
        {"1.5x", 0, 0, 0, 1.5, 0, 3},
        {"-0", 0, 0, 0, -0.0, 0, -1},
        {"-", 0, 0, 0, 0.0, 0, -1},
        {"0.0", CVT_D2B_STRICT | CVT_D2B_NEED_DIGIT, 0, 0, 0.0, 3, -1},
        {"0.0", CVT_D2B_STRICT, 0, 0, 0.0, 0, -1},
        {"Infinity", CVT_D2B_WORDS, 0, 0, inf, 0, -1},
        {"INFx", CVT_D2B_WORDS, 0, 0, inf, 0, 3},
        {"infx", CVT_D2B_WORDS | CVT_D2B_SPECIAL_STATUS, 0, 0, inf, 12, 3},
        {"infx", CVT_D2B_WORDS | CVT_D2B_SPECIAL_STATUS | CVT_D2B_STRICT, 0, 0, 0.0, 15, 3},
        {"infin", CVT_D2B_WORDS, 0, 0, 0.0, 0, 0},
        {"infin", CVT_D2B_WORDS | CVT_D2B_STRICT, 0, 0, 0.0, 3, 0},
        {"-inf", CVT_D2B_WORDS, 0, 0, -inf, 0, -1},
        {"inf  ", CVT_D2B_WORDS | CVT_D2B_BLANK_NULL | CVT_D2B_STRICT, 0, 0, inf, 0, -1},
        {"inf  ", CVT_D2B_WORDS | CVT_D2B_STRICT, 0, 0, 0.0, 3, 3},
        {"inf", 0, 0, 0, 0.0, 0, 0},
        {"0x1.8p1", CVT_D2B_HEX, 0, 0, 3, 0, -1},
        {"0x1A.8p-1", CVT_D2B_HEX, 0, 0, 13.25, 0, -1},
        {"-0x1p3", CVT_D2B_HEX, 0, 0, -8, 0, -1},
        {"00x1", CVT_D2B_HEX, 0, 0, 0.0, 0, 2},
        {"0x1", 0, 0, 0, 0.0, 0, 1},
        {"1e400", CVT_D2B_REPORT_OVERFLOW, 0, 0, inf, 8, -1},
        {"-1e400", 0, 0, 0, -inf, 0, -1},
        {"1e-400", CVT_D2B_REPORT_UNDERFLOW, 0, 0, 0.0, 9, -1},
        {"1e-310", CVT_D2B_REPORT_UNDERFLOW, 0, 0, 1e-310, 9, -1},
        {"1e-310", CVT_D2B_REPORT_UNDERFLOW | CVT_D2B_FLUSH_SUBNORMAL, 0, 0, 0.0, 9, -1},
        {"-1e-310", CVT_D2B_FLUSH_SUBNORMAL, 0, 0, -0.0, 0, -1},
        {"1e9999999", CVT_D2B_REPORT_OVERFLOW, 0, 0, inf, 8, -1},
        {"1e-9999999", CVT_D2B_REPORT_UNDERFLOW, 0, 0, 0.0, 9, -1},
        {"0e9999999", CVT_D2B_REPORT_OVERFLOW, 0, 0, 0.0, 0, -1},
        {"2.4703282292062327e-324", 0, 0, 0, 0.0, 0, -1},
        {"2.4703282292062328e-324", 0, 0, 0, 4.9406564584124654e-324, 0, -1},
        {"1.7976931348623159e308", CVT_D2B_REPORT_OVERFLOW, 0, 0, inf, 8, -1},
        {"1.7976931348623157e308", CVT_D2B_REPORT_OVERFLOW, 0, 0, 1.7976931348623157e308, 0, -1},
        {"9007199254740993", kValid, 0, 0, 9007199254740992.0, 0, -1},
        {"9007199254740993", 0, 0, 0, 9007199254740994.0, 0, -1},  // field 0 without bit 31: ties away
        // "8.5E-36" must read as 0x1.698ccdc60015ap-117.
        {"8.5E-36", kValid, 0, 0, 0x1.698ccdc60015ap-117, 0, -1},
        {"8.5E-36", 0, 0, 0, 0x1.698ccdc60015ap-117, 0, -1},
    };
  // clang-format on
  for (const Case& c : cases) {
    Read r = read(T, c.text, c.flags, c.d, c.k);
    // Comparing bits is what makes the "-0" and flushed "-1e-310" rows check the sign of zero.
    EXPECT_EQ(r.bits, bits_of(c.value))
        << c.text << " flags " << std::hex << c.flags << " got " << as_double(r.bits);
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(r.end, c.end < 0 ? long(std::strlen(c.text)) : c.end) << c.text;
  }
}

TEST(EngineD2B, LongZeroRunsAndRangeByMagnitude) {
  // This is 1e-401 written without an exponent, so underflow has to be found from the position of
  // the first nonzero digit.
  std::string tiny = "0." + std::string(400, '0') + "1";
  Read r = read(T, tiny, CVT_D2B_REPORT_UNDERFLOW);
  EXPECT_EQ(r.bits, 0u);
  EXPECT_EQ(r.status, 9);
  // The written exponent is negative, yet the value is 1e390: the range check must combine it with
  // the 401 digits before it.
  std::string big = "1" + std::string(400, '0') + "e-10";
  r = read(T, big, CVT_D2B_REPORT_OVERFLOW);
  EXPECT_EQ(r.bits, bits_of(HUGE_VAL));
  EXPECT_EQ(r.status, 8);
  // Half the smallest subnormal and below, in every mode.
  for (int mode : kModes) {
    // 2^-1075 is exactly half of 2^-1074 and gives the smallest subnormal even when truncating,
    // while 2^-1076 gives zero even when rounding away from zero.
    r = read(T, "0x1p-1075", CVT_D2B_HEX | mode_flags(mode));
    EXPECT_EQ(r.bits, 1u) << mode;
    r = read(T, "0x1p-1076", CVT_D2B_HEX | mode_flags(mode));
    EXPECT_EQ(r.bits, 0u) << mode;
    // 2^1024 is the first power of two past the range, and truncation gives infinity here rather
    // than the largest finite value.
    r = read(T, "0x1p1024", CVT_D2B_HEX | mode_flags(mode) | CVT_D2B_REPORT_OVERFLOW);
    EXPECT_EQ(r.bits, bits_of(HUGE_VAL)) << mode;
    EXPECT_EQ(r.status, 8);
    r = read(T, "1e-400", mode_flags(mode));
    EXPECT_EQ(r.bits, 0u) << mode;
    r = read(T, "-1e400", mode_flags(mode));
    EXPECT_EQ(r.bits, bits_of(-HUGE_VAL)) << mode;
  }
}

TEST(EngineD2B, NaNWordsAndPayloads) {
  const cvt_engine_flags W = CVT_D2B_WORDS;
  // The sign and the case of the word leave no trace: "-nan" gives the same default pattern as
  // "nan".
  for (const char* t : {"nan", "+nan", "-nan", "NaN", "NAN"}) {
    Read r = read(T, t, W | CVT_D2B_SPECIAL_STATUS);
    EXPECT_EQ(r.bits, u128(CVT_DEFAULT_NAN_T)) << t;
    EXPECT_EQ(r.status, 10) << t;
    r = read(S, t, W);
    EXPECT_EQ(r.bits, u128(CVT_DEFAULT_NAN_S)) << t;
    // In the widest format the default NaN is given by its upper 64 bits; the lower half must be
    // zero.
    r = read(X, t, W);
    EXPECT_EQ(r.bits, u128(CVT_DEFAULT_NAN_X_HI) << 64) << t;
  }
  Read r = read(T, "NaN(x1_Z)", W | kValid);
  EXPECT_EQ(r.end, 9);
  r = read(T, "NaN(x1_Z)", W);  // payloads only with bit 31
  EXPECT_EQ(r.end, 3);
  // A blank is not accepted inside the parentheses, and the scan then falls back to the end of the
  // word instead of stopping at the bad character.
  r = read(T, "nan( x)", W | kValid);
  EXPECT_EQ(r.end, 3);
  // The trailing blank is an error under the strict flag, which turns status 10 into 11; with
  // CVT_D2B_BLANK_NULL the blank is ignored and 10 comes back.
  r = read(T, "nan ", W | CVT_D2B_STRICT | CVT_D2B_SPECIAL_STATUS);
  EXPECT_EQ(r.status, 11);
  r = read(T, "nan ", W | CVT_D2B_STRICT | CVT_D2B_BLANK_NULL | CVT_D2B_SPECIAL_STATUS);
  EXPECT_EQ(r.status, 10);
}

TEST(EngineD2B, NulEndsTextWithBit31) {
  // The explicit length keeps the NUL and the two characters after it in the string. With bit 31
  // the text ends at the NUL; without it the NUL is an invalid character, hence status 3 under the
  // strict flag.
  std::string s("1.5\0zz", 6);
  Read r = read(T, s, CVT_D2B_STRICT | kValid);
  EXPECT_EQ(r.bits, bits_of(1.5));
  EXPECT_EQ(r.status, 0);
  r = read(T, s, CVT_D2B_STRICT);
  EXPECT_EQ(r.status, 3);
  r = read(T, "1.5", 0, 0, 0, 0, 0);
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.bits, 0u);
}

TEST(EngineD2B, SeparatorArgument) {
  Read r = read(T, "1;5", CVT_D2B_SEPARATOR_ARG, 0, 0, ';');
  EXPECT_EQ(r.bits, bits_of(1.5));
}

TEST(EngineD2B, OtherWidthsDocumented) {
  // At 2^113 values with 113 significant bits are 2 apart, so this integer is an exact tie between
  // 2^113 and 2^113 + 2. Mode 0 takes the even significand below, mode 6 the value above.
  const std::string p113 = "10384593717069655257060992658440193";  // 2^113 + 1
  Read r = read(X, p113, mode_flags(0));
  // The biased exponent goes above the 48 fraction bits of the upper half, and all fraction bits
  // are zero; adding 1 to the pattern therefore gives the next value.
  u128 b = u128(std::uint64_t(16383 + 113) << 48) << 64;  // 2^113
  EXPECT_EQ(r.bits, b);
  r = read(X, p113, mode_flags(6));
  EXPECT_EQ(r.bits, b + 1);  // 2^113 + 2
  r = read(S, "0.1", mode_flags(0));
  EXPECT_EQ(r.bits, 0x3DCCCCCDu);
  r = read(S, "0.1", mode_flags(6));
  EXPECT_EQ(r.bits, 0x3DCCCCCDu);
  r = read(S, "0.1", mode_flags(1));
  EXPECT_EQ(r.bits, 0x3DCCCCCCu);
  r = read(S, "1e39", CVT_D2B_REPORT_OVERFLOW);
  EXPECT_EQ(r.bits, 0x7F800000u);
  r = read(X, "1e4933", CVT_D2B_REPORT_OVERFLOW);
  EXPECT_EQ(r.bits, u128(0x7FFF000000000000ull) << 64);
  EXPECT_EQ(r.status, 8);
  // Slightly above the smallest subnormal, about 6.475e-4966, so the result is nonzero and
  // underflow is still reported.
  r = read(X, "6.5e-4966", CVT_D2B_REPORT_UNDERFLOW);
  EXPECT_EQ(r.bits, 1u);
  EXPECT_EQ(r.status, 9);
}

// ---- correct rounding ------------------------------------------------------
void check_text(Width w, const std::string& digits, long e, bool neg, int mode, int& failures) {
  // The digits stand for an integer times 10^e. The sign goes only into the text; the reference V
  // stays a magnitude, and rounded_ok gets the sign separately.
  std::string t = (neg ? "-" : "") + text_of(digits, e);
  Read r = read(w, t, mode_flags(mode));
  ref::Dec V = ref::make_dec(digits, e);
  // Digits that are all zero leave no magnitude to check, so only the read itself is exercised.
  if (V.dig.empty()) return;
  auto res = rounded_ok(w, V, neg, mode, r.bits);
  // Every mismatch is counted but only the first ten are printed; the caller's final comparison
  // with zero still fails the test.
  if (!res && failures++ < 10) ADD_FAILURE() << res.message() << "\n  text " << t.substr(0, 80);
}

TEST(EngineD2B, RandomShortStringsAllModes) {
  std::mt19937_64 g(4242);
  int failures = 0;
  // Indexed by the Width value, as are the bounds below, so the order of the entries must match
  // the enumerators. The widest format gets fewer rounds because its exact decimals are far
  // longer.
  const int counts[3] = {3000, 3000, 300};
  const long lo[3] = {-50, -330, -4975}, hi[3] = {42, 312, 4936};
  for (Width w : {S, T, X}) {
    for (int i = 0; i < counts[w]; ++i) {
      int nd = 1 + int(g() % 40);
      std::string s;
      for (int j = 0; j < nd; ++j) s += char('0' + g() % 10);
      // A nonzero first digit makes mag the true decimal magnitude: with digits "25" and mag 3 the
      // exponent passed on is 3 - 2 = 1, and the value is 250, or 0.25e3.
      s[0] = char('1' + g() % 9);
      long mag = lo[w] + long(g() % std::uint64_t(hi[w] - lo[w]));
      // About a third of the cases, and at least three in four for the widest format, are moved to
      // magnitudes from -20 to 19.
      if (g() % 3 == 0 || (w == X && i % 4)) mag = long(g() % 40) - 20;
      for (int mode : kModes) check_text(w, s, mag - nd, g() & 1, mode, failures);
    }
  }
  EXPECT_EQ(failures, 0);
}

// Decimal strings at, just below and just above the midpoint between a value
// and its successor, and the values themselves.
TEST(EngineD2B, MidpointsAndLongTiesAllModes) {
  std::mt19937_64 g(777);
  int failures = 0;
  const int counts[3] = {400, 400, 40};
  for (Width w : {S, T, X}) {
    const ref::Kind& k = kind_of(w);
    for (int i = 0; i < counts[w]; ++i) {
      ref::Bits b;
      // Every third case draws from all the normal exponents, 1 to 2^ebits - 2, which leaves out
      // the field of infinities and NaNs. The others stay within 60 binades of one.
      int spread = i % 3 == 0 ? (1 << k.ebits) - 2 : 60;
      b.be = i % 3 == 0 ? 1 + int(g() % std::uint64_t(spread)) : k.bias + int(g() % 120) - 60;
      if (i % 17 == 0) b.be = int(g() % 2);  // subnormals and the smallest normals
      // Keeps p - 1 random fraction bits; the leading bit of a normal value is implied by its
      // exponent field.
      b.frac = ((u128(g()) << 64) | g()) & ((u128(1) << (k.p - 1)) - 1);
      u128 m;
      long e2;
      ref::sig_exp(k, b, m, e2);
      if (m == 0) continue;
      // The successor is not renormalized: when m is all ones, m + 1 = 2^p at the same exponent is
      // still the exact next value.
      Val v{m, e2}, nx{m + 1, e2};
      Val md = mid(v, nx);
      ref::Dec Dv = dec(v), Dm = dec(md);
      std::vector<std::pair<std::string, long>> texts;
      // A Dec reads as 0.dig times 10^E, so treating its digits as an integer takes their count
      // off the exponent: "125" with E = 1 becomes 125e-2.
      texts.push_back({Dv.dig, Dv.E - long(Dv.dig.size())});
      texts.push_back({Dm.dig, Dm.E - long(Dm.dig.size())});                      // exact tie
      texts.push_back({Dm.dig + "0000000001", Dm.E - long(Dm.dig.size()) - 10});  // just above
      // For example, a tie of 25 becomes 24999999e-6, which is 24.999999.
      std::string below = Dm.dig;  // last digit 5 -> 4, then nines: just below
      below.back() = char(below.back() - 1);
      texts.push_back({below + "999999", Dm.E - long(Dm.dig.size()) - 6});
      for (int cut : {17, 20, 27, 33, 36, 38, 40}) {  // truncations just below and above the tie
        // A tie with no more digits than this would not be shortened, and it is in the list
        // already.
        if (int(Dm.dig.size()) <= cut) continue;
        std::string t = Dm.dig.substr(0, size_t(cut));
        texts.push_back({t, Dm.E - cut});
        std::string up = t;
        // Adds one unit to the last kept digit by hand, carrying through nines: "1299" becomes
        // "1300". The kept digits lie below the tie and the raised ones above it, so a reader that
        // ignores later digits would misjudge one of them. If all digits are nines the carry would
        // need another digit, and the case is skipped.
        int q = cut - 1;
        while (q >= 0 && up[size_t(q)] == '9') up[size_t(q--)] = '0';
        if (q < 0) continue;
        up[size_t(q)]++;
        texts.push_back({up, Dm.E - cut});
      }
      for (auto& [digs, e] : texts)
        for (int mode : kModes) check_text(w, digs, e, g() & 1, mode, failures);
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(EngineD2B, RangeEndsAllModes) {
  int failures = 0;
  for (Width w : {S, T, X}) {
    const ref::Kind& k = kind_of(w);
    Val maxv{(u128(1) << k.p) - 1, long(k.emax()) - (k.p - 1)};
    Val top{1, long(k.emax()) + 1};
    long es = k.emin() - (k.p - 1);
    // Covers both ends: the largest finite value, the power of two above it and their midpoint;
    // then 1, 1/2, 3/4, 1/4 and 3/2 of the smallest subnormal; then the smallest normal, the
    // largest subnormal and the midpoint between those two.
    std::vector<Val> vals = {maxv,
                             top,
                             mid(maxv, top),
                             Val{1, es},
                             Val{1, es - 1},
                             Val{3, es - 2},
                             Val{1, es - 2},
                             Val{3, es - 1},
                             Val{1, long(k.emin())},
                             Val{(u128(1) << (k.p - 1)) - 1, es},
                             mid(Val{(u128(1) << (k.p - 1)) - 1, es}, Val{1, long(k.emin())})};
    for (Val v : vals) {
      ref::Dec D = dec(v);
      for (int mode : kModes)
        for (bool neg : {false, true}) {
          check_text(w, D.dig, D.E - long(D.dig.size()), neg, mode, failures);
          // Slightly above and below.
          check_text(w, D.dig + "00001", D.E - long(D.dig.size()) - 5, neg, mode, failures);
          std::string t = D.dig;
          // A zero digit cannot be lowered without a borrow. Otherwise the value drops slightly: 5
          // becomes 499e-2, which is 4.99.
          if (t.back() > '0') {
            t.back() = char(t.back() - 1);
            check_text(w, t + "99", D.E - long(D.dig.size()) - 2, neg, mode, failures);
          }
        }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(EngineD2B, HexAllModes) {
  std::mt19937_64 g(17);
  int failures = 0;
  for (Width w : {S, T, X}) {
    for (int i = 0; i < 300; ++i) {
      // Up to 40 hex digits make 160 bits, more than any of the significands holds, so long inputs
      // also test how the dropped bits affect rounding.
      int nd = 1 + int(g() % 40);
      std::string s;
      u128 dummy = 0;
      (void)dummy;
      for (int j = 0; j < nd; ++j) s += "0123456789abcdef"[g() % 16];
      long e = long(g() % 400) - 200;
      if (w == S) e = long(g() % 300) - 200;
      // A quarter of the widest cases spread over nearly its whole exponent range, reaching
      // overflow and underflow.
      if (w == X && i % 4 == 0) e = long(g() % 33000) - 16600;
      // Exact value: digits (hex) * 2^(e - 4 nd)... built from at most 40 nibbles via two parts.
      for (int mode : kModes) {
        bool neg = g() & 1;
        std::string t = std::string(neg ? "-" : "") + "0x" + s + "p" + std::to_string(e);
        Read r = read(w, t, CVT_D2B_HEX | mode_flags(mode));
        // V = sum of nibbles; as a decimal: split into 128-bit pieces.
        ref::Dec V;
        {
          // Accumulate in base 1e9 exactly: value = N * 2^(e - 4 nd + 4 * trailing).
          ref::Nat n;
          // Builds the integer digit by digit as n = 16n + v. The limbs are in base 1e9 with the
          // lowest first, which makes the later conversion to decimal exact.
          for (char c : s) {
            int v = c <= '9' ? c - '0' : c - 'a' + 10;
            n.mul(16);
            // An empty number has no limb to take the digit, so one is added first.
            if (n.v.empty()) n.v.push_back(0);
            // The digit enters as a carry into the lowest limb and ripples up only as far as
            // needed: 999999995 + 10 leaves 5 and carries 1. A carry out of the highest limb
            // becomes a new limb below.
            std::uint64_t carry = std::uint64_t(v);
            for (auto& x : n.v) {
              std::uint64_t t2 = x + carry;
              x = std::uint32_t(t2 % 1000000000u);
              carry = t2 / 1000000000u;
              if (!carry) break;
            }
            if (carry) n.v.push_back(std::uint32_t(carry));
          }
          V = ref::nat_times_pow2(n, e);  // the digits are an integer times 2^e
        }
        if (V.dig.empty()) continue;
        auto res = rounded_ok(w, V, neg, mode, r.bits);
        if (!res && failures++ < 10) ADD_FAILURE() << res.message() << " text " << t;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(EngineD2B, AgreesWithStrtodNearestEven) {
  std::mt19937_64 g(99);
  for (int i = 0; i < 3000; ++i) {
    int nd = 1 + int(g() % 25);
    std::string s;
    for (int j = 0; j < nd; ++j) s += char('0' + g() % 10);
    // Exponents from -350 to 349 take in zeros, subnormals and infinities, for which the library's
    // strtod serves as the reference.
    std::string t = s + "e" + std::to_string(int(g() % 700) - 350);
    Read r = read(T, t, mode_flags(0));
    EXPECT_EQ(r.bits, bits_of(std::strtod(t.c_str(), nullptr))) << t;
    std::string ts = s + "e" + std::to_string(int(g() % 100) - 60);
    Read rs = read(S, ts, mode_flags(0));
    float f = std::strtof(ts.c_str(), nullptr);
    std::uint32_t fb;
    std::memcpy(&fb, &f, 4);
    // Nonzero results below the smallest normal binary32 value are left out of this comparison;
    // zeros and infinities stay in.
    if (std::fabs(f) >= 1.1754944e-38f || f == 0) {
      EXPECT_EQ(rs.bits, u128(fb)) << ts;
    }
  }
}

}  // namespace

namespace {

// Implied digits, scale factor and exponent are combined in 64 bits.
TEST(EngineD2B, ExponentArithmeticSaturates) {
  const cvt_engine_flags R = CVT_D2B_REPORT_OVERFLOW | CVT_D2B_REPORT_UNDERFLOW;
  Read r = read(T, "1", R, INT32_MAX, 0);
  EXPECT_EQ(r.bits, 0u);
  EXPECT_EQ(r.status, 9);
  r = read(T, "1", R, 0, INT32_MIN);  // divided by 10^-2147483648
  EXPECT_EQ(r.bits, bits_of(HUGE_VAL));
  EXPECT_EQ(r.status, 8);
  // The two contributions add up to 10^(2^32). In 32 bits that exponent would wrap to 0 and the
  // result would be 1 instead of infinity.
  r = read(T, "1", R, INT32_MIN, INT32_MIN);
  EXPECT_EQ(r.bits, bits_of(HUGE_VAL));
  // The exponents cancel exactly, so a large written exponent may not be judged as overflow before
  // the scale factor has been applied.
  r = read(T, "1e999999", R | CVT_D2B_SCALE_ALWAYS, 0, 999999);
  EXPECT_EQ(r.bits, bits_of(1.0));
  EXPECT_EQ(r.status, 0);
  r = read(X, "1.5", R, 0, INT32_MAX);
  EXPECT_EQ(r.bits, 0u);
  EXPECT_EQ(r.status, 9);
  r = read(S, "1", R, INT32_MIN, 0);
  EXPECT_EQ(r.bits, 0x7F800000u);
}

// Decimal exponents past +-100 up to the ends of binary32 and binary64 (overflow,
// subnormals and underflow included), which the cached powers of ten now reach.
TEST(EngineD2B, FarMagnitudesAllModes) {
  std::mt19937_64 g(2413);
  int failures = 0;
  // Bounds on the decimal magnitude for the first two widths only, set somewhat outside their
  // finite ranges so that overflow and underflow occur.
  const long lo[2] = {-48, -345}, hi[2] = {40, 310};
  for (Width w : {S, T}) {
    for (int i = 0; i < 600; ++i) {
      const int nd = 1 + int(g() % 38);
      std::string s;
      for (int j = 0; j < nd; ++j) s += char('0' + g() % 10);
      s[0] = char('1' + g() % 9);
      // Every fifth string is one nonzero digit followed by zeros, a short value in a long text,
      // such as "70000".
      if (i % 5 == 0) s = s.substr(0, 1) + std::string(size_t(nd - 1), '0');
      long mag = lo[w] + long(g() % std::uint64_t(hi[w] - lo[w]));
      // Every second binary64 case is kept at magnitudes from 100 to 309 or from -100 to -344; the
      // full-range draw above would often land closer to one.
      if (w == T && i % 2) mag = (g() & 1) ? 100 + long(g() % 210) : -100 - long(g() % 245);
      for (int mode : kModes) check_text(w, s, mag - nd, g() & 1, mode, failures);
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
