// NaN payload scanners, and the engines' promise never to read past the field.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "convert/cvt_engine.h"

namespace {

// count is the number of characters taken from the start of the field through the closing
// parenthesis, leading blanks and tabs included: two blanks plus "(ab_9)" give 8. Zero means no
// payload was found.
struct Case {
  const char* text;
  // An explicit length shortens the field without touching the text: 7 cuts the ")" off "
  // (ab_9)", so the scan must give 0.
  int len;  // -1: strlen
  long count;
};

TEST(EngineNaN, PayloadScanner) {
  // clang-format off
    const Case cases[] = {
        {"(x", -1, 0},       {"( x)", -1, 0},      {"x)", -1, 0},   {"  (ab_9)", -1, 8}, {"  (ab_9)", 7, 0},
        {"()", -1, 2},       {"(a)b", -1, 3},      {"", -1, 0},     {"((a)", -1, 0},     {"(a b)", -1, 0},
        {"(a-b)", -1, 0},    {"\t(Z9)", -1, 5},    {"a", -1, 0},    {")", -1, 0},        {"(abc)", 0, 0},
    };
  // clang-format on
  for (const Case& c : cases) {
    int len = c.len < 0 ? int(std::strlen(c.text)) : c.len;
    cvt_nan_scan_result_t t;
    cvt__scan_nan_payload_t(&t, c.text, len);
    EXPECT_EQ(t.count, c.count) << c.text;
    // The payload characters are counted but don't alter the result: a row that matches and one
    // that doesn't both give the default NaN.
    EXPECT_EQ(t.nan, CVT_DEFAULT_NAN_T);
    cvt_nan_scan_result_s s;
    cvt__scan_nan_payload_s(&s, c.text, len);
    EXPECT_EQ(s.count, c.count) << c.text;
    EXPECT_EQ(s.nan, CVT_DEFAULT_NAN_S);
    cvt_nan_scan_result_x x;
    cvt__scan_nan_payload_x(&x, c.text, len);
    EXPECT_EQ(x.count, c.count) << c.text;
    EXPECT_EQ(x.nan.hi, CVT_DEFAULT_NAN_X_HI);
    EXPECT_EQ(x.nan.lo, 0u);
  }
  cvt_nan_scan_result_t t;
  cvt__scan_nan_payload_t(&t, nullptr, 5);
  // A null pointer must give no payload even when the length claims five characters.
  EXPECT_EQ(t.count, 0);
  // A NUL inside the field ends the scan with no payload.
  cvt__scan_nan_payload_t(&t, "(a\0)", 4);
  EXPECT_EQ(t.count, 0);
}

// Fields held in exact-size heap blocks with no terminator: a read past the
// field is caught by the address sanitizer.
TEST(EngineNaN, NeverReadsPastTheField) {
  // Each text breaks off where a scanner would want to look one character further: inside a
  // payload, an exponent, a prefix or a word. None holds a closed payload, so the scan below
  // expects 0 throughout.
  const char* texts[] = {"(ab",
                         "  (",
                         "(",
                         "(x1_",
                         "nan(ab",
                         "nan(",
                         "inf",
                         "infinit",
                         "1.5e",
                         "0x1p",
                         "1e-",
                         "-",
                         "12345678901234567890123456789012345678901234567890",
                         "nan",
                         "1 ",
                         "0x"};
  for (const char* t : texts) {
    size_t n = std::strlen(t);
    // Sized to n exactly, with no room for a terminator, so that even a one-byte overrun leaves
    // the block.
    std::unique_ptr<char[]> field(new char[n]);
    std::memcpy(field.get(), t, n);
    cvt_nan_scan_result_t r;
    cvt__scan_nan_payload_t(&r, field.get(), int(n));
    EXPECT_EQ(r.count, 0) << t;
    // Five option bits are set together so that one call per text covers them all.
    cvt_engine_flags all =
        CVT_OPTIONS_VALID | CVT_D2B_WORDS | CVT_D2B_HEX | CVT_D2B_BLANK_NULL | CVT_D2B_STRICT;
    const char* end = nullptr;
    int st = 0;
    // The returned value and status don't matter here, only where the engine stopped.
    cvt__decimal_to_binary_t(field.get(), int(n), all, 0, 0, &end, &st, 0);
    EXPECT_LE(end, field.get() + n);
    cvt__decimal_to_binary_s(field.get(), int(n), all, 0, 0, &end, &st, 0);
    cvt_binary128 v;
    cvt__decimal_to_binary_x(&v, field.get(), int(n), all, 0, 0, &end, &st, 0);
    EXPECT_LE(end, field.get() + n);
  }
}

}  // namespace
