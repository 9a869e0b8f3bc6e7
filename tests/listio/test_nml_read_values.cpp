// Namelist READ: the value a constant stores into an object of every numeric and logical
// kind, the error it gives, and that a failed value leaves the object as it was.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstdint>
#include <cstring>
#include <string>

#include "nml_support.h"
#include "platform/platform.h"

using namespace zrt::test;

namespace {

constexpr std::uint64_t k_fill = 0xABABABABABABABABull;  // the object before the READ

struct row {
  std::uint8_t type;
  int size;
  const char* text;
  std::int32_t rc;
  std::uint64_t want;  // the object's bytes (low `size` bytes); the fill when rc != 0
};

constexpr std::uint64_t i(std::int64_t v) { return static_cast<std::uint64_t>(v); }
std::uint64_t f4(float v) { return std::bit_cast<std::uint32_t>(v); }
std::uint64_t f8(double v) { return std::bit_cast<std::uint64_t>(v); }
std::uint64_t c4(float re, float im) {
  return f4(re) | (static_cast<std::uint64_t>(f4(im)) << 32);
}

std::uint64_t low(std::uint64_t v, int size) {
  return size >= 8 ? v : v & ((std::uint64_t{1} << (8 * size)) - 1);
}

// The group "&G V = text /" read from an internal file or from a file on `unit`.
std::int32_t read_one(const row& r, bool internal, int unit, std::uint64_t* object) {
  const std::string text = " &G V = " + std::string(r.text) + " /";
  std::string record = text;
  nml_group g;
  if (internal) {
    g.array(FOR_TYPE_CHARACTER, record.data(), record.size(), record.size());
  }
  g.name("g").name("v").scalar(r.type, object);
  if (internal) return read_nml_internal(FOR_SF_ERR | FOR_SF_END, g);
  temp_dir dir;
  const std::string path = dir.file("v.nml");
  write_file(path, text + "\n");
  const std::string var = "FORT" + std::to_string(unit);
  zrt::plat::env_set(var.c_str(), path.c_str());
  const std::int32_t rc = read_nml(unit, FOR_SF_ERR | FOR_SF_END, g);
  close_unit(unit);
  zrt::plat::env_set(var.c_str(), nullptr);
  return rc;
}

TEST(NmlReadValues, ConstantsToStoredValuesAndErrors) {
  // clang-format off
  const row rows[] = {
      // Integers written as integers: the object's own conversion; out of its range the
      // value is a syntax error (17) and the object keeps its bytes.
      {FOR_TYPE_INT1, 1, "127", 0, i(127)},
      {FOR_TYPE_INT1, 1, "-128", 0, i(-128)},
      {FOR_TYPE_INT1, 1, "128", 17, k_fill},
      {FOR_TYPE_INT2, 2, "-32768", 0, i(-32768)},
      {FOR_TYPE_INT2, 2, "32768", 17, k_fill},
      {FOR_TYPE_INT4, 4, "+2147483647", 0, i(2147483647)},
      {FOR_TYPE_INT4, 4, "2147483648", 17, k_fill},
      {FOR_TYPE_INT4, 4, "-99999999999", 17, k_fill},
      {FOR_TYPE_INT8, 8, "9223372036854775807", 0, i(INT64_MAX)},
      {FOR_TYPE_INT8, 8, "-9223372036854775808", 0, i(INT64_MIN)},
      {FOR_TYPE_INT8, 8, "9223372036854775808", 17, k_fill},
      // Reals into integers: truncated toward zero, stored by the object's size.
      {FOR_TYPE_INT1, 1, "2.9", 0, i(2)},
      {FOR_TYPE_INT1, 1, "-2.9", 0, i(-2)},
      {FOR_TYPE_INT1, 1, "300.5", 0, i(300)},          // the low 8 bits
      {FOR_TYPE_UINT1, 1, "1E3", 0, i(1000)},
      {FOR_TYPE_INT2, 2, "-7.5", 0, i(-7)},
      {FOR_TYPE_INT2, 2, "70000.", 0, i(70000)},       // the low 16 bits
      {FOR_TYPE_UINT2, 2, "6.5D1", 0, i(65)},
      {FOR_TYPE_INT4, 4, "1.5", 0, i(1)},
      {FOR_TYPE_INT4, 4, "-2.5E0", 0, i(-2)},
      {FOR_TYPE_INT4, 4, "1+2", 0, i(100)},
      {FOR_TYPE_INT4, 4, "3E9", 0, i(INT32_MIN)},      // outside: the most negative value
      {FOR_TYPE_INT4, 4, "-INF", 0, i(INT32_MIN)},
      {FOR_TYPE_UINT4, 4, "5E9", 0, i(5000000000)},    // the low 32 bits
      {FOR_TYPE_INT8, 8, "1.5E18", 0, i(1500000000000000000)},
      {FOR_TYPE_INT8, 8, "123456789012345678.9", 0, i(123456789012345678)},
      {FOR_TYPE_INT8, 8, "-9.2E18", 0, i(-9200000000000000000)},
      {FOR_TYPE_INT8, 8, "9.3E18", 0, i(INT64_MIN)},
      {FOR_TYPE_UINT8, 8, "1.8E19", 0, 18000000000000000000ull},
      // Logical objects: logical values, integers and truncated reals.
      {FOR_TYPE_LOG1, 1, ".TRUE.", 0, 0xFF},
      {FOR_TYPE_LOG2, 2, "F", 0, 0},
      {FOR_TYPE_LOG4, 4, "T", 0, i(-1)},
      {FOR_TYPE_LOG4_ALT, 4, "7", 0, i(7)},
      {FOR_TYPE_LOG4, 4, "2.7", 0, i(2)},
      {FOR_TYPE_LOG8, 8, "-3.5", 0, i(-3)},
      {FOR_TYPE_LOG8, 8, ".false.", 0, 0},
      // Logical values into integers and reals.
      {FOR_TYPE_INT4, 4, "T", 0, i(-1)},
      {FOR_TYPE_INT2, 2, ".F.", 0, 0},
      {FOR_TYPE_REAL8, 8, "T", 17, k_fill},  // not a real value, and not a name
      // Reals and complex values.
      {FOR_TYPE_REAL4, 4, "1.5", 0, f4(1.5f)},
      {FOR_TYPE_REAL4, 4, "5", 0, f4(5.0f)},
      {FOR_TYPE_REAL8, 8, "0.1", 0, f8(0.1)},
      {FOR_TYPE_REAL8, 8, "-1.25D-3", 0, f8(-1.25e-3)},
      {FOR_TYPE_REAL8, 8, "E5", 17, k_fill},
      {FOR_TYPE_COMPLEX4, 8, "(1.5, -2)", 0, c4(1.5f, -2.0f)},
      {FOR_TYPE_COMPLEX4, 8, "3", 0, c4(3.0f, 0.0f)},
      // A complex constant for an integer or logical object: its real part, converted as
      // for the object.
      {FOR_TYPE_INT8, 8, "(1,2)", 0, i(1)},
      {FOR_TYPE_INT4, 4, "( -2.7 , 5 )", 0, i(-2)},
      {FOR_TYPE_LOG4, 4, "(3, 4)", 0, i(3)},
      {FOR_TYPE_INT2, 2, "(1 2)", 17, k_fill},
      // Values of a kind the object cannot take leave it as it was.
      {FOR_TYPE_INT4, 4, "'12'", 64, k_fill},
      {FOR_TYPE_INT4, 4, "1.2.3", 17, k_fill},
  };
  // clang-format on
  int unit = 170;
  for (const row& r : rows) {
    for (const bool internal : {true, false}) {
      std::uint64_t object = k_fill;
      const std::int32_t rc = read_one(r, internal, unit++, &object);
      const char* where = internal ? " (internal)" : " (file)";
      EXPECT_EQ(rc, r.rc) << r.text << where;
      EXPECT_EQ(low(object, r.size), low(r.want, r.size)) << r.text << where;
      if (r.size < 8)
      {
        EXPECT_EQ(object >> (8 * r.size), k_fill >> (8 * r.size)) << r.text << where << ": past the object";
      }
    }
  }
}

// A repeated real into integer elements: each element takes the truncated value.
TEST(NmlReadValues, RepeatedRealsIntoIntegerArrays) {
  std::int16_t a[4] = {9, 9, 9, 9};
  std::string record = " &G A = 2*-3.75, 1E2 /";
  nml_group g;
  g.array(FOR_TYPE_CHARACTER, record.data(), record.size(), record.size());
  g.name("g").name("a").array(FOR_TYPE_INT2, a, sizeof a, 2);
  ASSERT_EQ(read_nml_internal(FOR_SF_ERR, g), 0);
  EXPECT_EQ(a[0], -3);
  EXPECT_EQ(a[1], -3);
  EXPECT_EQ(a[2], 100);
  EXPECT_EQ(a[3], 9);
}

// Plain decimal values for REAL and COMPLEX objects, which the lexer reads straight from the
// record when one IEEE operation gives them: the value the full conversion gives, however the
// value ends, in the processor's every rounding mode, and the full conversion's error for
// what only looks plain at first.
TEST(NmlReadValues, PlainRealsReadAsTheFullConversionReadsThem) {
  // clang-format off
  const row rows[] = {
      {FOR_TYPE_REAL8, 8, "394154.368589448", 0, f8(394154.368589448)},
      {FOR_TYPE_REAL8, 8, "-207050.953606950,", 0, f8(-207050.953606950)},
      {FOR_TYPE_REAL8, 8, "0.1\t", 0, f8(0.1)},
      {FOR_TYPE_REAL8, 8, "+7", 0, f8(7.0)},
      {FOR_TYPE_REAL8, 8, "-0.0", 0, f8(-0.0)},
      {FOR_TYPE_REAL8, 8, "1e22", 0, f8(1e22)},
      {FOR_TYPE_REAL8, 8, "1e23", 0, f8(1e23)},
      {FOR_TYPE_REAL8, 8, "1.5d3", 0, f8(1.5e3)},
      {FOR_TYPE_REAL8, 8, "2.5Q-3", 0, f8(2.5e-3)},
      {FOR_TYPE_REAL8, 8, "1.5e+003", 0, f8(1.5e3)},
      {FOR_TYPE_REAL8, 8, "3.3e-22", 0, f8(3.3e-22)},
      {FOR_TYPE_REAL8, 8, "3.3e-23", 0, f8(3.3e-23)},
      {FOR_TYPE_REAL8, 8, "9007199254740993", 0, f8(9007199254740993.0)},
      {FOR_TYPE_REAL8, 8, "1234567890123456789", 0, f8(1234567890123456789.0)},
      {FOR_TYPE_REAL8, 8, "12345678901234567890123", 0, f8(12345678901234567890123.0)},
      {FOR_TYPE_REAL8, 8, "4.35&END", 0, f8(4.35)},
      {FOR_TYPE_REAL8, 8, "4.35$END", 0, f8(4.35)},
      {FOR_TYPE_REAL8, 8, "1.5x", 17, k_fill},
      {FOR_TYPE_REAL8, 8, "1.5.", 17, k_fill},
      {FOR_TYPE_REAL8, 8, "1.5e", 0, f8(1.5)},  // no exponent digits: none
      {FOR_TYPE_REAL4, 4, "0.3", 0, f4(0.3f)},
      {FOR_TYPE_REAL4, 4, "-16777217", 0, f4(-16777216.0f)},
      {FOR_TYPE_REAL4, 4, "1e10", 0, f4(1e10f)},
      {FOR_TYPE_REAL4, 4, "1e11", 0, f4(1e11f)},
      {FOR_TYPE_REAL4, 4, "3.4028235e38", 0, f4(3.4028235e38f)},
      {FOR_TYPE_COMPLEX4, 8, "(0.1, -0.3)", 0, c4(0.1f, -0.3f)},
      {FOR_TYPE_COMPLEX4, 8, "(0.1,-0.3 )", 0, c4(0.1f, -0.3f)},
      {FOR_TYPE_COMPLEX8, 16, "0.7", 0, f8(0.7)},
  };
  // clang-format on
  int unit = 230;
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    for (const row& r : rows) {
      for (const bool internal : {true, false}) {
        std::uint64_t object[2] = {k_fill, k_fill};
        ASSERT_EQ(std::fesetround(mode), 0);
        const std::int32_t rc = read_one(r, internal, unit++, object);
        std::fesetround(FE_TONEAREST);
        const char* where = internal ? " (internal)" : " (file)";
        EXPECT_EQ(rc, r.rc) << r.text << where << " processor mode " << mode;
        EXPECT_EQ(low(object[0], r.size), low(r.want, r.size))
            << r.text << where << " processor mode " << mode;
        if (r.size == 16 && r.rc == 0) EXPECT_EQ(object[1], 0u) << r.text << where;
      }
    }
  }
}

}  // namespace
