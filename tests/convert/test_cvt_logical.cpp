// Logical values to field text and back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "zorbelrt/cvt.h"

namespace {

// The buffer is prefilled with this byte, so a field that reads back as "###" is one the converter
// left alone, while "****" is text it wrote.
constexpr char kUntouched = '#';

enum class which { plain, ex, ex_any, wide };

std::string out_field(which r, std::int64_t value, std::int32_t w, std::int32_t flags,
                      cvt_status* st) {
  // One guard byte stands on each side of the field: w = 3 gives five bytes with the field at
  // indices 1 to 3. A zero or negative width leaves just the two guards and an empty result, yet w
  // itself still reaches the converter unclamped.
  std::string buf(static_cast<std::size_t>(w > 0 ? w : 0) + 2, kUntouched);
  char* o = buf.data() + 1;
  switch (r) {
    case which::plain:
      *st = cvt_boolean_to_text(static_cast<std::int32_t>(value), w, flags, o);
      break;
    case which::ex:
      *st = cvt_boolean_to_text_ex(static_cast<std::int32_t>(value), w, flags, o, 4);
      break;
    // Bit 32 of the last argument changes how the letter form reads an even nonzero value: 2 gives
    // "T" here and "F" through ex.
    case which::ex_any:
      *st = cvt_boolean_to_text_ex(static_cast<std::int32_t>(value), w, flags, o, 4 | (1ull << 32));
      break;
    // This path keeps all 64 bits. Narrowed like the other three, 0x100000000 would become 0 and
    // print FALSE instead of TRUE.
    case which::wide:
      *st = cvt_boolean64_to_text(static_cast<std::uint64_t>(value), w, flags, o);
      break;
  }
  EXPECT_EQ(buf.front(), kUntouched);
  EXPECT_EQ(buf.back(), kUntouched);
  return buf.substr(1, buf.size() - 2);
}

struct LogOut {
  which r;
  std::int64_t value;
  std::int32_t w, flags;
  std::string text;
  cvt_status status;
};

// Outside ex_any, the letter form (0x4000000) takes the low bit, so 2 is F and -1 is T. With
// neither form flag the digit form prints the inverse of the low bit: 1 gives "0", while 0 and 2
// give "1". A zero width succeeds even with flags of -1, but a negative width gives status 6.
TEST(BooleanToText, Table) {
  const LogOut cases[] = {
      {which::plain, 1, 3, 0x4000000, "  T", 0},
      {which::plain, 2, 3, 0x4000000, "  F", 0},
      {which::plain, -1, 1, 0x4000000, "T", 0},
      {which::plain, 0, 1, 0x4000000, "F", 0},
      {which::ex, 2, 3, 0x4000000, "  F", 0},
      {which::ex_any, 2, 3, 0x4000000, "  T", 0},
      {which::ex_any, 0, 3, 0x4000000, "  F", 0},
      {which::wide, 2, 3, 0x4000000, "  F", 0},
      {which::wide, static_cast<std::int64_t>(0x8000000000000001ull), 3, 0x4000000, "  T", 0},
      {which::plain, 1, 6, 0x2000000, "  TRUE", 0},
      {which::plain, 0, 6, 0x2000000, " FALSE", 0},
      {which::plain, 2, 4, 0x2000000, "TRUE", 0},  // the word form: any nonzero value
      {which::wide, 0x100000000LL, 4, 0x2000000, "TRUE", 0},
      {which::plain, 0, 5, 0x2000000, "FALSE", 0},
      {which::plain, 0, 4, 0x2000000, "****", 2},  // too narrow for the word
      {which::plain, 1, 3, 0x2000000, "***", 2},
      {which::plain, 1, 3, 0x6000000, "  T", 0},  // the letter form is tested first
      {which::plain, 1, 1, 0, "0", 0},
      {which::plain, 0, 3, 0, "  1", 0},
      {which::plain, 2, 2, 0, " 1", 0},
      {which::ex_any, 2, 2, 0, " 1", 0},  // the digit form reads only the low bit
      {which::wide, 3, 2, 0, " 0", 0},
      {which::plain, 1, 0, -1, "", 0},
      {which::plain, 1, -1, 0, "", 6},
      {which::plain, 1, 3, static_cast<std::int32_t>(0x80000000u), "###", 4},
      {which::plain, 1, 3, 0x1, "###", 4},
      {which::plain, 1, 3, 0x4000010, "###", 4},
      {which::ex, 1, 3, 0x10, "###", 4},
      {which::wide, 1, 3, 0x8000000, "###", 4},
  };
  for (const auto& c : cases) {
    cvt_status st;
    EXPECT_EQ(out_field(c.r, c.value, c.w, c.flags, &st), c.text)
        << c.value << " flags " << c.flags;
    // st is filled by the call in the check above, so this check has to come second.
    EXPECT_EQ(st, c.status) << c.value << " flags " << c.flags;
  }
}

struct LogIn {
  std::string text;
  std::int32_t flags;
  std::int32_t value;
  cvt_status status;
};

// In the letter form blanks are skipped, then one optional '.', and the next letter decides: "tx"
// is true, "..T" fails. The digit form is inverted as on output, so "0" reads as 1. A blank field
// is false in the letter form but an error in the digit form.
TEST(TextToBoolean, Table) {
  const LogIn cases[] = {
      {"  .t", 0x4000000, -1, 0},
      {".", 0x4000000, 0, 1},
      {"  .", 0x4000000, 0, 1},
      {"   ", 0x4000000, 0, 0},
      {"", 0x4000000, 0, 0},
      {"   ", 0, 0, 1},
      {"0", 0, 1, 0},
      {"1", 0, 0, 0},
      {"  0", 0, 1, 0},
      {"2", 0, 0, 1},
      {"T", 0, 0, 1},
      {".TRUE.", 0x4000000, -1, 0},
      {"T", 0x4000000, -1, 0},
      {"true", 0x4000000, -1, 0},
      {".f", 0x4000000, 0, 0},
      {"FALSE", 0x2000000, 0, 0},
      {"tx", 0x2000000, -1, 0},
      {"..T", 0x4000000, 0, 1},
      {"X", 0x4000000, 0, 1},
      {".X", 0x4000000, 0, 1},
      {"\tT", 0x4000000, 0, 1},  // only blanks are skipped
      {"T", 0x10, 0, 0},         // other flags: nothing read
      {"T", static_cast<std::int32_t>(0x84000000u), 0, 4},
  };
  for (const auto& c : cases) {
    // No row expects 99, so a row with value 0 and a nonzero status shows that the failing call
    // still stores 0.
    std::int32_t v = 99;
    EXPECT_EQ(
        cvt_text_to_boolean(c.text.data(), static_cast<std::int32_t>(c.text.size()), c.flags, &v),
        c.status)
        << "[" << c.text << "]";
    EXPECT_EQ(v, c.value) << "[" << c.text << "]";
    std::int64_t v64 = 99;
    EXPECT_EQ(cvt_text_to_boolean64(c.text.data(), static_cast<std::int32_t>(c.text.size()),
                                    c.flags, &v64),
              c.status);
    EXPECT_EQ(v64, c.value) << "[" << c.text << "]";
  }
  std::int32_t v = 99;
  EXPECT_EQ(cvt_text_to_boolean("T", -1, 0x4000000, &v), 6);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(cvt_text_to_boolean("T", 0, -1, &v), 0);  // an empty field before the flags
  // Only len bytes: a '.' that ends the field does not look past it.
  EXPECT_EQ(cvt_text_to_boolean(".T", 1, 0x4000000, &v), 1);
}

// Any true value reads back as -1. The value 2 separates the forms: the letter form writes F and
// reads 0, the word form writes TRUE and reads -1. The buffer has no terminator, so the length 7
// is passed both ways.
TEST(Boolean, RoundTrips) {
  for (std::int32_t value : {0, 1, -1, 2, 3}) {
    char buf[7];
    ASSERT_EQ(cvt_boolean_to_text(value, 7, 0x4000000, buf), 0);
    std::int32_t back = 5;
    ASSERT_EQ(cvt_text_to_boolean(buf, 7, 0x4000000, &back), 0);
    EXPECT_EQ(back, (value & 1) ? -1 : 0);
    ASSERT_EQ(cvt_boolean_to_text(value, 7, 0x2000000, buf), 0);
    ASSERT_EQ(cvt_text_to_boolean(buf, 7, 0x2000000, &back), 0);
    EXPECT_EQ(back, value ? -1 : 0);
  }
}

}  // namespace
