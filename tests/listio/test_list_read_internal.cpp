// List-directed READ from internal files: records that are the elements of a CHARACTER
// array, values across elements, the end of the internal file, and reading into the
// internal file itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "convert/cvt_real.h"
#include "read_support.h"

using namespace zrt::test;

namespace {

// IOSTAT=: errors and the end of the file come back as the statement's result.
constexpr for_stmt_flags k_err = FOR_SF_ERR | FOR_SF_END;

// Each row gives the file's text, the flags, the result and the two integers afterwards. Both
// integers start at 0, so a 0 in a row marks an item that got no value. In "3*5" the repeat count
// fills both items, and in "1,\n,2" the line end between the commas leaves a null value, so the
// second item stays 0 and the 2 is not reached.
TEST(ListReadInternal, ScalarFile) {
  struct scalar_case {
    const char* text;
    for_stmt_flags flags;
    std::int32_t rc;
    std::int32_t v[2];
  };
  // clang-format off
  const scalar_case cases[] = {
      {"1 2", k_err, 0, {1, 2}},
      {"1", k_err, -1, {1, 0}},
      {"1", FOR_SF_END, -1, {1, 0}},
      {"3*5", k_err, 0, {5, 5}},
      // A count of zero or less uses the value once, down to the most negative count.
      {"0*5 6", k_err, 0, {5, 6}},
      {"-5*5 6", k_err, 0, {5, 6}},
      {"-2147483648*5 6", k_err, 0, {5, 6}},
      {"1,,", k_err, 0, {1, 0}},
      {",7", k_err, 0, {0, 7}},
      {"1 /", k_err, 0, {1, 0}},
      {"1\r2", k_err, 59, {0, 0}},
      {"1\n2", k_err, 0, {1, 2}},
      {"1,\n,2", k_err, 0, {1, 0}},
  };
  // clang-format on
  for (const scalar_case& c : cases) {
    std::string line = c.text;
    std::int32_t v[2] = {0, 0};
    call_items it;
    it.text(line.data(), line.size()).by_address(9, &v[0]).by_address(9, &v[1]);
    EXPECT_EQ(read_internal(c.flags, it), c.rc) << c.text;
    EXPECT_EQ(v[0], c.v[0]) << c.text;
    EXPECT_EQ(v[1], c.v[1]) << c.text;
  }
}

// The elements are "1,  ", ",2  " and four blanks. The comma that ends the first and the one that
// starts the second enclose a null value, so v[1] keeps its -1. Taken as one separator, they would
// have put the 2 there.
TEST(ListReadInternal, SeparatorsAtElementEndsAreTwo) {
  char file[12];
  std::memcpy(file, "1,  ,2      ", 12);
  std::int32_t v[3] = {-1, -1, -1};
  call_items it;
  it.array(56, file, sizeof file, 4).array(9, v, sizeof v, 4);
  ASSERT_EQ(read_internal(k_err, it), 0);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], -1);
  EXPECT_EQ(v[2], 2);
}

// The elements are "  'a" and "bcd'". Inside delimiters the end of an element adds no character,
// so the pieces join to abcd, and two blanks pad the six-character target.
TEST(ListReadInternal, DelimitedValueAcrossElements) {
  char file[8];
  std::memcpy(file, "  'abcd'", 8);
  char a[6];
  std::memset(a, '.', sizeof a);
  call_items it;
  it.array(56, file, sizeof file, 4).text(a, sizeof a);
  ASSERT_EQ(read_internal(k_err, it), 0);
  EXPECT_EQ(std::string(a, 6), "abcd  ");
  // Running past the last element is a syntax error.
  std::memcpy(file, "'abcdefg", 8);
  call_items open;
  open.array(56, file, sizeof file, 4).text(a, sizeof a);
  EXPECT_EQ(read_internal(k_err, open), 59);
}

TEST(ListReadInternal, EmptyArrayFile) {
  char file[1] = {'x'};
  std::int32_t v = 3;
  call_items it;
  // Zero bytes in elements of four make a file with no record. The first value meets the end of
  // the file and v keeps its 3, while the READ below without items succeeds.
  it.array(56, file, 0, 4).by_address(9, &v);
  EXPECT_EQ(read_internal(k_err, it), -1);
  EXPECT_EQ(v, 3);
  call_items none;
  none.array(56, file, 0, 4);
  EXPECT_EQ(read_internal(k_err, none), 0);
}

// The word INF must end at the comma and leave the separator in place, or the 2.0 behind it would
// be lost.
TEST(ListReadInternal, InfinityThenNumber) {
  std::string line = "INF,2.0";
  double v[2] = {0, 0};
  call_items it;
  it.text(line.data(), line.size()).array(48, v, sizeof v, 8);
  ASSERT_EQ(read_internal(k_err, it), 0);
  EXPECT_TRUE(std::isinf(v[0]) && v[0] > 0);
  EXPECT_EQ(v[1], 2.0);
}

TEST(ListReadInternal, NulElementsEndTheFile) {
  char file[3][80];
  std::memset(file, 0, sizeof file);
  // Only the first element is filled with blanks; the other two stay all NUL. The third value
  // therefore meets the end of the file, result -1, and not a syntax error, and v[2] is left
  // alone.
  std::memset(file[0], ' ', 80);
  std::memcpy(file[0], "1 2", 3);
  std::int32_t v[3] = {0, 0, 0};
  call_items it;
  it.array(56, file, sizeof file, 80).array(9, v, sizeof v, 4);
  EXPECT_EQ(read_internal(k_err, it), -1);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], 0);
}

// The same eight characters are both the file and the first target. Storing xyz with its padding
// overwrites the 5 at offset 6 before the integer is read, so the READ has to work from text it
// took beforehand to deliver n as 5.
TEST(ListReadInternal, ReadingIntoTheFileItself) {
  char line[8];
  std::memcpy(line, "'xyz' 5 ", 8);
  std::int32_t n = 0;
  call_items it;
  it.text(line, sizeof line).text(line, sizeof line).by_address(9, &n);
  ASSERT_EQ(read_internal(k_err, it), 0);
  EXPECT_EQ(std::string(line, 8), "xyz     ");
  EXPECT_EQ(n, 5);
}

// The first element is "(1.5,   " and the second begins with "-2)". After the comma of a complex
// value, blanks and the end of an element are skipped before the second part.
TEST(ListReadInternal, ComplexAcrossElements) {
  char file[16];
  std::memcpy(file, "(1.5,   -2)     ", 16);
  double z[2] = {0, 0};
  call_items it;
  it.array(56, file, sizeof file, 8).array(40, z, sizeof z, 8);
  ASSERT_EQ(read_internal(k_err, it), 0);
  EXPECT_EQ(z[0], 1.5);
  EXPECT_EQ(z[1], -2.0);
}

TEST(ListReadInternal, AlternateRulesRefuseWrongKinds) {
  // Under these flags a letter is refused for an INTEGER and a digit for a LOGICAL, with 59 and
  // the target unchanged. The form .t is still accepted and stores -1.
  constexpr for_stmt_flags alt = k_err | FOR_SF_UPPER_VALID | FOR_SF_LIST_INPUT_ALT;
  std::string t = "T";
  std::int32_t i = 4;
  call_items a;
  a.text(t.data(), t.size()).by_address(9, &i);
  EXPECT_EQ(read_internal(alt, a), 59);
  EXPECT_EQ(i, 4);
  std::string one = "1";
  std::int32_t l = 4;
  call_items b;
  b.text(one.data(), one.size()).by_address(16, &l);
  EXPECT_EQ(read_internal(alt, b), 59);
  EXPECT_EQ(l, 4);
  std::string dotted = ".t";
  call_items c;
  c.text(dotted.data(), dotted.size()).by_address(16, &l);
  EXPECT_EQ(read_internal(alt, c), 0);
  EXPECT_EQ(l, -1);
}

}  // namespace

namespace {

// Short decimal numbers (the ones read without the full text conversion) give exactly what
// the text conversion gives, for REAL(8) and REAL(4), in both decimal modes.
TEST(ListReadInternal, ShortNumbersMatchTheTextConversion) {
  std::mt19937_64 g(11);
  char text[64];
  for (int i = 0; i < 4000; ++i) {
    const int digits = 1 + static_cast<int>(g() % 19);
    // The point may stand before any digit. When point equals digits, the loop below does not
    // reach it and the number is written without a point.
    const int point = static_cast<int>(g() % (digits + 1));
    int n = 0;
    if (g() & 1) text[n++] = '-';
    for (int k = 0; k < digits; ++k) {
      if (k == point) text[n++] = '.';
      text[n++] = static_cast<char>('0' + g() % 10);
    }
    // One number in three gets an exponent from -30 to 30. The longest text has a sign, 19 digits,
    // a point and four exponent characters, 25 in all, well inside the buffer.
    if (g() % 3 == 0)
      n += std::snprintf(text + n, sizeof text - n, "E%d", static_cast<int>(g() % 61) - 30);
    const std::string s(text, static_cast<std::size_t>(n));
    double d = 0, want_d = 0;
    float f = 0, want_f = 0;
    const auto len = static_cast<std::int32_t>(s.size());
    cvt_text_to_ieee_t_ex(s.data(), len, 0, 0, 0x80000000u, &want_d, 0);
    // A number can suit REAL(8) and still be out of range for REAL(4), such as 19 digits with E30.
    // The statement then returns 64, but the REAL(8) item before it has already been stored and is
    // compared all the same.
    const bool fits =
        cvt_text_to_ieee_s_ex(s.data(), len, 0, 0, 0x80000000u, &want_f, 0) == CVT_SUCCESS;
    // The same text stands twice in the line, once for the REAL(8) item and once for the REAL(4)
    // item.
    std::string line = s + " " + s;
    call_items it;
    it.text(line.data(), line.size()).by_address(48, &d).by_address(26, &f);
    ASSERT_EQ(read_internal(k_err, it), fits ? 0 : 64) << s;
    EXPECT_EQ(std::memcmp(&d, &want_d, 8), 0) << s << " " << d << " " << want_d;
    if (fits) {
      EXPECT_EQ(std::memcmp(&f, &want_f, 4), 0) << s << " " << f << " " << want_f;
    }
  }
}

}  // namespace
