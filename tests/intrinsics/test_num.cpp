// INUM, JNUM, KNUM, RNUM, DNUM and QNUM.
#include <gtest/gtest.h>
#include <quadmath.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "support/child.h"
#include "intrinsics/message_capture.h"
#include "zorbelrt/intrinsics.h"

namespace {

// The routines take the text length as a signed 64-bit count, so the unsigned size is converted in
// one place.
std::int64_t n64(std::string_view s) { return static_cast<std::int64_t>(s.size()); }

// Fills the result with 0x5A bytes before the call, so bytes the routine fails to write do not
// pass for zeros by chance. It also checks that the routine returns the address of the result it
// was given.
__float128 qnum(std::string_view s) {
  __float128 q;
  std::memset(&q, 0x5A, sizeof q);
  EXPECT_EQ(for_qnum(&q, s.data(), n64(s)), &q);
  return q;
}

}  // namespace

TEST(TextToNumber, Integers) {
  zrt::test::message_capture capture;
  struct {
    const char* text;
    std::int64_t value;
  } const cases[] = {
      {"  42  ", 42}, {"", 0}, {"    ", 0}, {"-17", -17}, {"+5", 5}, {"1 2", 12}, {"007", 7},
  };
  // Every value here fits in 16 bits, so one table serves all three widths. Blanks are skipped
  // even between digits, so "1 2" gives 12, and an empty or all-blank field gives 0.
  for (const auto& c : cases) {
    const std::string_view t(c.text);
    EXPECT_EQ(for_jnum(t.data(), n64(t)), c.value) << c.text;
    EXPECT_EQ(for_inum(t.data(), n64(t)), c.value) << c.text;
    EXPECT_EQ(for_knum(t.data(), n64(t)), c.value) << c.text;
  }
  EXPECT_EQ(capture.last(), 0);
  EXPECT_EQ(for_inum("-32768", 6), -32768);  // sign-extended
  EXPECT_EQ(for_inum("32767", 5), 32767);
  EXPECT_EQ(for_jnum("-2147483648", 11), INT32_MIN);
  EXPECT_EQ(for_knum("9223372036854775807", 19), INT64_MAX);
  EXPECT_EQ(for_knum("-9223372036854775808", 20), INT64_MIN);
  // A negative length counts as an empty field: the result is 0 with no message, although the text
  // holds a digit.
  EXPECT_EQ(for_jnum("5", -3), 0);
  EXPECT_EQ(capture.last(), 0);
}

TEST(TextToNumber, Reals) {
  zrt::test::message_capture capture;
  EXPECT_EQ(for_rnum("15", 2), 15.0f);
  EXPECT_EQ(for_rnum("  1.25  ", 8), 1.25f);
  EXPECT_EQ(for_dnum("1.5D2", 5), 150.0);
  EXPECT_EQ(for_dnum("-2.5e-3", 7), -2.5e-3);
  EXPECT_EQ(for_dnum("", 0), 0.0);
  EXPECT_EQ(for_dnum("     ", 5), 0.0);
  EXPECT_TRUE(std::isinf(for_dnum("-Infinity", 9)));
  EXPECT_TRUE(std::isnan(for_rnum("NaN", 3)));
  // 0.1 has no exact binary form, so the expected value must be parsed at quad precision; a double
  // constant would differ in the low bits.
  EXPECT_TRUE(qnum("0.1") == strtoflt128("0.1", nullptr));
  EXPECT_TRUE(qnum("12") == 12);
  const __float128 z = qnum("   ");
  // Comparing bytes is stricter than comparing with 0, since it also rejects a negative zero.
  const unsigned char zero[16] = {};
  EXPECT_EQ(std::memcmp(&z, zero, 16), 0);
  EXPECT_EQ(capture.last(), 0);
}

TEST(TextToNumber, BadTextIsReported) {
  zrt::test::message_capture capture;
  struct {
    const char* text;
    int kind;  // 2, 4, 8 integers; -4, -8, -16 reals
    int message;
  } const cases[] =
      {
          {"40000", 2, 545}, {"12a", 4, 545},   {"3000000000", 4, 545}, {"1.5", 4, 545},
          {"x", 8, 545},     {"1.5x", -4, 547}, {"abc", -8, 547},       {"1.2.3", -16, 547},
          {"12\t", 4, 545},  // a tab at the end stays in the field
      };
  for (const auto& c : cases) {
    // Cleared for each case, so a message left by the case before cannot satisfy the check.
    capture.last() = 0;
    const std::string_view t(c.text);
    switch (c.kind) {
      case 2:
        for_inum(t.data(), n64(t));
        break;
      case 4:
        for_jnum(t.data(), n64(t));
        break;
      case 8:
        for_knum(t.data(), n64(t));
        break;
      case -4:
        for_rnum(t.data(), n64(t));
        break;
      case -8:
        for_dnum(t.data(), n64(t));
        break;
      default:
        qnum(t);
        break;
    }
    EXPECT_EQ(capture.last(), c.message) << c.text;
  }
}

TEST(TextToNumber, LengthsBeyondAFieldWidthAreRefused) {
  // Only the length is looked at before the refusal: the text is never read that far.
  zrt::test::message_capture capture;
  const char digits[] = "1234";
  // The low 32 bits of 2^33 are all zero, so a routine that narrowed the length would see an empty
  // field and return 0 silently. The message checks below tell that apart from a refusal.
  const std::int64_t huge = std::int64_t{1} << 33;
  // The trailing-blank scan stops at once on a non-blank last character, so point the text
  // such that its last byte is a digit.
  const char* text = reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(digits + 3) -
                                                   static_cast<std::uintptr_t>(huge - 1));
  EXPECT_EQ(for_jnum(text, huge), 0);
  EXPECT_EQ(capture.last(), 545);
  capture.last() = 0;
  EXPECT_EQ(for_dnum(text, huge), 0.0);
  EXPECT_EQ(capture.last(), 547);
}

ZRT_CHILD(num_bad_severe) {
  for_jnum("12a", 3);
  // Reached only if the call returns, and the zero status then fails the parent test.
  return 0;
}

TEST(TextToNumber, BadTextEndsTheProgramWithoutAHandler) {
  const auto r = zrt::test::run_child("num_bad_severe");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("invalid INTEGER"), std::string::npos) << r.err;
}
