// Whole records of list-directed WRITE: every data type in its default field, by value.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "list_support.h"

using namespace zrt::test;

namespace {

// One row of a table: a single list item given as raw storage, and the exact record that writing
// it must produce.
struct value_case {
  const char* name;
  // Item type code. It must agree with the size and layout of `bytes`: 5, 7, 9 and 11 go with
  // integers of 1, 2, 4 and 8 bytes here.
  std::uint8_t type;
  std::vector<std::uint8_t> bytes;
  for_stmt_flags flags;
  // The expected text keeps its leading and trailing blanks but has no newline, because `lines`
  // strips it.
  std::string record;
};

// Integer rows name T explicitly: a bare `raw(127)` would deduce int and give four bytes where
// code 5 is paired with one.
template <class T>
std::vector<std::uint8_t> raw(T v) {
  std::vector<std::uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}
// Real part first, imaginary part directly after it, both of the same T, so two floats give 8
// bytes.
template <class T>
std::vector<std::uint8_t> pair(T re, T im) {
  std::vector<std::uint8_t> b(2 * sizeof re);
  std::memcpy(b.data(), &re, sizeof re);
  std::memcpy(b.data() + sizeof re, &im, sizeof im);
  return b;
}
// binary128 by its high and low words.
std::vector<std::uint8_t> quad(std::uint64_t hi, std::uint64_t lo = 0) {
  std::vector<std::uint8_t> b(16);
  std::memcpy(b.data(), &lo, 8);
  std::memcpy(b.data() + 8, &hi, 8);
  return b;
}

using fl = std::numeric_limits<float>;
using dl = std::numeric_limits<double>;
// Without these flags -0.0f is expected as 0.0000000E+00; with them the sign appears.
constexpr for_stmt_flags minus0 = FOR_SF_UPPER_VALID | FOR_SF_MINUS_ZERO;

// getline drops each newline, and a final one adds no empty entry: " T\n" gives one line, empty
// text gives none.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Each case is one statement on a unit of its own flags' connection.
void run_table(const std::vector<value_case>& cases, std::int32_t unit) {
  temp_dir dir;
  for (const value_case& c : cases) {
    file_unit f(dir, unit);
    call_items it;
    // `c` is const, so the item points at a local copy, which stays alive through the write.
    std::vector<std::uint8_t> v = c.bytes;
    it.by_address(c.type, v.data());
    ASSERT_EQ(write_list(unit, c.flags, it), 0) << c.name;
    const auto got = lines(f.contents());
    // This guards `got[0]` and rejects a value split over several records. A failed ASSERT leaves
    // only this function, skipping the remaining rows but not the rest of the calling test.
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0], c.record) << c.name;
  }
}

TEST(ListValues, IntegerAndLogical) {
  run_table(
      {
          {"int1 127", 5, raw<std::int8_t>(127), 0, "  127"},
          {"int1 -128", 5, raw<std::int8_t>(-128), 0, " -128"},
          {"int2 -32768", 7, raw<std::int16_t>(-32768), 0, " -32768"},
          {"int2 0", 7, raw<std::int16_t>(0), 0, "      0"},
          {"int4 1", 9, raw<std::int32_t>(1), 0, "           1"},
          {"int4 min", 9, raw<std::int32_t>(INT32_MIN), 0, " -2147483648"},
          {"int4 max", 9, raw<std::int32_t>(INT32_MAX), 0, "  2147483647"},
          {"int8 min", 11, raw<std::int64_t>(INT64_MIN), 0, "  -9223372036854775808"},
          {"int8 max", 11, raw<std::int64_t>(INT64_MAX), 0, "   9223372036854775807"},
          {"int1 alt widths", 5, raw<std::int8_t>(7), FOR_SF_ALT_LIST, "           7"},
          {"int2 alt widths", 7, raw<std::int16_t>(7), FOR_SF_ALT_LIST, "           7"},
          {"logical4 true", 13, raw<std::int32_t>(-1), 0, " T"},
          {"logical4 false", 13, raw<std::int32_t>(0), 0, " F"},
          {"logical1 true", 14, raw<std::int8_t>(-1), 0, " T"},
          {"logical8 false", 17, raw<std::int64_t>(0), 0, " F"},
      },
      41);
}

TEST(ListValues, Real4) {
  // Default records are 15 characters wide in both forms: 1.0 is fixed with four trailing blanks
  // where the exponent would stand, while 0 and 1e7 take the exponent form.
  run_table(
      {
          {"1", 26, raw(1.0f), 0, "   1.000000    "},
          {"0", 26, raw(0.0f), 0, "  0.0000000E+00"},
          {"-0", 26, raw(-0.0f), 0, "  0.0000000E+00"},
          {"-0 minus-zero", 26, raw(-0.0f), minus0, " -0.0000000E+00"},
          {"huge", 26, raw(fl::max()), 0, "  3.4028235E+38"},
          {"tiny", 26, raw(fl::min()), 0, "  1.1754944E-38"},
          {"subnormal", 26, raw(fl::denorm_min()), 0, "  1.4012985E-45"},
          {"infinity", 26, raw(fl::infinity()), 0, "       Infinity"},
          {"-infinity", 26, raw(-fl::infinity()), 0, "      -Infinity"},
          {"nan", 26, raw(fl::quiet_NaN()), 0, "            NaN"},
          {"-2.5", 26, raw(-2.5f), 0, "  -2.500000    "},
          {"1e7", 26, raw(1.0e7f), 0, "  1.0000000E+07"},
          {"alt widths", 26, raw(1.0f), FOR_SF_ALT_LIST, "        1.000000"},
      },
      42);
}

TEST(ListValues, Real8) {
  // Sixteen significant digits are expected, so the largest double rounds up to
  // 1.797693134862316E+308, slightly above its true value; the text is no exact round trip.
  run_table(
      {
          {"1", 48, raw(1.0), 0, "   1.00000000000000     "},
          {"0.1", 48, raw(0.1), 0, "  0.100000000000000     "},
          {"0", 48, raw(0.0), 0, "  0.000000000000000E+000"},
          {"-0 minus-zero", 48, raw(-0.0), minus0, " -0.000000000000000E+000"},
          {"huge", 48, raw(dl::max()), 0, "  1.797693134862316E+308"},
          {"tiny", 48, raw(dl::min()), 0, "  2.225073858507201E-308"},
          {"subnormal", 48, raw(dl::denorm_min()), 0, "  4.940656458412465E-324"},
          {"infinity", 48, raw(dl::infinity()), 0, "                Infinity"},
          {"nan", 48, raw(dl::quiet_NaN()), 0, "                     NaN"},
          {"alt widths", 48, raw(1.0), FOR_SF_ALT_LIST, "        1.000000000000000"},
      },
      43);
}

TEST(ListValues, Real16) {
  // The top 16 bits hold sign and biased exponent: 0x3FFF gives 1.0, 0x7FFE the largest finite
  // exponent. `quad(0, 1)` sets just the lowest fraction bit, the smallest subnormal.
  run_table(
      {
          {"1", 50, quad(0x3FFF000000000000ull), 0, "   1.00000000000000000000000000000000      "},
          {"0", 50, quad(0), 0, "  0.000000000000000000000000000000000E+0000"},
          {"huge", 50, quad(0x7FFEFFFFFFFFFFFFull, ~0ull), 0,
           "  1.189731495357231765085759326628007E+4932"},
          {"tiny", 50, quad(0x0001000000000000ull), 0,
           "  3.362103143112093506262677817321753E-4932"},
          {"subnormal", 50, quad(0, 1), 0, "  6.475175119438025110924438958227647E-4966"},
          {"infinity", 50, quad(0x7FFF000000000000ull), 0,
           "                                   Infinity"},
          {"nan", 50, quad(0x7FFF800000000000ull), 0,
           "                                        NaN"},
      },
      44);
}

TEST(ListValues, ComplexAndCharacter) {
  // The parts lose the padding a lone real would have, so 1.0f becomes 1.000000 right before the
  // comma. Alternative widths put blanks before the parenthesis instead.
  run_table(
      {
          {"complex4", 29, pair(1.0f, 2.0f), 0, " (1.000000,2.000000)"},
          {"complex4 alt widths", 29, pair(1.0f, 2.0f), FOR_SF_ALT_LIST,
           "               (1.000000,2.000000)"},
          {"complex8", 40, pair(1.5, -2.25), 0, " (1.50000000000000,-2.25000000000000)"},
          {"complex8 zero", 40, pair(0.0, 0.0), 0,
           " (0.000000000000000E+000,0.000000000000000E+000)"},
      },
      45);
  temp_dir dir;
  file_unit f(dir, 46);
  call_items it;
  it.text("abc", 3);
  ASSERT_EQ(write_list(46, 0, it), 0);
  // Comparing the whole file also checks the newline, which `run_table` can't see, and shows one
  // leading blank and no quotes around the text.
  EXPECT_EQ(f.contents(), " abc\n");
}

}  // namespace
