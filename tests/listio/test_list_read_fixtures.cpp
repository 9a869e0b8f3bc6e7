// GNU Fortran's list-directed output (tests/fixtures/listdirected, made by make_fixtures.f90
// there) read back with list-directed READ: every value as the program wrote it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "read_support.h"

using namespace zrt::test;

namespace {

// Reads back text that another Fortran runtime wrote and compares each result with the value
// expected from that program. A test looks up its text by name in a table included at build time,
// puts it in a temporary file behind a unit, and reads it with one statement. The items must stand
// in the order in which the fixture holds its values, since one value too many or too few shifts
// all that follow.
const std::pair<const char*, std::string> k_fixtures[] = {
#include "lis_fixtures.inc"
};

const std::string& fixture(const char* name) {
  for (const auto& f : k_fixtures)
    if (std::strcmp(f.first, name) == 0) return f.second;
  // Static storage keeps the returned reference valid after the call. ADD_FAILURE marks the test
  // as failed but does not stop it, so the caller still needs a string to go on with.
  static const std::string none;
  ADD_FAILURE() << "no fixture " << name;
  return none;
}

constexpr for_stmt_flags k_err = FOR_SF_ERR | FOR_SF_END;

// Compares bytes, so 0.0 and -0.0 differ, which == would hide. Both arguments must have the same
// type T: a float is compared with 1.0f, as 1.0 would not compile.
template <class T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(ListReadFixtures, Numbers) {
  temp_dir dir;
  input_unit f(dir, 70, fixture("numbers"));
  std::int8_t i1[2];
  std::int16_t i2[2];
  std::int32_t i4[3];
  std::int64_t i8[2];
  float r4[4];
  double r8[5];
  __float128 r16[2];
  // Complex values are stored as pairs of reals: c4 holds one COMPLEX(4) and c8 two COMPLEX(8).
  // The element length passed for them below is that of one part.
  float c4[2];
  double c8[4];
  std::int32_t l[3];
  call_items it;
  it.array(5, i1, sizeof i1, 1).array(7, i2, sizeof i2, 2).array(9, i4, sizeof i4, 4);
  it.array(11, i8, sizeof i8, 8).array(26, r4, sizeof r4, 4).array(48, r8, sizeof r8, 8);
  it.array(50, r16, sizeof r16, 16).array(28, c4, sizeof c4, 4).array(40, c8, sizeof c8, 8);
  it.array(16, l, sizeof l, 4);
  ASSERT_EQ(read_list(70, k_err, it), 0);
  EXPECT_EQ(i1[0], -128);
  EXPECT_EQ(i1[1], 127);
  EXPECT_EQ(i2[0], -32768);
  EXPECT_EQ(i2[1], 32767);
  EXPECT_EQ(i4[0], INT32_MIN);
  EXPECT_EQ(i4[1], 0);
  EXPECT_EQ(i4[2], INT32_MAX);
  EXPECT_EQ(i8[0], INT64_MIN);
  EXPECT_EQ(i8[1], INT64_MAX);
  EXPECT_TRUE(same_bits(r4[0], 1.0f));
  EXPECT_TRUE(same_bits(r4[1], -0.1f));
  EXPECT_TRUE(same_bits(r4[2], 3.4028235e38f));
  EXPECT_TRUE(same_bits(r4[3], 1.17549435e-38f));
  EXPECT_TRUE(same_bits(r8[0], 1.0));
  EXPECT_TRUE(same_bits(r8[1], -0.1));
  EXPECT_TRUE(same_bits(r8[2], 1.7976931348623157e308));
  EXPECT_TRUE(same_bits(r8[3], 2.2250738585072014e-308));
  EXPECT_TRUE(same_bits(r8[4], 123456.789));
  // The division is done in binary128. A literal 1.1 would be rounded to a double first and would
  // differ from the value read in the low bits.
  const __float128 eleven_tenths = static_cast<__float128>(11) / 10;
  EXPECT_TRUE(same_bits(r16[0], eleven_tenths));
  // -3.0E-4000 in binary128: sign, biased exponent 0x0C18 and the rounded significand.
  std::uint64_t w[2];
  // On a little-endian machine w[1] is the high half. Its top 16 bits, 0x8C18, are the sign 0x8000
  // plus 0x0C18, and that exponent is 3096 - 16383 = -13287.
  std::memcpy(w, &r16[1], 16);
  EXPECT_EQ(w[1], 0x8C18D4B85A92EDA8u) << std::hex << w[1];
  EXPECT_EQ(w[0], 0x11406E2CC39A735Bu) << std::hex << w[0];
  EXPECT_TRUE(same_bits(c4[0], 1.5f));
  EXPECT_TRUE(same_bits(c4[1], -2.25f));
  EXPECT_TRUE(same_bits(c8[0], 0.1));
  EXPECT_TRUE(same_bits(c8[1], -1.0e10));
  EXPECT_TRUE(same_bits(c8[2], 3.0));
  EXPECT_TRUE(same_bits(c8[3], 4.0));
  EXPECT_EQ(l[0], -1);
  EXPECT_EQ(l[1], 0);
  EXPECT_EQ(l[2], -1);
}

// Both delimiter styles must give the same three strings, padded with blanks to eight characters;
// the last one fills its element exactly. The 42 after them shows that the READ stopped right
// behind the closing delimiter.
TEST(ListReadFixtures, DelimitedStrings) {
  for (const char* name : {"strings_apostrophe", "strings_quote"}) {
    temp_dir dir;
    input_unit f(dir, 71, fixture(name));
    char s[3][8];
    std::int32_t n = 0;
    call_items it;
    it.array(56, s, sizeof s, 8).by_address(9, &n);
    ASSERT_EQ(read_list(71, k_err, it), 0) << name;
    EXPECT_EQ(std::string(s[0], 8), "plain   ") << name;
    EXPECT_EQ(std::string(s[1], 8), "it's    ") << name;
    EXPECT_EQ(std::string(s[2], 8), "say \"hi\"") << name;
    EXPECT_EQ(n, 42) << name;
  }
}

TEST(ListReadFixtures, LongLine) {
  temp_dir dir;
  input_unit f(dir, 72, fixture("long_array"));
  double v[25];
  call_items it;
  it.array(48, v, sizeof v, 8);
  ASSERT_EQ(read_list(72, k_err, it), 0);
  // The values run from -5.75 to 24.25 in steps of 1.25. They are multiples of 0.25, exact in
  // binary, so they can be compared with ==.
  for (int k = 1; k <= 25; ++k) EXPECT_EQ(v[k - 1], k * 1.25 - 7.0) << k;
}

TEST(ListReadFixtures, DecimalComma) {
  temp_dir dir;
  input_unit f(dir, 73, fixture("decimal_comma"));
  double a = 0, b = 0, z[2] = {0, 0};
  std::int32_t n = 0;
  call_items it;
  it.by_address(48, &a).by_address(48, &b).array(40, z, sizeof z, 8).by_address(9, &n);
  keywords kw;
  // With DECIMAL=COMMA the comma belongs to the number, as in 1,5 for 1.5, and a semicolon
  // separates values. In the default mode 1,5 would be two values.
  kw.text(FOR_KW_DECIMAL, "COMMA").done();
  ASSERT_EQ(read_list(73, k_err, it, &kw), 0);
  EXPECT_EQ(a, 1.5);
  EXPECT_EQ(b, -2.25);
  EXPECT_EQ(z[0], 0.5);
  EXPECT_EQ(z[1], 8.0);
  EXPECT_EQ(n, 7);
}

}  // namespace
