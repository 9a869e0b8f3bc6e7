// B, O and Z editing: bit patterns to field text and back.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "zorbelrt/cvt.h"

namespace {

constexpr char kUntouched = '#';

// The field sits between two guard characters, so a write just before or after its w columns fails
// the test. The same call is made under the second function name and must give the same status and
// text. A zero or negative w leaves only the guards and returns an empty string.
std::string out_field(const std::vector<std::uint8_t>& data, std::int32_t w, std::int32_t nbytes,
                      std::int32_t radix, std::int32_t m, cvt_status* st) {
  std::string buf(static_cast<std::size_t>(w > 0 ? w : 0) + 2, kUntouched);
  *st = cvt_data_to_text(data.data(), w, nbytes, radix, m, buf.data() + 1);
  EXPECT_EQ(buf.front(), kUntouched);
  EXPECT_EQ(buf.back(), kUntouched);
  std::string buf64(buf.size(), kUntouched);
  EXPECT_EQ(cvt_data64_to_text(data.data(), w, nbytes, radix, m, buf64.data() + 1), *st);
  EXPECT_EQ(buf64, buf) << "the two names differ";
  return buf.substr(1, buf.size() - 2);
}

struct DataOut {
  std::vector<std::uint8_t> data;  // least significant byte first
  std::int32_t w, radix, m;
  std::string text;
  cvt_status status;
};

TEST(DataToText, Table) {
  // Rejected arguments must leave the field as it was, which is why these rows expect the fill
  // character: status 5 for radix 1 and 17, status 6 for a negative m. Radix 3, 10 and 15 count as
  // field overflow instead, with asterisks and status 2.
  const std::string u4(4, kUntouched);
  // clang-format off
  const DataOut cases[] = {
      {{0x41}, 6, 8, 1, "   101", 0},
      {{0xAB, 0x00}, 4, 16, 1, "  AB", 0},
      {{0xAB, 0x00}, 4, 16, 4, "00AB", 0},
      {{0xAB, 0x00}, 2, 16, 4, "AB", 0},
      {{0x1F}, 1, 16, 1, "*", 2},
      {{0x0F}, 1, 16, 1, "F", 0},
      {{0x05}, 8, 2, 1, "     101", 0},
      {{0x00, 0x00, 0x00}, 3, 16, 0, "   ", 0},
      {{0x00, 0x00, 0x00}, 3, 16, 1, "  0", 0},
      {{0x00}, 3, 16, 5, "000", 0},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 11, 8, 1, "37777777777", 0},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 10, 8, 1, "**********", 2},
      {{0x00, 0x00, 0x00, 0x80}, 11, 8, 1, "20000000000", 0},
      {{0x00, 0x00, 0x00, 0x40}, 11, 8, 1, "10000000000", 0},
      {{0x00, 0x00, 0x00, 0x40}, 12, 8, 12, "010000000000", 0},
      {{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}, 16, 16, 1, "0123456789ABCDEF" /* leading 0 blank */, 0},
      {{0x01, 0x02}, 16, 2, 1, "      1000000001", 0},
      {{0x01, 0x02}, 10, 2, 1, "1000000001", 0},
      {{0x01, 0x02}, 9, 2, 1, "*********", 2},
      {{0x00, 0x01}, 4, 8, 1, " 400", 0},
      {{0xFF}, 3, 8, 1, "377", 0},
      // Radix other than 2, 8, 16 inside 2..16: field overflow with the field filled.
      {{0x05}, 4, 10, 1, "****", 2},
      {{0x05}, 4, 3, 1, "****", 2},
      {{0x05}, 4, 15, 1, "****", 2},
      {{0x05}, 4, 1, 1, u4, 5},
      {{0x05}, 4, 17, 1, u4, 5},
      {{0x05}, 4, 16, -1, u4, 6},
  };
  // clang-format on
  for (const auto& c : cases) {
    cvt_status st;
    std::string want = c.text;
    // The value has fifteen significant hexadecimal digits in a field of sixteen, and m = 1 asks
    // for no leading zero, so the first column must be blank.
    if (want == "0123456789ABCDEF") want = " 123456789ABCDEF";
    EXPECT_EQ(out_field(c.data, c.w, static_cast<std::int32_t>(c.data.size()), c.radix, c.m, &st),
              want)
        << "w=" << c.w << " radix " << c.radix;
    EXPECT_EQ(st, c.status) << "w=" << c.w << " radix " << c.radix;
  }
}

TEST(DataToText, LengthChecks) {
  const std::uint8_t b[1] = {1};
  // One buffer serves all the calls and is compared once at the end, so none of them may write to
  // it. The zero width call has a bad length, radix and m as well, and still returns 0, which
  // fixes the order of the checks.
  char out[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(cvt_data_to_text(b, 0, -5, 99, -1, out), 0);  // empty field first
  EXPECT_EQ(cvt_data_to_text(b, -1, 1, 16, 1, out), 6);
  EXPECT_EQ(cvt_data_to_text(b, 4, 0, 16, 1, out), 6);
  EXPECT_EQ(cvt_data_to_text(b, 4, -1, 99, 1, out), 6);  // length before radix
  EXPECT_EQ(std::string(out, 4), "####");
}

TEST(DataToText, LongItems) {
  // A 16-byte item: the top bit alone needs 128 binary digits, 43 octal, 32 hexadecimal.
  std::vector<std::uint8_t> d(16, 0);
  // 128 bits are 42 octal digits of three bits plus a top digit of two, so the highest bit alone
  // prints as 2 followed by 42 zeros. In binary it needs all 128 columns, and 127 must overflow.
  d[15] = 0x80;
  cvt_status st;
  EXPECT_EQ(out_field(d, 32, 16, 16, 1, &st), "8" + std::string(31, '0'));
  EXPECT_EQ(out_field(d, 43, 16, 8, 1, &st), "2" + std::string(42, '0'));
  EXPECT_EQ(out_field(d, 128, 16, 2, 1, &st), "1" + std::string(127, '0'));
  EXPECT_EQ(out_field(d, 127, 16, 2, 1, &st), std::string(127, '*'));
  EXPECT_EQ(st, 2);
  // Element lengths other than powers of two.
  std::vector<std::uint8_t> e = {0x21, 0x43, 0x65};
  EXPECT_EQ(out_field(e, 8, 3, 16, 1, &st), "  654321");
  // Octal digits cross byte boundaries: 0x654321 splits from the right into 001, 100, 100, 001,
  // 100, 010, 001, 011, which reads 31241441 from the top.
  EXPECT_EQ(out_field(e, 8, 3, 8, 1, &st), "31241441");
}

TEST(DataToText, AgreesWithUnsignedOnRandomValues) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 50000; ++i) {
    // The random shift spreads the values over all bit lengths; unshifted 64-bit numbers would
    // almost always be near full length and overflow the narrower fields.
    const std::uint64_t v = rng() >> (rng() % 64);
    std::vector<std::uint8_t> d(8);
    for (int b = 0; b < 8; ++b) d[b] = static_cast<std::uint8_t>(v >> (8 * b));
    const int radix = (int[]){2, 8, 16}[rng() % 3];
    const std::int32_t w = static_cast<std::int32_t>(rng() % 70) + 1;
    const std::int32_t m = static_cast<std::int32_t>(rng() % 70);
    cvt_status st;
    const auto got = out_field(d, w, 8, radix, m, &st);
    std::string ref(static_cast<std::size_t>(w), '#');
    // The unsigned conversion gets m limited to the field width, while the data conversion was
    // given m as drawn. Equal results therefore also show that the data conversion copes with an m
    // wider than the field, as the "000" row of the table does.
    const cvt_status rst = cvt_unsigned64_to_text(v, w, radix, m > w ? w : m, ref.data());
    EXPECT_EQ(got, ref) << v << " radix " << radix;
    EXPECT_EQ(st, rst);
  }
}

struct DataIn {
  std::string text;
  std::int32_t nbytes, radix;
  std::uint32_t flags;
  std::vector<std::uint8_t> data;
  cvt_status status;
};

TEST(TextToData, Table) {
  // Digits fill the destination from its lowest byte, and status 8 reports a nonzero bit that does
  // not fit: octal 477 is 100 111 111, so one byte keeps 0x3F and loses the top 1. Status 3 is a
  // character that is not accepted; bytes completed to its right keep their value. With 0x40 an
  // inner blank counts as a zero digit, so "F F" reads as F0F and leaves 0x0F in one byte.
  const DataIn cases[] = {
      {"1FF", 1, 16, 0, {0xFF}, 8},
      {"0FF", 1, 16, 0, {0xFF}, 0},
      {" FF", 1, 16, 0, {0xFF}, 3},  // the byte completed before the blank stays
      {" FF", 1, 16, 0x2, {0xFF}, 0},
      {" FF", 1, 16, 0x40, {0xFF}, 0},
      {"F F", 1, 16, 0x40, {0x0F}, 8},
      {"F F", 2, 16, 0x40, {0x0F, 0x0F}, 0},
      {"F F", 1, 16, 0x42, {0x0F}, 8},
      {"ab", 1, 16, 0, {0xAB}, 0},
      {"777", 2, 8, 0, {0xFF, 0x01}, 0},
      {"377", 1, 8, 0, {0xFF}, 0},
      {"477", 1, 8, 0, {0x3F}, 8},
      {"1_0000_0001", 2, 2, 0x10, {0x01, 0x01}, 0},
      {"1_00000001", 2, 2, 0, {0x01, 0x00}, 3},  // the byte below the '_' is complete
      {"1_0000_0001", 2, 2, 0, {0x00, 0x00}, 3},
      {"12", 1, 2, 0, {0x00}, 3},
      {"19", 1, 8, 0, {0x00}, 3},
      {"G", 1, 16, 0, {0x00}, 3},
      {"\n", 1, 16, 0, {0x00}, 3},
      {"    ", 4, 16, 0, {0, 0, 0, 0}, 0},
      {"  \t ", 4, 16, 0, {0, 0, 0, 0}, 3},
      {"  \t ", 4, 16, 0x1, {0, 0, 0, 0}, 0},
      {"\tF", 1, 16, 0x1, {0x0F}, 0},
      {"F\t", 1, 16, 0x1, {0x0F}, 0},
      {"0000000000000000000000FF", 1, 16, 0, {0xFF}, 0},
      {"123456789ABCDEF0", 8, 16, 0, {0xF0, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12}, 0},
      {"11", 4, 16, 0x54, {0x11, 0, 0, 0}, 0},  // flags compared, not masked: 0x54 <= 0x53 fails
  };
  for (const auto& c : cases) {
    // The 0xEE fill shows that every destination byte is written, on failure too: rows with status
    // 3 expect zeros in the bytes that were not completed.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.nbytes), 0xEE);
    const cvt_status st = cvt_text_to_data(c.text.data(), static_cast<std::int32_t>(c.text.size()),
                                           c.nbytes, c.radix, c.flags, out.data());
    // The expectations for this flag value are given here and not taken from the row: status 4 and
    // a cleared destination.
    if (c.flags == 0x54) {
      EXPECT_EQ(st, 4);
      EXPECT_EQ(out, std::vector<std::uint8_t>(4, 0));
      continue;
    }
    EXPECT_EQ(st, c.status) << "[" << c.text << "]";
    EXPECT_EQ(out, c.data) << "[" << c.text << "]";
    std::vector<std::uint8_t> out64(out.size(), 0xEE);
    EXPECT_EQ(cvt_text_to_data64(c.text.data(), static_cast<std::int32_t>(c.text.size()), c.nbytes,
                                 c.radix, c.flags, out64.data()),
              st);
    EXPECT_EQ(out64, out);
  }
}

TEST(TextToData, ChecksAndDestination) {
  std::uint8_t out[2] = {0xEE, 0xEE};
  // With width 0 the radix 99 and the flags 0xFF are not looked at, yet both bytes are cleared.
  // The destination is put back to 0xEE before later calls so that each clearing, or its absence,
  // can be seen.
  EXPECT_EQ(cvt_text_to_data("F", 0, 2, 99, 0xFF, out), 0);  // empty field: zero, success
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  out[0] = 0xEE;
  EXPECT_EQ(cvt_text_to_data("F", -1, 2, 16, 0, out), 6);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(cvt_text_to_data("F", 1, 2, 16, 0x53, out), 0);
  EXPECT_EQ(cvt_text_to_data("F", 1, 2, 16, 0x20, out), 0);  // within the compared range
  EXPECT_EQ(cvt_text_to_data("F", 1, 2, 10, 0, out), 5);
  EXPECT_EQ(cvt_text_to_data("F", 1, 2, 4, 0, out), 5);
  // A negative destination length touches nothing.
  out[0] = 0xEE;
  EXPECT_EQ(cvt_text_to_data("F", 1, -1, 16, 0, out), 6);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(cvt_text_to_data("F", 1, 0, 16, 0, nullptr), 6);
}

TEST(TextToData, RoundTripsTheOutput) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 20000; ++i) {
    const int n = static_cast<int>(rng() % 16) + 1;
    std::vector<std::uint8_t> d(static_cast<std::size_t>(n));
    for (auto& b : d) b = static_cast<std::uint8_t>(rng() >> (rng() % 8 * 8));
    const int radix = (int[]){2, 8, 16}[rng() % 3];
    // 130 columns hold the longest text, 16 bytes in binary with 128 digits, so no output
    // overflows. The text is right-justified with leading blanks, and flag 0x2 is needed to read
    // it back: without it a leading blank gives status 3.
    const int w = 130;
    std::string text(w, '#');
    ASSERT_EQ(cvt_data_to_text(d.data(), w, n, radix, 1, text.data()), 0);
    std::vector<std::uint8_t> back(static_cast<std::size_t>(n), 0xEE);
    ASSERT_EQ(cvt_text_to_data(text.data(), w, n, radix, 0x2, back.data()), 0) << text;
    EXPECT_EQ(back, d);
  }
}

}  // namespace
