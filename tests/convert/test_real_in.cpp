// Real input fields, and every output form read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "convert/cvt_real.h"
#include "zorbelrt/cvt_real.h"

namespace {

// Table rows show the effect: with 0x2 the field "15 " reads as 15 because blanks are skipped,
// with 0x40 "1 5" reads as 105, and with neither "15 " reads as 150.
constexpr std::uint32_t B31 = 0x80000000u, BN = 0x2, BZ = 0x40;
// Makes the comma the decimal symbol in place of the point: "3,14" is then accepted and "3.14" is
// rejected.
constexpr std::uint64_t O34 = 1ull << 34;

// Comparing bit patterns tells -0.0 from 0.0 and lets a NaN match itself, neither of which == on
// doubles can do.
std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}
std::uint32_t bits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

struct In {
  const char* text;
  // k is the scale factor and d the number of implied decimals. "314" with d = 2 is 3.14, and k =
  // 1 divides that by ten to 0.314. A written point overrides d, and a written exponent switches k
  // off unless flag 0x400 is set: "3.14E1" with k = 1 is 31.4 without the flag and 3.14 with it.
  int k, d;
  std::uint32_t flags;
  std::uint64_t opt;
  std::uint64_t value;  // binary64 bits
  // 0 for success and 1 for an error. An error still stores a value: infinity with its sign on
  // overflow, zero for text that can't be read.
  cvt_status status;
};

// The NaN pattern has its sign bit set, and "NaN", "-nan" and "NaN(abc)" must all produce exactly
// this one.
const std::uint64_t kPosInf = 0x7FF0000000000000ull, kNegInf = 0xFFF0000000000000ull,
                    kNaN = 0xFFF8000000000000ull, kNegZero = 0x8000000000000000ull;

std::uint64_t b(double v) { return bits(v); }

TEST(RealIn, Table) {
  // Flag bits narrow or widen what is accepted: 0x10 allows "1_000", 0x800 refuses an exponent
  // without a letter such as "1.5+2", 0x1000 refuses the letter Q, and 0x4000 turns underflow to
  // zero into an error. Empty and all-blank fields, a lone sign and a lone point read as +0 with
  // status 0, while "-0" keeps its sign. The rounding mode sits from bit 22 up: 0.1 lies between
  // two doubles, so mode 1 gives the pattern ending in 999 and mode 4 the one ending in 99A.
  const In cs[] = {
      {"3.14", 0, 0, B31 | BN, 0, b(3.14), 0},
      {"1 5", 0, 0, B31 | BN, 0, b(15), 0},
      {"1 5", 0, 0, B31 | BZ, 0, b(105), 0},
      {"15 ", 0, 0, B31, 0, b(150), 0},
      {"15 ", 0, 0, B31 | BN, 0, b(15), 0},
      {"314", 0, 2, B31 | BN, 0, b(3.14), 0},
      {"314", 1, 2, B31 | BN, 0, b(0.314), 0},
      {"3.14E1", 1, 2, B31 | BN, 0, b(31.4), 0},
      {"3.14E1", 1, 2, B31 | BN | 0x400, 0, b(3.14), 0},
      {"1e400", 0, 0, B31 | BN, 0, kPosInf, 1},
      {"-1e400", 0, 0, B31 | BN, 0, kNegInf, 1},
      {"1e-400", 0, 0, B31 | BN, 0, 0, 0},
      {"1e-400", 0, 0, B31 | BN | 0x4000, 0, 0, 1},
      {"-0", 0, 0, B31 | BN, 0, kNegZero, 0},
      {"-Infinity", 0, 0, B31 | BN, 0, kNegInf, 0},
      {"  inf", 0, 0, B31 | BN, 0, kPosInf, 0},
      {"+INF", 0, 0, B31 | BN, 0, kPosInf, 0},
      {"NaN", 0, 0, B31 | BN, 0, kNaN, 0},
      {"-nan", 0, 0, B31 | BN, 0, kNaN, 0},
      {"NaN(abc)", 0, 0, B31 | BN, 0, kNaN, 0},
      {"1.5D2", 0, 0, B31 | BN, 0, b(150), 0},
      {"1.5Q2", 0, 0, B31 | BN, 0, b(150), 0},
      {"1.5Q2", 0, 0, B31 | BN | 0x1000, 0, 0, 1},
      {"1.5+2", 0, 0, B31 | BN, 0, b(150), 0},
      {"1.5-2", 0, 0, B31 | BN, 0, b(0.015), 0},
      {"15-1", 0, 1, B31 | BN, 0, b(0.15), 0},
      {"1.5+2", 0, 0, B31 | BN | 0x800, 0, 0, 1},
      {"3,14", 0, 0, B31 | BN, 0, 0, 1},
      {"3,14", 0, 0, B31 | BN, O34, b(3.14), 0},
      {"3.14", 0, 0, B31 | BN, O34, 0, 1},
      {"1_000", 0, 0, B31 | BN, 0, 0, 1},
      {"1_000", 0, 0, B31 | BN | 0x10, 0, b(1000), 0},
      {"0x1p3", 0, 0, B31 | BN, 0, 0, 1},
      {"", 0, 0, B31 | BN, 0, 0, 0},
      {"+", 0, 0, B31 | BN, 0, 0, 0},
      {"-", 0, 0, B31 | BN, 0, 0, 0},
      {".", 0, 0, B31 | BN, 0, 0, 0},
      {"      ", 0, 0, B31 | BN, 0, 0, 0},
      {"      ", 0, 0, B31, 0, 0, 0},
      {"\t 2.5", 0, 0, B31 | BN, 0, b(2.5), 0},
      {"  -1.5e3", 0, 0, B31 | BN, 0, b(-1500), 0},
      {"  -1.5e3  ", 0, 0, B31 | BN, 0, b(-1500), 0},
      {" 1.5 E 2", 0, 0, B31 | BN, 0, b(150), 0},
      {"1.5E", 0, 0, B31 | BN, 0, b(1.5), 0},
      {"1.5x", 0, 0, B31 | BN, 0, 0, 1},
      {"1..5", 0, 0, B31 | BN, 0, 0, 1},
      {"abc", 0, 0, B31 | BN, 0, 0, 1},
      {"infin", 0, 0, B31 | BN, 0, 0, 1},
      {"2.4703282292062328e-324", 0, 0, B31 | BN, 0, 1, 0},
      {"1.7976931348623157e308", 0, 0, B31 | BN, 0, b(std::numeric_limits<double>::max()), 0},
      {"1.7976931348623159e308", 0, 0, B31 | BN, 0, kPosInf, 1},
      {"0.1", 0, 0, B31 | BN | (1u << 22), 0, 0x3FB9999999999999ull, 0},
      {"0.1", 0, 0, B31 | BN | (4u << 22), 0, 0x3FB999999999999Aull, 0},
  };
  for (const In& c : cs) {
    // Starts at a value no row expects, so a call that stores nothing fails the comparison.
    double v = 12345.0;
    const cvt_status st = cvt_text_to_ieee_t_ex(
        c.text, static_cast<std::int32_t>(std::strlen(c.text)), c.k, c.d, c.flags, &v, c.opt);
    EXPECT_EQ(st, c.status) << "[" << c.text << "] flags " << std::hex << c.flags;
    EXPECT_EQ(bits(v), c.value) << "[" << c.text << "] flags " << std::hex << c.flags << " got "
                                << v;
  }
}

TEST(RealIn, LengthOnly) {
  // Reset before the error and empty cases too, so that each zero seen afterwards was really
  // stored by the call.
  double v = 7.0;
  // Only len bytes are read.
  EXPECT_EQ(cvt_text_to_ieee_t_ex("1.25xyz", 4, 0, 0, B31 | BN, &v, 0), 0);
  EXPECT_EQ(v, 1.25);
  v = 7.0;
  // A negative length is an error, and the result is still set to zero.
  EXPECT_EQ(cvt_text_to_ieee_t_ex("1.25", -1, 0, 0, B31 | BN, &v, 0), 1);
  EXPECT_EQ(bits(v), 0u);
  v = 7.0;
  // A null pointer with length 0 counts as an empty field: zero and no error.
  EXPECT_EQ(cvt_text_to_ieee_t_ex(nullptr, 0, 0, 0, B31 | BN, &v, 0), 0);
  EXPECT_EQ(bits(v), 0u);
}

TEST(RealIn, Binary32And128) {
  float f = 1;
  EXPECT_EQ(cvt_text_to_ieee_s_ex("0.1", 3, 0, 0, B31 | BN, &f, 0), 0);
  // The nearest binary32 value lies just above 0.1. Mode 1 below drops the excess digits instead
  // and ends one unit lower, at ...CC.
  EXPECT_EQ(bits(f), 0x3DCCCCCDu);
  EXPECT_EQ(cvt_text_to_ieee_s_ex("0.1", 3, 0, 0, B31 | BN | (1u << 22), &f, 0), 0);
  EXPECT_EQ(bits(f), 0x3DCCCCCCu);
  // 1e39 is above the binary32 maximum of about 3.4e38 though well inside binary64, so the limit
  // applied must be that of the target type.
  EXPECT_EQ(cvt_text_to_ieee_s_ex("1e39", 4, 0, 0, B31 | BN, &f, 0), 1);
  EXPECT_EQ(bits(f), 0x7F800000u);
  EXPECT_EQ(cvt_text_to_ieee_s_ex("NaN", 3, 0, 0, B31 | BN, &f, 0), 0);
  EXPECT_EQ(bits(f), 0xFFC00000u);
  EXPECT_EQ(cvt_text_to_ieee_s_ex("2,5", 3, 0, 0, B31 | BN, &f, O34), 0);
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(cvt_text_to_ieee_s_ex("", 0, 0, 0, B31 | BN, &f, 0), 0);
  EXPECT_EQ(bits(f), 0u);

  // The initializer gives lo first and hi second. Both start nonzero so that a word left unwritten
  // shows.
  cvt_binary128 x{1, 1};
  const char* t = "10384593717069655257060992658440193";  // 2^113 + 1
  EXPECT_EQ(cvt_text_to_ieee_x_ex(t, static_cast<int>(std::strlen(t)), 0, 0, B31 | BN, &x, 0), 0);
  // Binary128 carries 113 significant bits, so neighbours above 2^113 are 2 apart and 2^113 + 1 is
  // an exact tie. The default mode takes the even neighbour, 2^113: exponent 16383 + 113 = 0x4070
  // and a zero fraction.
  EXPECT_EQ(x.hi, 0x4070000000000000ull);
  EXPECT_EQ(x.lo, 0u);
  // Mode 6 sends the same tie away from zero to 2^113 + 2, which sets the lowest fraction bit.
  EXPECT_EQ(cvt_text_to_ieee_x_ex(t, static_cast<int>(std::strlen(t)), 0, 0, B31 | BN | (6u << 22),
                                  &x, 0),
            0);
  EXPECT_EQ(x.hi, 0x4070000000000000ull);
  EXPECT_EQ(x.lo, 1u);
  EXPECT_EQ(cvt_text_to_ieee_x_ex("-Inf", 4, 0, 0, B31 | BN, &x, 0), 0);
  EXPECT_EQ(x.hi, 0xFFFF000000000000ull);
  EXPECT_EQ(cvt_text_to_ieee_x_ex("1e5000", 6, 0, 0, B31 | BN, &x, 0), 1);
  EXPECT_EQ(x.hi, 0x7FFF000000000000ull);
  // The blank before the decimal comma is skipped like one between digits.
  EXPECT_EQ(cvt_text_to_ieee_x_ex("3 ,5", 4, 0, 0, B31 | BN, &x, O34), 0);
  EXPECT_EQ(x.hi, 0x4000C00000000000ull);  // 3.5
  EXPECT_EQ(cvt_text_to_ieee_x_ex("", 0, 0, 0, B31 | BN, &x, 0), 0);
  EXPECT_EQ(x.hi | x.lo, 0u);
  EXPECT_EQ(cvt_text_to_ieee_x_ex("x", -3, 0, 0, B31 | BN, &x, 0), 1);
}

// Every form that writes enough digits reads back to the same value, in every mode of
// nearest rounding, with the scale factor and decimal symbol it was written with.
struct Form {
  const char* name;
  std::uint32_t flags;
  // Width, digits after the decimal symbol, exponent digits and scale factor, in the order of the
  // descriptor.
  int w, d, e, k;
  std::uint64_t opt;
};

// Seventeen significant digits identify any binary64 value, so d is chosen with k to give at least
// that many: 17 with k = 0, 16 with k = 1 where a digit moves ahead of the point, 18 with k = -1
// where one place goes to a leading zero. ES and EN put at least one nonzero digit before the
// point, so 16 decimals are enough. A new row must keep to this or the comparison will fail.
const Form kForms64[] = {
    {"E26.17", 0x1, 26, 17, 0, 0, 0},
    {"D26.17", 0x5, 26, 17, 0, 0, 0},
    {"E26.16 k=1", 0x1, 26, 16, 0, 1, 0},
    {"E26.18 k=-1", 0x1, 26, 18, 0, -1, 0},
    {"ES26.16E3", 0x441, 26, 16, 3, 0, 0},
    {"EN28.16", 0x200, 28, 16, 0, 0, 0},
    {"E26.17E4 comma", 0x41, 26, 17, 4, 0, 1ull << 34},
    {"G30.17E3", 0x40, 30, 17, 3, 0, 0},
    {"G26.17 SP", 0x10, 26, 17, 0, 0, 0},
    {"G26.17 k=1 list", 0x0, 26, 17, 0, 1, 1ull << 32},
    {"G26.17 shortest list", 0x100, 26, 17, 0, 1, 1ull << 32},
    {"E24.17 no zero", 0x1, 24, 17, 0, 0, 1ull << 36},
};

// Random bits rather than a random real, so each binary exponent is equally likely and subnormals
// can turn up. Infinities and NaNs, one pattern in 2048, are drawn again.
double random_double(std::mt19937_64& g) {
  for (;;) {
    const std::uint64_t b = g();
    double v;
    std::memcpy(&v, &b, 8);
    if (std::isfinite(v)) return v;
  }
}

TEST(RealRoundTrip, Binary64) {
  // A fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 g(7);
  // Both zeros, the ends of the normal and subnormal ranges, and values on either side of 1e7,
  // where list-directed output changes from fixed to exponent form.
  std::vector<double> vals = {0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              0.1,
                              1e7,
                              9999999.999999998,
                              1e-7,
                              std::numeric_limits<double>::max(),
                              -std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::denorm_min(),
                              -std::numeric_limits<double>::denorm_min(),
                              2.2250738585072009e-308};
  for (int i = 0; i < 3000; ++i) vals.push_back(random_double(g));
  // Random bit patterns seldom have moderate exponents. These are integers of up to 53 bits scaled
  // by 2^-40 to 2^39, which brings in values that G writes without an exponent.
  for (int i = 0; i < 1000; ++i)
    vals.push_back(std::ldexp(static_cast<double>(g() >> 11), int(g() % 80) - 40));
  for (const Form& f : kForms64) {
    const int w = f.w;
    for (double v : vals) {
      char buf[64];
      const cvt_status st =
          cvt_ieee_t_to_text_ex(&v, w, f.k, f.d, w, f.e, 0x80000000u | f.flags, buf, f.opt);
      ASSERT_EQ(st, 0) << f.name << " " << v;
      double r = 1;
      // Read as list-directed input would: BN, no scale factor, the same decimal symbol.
      const cvt_status rs = cvt_text_to_ieee_t_ex(buf, w, 0, 0, 0x80000000u | BN, &r, f.opt);
      ASSERT_EQ(rs, 0) << f.name << " [" << std::string(buf, static_cast<std::size_t>(w)) << "]";
      // None of these forms asks for the sign of a negative zero, so -0.0 is written as plain zero
      // and reads back positive. The mask clears the expected sign for zeros alone.
      ASSERT_EQ(bits(r), bits(v) & (v == 0 ? 0x7FFFFFFFFFFFFFFFull : ~0ull))
          << f.name << " [" << std::string(buf, static_cast<std::size_t>(w)) << "] " << v;
    }
  }
}

TEST(RealRoundTrip, FixedForm) {
  // F with 17 significant digits for values whose magnitude the field can hold.
  std::mt19937_64 g(11);
  for (int i = 0; i < 3000; ++i) {
    // Runs from -10 to 19.
    const int ex = int(g() % 30) - 10;
    // m lies in [0.1, 1), so for a positive ex the value has ex digits before the point.
    const double m = 0.1 + 0.9 * static_cast<double>(g() >> 11) / 9007199254740992.0;
    const double v = (g() & 1 ? -m : m) * std::pow(10.0, ex);
    const int ip = ex > 0 ? ex : 0;
    // Counts decimals so that 17 significant digits remain after any leading zeros. For ex = 5
    // there are 12 decimals behind 5 integer digits; for ex = -10 there are 27, ten of them zeros.
    // At least one is kept for large ex.
    const int d = 17 - ex > 1 ? 17 - ex : 1;
    // Four extra places cover the sign, the point, an optional leading zero and a carry into a new
    // digit.
    const int w = ip + d + 4;
    char buf[80];
    ASSERT_EQ(cvt_ieee_t_to_text_ex(&v, w, 0, d, w, 0, 0x80000002u, buf, 0), 0) << v;
    double r = 0;
    ASSERT_EQ(cvt_text_to_ieee_t_ex(buf, w, 0, 0, B31 | BN, &r, 0), 0);
    EXPECT_EQ(r, v) << "[" << std::string(buf, static_cast<std::size_t>(w)) << "]";
  }
  // k: the field shows v * 10^k and reads back as v.
  double v = 0.0123456789;
  // Exactly the width of the field, which has no terminator, so the string below is built with an
  // explicit length.
  char buf[24];
  // 0.0123456789 times 10^3 is 12.3456789. With 16 decimals that takes 19 characters and leaves
  // five leading blanks.
  ASSERT_EQ(cvt_ieee_t_to_text_ex(&v, 24, 3, 16, 24, 0, 0x80000002u, buf, 0), 0);
  EXPECT_EQ(std::string(buf, 10), "     12.34");
  double r = 0;
  // The field has no exponent, so k = 3 on input divides by 10^3 and undoes the scaling.
  ASSERT_EQ(cvt_text_to_ieee_t_ex(buf, 24, 3, 0, B31 | BN, &r, 0), 0);
  EXPECT_EQ(r, v);
}

TEST(RealRoundTrip, Binary32) {
  std::mt19937_64 g(3);
  const struct {
    // Nine significant digits identify any binary32 value: nine decimals in the E and G forms,
    // eight after a nonzero leading digit in ES and EN.
    std::uint32_t flags;
    int w, d, e, k;
  } forms[] = {{0x1, 16, 9, 0, 0}, {0x400, 16, 8, 0, 0}, {0x200, 18, 8, 0, 0}, {0x0, 16, 9, 0, 0}};
  for (const auto& f : forms)
    for (int i = 0; i < 5000; ++i) {
      std::uint32_t b = static_cast<std::uint32_t>(g());
      float v;
      std::memcpy(&v, &b, 4);
      // Infinities and NaNs are written with a nonzero status, which the assertion below would
      // reject.
      if (!std::isfinite(v)) continue;
      char buf[32];
      ASSERT_EQ(cvt_ieee_s_to_text_ex(&v, f.w, f.k, f.d, f.w, f.e, 0x80000000u | f.flags, buf, 0),
                0);
      float r = 1;
      ASSERT_EQ(cvt_text_to_ieee_s_ex(buf, f.w, f.k, 0, B31 | BN, &r, 0), 0);
      // Zeros are left out because -0.0 loses its sign on output.
      if (v != 0) {
        EXPECT_EQ(bits(r), bits(v))
            << "[" << std::string(buf, static_cast<std::size_t>(f.w)) << "]";
      }
    }
}

TEST(RealRoundTrip, Binary128) {
  std::mt19937_64 g(5);
  for (int i = 0; i < 2000; ++i) {
    cvt_binary128 v{g(), g()};
    // An exponent field of all ones is an infinity or a NaN.
    if (((v.hi >> 48) & 0x7FFF) == 0x7FFF) continue;
    char buf[48];
    // E48.36E4: 36 significant digits identify any binary128 value, and four exponent digits cover
    // its range. Sign, zero, point, digits and exponent take 45 of the 48 places.
    ASSERT_EQ(cvt_ieee_x_to_text_ex(&v, 48, 0, 36, 0, 4, 0x80000041u, buf, 0), 0);
    cvt_binary128 r{0, 0};
    ASSERT_EQ(cvt_text_to_ieee_x_ex(buf, 48, 0, 0, B31 | BN, &r, 0), 0) << std::string(buf, 48);
    // The sign bit is masked off, so both zeros are skipped.
    if ((v.hi & 0x7FFFFFFFFFFFFFFFull) | v.lo) {
      EXPECT_EQ(r.hi, v.hi) << std::string(buf, 48);
      EXPECT_EQ(r.lo, v.lo) << std::string(buf, 48);
    }
  }
}

TEST(RealRoundTrip, SpellingsReadBack) {
  const double vals[] = {std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()};
  for (double v : vals)
    for (int w = 3; w <= 12; ++w) {
      char buf[16];
      const cvt_status st = cvt_ieee_t_to_text_ex(&v, w, 0, 2, w, 0, 0x80000002u, buf, 0);
      // The word didn't fit, as with "-Inf" in three places. A field of asterisks has nothing to
      // read back.
      if (buf[0] == '*' && buf[w - 1] == '*') continue;
      ASSERT_TRUE(st == 10 || st == 12);
      double r = 0;
      ASSERT_EQ(cvt_text_to_ieee_t_ex(buf, w, 0, 0, B31 | BN, &r, 0), 0) << std::string(buf, w);
      // A NaN is unequal even to itself, so it needs its own check.
      if (std::isnan(v))
        EXPECT_TRUE(std::isnan(r));
      else
        EXPECT_EQ(r, v);
    }
}

}  // namespace
