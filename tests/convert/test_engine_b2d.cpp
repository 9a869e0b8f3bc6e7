// Binary-to-decimal engines against an exact big-integer reference.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "convert/cvt_engine.h"
#include "convert/cvt_real.h"
#include "engine_ref.h"

namespace {

using ref::u128;

// The starting values mark outputs the engine has not set: cls stays 99 when a request is answered
// before the value is classified, and a negative first keeps run from cutting out any digits.
struct Result {
  std::string digits;  // from the first digit to the NUL
  int first = -1, end = -1, dexp = 0, cls = 99, status = -1;
  const char* ret = nullptr;
  char buf[128];
};

// The order matters, because RandomBitPatternsAllModes uses these values as indices into its
// counts.
enum Width { S, T, X };

const ref::Kind& kind_of(Width w) { return w == S ? ref::kS : w == T ? ref::kT : ref::kX; }

// Takes the value as a raw bit pattern, so NaN payloads, signed zeros and subnormals reach the
// engine as given. The narrower widths use the low 32 or 64 bits and ignore the rest.
Result run(Width w, u128 bits, int limit, int frac, cvt_engine_flags flags) {
  Result r;
  // The fill byte lets callers see how far the engine wrote: whatever lies past its permitted
  // range must still be 0x55.
  std::memset(r.buf, 0x55, sizeof r.buf);
  if (w == S) {
    std::uint32_t b = std::uint32_t(bits);
    float f;
    std::memcpy(&f, &b, 4);
    r.ret = cvt__binary_to_decimal_s(f, limit, frac, flags, r.buf, &r.first, &r.end, &r.dexp,
                                     &r.cls, &r.status);
  } else if (w == T) {
    std::uint64_t b = std::uint64_t(bits);
    double f;
    std::memcpy(&f, &b, 8);
    r.ret = cvt__binary_to_decimal_t(f, limit, frac, flags, r.buf, &r.first, &r.end, &r.dexp,
                                     &r.cls, &r.status);
  } else {
    // The low half comes first in the initializer, then the half holding the sign and exponent.
    cvt_binary128 v{std::uint64_t(bits), std::uint64_t(bits >> 64)};
    r.ret = cvt__binary_to_decimal_x(&v, limit, frac, flags, r.buf, &r.first, &r.end, &r.dexp,
                                     &r.cls, &r.status);
  }
  // If the indices were not set or are out of order, digits stays empty and the comparison fails,
  // instead of a bad range being read.
  if (r.first >= 0 && r.end >= r.first) r.digits.assign(r.buf + r.first, size_t(r.end - r.first));
  return r;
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

// Without this bit the engine ignores the spelling options: the special-value table expects
// "Infinity" even when the upper-case flag is given alone.
constexpr cvt_engine_flags kValid = CVT_OPTIONS_VALID;
cvt_engine_flags mode_flags(int mode) { return kValid | cvt_round_bits(mode); }
// The documented cases show the differences: 6 takes the tie 0.125 at two places up to 13 where
// the default gives 12, 4 raises 0.004 to one unit but turns -0.004 into zeros, and 2 does the
// reverse.
constexpr int kModes[5] = {0, 1, 2, 4, 6};

// Checks one request against the reference; returns false (with a message) on mismatch.
::testing::AssertionResult agrees(Width w, u128 bits, int limit, int frac, bool fixed, bool nopad,
                                  int mode, const ref::Dec* exact = nullptr) {
  const ref::Kind& k = kind_of(w);
  ref::Bits b = ref::unpack(k, bits);
  if (b.be == (1 << k.ebits) - 1) return ::testing::AssertionSuccess();  // not finite: other tests
  u128 m;
  long e2;
  ref::sig_exp(k, b, m, e2);
  // A caller that tries many requests on one value can pass its expansion in, which saves
  // rebuilding it each time. It must belong to the same bits, since nothing here checks that.
  ref::Dec x = exact ? *exact : ref::exact_dec(m, e2);
  ref::Req rq{limit, frac, fixed, nopad, mode};
  // The expansion holds the magnitude alone, so the sign goes in separately; the directed modes
  // need it to know which way to round.
  ref::Out want = ref::b2d(x, b.sign, rq);
  cvt_engine_flags fl =
      mode_flags(mode) | (fixed ? CVT_B2D_FIXED : 0) | (nopad ? CVT_B2D_NO_PAD : 0);
  Result got = run(w, bits, limit, frac, fl);
  // The engine may use limit + 2 characters: the digits, a leading place for a carry, and the NUL.
  // Bytes from that index on must keep the fill.
  bool buf_ok = true;
  for (int i = limit + 2; i < int(sizeof got.buf); ++i)
    if (got.buf[i] != 0x55) buf_ok = false;
  // The returned pointer must also agree with first. The class is not compared here; the tests for
  // special values and subnormals check it.
  if (got.digits == want.digits && got.first == want.first && got.dexp == want.dexp &&
      got.status == want.status && buf_ok && got.ret == got.buf + got.first)
    return ::testing::AssertionSuccess();
  // Streams have no inserter for 128-bit integers, so the pattern is printed as two halves.
  std::uint64_t hi = std::uint64_t(bits >> 64), lo = std::uint64_t(bits);
  return ::testing::AssertionFailure()
         << "width " << int(w) << " bits " << std::hex << hi << ":" << lo << std::dec << " limit "
         << limit << " frac " << frac << (fixed ? " fixed" : " exp") << (nopad ? " nopad" : "")
         << " mode " << mode << "\n  got  " << got.digits << " first " << got.first << " dexp "
         << got.dexp << " status " << got.status << (buf_ok ? "" : " BUFFER OVERRUN") << "\n  want "
         << want.digits << " first " << want.first << " dexp " << want.dexp << " status "
         << want.status << "\n  exact 0." << x.dig << "e" << x.E;
}

// ---- the documented cases -------------------------------------------------
struct Case {
  double value;
  int limit, frac;
  cvt_engine_flags flags;
  const char* digits;
  // The value is 0.digits times 10^dexp, so "12300" with dexp 5 is 12300. first is 0 when a carry
  // has filled the leading place, as when 9.96 at one decimal becomes "100" with dexp 2, and also
  // when the digits are a lone rounded-up 1 or all zeros. The all-zero rows carry status 11.
  int first, dexp, status;
};

TEST(EngineB2D, DocumentedCases) {
  const cvt_engine_flags F = CVT_B2D_FIXED;
  // clang-format off
    const Case cases[] = {
        {0.125, 20, 2, F, "12", 1, 0, 0},
        {0.125, 20, 2, F | mode_flags(6), "13", 1, 0, 0},
        {2.5, 20, 0, F, "2", 1, 1, 0},
        {2.5, 20, 0, F | mode_flags(6), "3", 1, 1, 0},
        {0.5, 20, 0, F, "0", 0, 1, 11},
        {0.5, 20, 0, F | mode_flags(6), "1", 0, 1, 0},
        {9.96, 20, 1, F, "100", 0, 2, 0},
        {9.96, 2, 0, 0, "10", 0, 2, 0},
        {9.96, 2, 0, CVT_B2D_NO_PAD, "1", 0, 2, 0},
        {0.006, 20, 2, F, "1", 0, -1, 0},
        {0.006, 20, 2, F | mode_flags(4), "1", 0, -1, 0},
        {0.004, 20, 2, F | mode_flags(4), "1", 0, -1, 0},
        {-0.004, 20, 2, F | mode_flags(2), "1", 0, -1, 0},
        {-0.004, 20, 2, F | mode_flags(4), "000", 0, 1, 11},
        {0.004, 20, 2, F | mode_flags(2), "000", 0, 1, 11},
        {12345.678, 20, -2, F, "12300", 1, 5, 0},
        {5.0, 20, -1, F, "0", 0, 1, 11},
        {99999.0, 20, -5, F, "100000", 0, 6, 0},
        {999999.0, 20, -7, F, "0", 0, 1, 11},
        {999999.0, 20, -7, F | mode_flags(4), "1", 0, 8, 0},
        {123456.789, 5, 3, F, "12346", 1, 6, 0},
        {0.1, 17, 0, 0, "10000000000000001", 1, 0, 0},
        // The first 39 digits of binary64 0.1, then zeros.
        {0.1, 60, 0, 0, "100000000000000005551115123125782702118000000000000000000000", 1, 0, 0},
        {4.9406564584124654e-324, 17, 0, 0, "49406564584124654", 1, -323, 0},
        {1.7976931348623157e308, 17, 0, 0, "17976931348623157", 1, 309, 0},
        {0.0, 5, 3, F, "0000", 0, 1, 11},
        // E16.9 of 9.809828235d20, F8.3 of 3.0 under ROUND='UP', F10.1 of 300000.0 under ROUND='ZERO'.
        {9.809828235e20, 9, 0, 0, "980982824", 1, 21, 0},
        {3.0, 7, 3, F | mode_flags(4), "3000", 1, 1, 0},
        {300000.0, 9, 1, F | mode_flags(1), "3000000", 1, 6, 0},
        {300000.0, 9, 1, F | mode_flags(4), "3000000", 1, 6, 0},
        {300000.0, 9, 1, F | mode_flags(2), "3000000", 1, 6, 0},
    };
  // clang-format on
  for (const Case& c : cases) {
    // The second pass sends the value through the binary128 entry point and expects the same row
    // to hold; values missing from the list below run as binary64 alone.
    for (int via128 = 0; via128 < 2; ++via128) {
      Result r;
      if (!via128) {
        r = run(T, bits_of(c.value), c.limit, c.frac, c.flags);
      } else {
        __float128 q = c.value;
        u128 b;
        std::memcpy(&b, &q, 16);
        // Same value in binary128: only the exactly representable ones agree digit for digit.
        if (c.value != 0.125 && c.value != 2.5 && c.value != 0.5 && c.value != 99999.0 &&
            c.value != 999999.0 && c.value != 5.0 && c.value != 3.0 && c.value != 300000.0)
          continue;
        r = run(X, b, c.limit, c.frac, c.flags);
      }
      EXPECT_EQ(r.digits, c.digits)
          << c.value << " limit " << c.limit << " frac " << c.frac << " via128 " << via128;
      EXPECT_EQ(r.first, c.first) << c.value;
      EXPECT_EQ(r.dexp, c.dexp) << c.value;
      EXPECT_EQ(r.status, c.status) << c.value;
    }
  }
}

// The exact expansion of 0.1f ends after 27 digits, so a request for 30 is filled up with three
// zeros. Subnormals have class 2, or -2 when negative.
TEST(EngineB2D, OtherWidthsDocumented) {
  Result r = run(S, bits_of(0.1f), 30, 0, 0);
  EXPECT_EQ(r.digits, "100000001490116119384765625000");
  EXPECT_EQ(r.dexp, 0);
  r = run(X, 1, 10, 0, 0);  // smallest binary128 subnormal
  EXPECT_EQ(r.digits, "6475175119");
  EXPECT_EQ(r.dexp, -4965);
  EXPECT_EQ(r.cls, 2);
  r = run(T, 1, 17, 0, 0);
  EXPECT_EQ(r.cls, 2);
  // The flag turns the digits into zeros and sets status 11, but the class still reports a
  // subnormal.
  r = run(T, 1, 17, 0, CVT_B2D_SUBNORMAL_ZERO);
  EXPECT_EQ(r.digits, std::string(17, '0'));
  EXPECT_EQ(r.cls, 2);
  EXPECT_EQ(r.status, 11);
  r = run(T, bits_of(-4.9406564584124654e-324), 3, 0, CVT_B2D_SUBNORMAL_ZERO);
  EXPECT_EQ(r.cls, -2);
}

// A special value is spelled out in place of digits: first is 0 and dexp is the length of the
// text, 8 for "Infinity". The sign shows in the class alone, as -4 for negative infinity. The
// quiet and signalling classes 5 and 6 appear just when the kinds flag and the valid bit are both
// set; otherwise a NaN has class 0.
TEST(EngineB2D, SpecialValuesAndSpellings) {
  struct Sp {
    u128 bits;
    Width w;
    cvt_engine_flags flags;
    const char* text;
    int cls, status;
  };
  // An all-ones exponent with a zero fraction is infinity. With the top fraction bit set it is a
  // quiet NaN; with that bit clear and another one set it is a signalling NaN.
  const u128 qnan64 = 0x7FF8000000000000ull, snan64 = 0x7FF0000000000001ull,
             inf64 = 0x7FF0000000000000ull;
  const u128 ninf64 = 0xFFF0000000000000ull, nqnan64 = 0xFFF8000000000000ull;
  const cvt_engine_flags K = kValid | CVT_B2D_NAN_KINDS;
  const Sp cases[] = {
      {inf64, T, 0, "Infinity", 4, 0},
      {inf64, T, CVT_B2D_SPECIAL_STATUS, "Infinity", 4, 12},
      {ninf64, T, CVT_B2D_SPECIAL_STATUS, "Infinity", -4, 12},
      {inf64, T, K, "infinity", 4, 0},
      {inf64, T, K | CVT_B2D_UPPER, "INFINITY", 4, 0},
      {inf64, T, CVT_B2D_NAN_KINDS | CVT_B2D_UPPER, "Infinity", 4, 0},  // options not valid
      {qnan64, T, 0, "NaN", 0, 0},
      {qnan64, T, CVT_B2D_SPECIAL_STATUS, "NaN", 0, 10},
      {qnan64, T, K, "nan", 5, 0},
      {nqnan64, T, K, "nan", -5, 0},
      {snan64, T, K | CVT_B2D_UPPER, "NAN", 6, 0},
      {0x7FC00000u, S, K, "nan", 5, 0},
      {0x7F800001u, S, K, "nan", 6, 0},
      {0xFF800000u, S, 0, "Infinity", -4, 0},
      {u128(0x7FFF800000000000ull) << 64, X, K, "nan", 5, 0},
      {(u128(0x7FFF000000000000ull) << 64) | 1, X, K, "nan", 6, 0},
      {u128(0x7FFF000000000000ull) << 64, X, CVT_B2D_SPECIAL_STATUS, "Infinity", 4, 12},
  };
  for (const Sp& c : cases) {
    Result r = run(c.w, c.bits, 10, 0, c.flags);
    EXPECT_EQ(r.digits, c.text);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.dexp, int(std::strlen(c.text)));
    EXPECT_EQ(r.cls, c.cls) << c.text;
    EXPECT_EQ(r.status, c.status) << c.text;
  }
}

// A digit limit of 0 is answered before the value is looked at, so 1.5, infinity, NaN and zero all
// give "0" with status 11 and leave the class unwritten.
TEST(EngineB2D, DigitLimitBelowOneAndBufferBounds) {
  for (u128 bits :
       {bits_of(1.5), u128(0x7FF0000000000000ull), u128(0x7FF8000000000000ull), u128(0)}) {
    Result r = run(T, bits, 0, 3, CVT_B2D_SPECIAL_STATUS);
    EXPECT_EQ(r.digits, "0");
    EXPECT_EQ(r.dexp, 1);
    EXPECT_EQ(r.status, 11);
    EXPECT_EQ(r.cls, 99);  // untouched
  }
  // A buffer of digit_limit + 2 characters is never overrun, spellings included.
  for (int limit = 1; limit <= 8; ++limit) {
    for (u128 bits :
         {u128(0x7FF0000000000000ull), u128(0x7FF8000000000000ull), bits_of(9.99), bits_of(0.0)}) {
      for (cvt_engine_flags f : {0u, CVT_B2D_FIXED}) {
        Result r = run(T, bits, limit, 5, f);
        for (int i = limit + 2; i < int(sizeof r.buf); ++i) ASSERT_EQ(r.buf[i], 0x55) << limit;
        // end is the index of the NUL, which is why run can take the digit count as end - first.
        EXPECT_EQ(r.buf[r.end], 0);
      }
    }
  }
  // A limit of 2 leaves room for four characters, so the spelling is cut to "Inf" plus its NUL and
  // dexp follows the shortened length.
  Result r = run(T, 0x7FF0000000000000ull, 2, 0, 0);
  EXPECT_EQ(r.digits, "Inf");
  EXPECT_EQ(r.dexp, 3);
}

// In this form dexp counts bits, not digits: 1.5 is hexadecimal 0.18 times 2^4. Without the fixed
// flag the first digit is the leading 1 of the significand, so 255.75 gives 1FF8 with dexp 11.
// With it the digits line up with the point, giving ffc0 with dexp 8.
TEST(EngineB2D, Hexadecimal) {
  const cvt_engine_flags H = kValid | CVT_B2D_HEX;
  Result r = run(T, bits_of(1.5), 10, 0, H);
  EXPECT_EQ(r.digits, "1800000000");
  EXPECT_EQ(r.dexp, 4);
  r = run(T, bits_of(0.1), 5, 0, H);
  EXPECT_EQ(r.digits, "1999a");
  EXPECT_EQ(r.dexp, 0);
  // The digits of 0.1 go on as 19999|99, so rounding to nearest gives 1999a while mode 1 simply
  // cuts them off.
  r = run(T, bits_of(0.1), 5, 0, H | mode_flags(1));
  EXPECT_EQ(r.digits, "19999");
  r = run(T, bits_of(255.75), 10, 0, H | CVT_B2D_UPPER);
  EXPECT_EQ(r.digits, "1FF8000000");
  EXPECT_EQ(r.dexp, 11);
  // Carry through 'f' digits and out of the first digit.
  r = run(T, bits_of(1.9999999999999998), 3, 0, H);  // 0x1.fffffffffffffp0
  // The digits 1ff are followed by another f, so the carry runs through both f digits and turns
  // the leading 1 into 2 without adding a place.
  EXPECT_EQ(r.digits, "200");
  r = run(T, bits_of(255.75), 5, 0, H | CVT_B2D_FIXED);  // 0.FF|C x 16^2, fixed, no fraction digit
  // Hexadecimal FF.C is past the halfway point and rounds to 100. The carry needs the leading
  // place, so first is 0 and dexp grows from 8 to 12.
  EXPECT_EQ(r.digits, "100");
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.dexp, 12);
  r = run(T, bits_of(255.75), 10, 2, H | CVT_B2D_FIXED);
  EXPECT_EQ(r.digits, "ffc0");
  EXPECT_EQ(r.dexp, 8);
  r = run(S, bits_of(1.5f), 4, 0, H);
  EXPECT_EQ(r.digits, "1800");
  // This is 1.0 with the exponent field 0x3FFF in the high half. The entry point is called
  // directly, and building the string below relies on the NUL it writes.
  cvt_binary128 one{0, 0x3FFF000000000000ull};
  char buf[64];
  int first, end, dexp, cls, st;
  cvt__binary_to_decimal_x(&one, 30, 0, H, buf, &first, &end, &dexp, &cls, &st);
  EXPECT_EQ(std::string(buf + first), std::string("1") + std::string(29, '0'));
  EXPECT_EQ(dexp, 4);
}

// ---- random and structured values against the reference ------------------
u128 random_bits(std::mt19937_64& g, Width w) {
  u128 v = (u128(g()) << 64) | g();
  int n = w == S ? 32 : w == T ? 64 : 128;
  // The full width is left out because shifting a 128-bit value by 128 is undefined.
  if (n < 128) v &= (u128(1) << n) - 1;
  return v;
}

bool finite(Width w, u128 bits) {
  ref::Bits b = ref::unpack(kind_of(w), bits);
  return b.be != (1 << kind_of(w).ebits) - 1;
}

// Builds the exact expansion once, then checks ten requests against it: five modes, each in
// exponent and fixed form with the same random limit and places. Callers share one generator
// across their values, so adding or removing a draw changes the requests that follow.
void sweep(Width w, u128 bits, std::mt19937_64& g, int& failures) {
  const ref::Kind& k = kind_of(w);
  ref::Bits b = ref::unpack(k, bits);
  if (b.be == (1 << k.ebits) - 1) return;
  u128 m;
  long e2;
  ref::sig_exp(k, b, m, e2);
  ref::Dec x = ref::exact_dec(m, e2);
  for (int mode : kModes) {
    // Limits run from 1 to 45 and places from -6 to 43, so rounding left of the point and counts
    // beyond 39 digits are both reached.
    int limit = 1 + int(g() % 45);
    int frac = int(g() % 50) - 6;
    bool nopad = g() % 5 == 0;
    for (bool fixed : {false, true}) {
      auto res = agrees(w, bits, limit, frac, fixed, nopad, mode, &x);
      // Mismatches are all counted but just the first ten are printed. The increment sits behind
      // the test of res, so a passing request does not use up the quota.
      if (!res && failures++ < 10) ADD_FAILURE() << res.message();
    }
  }
}

TEST(EngineB2D, RandomBitPatternsAllModes) {
  // A fixed seed makes a failure repeatable with the same values.
  std::mt19937_64 g(20261226);
  int failures = 0;
  // Indexed by Width. Random binary128 exponents can give exact expansions of thousands of digits,
  // hence the smaller count.
  const int counts[3] = {2000, 2000, 150};
  for (Width w : {S, T, X}) {
    for (int i = 0; i < counts[w]; ++i) {
      u128 bits = random_bits(g, w);
      if (!finite(w, bits)) continue;
      sweep(w, bits, g, failures);
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(EngineB2D, ModerateMagnitudesAllModes) {
  // Values whose exponents the fixed form really reaches.
  std::mt19937_64 g(7);
  int failures = 0;
  for (Width w : {S, T, X}) {
    const ref::Kind& k = kind_of(w);
    for (int i = 0; i < 2000; ++i) {
      ref::Bits b;
      b.sign = g() & 1;
      // Exponents from -80 to 79 around the bias. For binary32 the field then lies between 47 and
      // 206, so each value is normal and finite in all three widths.
      b.be = k.bias + int(g() % 160) - 80;
      b.frac = random_bits(g, X) & ((u128(1) << (k.p - 1)) - 1);
      // One value in four keeps just a random number of leading fraction bits, possibly none.
      if (g() % 4 == 0)
        b.frac &= ~((u128(1) << (k.p - 1 - int(g() % (k.p - 1)))) - 1);  // short fractions: ties
      sweep(w, ref::pack(k, b), g, failures);
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(EngineB2D, EveryDigitCountOfTheWordWriter) {
  // 9 to 20 digits of a binary64, the counts whose digits are written word by word, against
  // the reference: random patterns and magnitudes the fixed form reaches.
  std::mt19937_64 g(20261228);
  int failures = 0;
  const ref::Kind& k = kind_of(T);
  for (int limit = 9; limit <= 20; ++limit) {
    for (int i = 0; i < 1500; ++i) {
      u128 bits = random_bits(g, T);
      // Odd rounds swap the random pattern for a magnitude between 2^-40 and 2^80; even rounds
      // keep the full exponent range, and agrees lets the non-finite ones pass.
      if (i % 2) {
        ref::Bits b;
        b.sign = g() & 1;
        b.be = k.bias + int(g() % 120) - 40;
        b.frac = random_bits(g, T) & ((u128(1) << (k.p - 1)) - 1);
        bits = ref::pack(k, b);
      }
      const int mode = kModes[g() % 5];
      const bool nopad = g() % 4 == 0;
      auto res = agrees(T, bits, limit, 0, false, nopad, mode);
      if (!res && failures++ < 10) ADD_FAILURE() << res.message();
      // The places drive the count here. A value below 2^80 has at most 25 digits before the
      // point, and with up to 14 places that makes 39, well under the limit of 48.
      res = agrees(T, bits, 48, limit - 6, true, nopad, mode);
      if (!res && failures++ < 10) ADD_FAILURE() << res.message();
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(EngineB2D, ShortDigitsAgreeWithTheEngine) {
  // The field drivers' one-product digits against the engine's own, wherever they give any:
  // random patterns and magnitudes, every mode, both forms, counts and places around 19.
  std::mt19937_64 g(20261229);
  const ref::Kind& k = kind_of(T);
  int failures = 0, taken = 0;
  for (int i = 0; i < 60000; ++i) {
    u128 bits = random_bits(g, T);
    if (i % 3) {
      ref::Bits b;
      b.sign = g() & 1;
      b.be = k.bias + int(g() % 140) - 70;
      b.frac = random_bits(g, T) & ((u128(1) << (k.p - 1)) - 1);
      if (i % 7 == 0) b.frac &= ~((u128(1) << (k.p - 1 - int(g() % (k.p - 1)))) - 1);
      bits = ref::pack(k, b);
    }
    double v;
    const std::uint64_t b64 = std::uint64_t(bits);
    std::memcpy(&v, &b64, 8);
    // Unlike kModes this draws all values from 0 to 7, so the two paths must also agree on the
    // modes the other sweeps leave out.
    const int mode = int(g() % 8);
    const bool fixed = g() & 1;
    // Limits from -1 to 22 and places from -3 to 26 include requests the short path may turn down.
    const int limit = int(g() % 24) - 1;
    const int frac = int(g() % 30) - 3;
    const cvt_engine_flags fl = (g() & 1 ? kValid : 0) | cvt_round_bits(mode) |
                                (fixed ? CVT_B2D_FIXED : 0) | CVT_B2D_SPECIAL_STATUS;
    char mine[32];
    std::int32_t n = 0, dx = 0;
    const bool got = fixed ? zrt::cvt::b2d_t_short_digits(v, limit, frac, true, fl, mine, &n, &dx)
                           : zrt::cvt::b2d_t_short_exponent(v, limit, fl, mine, &dx);
    // A false return means the short path gave no digits, so there is nothing to compare.
    if (!got) continue;
    // The exponent form returns no count, since it yields exactly limit digits.
    if (!fixed) n = limit;
    ++taken;
    // The engine must report status 0 for any request the short path accepts. With the
    // special-status flag set, a NaN, an infinity or a result of zeros has a nonzero status, so
    // accepting one counts as a failure.
    Result want = run(T, bits, limit, fixed ? frac : 0, fl);
    if ((want.digits != std::string(mine, std::size_t(n)) || want.dexp != dx ||
         want.status != 0) &&
        failures++ < 10)
      ADD_FAILURE() << "bits " << std::hex << b64 << std::dec << " limit " << limit << " frac "
                    << frac << (fixed ? " fixed" : " exp") << " mode " << mode << "\n  got  "
                    << std::string(mine, std::size_t(n)) << " dexp " << dx << "\n  want "
                    << want.digits << " dexp " << want.dexp << " status " << want.status;
  }
  EXPECT_EQ(failures, 0);
  // Without this floor the test would also pass if the short path refused everything.
  EXPECT_GT(taken, 30000);  // the short cut takes most requests
}

TEST(EngineB2D, ExactTiesAndRangeEnds) {
  int failures = 0;
  std::vector<std::pair<Width, u128>> values;
  // Exact ties: halves, quarters and eighths of integers, in all widths.
  for (int n = 0; n < 64; ++n) {
    for (double frac : {0.5, 0.25, 0.125, 0.375, 0.0625}) {
      double v = n + frac;
      values.push_back({T, bits_of(v)});
      // The sums stay below 64 and need few fraction bits, so the conversion to float is exact and
      // the tie survives.
      values.push_back({S, bits_of(float(v))});
      __float128 q = v;
      u128 b;
      std::memcpy(&b, &q, 16);
      values.push_back({X, b});
    }
  }
  for (Width w : {S, T, X}) {
    const ref::Kind& k = kind_of(w);
    // The largest finite value has the exponent field one below all ones and a full fraction.
    // Neighbouring patterns are neighbouring values, so minnorm - 1 is the largest subnormal.
    u128 maxfin = ref::pack(k, ref::Bits{false, (1 << k.ebits) - 2, (u128(1) << (k.p - 1)) - 1});
    u128 minnorm = ref::pack(k, ref::Bits{false, 1, 0});
    for (u128 b :
         {u128(1), u128(2), u128(3), minnorm - 1, minnorm, minnorm + 1, maxfin, maxfin - 1})
      values.push_back({w, b});
    // Powers of two across the range.
    for (int be = 1; be < (1 << k.ebits) - 1; be += (w == X ? 97 : w == T ? 7 : 1))
      values.push_back({w, ref::pack(k, ref::Bits{false, be, 0})});
  }
  // Powers of ten (the nearest values) and their neighbours at both ends.
  for (int e = -45; e <= 38; ++e) {
    float f = std::strtof(("1e" + std::to_string(e)).c_str(), nullptr);
    if (f == 0 || std::isinf(f)) continue;
    // For dlt = -1 the cast gives all ones, and adding that wraps round to the pattern one below.
    for (int dlt = -1; dlt <= 1; ++dlt) values.push_back({S, bits_of(f) + u128(dlt)});
  }
  for (int e = -323; e <= 308; e += 1) {
    double d = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
    for (int dlt = -1; dlt <= 1; ++dlt) values.push_back({T, bits_of(d) + u128(dlt)});
  }
  std::mt19937_64 g(99);
  for (auto& [w, b] : values) sweep(w, b, g, failures);
  EXPECT_EQ(failures, 0);
}

// With three digits, "1275e2" is an exact tie at 127|5. Under mode 0 the tie goes to the even 128,
// the value one pattern below goes to 127 and the one above to 128, so the three neighbours cover
// both sides of the decision.
TEST(EngineB2D, NextToDecimalMidpoints) {
  // Binary64 values nearest to d.ddd5 x 10^e: the digit after the rounding
  // point is 5 and the rest decides.
  std::mt19937_64 g(31337);
  int failures = 0;
  for (int i = 0; i < 1500; ++i) {
    int nd = 1 + int(g() % 18);
    std::string s = std::to_string(1 + g() % 9);
    for (int j = 1; j < nd; ++j) s += char('0' + g() % 10);
    s += "5e" + std::to_string(int(g() % 600) - 300);
    // The largest digit strings and exponents overflow to infinity, which agrees passes over; the
    // pattern below it is the largest finite value and is still checked.
    double d = std::strtod(s.c_str(), nullptr);
    for (int dlt = -1; dlt <= 1; ++dlt) {
      u128 b = bits_of(d) + u128(dlt);
      for (int mode : kModes) {
        auto res = agrees(T, b, nd, 0, false, false, mode);
        if (!res && failures++ < 10) ADD_FAILURE() << res.message();
      }
    }
    // The same digits get a new exponent between -35 and 34 for binary32. Results that underflow
    // to zero or overflow are dropped.
    float f = std::strtof(
        (s.substr(0, s.find('e')) + "e" + std::to_string(int(g() % 70) - 35)).c_str(), nullptr);
    if (f != 0 && !std::isinf(f))
      for (int mode : kModes) {
        auto res = agrees(S, bits_of(f), nd < 9 ? nd : 9, 0, false, false, mode);
        if (!res && failures++ < 10) ADD_FAILURE() << res.message();
      }
  }
  EXPECT_EQ(failures, 0);
}

TEST(EngineB2D, ToCharsCrossCheck) {
  // The reference itself against std::to_chars with enough digits.
  std::mt19937_64 g(5);
  for (int i = 0; i < 300; ++i) {
    u128 bits = random_bits(g, T);
    // The mask removes the sign bit, so both zeros are skipped; they have no leading digit to
    // compare.
    if (!finite(T, bits) || (bits & 0x7FFFFFFFFFFFFFFFull) == 0) continue;
    ref::Bits b = ref::unpack(ref::kT, bits);
    u128 m;
    long e2;
    ref::sig_exp(ref::kT, b, m, e2);
    ref::Dec x = ref::exact_dec(m, e2);
    double d;
    std::uint64_t b64 = std::uint64_t(bits);
    std::memcpy(&d, &b64, 8);
    // A binary64 value has at most 767 significant digits, so 1100 places give the full expansion
    // followed by zeros, and point, exponent and sign still fit in 1200 characters.
    char buf[1200];
    auto r =
        std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific, 1100);
    std::string s(buf, r.ptr);
    // Joins the digit before the point to those after it. The trailing zeros are then dropped to
    // match the reference digits.
    std::string digs = s.substr(0, 1) + s.substr(2, s.find('e') - 2);
    while (digs.back() == '0') digs.pop_back();
    EXPECT_EQ(digs, x.dig);
    // to_chars puts one digit before the point and the reference none, so its exponent is one
    // higher: 1.5e0 against 0.15e1.
    EXPECT_EQ(std::stol(s.substr(s.find('e') + 1)) + 1, x.E);
  }
}

}  // namespace

namespace {

// Forced zeros do not cost significant digits: 39 are kept whenever the
// field has room for them, then zeros.
TEST(EngineB2D, DigitCountKeepsThirtyNineBeforeForcedZeros) {
  double v = 1.2345678901234567e44;  // 45 digits before the point
  // Rebuilds the significand with its implicit bit 52. The exponent offset 1075 is the bias 1023
  // plus the 52 fraction bits.
  ref::Dec x = ref::exact_dec(u128((bits_of(v) & ((1ull << 52) - 1)) | (1ull << 52)),
                              long((bits_of(v) >> 52) & 0x7FF) - 1075);
  Result r = run(T, bits_of(v), 50, -3, CVT_B2D_FIXED);
  ASSERT_EQ(r.digits.size(), 45u);
  // The 39th digit is where rounding takes place and may differ from the exact one, so 38 are
  // compared; the six places after it must be zeros.
  EXPECT_EQ(r.digits.substr(0, 38), x.dig.substr(0, 38));
  EXPECT_EQ(r.digits.substr(39), std::string(6, '0'));
  EXPECT_TRUE(agrees(T, bits_of(v), 50, -3, true, false, 0));
  EXPECT_TRUE(agrees(T, bits_of(v), 50, -3, true, false, 4));
}

}  // namespace

namespace {

TEST(EngineB2D, ExtremeFractionDigits) {
  // One unit at that position is 10^(2^31), which would need a dexp of 2^31 + 1, so the result
  // stops at INT32_MAX. The documented case with -7 places shows the same rule unsaturated, with
  // dexp 8.
  Result r = run(T, bits_of(0.5), 10, INT32_MIN, CVT_B2D_FIXED | mode_flags(4));
  EXPECT_EQ(r.digits, "1");
  EXPECT_EQ(r.dexp, INT32_MAX);  // one unit of that position, saturated
  r = run(T, bits_of(0.5), 10, INT32_MIN, CVT_B2D_FIXED);
  EXPECT_EQ(r.digits, "0");
  EXPECT_EQ(r.status, 11);
  // So many places put no bound on the digits, so the limit of 10 decides the count.
  r = run(T, bits_of(0.5), 10, INT32_MAX, CVT_B2D_FIXED);
  EXPECT_EQ(r.digits, "5000000000");
  EXPECT_EQ(r.dexp, 0);
  r = run(X, 1, 12, INT32_MAX, CVT_B2D_FIXED | mode_flags(1));
  EXPECT_EQ(r.digits, "647517511943");
  EXPECT_EQ(r.dexp, -4965);
}

// Magnitudes past 10^+-100 up to the ends of binary32 and binary64, which the cached powers
// of ten now reach: the one-product path against the exact reference, with short fractions
// for ties.
TEST(EngineB2D, FarMagnitudesAllModes) {
  std::mt19937_64 g(2412);
  int failures = 0;
  for (Width w : {S, T}) {
    const ref::Kind& k = kind_of(w);
    // The number of normal exponent fields; the draw below covers 1 to span and so leaves out
    // subnormals and the all-ones field.
    const int span = (1 << k.ebits) - 2;
    for (int i = 0; i < 1500; ++i) {
      ref::Bits b;
      b.sign = g() & 1;
      b.be = 1 + int(g() % std::uint64_t(span));
      if (i % 8 == 0) b.be = 0;  // subnormals
      b.frac = random_bits(g, X) & ((u128(1) << (k.p - 1)) - 1);
      if (g() % 4 == 0) b.frac &= ~((u128(1) << (k.p - 1 - int(g() % (k.p - 1)))) - 1);
      // A zero exponent field with an empty fraction would be zero, so the smallest subnormal
      // takes its place.
      if (b.be == 0 && b.frac == 0) b.frac = 1;
      sweep(w, ref::pack(k, b), g, failures);
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
