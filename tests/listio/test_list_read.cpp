// List-directed READ from files: the value syntax (nulls, repeat counts, slashes, quotes
// and complex constants across records, DECIMAL=COMMA), every kind of INTEGER, REAL and
// LOGICAL, the end of the file inside a list, and the errors of the statement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "read_support.h"
#include "zorbelrt/transfer.h"

using namespace zrt::test;

namespace {

// IOSTAT=: errors and the end of the file come back as the statement's result.
constexpr for_stmt_flags k_err = FOR_SF_ERR | FOR_SF_END;
// Marks an item the statement must leave alone; no input below contains this value.
constexpr std::int32_t k_unset = -99;

// One input with the statement's expected result and the three items as they stand afterwards,
// including those stored before an error or the end of the file.
struct int_case {
  const char* input;
  std::int32_t rc;
  std::int32_t v[3];
};

// A null value uses up an item without changing it, and a slash leaves all remaining items as they
// were. A repeat count applies to values and nulls alike: "2*7 8" gives 7, 7, 8 and "2*,5" skips
// two items. A count of zero or less still yields the value once. Malformed text such as "12a"
// gives 59, while a character constant or a number too large for the item gives 64. Items filled
// before the failure keep their values.
TEST(ListRead, IntegerValuesNullsRepeatsAndSlashes) {
  // clang-format off
  const int_case cases[] = {
      {"1 2 3\n", 0, {1, 2, 3}},
      {"1 2\n3\n", 0, {1, 2, 3}},
      {"1,,3\n", 0, {1, k_unset, 3}},
      {"1, ,3\n", 0, {1, k_unset, 3}},
      {"1,\n,3\n", 0, {1, k_unset, 3}},
      {"1\n,2\n3\n", 0, {1, 2, 3}},
      {",2,3\n", 0, {k_unset, 2, 3}},
      {"\n\n,2,3\n", 0, {k_unset, 2, 3}},
      {",\n2 3\n", 0, {k_unset, 2, 3}},
      {"  1\t2\r\n3\r\n", 0, {1, 2, 3}},
      {"3*7\n", 0, {7, 7, 7}},
      {"2*7 8\n", 0, {7, 7, 8}},
      {"3*\n", 0, {k_unset, k_unset, k_unset}},
      {"3* \n", 0, {k_unset, k_unset, k_unset}},
      {"2*,5\n", 0, {k_unset, k_unset, 5}},
      {"0*7 8 9\n", 0, {7, 8, 9}},
      {"-2*7 8 9\n", 0, {7, 8, 9}},
      {"1 / 3\n", 0, {1, k_unset, k_unset}},
      {"1 3*/ 5\n", 0, {1, k_unset, k_unset}},
      {"/\n", 0, {k_unset, k_unset, k_unset}},
      {"2.9 -2.9 T\n", 0, {2, -2, -1}},
      {"+5 -0 0007\n", 0, {5, 0, 7}},
      {"*7\n", 59, {k_unset, k_unset, k_unset}},
      {"1.5*7\n", 64, {k_unset, k_unset, k_unset}},
      {"1 +-1\n", 59, {1, k_unset, k_unset}},
      {"1..2\n", 59, {k_unset, k_unset, k_unset}},
      {"12a\n", 59, {k_unset, k_unset, k_unset}},
      {"E5\n", 59, {k_unset, k_unset, k_unset}},
      {"1E5E3\n", 59, {k_unset, k_unset, k_unset}},
      {"5INF\n", 59, {k_unset, k_unset, k_unset}},
      {"1 'x' 3\n", 64, {1, k_unset, k_unset}},
      {"1 3000000000 3\n", 64, {1, k_unset, k_unset}},
      {"1 (2,3) 3\n", 64, {1, k_unset, k_unset}},
      {"1 ) 3\n", 59, {1, k_unset, k_unset}},
      {"1 2\n", -1, {1, 2, k_unset}},
      {"", -1, {k_unset, k_unset, k_unset}},
  };
  // clang-format on
  temp_dir dir;
  for (const int_case& c : cases) {
    // Every case uses the same unit number, so the input_unit is local to the loop body and goes
    // away before the next case begins.
    input_unit f(dir, 40, c.input);
    std::int32_t v[3] = {k_unset, k_unset, k_unset};
    call_items it;
    it.by_address(9, &v[0]).by_address(9, &v[1]).by_address(9, &v[2]);
    EXPECT_EQ(read_list(40, k_err, it), c.rc) << c.input;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i], c.v[i]) << c.input << " value " << i;
  }
}

// FOR_SF_END without FOR_SF_ERR is enough to get the end of the file as a result. The elements
// read before it are kept and the third is untouched.
TEST(ListRead, EndOfFileWithEndGivesMinusOne) {
  temp_dir dir;
  input_unit f(dir, 41, "1 2\n");
  std::int32_t v[3] = {0, 0, 0};
  call_items it;
  it.array(9, v, sizeof v, 4);
  EXPECT_EQ(read_list(41, FOR_SF_END, it), -1);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], 0);
}

// The values lie at the limits of their kinds, so a conversion through a type that is too narrow
// or of the wrong signedness changes at least one. The items are listed in the order of the text,
// which puts the two small unsigned kinds last.
TEST(ListRead, EveryIntegerKind) {
  temp_dir dir;
  input_unit f(dir, 42,
               "-128 127 -32768 32767 -2147483648 4294967295 -9223372036854775808 "
               "18446744073709551615 255 65535\n");
  std::int8_t a = 0, b = 0;
  std::int16_t c = 0, d = 0;
  std::int32_t e = 0;
  std::uint32_t g = 0;
  std::int64_t h = 0;
  std::uint64_t k = 0;
  std::uint8_t m = 0;
  std::uint16_t n = 0;
  call_items it;
  it.by_address(5, &a).by_address(5, &b).by_address(7, &c).by_address(7, &d);
  it.by_address(9, &e).by_address(10, &g).by_address(11, &h).by_address(12, &k);
  // The codes 6 and 8 are the unsigned partners of 5 and 7: 255 and 65535 would not fit the signed
  // kinds.
  it.by_address(6, &m).by_address(8, &n);
  ASSERT_EQ(read_list(42, k_err, it), 0);
  EXPECT_EQ(a, -128);
  EXPECT_EQ(b, 127);
  EXPECT_EQ(c, -32768);
  EXPECT_EQ(d, 32767);
  EXPECT_EQ(e, INT32_MIN);
  EXPECT_EQ(g, 4294967295u);
  EXPECT_EQ(h, INT64_MIN);
  EXPECT_EQ(k, UINT64_MAX);
  EXPECT_EQ(m, 255);
  EXPECT_EQ(n, 65535);
}

TEST(ListRead, IntegerOutOfItsKindLeavesTheItem) {
  temp_dir dir;
  struct too_large {
    std::uint8_t type;
    const char* text;
  };
  for (const too_large& c : {too_large{5, "128"}, too_large{7, "40000"}, too_large{9, "2147483648"},
                             too_large{11, "9223372036854775808"}}) {
    input_unit f(dir, 43, std::string(c.text) + "\n");
    // Eight patterned bytes stand behind every item, whatever its width, so even a store of one
    // byte before the range check would be seen.
    std::int64_t v = 0x1122334455667788;
    call_items it;
    it.by_address(c.type, &v);
    EXPECT_EQ(read_list(43, k_err, it), 64) << c.text;
    EXPECT_EQ(v, 0x1122334455667788) << c.text;
  }
}

// A real constant for an integer item is cut toward zero and, unlike an integer constant, gives no
// error when it is out of range.
TEST(ListRead, RealsIntoIntegersAreTruncated) {
  temp_dir dir;
  input_unit f(dir, 44, "70000.5 2.9E0 -7.9 1.0E30 12345678901.5\n");
  std::int16_t a = 0;
  std::int32_t b = 0, c = 0, d = 0;
  std::int64_t e = 0;
  call_items it;
  it.by_address(7, &a).by_address(9, &b).by_address(9, &c).by_address(9, &d).by_address(11, &e);
  ASSERT_EQ(read_list(44, k_err, it), 0);
  // 70000 does not fit 16 bits and keeps its low bits: 70000 - 65536 = 4464.
  EXPECT_EQ(a, static_cast<std::int16_t>(70000 & 0xFFFF));
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, -7);
  // 1.0E30 is beyond 32 bits altogether and comes out as the smallest INTEGER(4), with the
  // statement still returning 0.
  EXPECT_EQ(d, INT32_MIN);
  EXPECT_EQ(e, 12345678901);
}

struct real_case {
  const char* input;
  std::int32_t rc;
  double v[3];
};

// Exponents may use E, D or Q, may lack their digits ("1E" is 1.0) or may lack the letter ("1-2"
// is 1 times ten to the minus 2, or 0.01). A complex constant gives a real item its real part and
// drops the other, also under a repeat count: "2*(1.5,2.0) 9" gives 1.5, 1.5, 9. Logical values
// are taken as -1 and 0.
TEST(ListRead, RealValues) {
  const double inf = INFINITY;
  const double u = -1.5;  // unchanged
  // clang-format off
  const real_case cases[] = {
      {"1.5 -2.25e3 .5\n", 0, {1.5, -2250.0, 0.5}},
      {"1.0D0 1.0q1 25d-1\n", 0, {1.0, 10.0, 2.5}},
      {"3 -4 +5\n", 0, {3.0, -4.0, 5.0}},
      {"INF,2.0,-Infinity\n", 0, {inf, 2.0, -inf}},
      {"T F .true.\n", 0, {-1.0, 0.0, -1.0}},
      {"(1.0,2.0E+3) 5 6\n", 0, {1.0, 5.0, 6.0}},
      {"(1.0,\n 2.0)\n7 8\n", 0, {1.0, 7.0, 8.0}},
      {"2*(1.5,2.0) 9\n", 0, {1.5, 1.5, 9.0}},
      {"(1.0 2.0)\n", 59, {1.0, u, u}},
      {"1.5 'abc'\n", 64, {1.5, u, u}},
      {"1E 1-2 2E+1\n", 0, {1.0, 0.01, 20.0}},
      {"1 INFX\n", 64, {1.0, u, u}},
      {"1 2\n", -1, {1.0, 2.0, u}},
  };
  // clang-format on
  temp_dir dir;
  for (const real_case& c : cases) {
    input_unit f(dir, 45, c.input);
    double v[3] = {u, u, u};
    call_items it;
    it.array(48, v, sizeof v, 8);
    EXPECT_EQ(read_list(45, k_err, it), c.rc) << c.input;
    // The comparison is exact, so the text must convert to the same double as the literal in the
    // table, with no tolerance for rounding.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i], c.v[i]) << c.input << " value " << i;
  }
}

// Letter case, a sign and a parenthesised payload are all accepted. NaN compares unequal to
// itself, so isnan is the test.
TEST(ListRead, NanForms) {
  temp_dir dir;
  input_unit f(dir, 46, "NaN nan(0x7fc) -NAN\n");
  double v[3] = {0, 0, 0};
  call_items it;
  it.array(48, v, sizeof v, 8);
  ASSERT_EQ(read_list(46, k_err, it), 0);
  for (double x : v) EXPECT_TRUE(std::isnan(x));
}

// The same text goes to three precisions, and each item needs its own rounding of 0.1. Going
// through double would give the 16-byte item a double's error.
TEST(ListRead, RealKinds) {
  temp_dir dir;
  input_unit f(dir, 47, "0.1 0.1 0.1\n");
  float a = 0;
  double b = 0;
  __float128 c = 0;
  call_items it;
  it.by_address(26, &a).by_address(48, &b).by_address(50, &c);
  ASSERT_EQ(read_list(47, k_err, it), 0);
  EXPECT_EQ(a, 0.1f);
  EXPECT_EQ(b, 0.1);
  // The quotient of two exact quad values is rounded once, so it is the quad nearest to 0.1; a 0.1
  // literal in double would not be.
  const __float128 tenth = static_cast<__float128>(1) / 10;
  EXPECT_TRUE(std::memcmp(&c, &tenth, 16) == 0);
}

// The text is a good real constant; it is the item's type code, 46, that makes the statement fail
// with 61.
TEST(ListRead, VaxRealItemIsAMismatch) {
  temp_dir dir;
  input_unit f(dir, 48, "1.0\n");
  double v = 0;
  call_items it;
  it.by_address(46, &v);
  EXPECT_EQ(read_list(48, k_err, it), 61);
}

TEST(ListRead, DecimalComma) {
  temp_dir dir;
  {
    // With the comma as decimal symbol, the semicolon takes over as separator: the record holds
    // 1.5, 2 and 3.25, not five values.
    input_unit f(dir, 49, "1,5;2 ; 3,25\n");
    double v[3] = {0, 0, 0};
    call_items it;
    it.array(48, v, sizeof v, 8);
    keywords kw;
    kw.text(FOR_KW_DECIMAL, "COMMA").done();
    ASSERT_EQ(read_list(49, k_err, it, &kw), 0);
    EXPECT_EQ(v[0], 1.5);
    EXPECT_EQ(v[1], 2.0);
    EXPECT_EQ(v[2], 3.25);
  }
  {
    // Under the same mode a decimal point is no longer part of a number, so this is a syntax
    // error.
    input_unit f(dir, 49, "1.5\n");
    double v = 0;
    call_items it;
    it.by_address(48, &v);
    keywords kw;
    kw.text(FOR_KW_DECIMAL, "COMMA").done();
    EXPECT_EQ(read_list(49, k_err, it, &kw), 59);
  }
}

// The flags are added to k_err for the one statement. The expected items are four characters each:
// short values are padded with blanks, and four dots mean the item was not touched.
struct char_case {
  const char* input;
  for_stmt_flags flags;
  std::int32_t rc;
  const char* v[2];
};

// A delimited constant goes on over the end of a record with nothing put in between, a doubled
// delimiter stands for one, and separators inside it are plain text. A missing closing delimiter
// gives 59, not the end of the file. Text without delimiters is accepted only with
// FOR_SF_PAD_ALLOWED; there a slash ends the value, so "de/f" gives "de".
TEST(ListRead, CharacterValues) {
  // clang-format off
  const char_case cases[] = {
      {"'abcdef' 'ab'\n", 0, 0, {"abcd", "ab  "}},
      {"'It''s' \"q\"\"\"\n", 0, 0, {"It's", "q\"  "}},
      {"'ab\ncd' 'x'\n", 0, 0, {"abcd", "x   "}},
      {"'ab'\n'cd'\n", 0, 0, {"ab  ", "cd  "}},
      {"'a/b,c' ,,\n", 0, 0, {"a/b,", "...."}},
      {"2*'hi'\n", 0, 0, {"hi  ", "hi  "}},
      {"12 'x'\n", 0, 59, {"....", "...."}},
      {"'open\n", 0, 59, {"....", "...."}},
      {"abc de/f\n", FOR_SF_PAD_ALLOWED, 0, {"abc ", "de  "}},
      {"2*xy\n", FOR_SF_PAD_ALLOWED, 0, {"xy  ", "xy  "}},
      {"12345 (z)\n", FOR_SF_PAD_ALLOWED, 0, {"1234", "(z) "}},
  };
  // clang-format on
  temp_dir dir;
  for (const char_case& c : cases) {
    input_unit f(dir, 50, c.input);
    // The arrays have no terminating null, so the checks below build strings from an explicit
    // length of 4.
    char a[4], b[4];
    std::memset(a, '.', 4);
    std::memset(b, '.', 4);
    call_items it;
    it.text(a, 4).text(b, 4);
    EXPECT_EQ(read_list(50, k_err | c.flags, it), c.rc) << c.input;
    EXPECT_EQ(std::string(a, 4), c.v[0]) << c.input;
    EXPECT_EQ(std::string(b, 4), c.v[1]) << c.input;
  }
}

// A value may have at most 2049 characters, with or without delimiters. One more is refused with
// 59 instead of being cut.
TEST(ListRead, CharacterValuesAreBounded) {
  temp_dir dir;
  for (const bool delimited : {true, false}) {
    for (const std::size_t n : {std::size_t{2049}, std::size_t{2050}, std::size_t{9000}}) {
      const std::string body(n, 'x');
      input_unit f(dir, 51, delimited ? "'" + body + "'\n" : body + "\n");
      // The item is longer than the limit, so a length of 2050 would have fitted: the refusal
      // comes from the value's own bound, not from the item.
      std::vector<char> v(3000, '.');
      call_items it;
      it.text(v.data(), v.size());
      const std::int32_t rc = read_list(51, k_err | (delimited ? 0 : FOR_SF_PAD_ALLOWED), it);
      EXPECT_EQ(rc, n <= 2049 ? 0 : 59) << n << (delimited ? " delimited" : " undelimited");
      if (n <= 2049) {
        EXPECT_EQ(std::string(v.data(), n), body);
        EXPECT_EQ(v[n], ' ');
      }
    }
  }
}

// The first letter after an optional point decides, so "Fred" is false. True is stored as -1 and
// false as 0, but a number goes in as it is: the last element becomes 1.
TEST(ListRead, LogicalValues) {
  temp_dir dir;
  {
    input_unit f(dir, 52, ".TRUE. TRUE t .f Fred, 1\n");
    std::int32_t v[6] = {7, 7, 7, 7, 7, 7};
    call_items it;
    it.array(16, v, sizeof v, 4);
    ASSERT_EQ(read_list(52, k_err, it), 0);
    EXPECT_EQ(v[0], -1);
    EXPECT_EQ(v[1], -1);
    EXPECT_EQ(v[2], -1);
    EXPECT_EQ(v[3], 0);
    EXPECT_EQ(v[4], 0);
    EXPECT_EQ(v[5], 1);
  }
  {
    // Under the alternate input rules a number is no LOGICAL value.
    input_unit f(dir, 52, "1\n");
    std::int32_t v = 7;
    call_items it;
    it.by_address(16, &v);
    EXPECT_EQ(read_list(52, k_err | FOR_SF_UPPER_VALID | FOR_SF_LIST_INPUT_ALT, it), 64);
    EXPECT_EQ(v, 7);
  }
  {
    std::int8_t a = 0;
    std::int16_t b = 0;
    std::int64_t c = 0;
    input_unit f(dir, 52, "T F T\n");
    call_items it;
    // Kinds of one, two and eight bytes. The items start at zero, so the 64-bit one equals -1 only
    // if all eight of its bytes were written.
    it.by_address(14, &a).by_address(15, &b).by_address(17, &c);
    ASSERT_EQ(read_list(52, k_err, it), 0);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, -1);
  }
}

// Two complex items as four parts, each real part followed by its imaginary part.
struct complex_case {
  const char* input;
  std::int32_t rc;
  double v[4];
};

// A single number or logical fills the real part and sets the imaginary part to zero, so "2*5"
// gives 5, 0, 5, 0. A null leaves both parts alone. Parts are stored as they are read: "(1 2)"
// fails at the missing comma with the real part already changed, and "(1,2 3" fails at the missing
// parenthesis after both.
TEST(ListRead, ComplexValues) {
  const double u = 9.0;
  // clang-format off
  const complex_case cases[] = {
      {"(1.0,2.0) (3,4)\n", 0, {1, 2, 3, 4}},
      {"(1.0,\n2.0)\n(3,4)\n", 0, {1, 2, 3, 4}},
      {"(1.0\n,2.0)\n(3,4)\n", 0, {1, 2, 3, 4}},
      {"( 1.0 , 2.0 ) , ( 3 , 4 )\n", 0, {1, 2, 3, 4}},
      {"3.0 (3,4)\n", 0, {3, 0, 3, 4}},
      {"2*(1.0,2.0)\n", 0, {1, 2, 1, 2}},
      {"2*5\n", 0, {5, 0, 5, 0}},
      {"T,,\n", 0, {-1, 0, u, u}},
      {",(3,4)\n", 0, {u, u, 3, 4}},
      {"(1,2) 3\n", 0, {1, 2, 3, 0}},
      {"(1,2 3\n", 59, {1, 2, u, u}},
      {"(1 2)\n", 59, {1, u, u, u}},
      {"((1,2)\n", 59, {u, u, u, u}},
  };
  // clang-format on
  temp_dir dir;
  for (const complex_case& c : cases) {
    input_unit f(dir, 53, c.input);
    double z[4] = {u, u, u, u};
    call_items it;
    it.array(40, z, sizeof z, 8);
    EXPECT_EQ(read_list(53, k_err, it), c.rc) << c.input;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(z[i], c.v[i]) << c.input << " part " << i;
  }
}

// The first call uses three of the five repeated ones. The other two are kept with the statement
// and fill v[3] and v[4] in the second call, before reading goes on with 2.
TEST(ListRead, RepeatCarriesAcrossCalls) {
  temp_dir dir;
  input_unit f(dir, 54, "5*1.0 2 3 4 5 6\n");
  double v[10] = {};
  for_iocb cb{};
  call_items first;
  // end_call leaves the statement open for the transfer call below, which must get the same
  // control block; end_list there finishes it.
  first.array(48, v, 3 * 8, 8).end_call();
  ASSERT_EQ(for_read_seq_lis(&cb, 54, k_err, first.desc.data(), first.slots.data()), 0);
  call_items second;
  second.array(48, v + 3, 7 * 8, 8).end_list();
  ASSERT_EQ(for_read_seq_lis_xmit(&cb, second.desc.data(), second.slots.data()), 0);
  const double want[10] = {1, 1, 1, 1, 1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(v[i], want[i]) << i;
  // Once the list has ended, the control block no longer refers to the unit.
  EXPECT_EQ(cb.lub, nullptr);
}

// The array without elements must not use up one of the three repeated fours. If it did, rest
// would start with 5 and the list would run into the end of the file.
TEST(ListRead, ZeroSizeArrayIsPassedOverAlone) {
  temp_dir dir;
  input_unit f(dir, 55, "3*4 5\n");
  std::int32_t none[1] = {-1};
  std::int32_t a = 0, b = 0;
  std::int32_t rest[2] = {0, 0};
  call_items it;
  it.by_address(9, &a).array(9, none, 0, 4).by_address(9, &b).array(9, rest, sizeof rest, 4);
  ASSERT_EQ(read_list(55, k_err, it), 0);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(none[0], -1);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(rest[0], 4);
  EXPECT_EQ(rest[1], 5);
}

// Ending a READ drops what is left of its record: the 2 and 3 are never seen, and the second
// statement starts at the 4.
TEST(ListRead, NextReadStartsWithTheNextRecord) {
  temp_dir dir;
  input_unit f(dir, 56, "1 2 3\n4 5\n");
  std::int32_t a = 0, b = 0;
  call_items first;
  first.by_address(9, &a);
  ASSERT_EQ(read_list(56, k_err, first), 0);
  call_items second;
  second.by_address(9, &b);
  ASSERT_EQ(read_list(56, k_err, second), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 4);
}

TEST(ListRead, UnformattedUnitIsRefused) {
  temp_dir dir;
  const std::string path = dir.file("unf.bin");
  // This environment variable names the file for unit 57, which the unformatted WRITE below then
  // connects without an OPEN.
  zrt::plat::env_set("FORT57", path.c_str());
  std::int32_t one = 1;
  for_iocb cb{};
  call_items w;
  w.by_address(9, &one).end_list();
  ASSERT_EQ(for_write_seq(&cb, 57, 0, w.desc.data(), w.slots.data()), 0);
  std::int32_t v = 0;
  call_items it;
  it.by_address(9, &v);
  // The unit is still connected as unformatted, and the list-directed READ is refused with 31.
  EXPECT_EQ(read_list(57, k_err, it), 31);
  close_unit(57);
  // Unset again so that a later use of unit 57 in this process does not pick up a path in the
  // temporary directory.
  zrt::plat::env_set("FORT57", nullptr);
}

// The message goes into a caller's buffer of fixed length, given among the keywords and announced
// by FOR_SF_IOMSG.
TEST(ListRead, IomsgCarriesTheMessage) {
  temp_dir dir;
  input_unit f(dir, 58, "1 x\n");
  std::int32_t v[2] = {0, 0};
  char msg[80];
  std::memset(msg, '.', sizeof msg);
  keywords kw;
  kw.iomsg(msg, sizeof msg).done();
  call_items it;
  it.array(9, v, sizeof v, 4);
  EXPECT_EQ(read_list(58, k_err | FOR_SF_IOMSG, it, &kw), 59);
  // The buffer is searched over its full length because it need not end in a null, and only the
  // fixed part of the message is required.
  EXPECT_NE(std::string(msg, sizeof msg).find("list-directed I/O syntax error"), std::string::npos)
      << std::string(msg, sizeof msg);
}

}  // namespace
