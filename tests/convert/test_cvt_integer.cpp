// I editing and unsigned values: value -> field text and back, exact bytes and statuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "zorbelrt/cvt.h"

namespace {

// No expected text in the tables holds a '#', so one that survives a call marks a byte the routine
// left alone.
constexpr char kUntouched = '#';

// Calls an output routine on a field of w bytes guarded by sentinels on both sides.
template <class F>
std::string field(std::int32_t w, cvt_status* st, F&& call) {
  // A negative width counts as zero here, so w = -1 still gives a valid two-byte buffer of
  // sentinels and the call under test gets a usable pointer.
  std::string buf(static_cast<std::size_t>(w > 0 ? w : 0) + 2, kUntouched);
  *st = call(buf.data() + 1);
  // The sentinels catch a write one byte either side of the field. A terminating NUL at out[w]
  // would fail the second check, so the output has to be exactly w bytes with no terminator.
  EXPECT_EQ(buf.front(), kUntouched) << "wrote before the field";
  EXPECT_EQ(buf.back(), kUntouched) << "wrote past the field";
  return buf.substr(1, buf.size() - 2);
}

// The width must not be negative, because the cast to size_t would turn it into a huge length.
std::string stars(int w) { return std::string(static_cast<std::size_t>(w), '*'); }
std::string untouched(int w) { return std::string(static_cast<std::size_t>(w), kUntouched); }

// One row of an output test. The value is 64 bits wide so that both signed tables can share the
// type. In the rows, status 2 goes with a field full of stars and status 0 with right-justified
// text.
struct IntOut {
  std::int64_t value;
  std::int32_t w, m;
  std::uint32_t flags;
  std::string text;
  cvt_status status;
};

// Each row runs through both signed routines, so its value must fit in 32 bits. The sign counts
// towards w but not towards m: 5 with w=4, m=4 fits as "0005", while flag 0x10 makes it five
// characters and the field turns to stars. Zero with m=0 has no digits at all, hence blanks even
// when a plus is asked for.
TEST(IntegerToText, Table) {
  const IntOut cases[] = {
      {-42, 5, 1, 0, "  -42", 0},
      {7, 5, 3, 0, "  007", 0},
      {7, 5, 3, 0x10, " +007", 0},
      {1234, 3, 1, 0, "***", 2},
      {-99, 3, 1, 0, "-99", 0},
      {-100, 3, 1, 0, "***", 2},
      {0, 4, 0, 0, "    ", 0},
      {0, 4, 0, 0x10, "    ", 0},
      {0, 4, 2, 0, "  00", 0},
      {0, 4, 1, 0, "   0", 0},
      {0, 4, 1, 0x10, "  +0", 0},
      {5, 3, 4, 0, "***", 2},
      {5, 4, 4, 0, "0005", 0},
      {5, 4, 4, 0x10, "****", 2},
      {-5, 5, 4, 0, "-0005", 0},
      {7, 1, 0, 0, "7", 0},
      {7, 1, 1, 0x10, "*", 2},
      {99, 2, 1, 0, "99", 0},
      {100, 2, 1, 0, "**", 2},
      {2147483647, 10, 1, 0, "2147483647", 0},
      {2147483647, 11, 1, 0x10, "+2147483647", 0},
      {-2147483647 - 1, 11, 1, 0, "-2147483648", 0},
      {-2147483647 - 1, 10, 1, 0, "**********", 2},
      {123456789, 12, 1, 0, "   123456789", 0},
      {1000000000, 12, 1, 0, "  1000000000", 0},
      {1, 12, 12, 0, "000000000001", 0},
      {12, 6, 1, 15, "    12", 0},  // bits below 0x10 are accepted and do nothing
      {0, 12, 0, 0x10, "            ", 0},
      {0, 12, 1, 0x10, "          +0", 0},
      {-5, 12, 3, 0, "        -005", 0},
      {42, 11, 10, 0x10, "+0000000042", 0},
      {42, 11, 11, 0, "00000000042", 0},
      {42, 11, 11, 0x10, "***********", 2},
      {-7, 30, 1, 0, std::string(28, ' ') + "-7", 0},
  };
  for (const auto& c : cases) {
    cvt_status st;
    const auto text = field(c.w, &st, [&](char* out) {
      // The narrowing cast loses nothing as long as the rows above stay within the 32-bit range. A
      // wider value would be cut here and compared with the wrong text.
      return cvt_integer_to_text(static_cast<std::int32_t>(c.value), c.w, c.m, c.flags, out);
    });
    EXPECT_EQ(text, c.text) << c.value << " w=" << c.w << " m=" << c.m << " flags=" << c.flags;
    EXPECT_EQ(st, c.status) << c.value;
    // The 64-bit routine agrees on every 32-bit value.
    const auto text64 = field(c.w, &st, [&](char* out) {
      return cvt_integer64_to_text(c.value, c.w, c.m, c.flags, out);
    });
    EXPECT_EQ(text64, c.text) << c.value;
    EXPECT_EQ(st, c.status);
  }
}

// Values the 32-bit routine can't take, grouped around the limits, 2^32 and large powers of ten.
// The minimum has 19 digits, so m=21 adds two zeros and the sign brings the text to exactly w=22.
// 42949672960 has 11 digits, so a plus sign no longer fits in w=11.
TEST(Integer64ToText, Table) {
  constexpr std::int64_t mn = std::numeric_limits<std::int64_t>::min(),
                         mx = std::numeric_limits<std::int64_t>::max();
  const IntOut cases[] = {
      {mn, 20, 1, 0, "-9223372036854775808", 0},
      {mn, 19, 1, 0, stars(19), 2},
      {mn, 22, 21, 0, "-009223372036854775808", 0},
      {mx, 19, 1, 0, "9223372036854775807", 0},
      {mx, 20, 1, 0x10, "+9223372036854775807", 0},
      {mx, 19, 1, 0x10, stars(19), 2},
      {4294967296LL, 12, 1, 0, "  4294967296", 0},
      {-4294967295LL, 12, 1, 0, " -4294967295", 0},
      {100000000LL, 10, 1, 0, " 100000000", 0},
      {10000000000000000LL, 18, 1, 0, " 10000000000000000", 0},
      {1000000000000000000LL, 19, 1, 0, "1000000000000000000", 0},
      {mn, 21, 10, 0x10, " -9223372036854775808", 0},
      {-1, 20, 0, 0, std::string(18, ' ') + "-1", 0},
      {0, 20, 0, 0x10, std::string(20, ' '), 0},
      {4294967295LL, 11, 1, 0x10, "+4294967295", 0},
      {4294967296LL, 11, 1, 0x10, "+4294967296", 0},
      {42949672960LL, 11, 1, 0x10, "***********", 2},
      {-4294967296LL, 11, 1, 0, "-4294967296", 0},
      {-42949672960LL, 11, 1, 0, "***********", 2},
  };
  for (const auto& c : cases) {
    cvt_status st;
    const auto text = field(c.w, &st, [&](char* out) {
      return cvt_integer64_to_text(c.value, c.w, c.m, c.flags, out);
    });
    EXPECT_EQ(text, c.text) << c.value;
    EXPECT_EQ(st, c.status) << c.value;
  }
}

TEST(IntegerToText, ChecksInOrder) {
  cvt_status st;
  // An empty field succeeds before any other check.
  EXPECT_EQ(cvt_integer_to_text(5, 0, -1, 0xFFFF, nullptr), 0);
  // The null pointer shows that a zero width returns before the output is touched. The negative m
  // and the flags 0xFFFF would each be an error at a positive width.
  EXPECT_EQ(cvt_integer64_to_text(5, 0, -1, 0xFFFF, nullptr), 0);
  // The buffer is four bytes although the call is told -1, so a stray write would show up as a
  // changed '#'.
  EXPECT_EQ(field(4, &st, [](char* o) { return cvt_integer_to_text(5, -1, 1, 0, o); }),
            untouched(4));
  EXPECT_EQ(st, 6);
  // Both m and the flags are bad here. Status 6 rather than 4 shows that the lengths are checked
  // before the flags.
  EXPECT_EQ(field(4, &st, [](char* o) { return cvt_integer_to_text(5, 4, -1, 0xFFFF, o); }),
            untouched(4));
  EXPECT_EQ(st, 6);
  // 17 is refused while 15 (in the table above) and 16 (below) are accepted. The tested flags thus
  // behave like a numeric limit of 16, not like a mask of single bits.
  EXPECT_EQ(field(4, &st, [](char* o) { return cvt_integer_to_text(5, 4, 1, 17, o); }),
            untouched(4));
  EXPECT_EQ(st, 4);
  EXPECT_EQ(field(4, &st, [](char* o) { return cvt_integer64_to_text(5, 4, 1, 0x80000000u, o); }),
            untouched(4));
  EXPECT_EQ(st, 4);
  EXPECT_EQ(field(4, &st, [](char* o) { return cvt_integer_to_text(5, 4, 1, 16, o); }), "  +5");
  EXPECT_EQ(st, 0);
}

// The Iw.m field of v as the standard lays it out, and whether it overflows.
std::string reference_field(std::int64_t v, std::int32_t w, std::int32_t m, bool plus,
                            bool* overflow) {
  // Zero starts with no digits, so that m alone decides how many zeros appear. The magnitude is
  // taken in unsigned arithmetic because negating INT64_MIN as a signed value would overflow; this
  // way it gives 9223372036854775808.
  std::string digits = v == 0 ? ""
                              : std::to_string(v < 0 ? 0 - static_cast<std::uint64_t>(v)
                                                     : static_cast<std::uint64_t>(v));
  if (static_cast<std::int32_t>(digits.size()) < m)
    digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
  // The sign goes on after the zero padding, so -5 with m=4 becomes "0005" and then "-0005". An
  // empty digit string gets no sign, which keeps zero with m=0 entirely blank.
  if (!digits.empty()) {
    if (v < 0)
      digits.insert(0, "-");
    else if (plus)
      digits.insert(0, "+");
  }
  *overflow = static_cast<std::int32_t>(digits.size()) > w;
  // The subtraction is unsigned and would wrap if the digits were longer than w. It is evaluated
  // just when overflow is false, so the test must stay ahead of it.
  return *overflow ? stars(w) : std::string(w - digits.size(), ' ') + digits;
}

// Both routines against the reference (the 32-bit one on values it takes).
void expect_reference(std::int64_t v, std::int32_t w, std::int32_t m, std::uint32_t flags) {
  bool overflow = false;
  // Any nonzero flags count as a plus here, so callers must pass 0 or 0x10. A value such as 15,
  // which the routines ignore, would make the reference expect a sign that isn't printed.
  const std::string want = reference_field(v, w, m, flags != 0, &overflow);
  cvt_status st;
  EXPECT_EQ(field(w, &st, [&](char* o) { return cvt_integer64_to_text(v, w, m, flags, o); }),
            want)
      << v << " w=" << w << " m=" << m << " flags=" << flags;
  EXPECT_EQ(st, overflow ? 2 : 0) << v << " w=" << w << " m=" << m;
  // Outside this range the cast below would change the value, and the 32-bit result could not
  // match the reference.
  if (v >= INT32_MIN && v <= INT32_MAX) {
    EXPECT_EQ(field(w, &st,
                    [&](char* o) {
                      return cvt_integer_to_text(static_cast<std::int32_t>(v), w, m, flags, o);
                    }),
              want)
        << v << " w=" << w << " m=" << m << " flags=" << flags;
    EXPECT_EQ(st, overflow ? 2 : 0) << v << " w=" << w << " m=" << m;
  }
}

TEST(IntegerToText, AgreesWithReferenceOnRandomValues) {
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 200000; ++i) {
    // Shifting by 0 to 63 bits spreads the values over all magnitudes. Unshifted 64-bit numbers
    // would nearly all have 18 or 19 digits and leave the short ones untested.
    const int shift = static_cast<int>(rng() % 64);
    const auto v = static_cast<std::int64_t>(rng()) >> shift;
    const std::int32_t w = static_cast<std::int32_t>(rng() % 24) + 1;
    // m runs from 0 to 21 and w from 1 to 24, drawn independently, so m often exceeds w and the
    // overflow path gets exercised as well.
    const std::int32_t m = static_cast<std::int32_t>(rng() % 22);
    const std::uint32_t flags = (rng() & 1) ? 0x10 : 0;
    expect_reference(v, w, m, flags);
  }
}

// The edges of every kind: zero, one, each 10^k - 1 and 10^k, the limits, in the list-directed
// widths and in the widths where the fast paths end.
TEST(IntegerToText, AgreesWithReferenceAtTheEdges) {
  std::vector<std::int64_t> values = {0, 1, -1};
  // The step after 10^18 gives 10^19, which still fits in 64 unsigned bits and ends the loop. With
  // a bound of 10^19 the next product would wrap below the bound and the loop would run on.
  for (std::uint64_t p = 10; p <= 1000000000000000000ull; p *= 10)
    for (const std::uint64_t x : {p - 1, p})
      values.insert(values.end(), {static_cast<std::int64_t>(x), -static_cast<std::int64_t>(x)});
  // The braces widen UINT32_MAX before the minus is applied; negated as a 32-bit unsigned number
  // it would become 1. INT64_MIN is listed directly since it has no positive counterpart to
  // negate.
  values.insert(values.end(), {INT8_MIN, INT8_MAX, INT8_MIN + 1, INT16_MIN, INT16_MAX,
                               INT16_MIN + 1, INT32_MIN, INT32_MAX, INT32_MIN + 1,
                               std::int64_t{UINT32_MAX}, -std::int64_t{UINT32_MAX},
                               std::int64_t{UINT32_MAX} + 1, INT64_MIN, INT64_MAX,
                               INT64_MIN + 1});
  for (const std::int64_t v : values)
    for (const std::int32_t w : {1, 2, 4, 5, 7, 10, 11, 12, 13, 15, 16, 17, 19, 20, 21, 22, 27,
                                 31, 32, 33, 47, 48, 49, 60})
      for (const std::int32_t m : {0, 1, 2, 10, 11, 19, 20, 21})
        for (const std::uint32_t flags : {0u, 0x10u}) expect_reference(v, w, m, flags);
}

struct UnsOut {
  std::uint64_t value;
  std::int32_t w, radix, m;
  std::string text;
  cvt_status status;
};

// The first table runs through both unsigned routines, so its values must fit in 32 bits. Radices
// 2 to 16 print, while 0, 1 and 17 give status 5 and leave the field as it was. For example, 35 in
// radix 7 is "50", which m=4 pads to "0050". A zero width succeeds even with radix 99 and m=-1.
TEST(UnsignedToText, Table) {
  const UnsOut cases[] = {
      {255, 4, 16, 1, "  FF", 0},
      {255, 4, 1, 1, untouched(4), 5},
      {255, 4, 17, 1, untouched(4), 5},
      {255, 4, 0, 1, untouched(4), 5},
      {0, 4, 10, 0, "    ", 0},
      {0, 4, 16, 0, "    ", 0},
      {0, 4, 16, 2, "  00", 0},
      {4294967295u, 10, 10, 1, "4294967295", 0},
      {4294967295u, 9, 10, 1, stars(9), 2},
      {4294967295u, 8, 16, 1, "FFFFFFFF", 0},
      {4294967295u, 32, 2, 1, std::string(32, '1'), 0},
      {4294967295u, 11, 8, 1, "37777777777", 0},
      {10, 4, 3, 1, " 101", 0},
      {35, 4, 7, 4, "0050", 0},
      {0xABCDEF, 6, 16, 1, "ABCDEF", 0},
      {14, 2, 15, 1, " E", 0},
      {5, 2, 10, 3, "**", 2},
      {7, 0, 99, -1, "", 0},
      {7, -1, 10, 1, "", 6},
      {7, 3, 10, -1, untouched(3), 6},
      {7, 3, 99, -1, untouched(3), 6},  // lengths before radix
  };
  for (const auto& c : cases) {
    cvt_status st;
    const auto text = field(c.w, &st, [&](char* out) {
      return cvt_unsigned_to_text(static_cast<std::uint32_t>(c.value), c.w, c.radix, c.m, out);
    });
    EXPECT_EQ(text, c.text) << c.value << " radix " << c.radix;
    EXPECT_EQ(st, c.status) << c.value << " radix " << c.radix;
    const auto text64 = field(c.w, &st, [&](char* out) {
      return cvt_unsigned64_to_text(c.value, c.w, c.radix, c.m, out);
    });
    EXPECT_EQ(text64, c.text) << c.value;
    EXPECT_EQ(st, c.status);
  }
  // These values need more than 32 bits, so they go to the 64-bit routine alone. All ones takes 64
  // binary, 22 octal, 20 decimal or 16 hexadecimal digits, and one column less than that gives
  // stars.
  const UnsOut wide[] = {
      {~0ull, 20, 10, 1, "18446744073709551615", 0},
      {~0ull, 16, 16, 1, "FFFFFFFFFFFFFFFF", 0},
      {~0ull, 64, 2, 1, std::string(64, '1'), 0},
      {~0ull, 22, 8, 1, "1777777777777777777777", 0},
      {~0ull, 15, 16, 1, stars(15), 2},
      {0x8000000000000000ull, 19, 10, 1, "9223372036854775808", 0},
  };
  for (const auto& c : wide) {
    cvt_status st;
    EXPECT_EQ(
        field(c.w, &st,
              [&](char* out) { return cvt_unsigned64_to_text(c.value, c.w, c.radix, c.m, out); }),
        c.text);
    EXPECT_EQ(st, c.status);
  }
}

// One row of an input test. Rows with a nonzero status expect the value 0, since a failed read
// must still store a zero.
struct IntIn {
  std::string text;
  std::uint32_t flags;
  std::int64_t value;
  cvt_status status;
};

// For " -1 2", flag 0x2 drops the inner blank and gives -12, 0x40 reads it as a zero and gives
// -102, and neither flag gives status 3. Blanks before the first digit are skipped in all cases,
// even after the sign, so "- 5" is -5 under each setting. A blank field or a lone sign reads as
// zero.
TEST(TextToInteger, Table) {
  const IntIn cases[] = {
      {" -1 2", 0x2, -12, 0},
      {" -1 2", 0x40, -102, 0},
      {" -1 2", 0x42, -102, 0},  // BZ wins over BN
      {" -1 2", 0, 0, 3},
      {"- 5", 0, -5, 0},
      {"- 5", 0x2, -5, 0},
      {"- 5", 0x40, -5, 0},
      {"1_000", 0x10, 1000, 0},
      {"1_000", 0, 0, 3},
      {"+", 0, 0, 0},
      {"-   ", 0, 0, 0},
      {"", 0, 0, 0},
      {"     ", 0, 0, 0},
      {"2147483647", 0, 2147483647, 0},
      {"2147483648", 0, 0, 8},
      {"-2147483648", 0, -2147483648LL, 0},
      {"-2147483649", 0, 0, 8},
      {"12A", 0, 0, 3},
      {"0x1F", 0, 0, 3},
      {"  +42", 0, 42, 0},
      {"42  ", 0x2, 42, 0},
      {"42  ", 0x40, 4200, 0},
      {"42  ", 0, 0, 3},
      {"\t42", 0, 0, 3},
      {"\t42", 0x1, 42, 0},
      {"4\t2", 0x1, 42, 0},
      {"4\t2", 0x41, 42, 0},  // a tab is ignored, not a zero
      {"-\t7", 0x1, -7, 0},
      {"-\t7", 0, 0, 3},
      {"+-1", 0, 0, 3},
      {"1-", 0, 0, 3},
      {"007", 0, 7, 0},
      {"  7", 0x2000, 7, 0},
  };
  for (const auto& c : cases) {
    // The preset 99 is no row's expected value, so a routine that returned without storing a
    // result would be noticed.
    std::int32_t v = 99;
    EXPECT_EQ(
        cvt_text_to_integer(c.text.data(), static_cast<std::int32_t>(c.text.size()), c.flags, &v),
        c.status)
        << "[" << c.text << "] flags " << c.flags;
    EXPECT_EQ(v, c.value) << "[" << c.text << "]";
    std::int64_t v64 = 99;
    const cvt_status st = cvt_text_to_integer64(
        c.text.data(), static_cast<std::int32_t>(c.text.size()), c.flags, &v64);
    // These two texts overflow 32 bits but fit in 64, so the wide routine succeeds where the row
    // expects 8. The row's value is the 32-bit result 0, which is why v64 isn't compared here.
    if (c.text == "2147483648" || c.text == "-2147483649") {
      EXPECT_EQ(st, 0);
    } else {
      EXPECT_EQ(st, c.status) << "[" << c.text << "]";
      EXPECT_EQ(v64, c.value) << "[" << c.text << "]";
    }
  }
}

// 18446744073709551616 is 2^64, which a wrapping accumulator would turn into 0, so it must be
// caught as overflow. The long row of leading zeros shows that overflow can't be judged by
// counting characters. In the last row, overflow is met before the 'x', and status 8 wins over 3.
TEST(TextToInteger64, Limits) {
  const IntIn cases[] = {
      {"9223372036854775807", 0, INT64_MAX, 0},
      {"9223372036854775808", 0, 0, 8},
      {"-9223372036854775808", 0, INT64_MIN, 0},
      {"-9223372036854775809", 0, 0, 8},
      {"18446744073709551615", 0, 0, 8},
      {"18446744073709551616", 0, 0, 8},
      {"-18446744073709551616", 0, 0, 8},
      {"000000000000000000000000000009223372036854775807", 0, INT64_MAX, 0},
      {"99999999999999999999999999x", 0, 0, 8},
  };
  for (const auto& c : cases) {
    std::int64_t v = 99;
    EXPECT_EQ(
        cvt_text_to_integer64(c.text.data(), static_cast<std::int32_t>(c.text.size()), c.flags, &v),
        c.status)
        << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(TextToInteger, LengthAndFlags) {
  std::int32_t v = 5;
  EXPECT_EQ(cvt_text_to_integer("1", -1, 0xFFFFFFFFu, &v), 6);  // length before flags
  EXPECT_EQ(v, 0);
  // Set again before the next call, since the previous one left 0 and a missing store would go
  // unseen.
  v = 5;
  EXPECT_EQ(cvt_text_to_integer("1", 1, 0x4, &v), 4);
  EXPECT_EQ(v, 0);
  // 0x2053 combines 0x2000, 0x40, 0x10, 0x2 and 0x1, the flags used one by one in the table, and
  // they are accepted together.
  EXPECT_EQ(cvt_text_to_integer("1", 1, 0x2053, &v), 0);
  EXPECT_EQ(v, 1);
  std::int64_t v64 = 5;
  EXPECT_EQ(cvt_text_to_integer64("1", 1, 0x8000, &v64), 4);
  EXPECT_EQ(v64, 0);
  // Only len bytes are read: the digits after them do not count.
  EXPECT_EQ(cvt_text_to_integer("123", 2, 0, &v), 0);
  EXPECT_EQ(v, 12);
}

TEST(TextToInteger, RoundTripsTheOutput) {
  std::mt19937_64 rng(99);
  for (int i = 0; i < 100000; ++i) {
    const auto v = static_cast<std::int64_t>(rng()) >> (rng() % 64);
    char buf[24];
    // The longest output with m=1 is 20 characters, so 24 columns can't overflow. The buffer has
    // no terminator, which is why the length is passed on and the message builds its string from
    // 24 bytes.
    ASSERT_EQ(cvt_integer64_to_text(v, 24, 1, (i & 1) ? 0x10 : 0, buf), 0);
    std::int64_t back = 0;
    // Flags of 0 are enough because the text is right-justified: its blanks all lead, and trailing
    // ones would give status 3.
    ASSERT_EQ(cvt_text_to_integer64(buf, 24, 0, &back), 0) << std::string(buf, 24);
    EXPECT_EQ(back, v);
  }
}

struct UnsIn {
  std::string text;
  std::int32_t radix;
  std::uint32_t flags;
  std::uint64_t value;
  cvt_status status;
};

// Unlike the signed reader, this one takes no sign, not even a plus. The blank flags work in the
// given radix: "1 0" in radix 2 is binary 100, or 4, with 0x40 and binary 10, or 2, with 0x2.
TEST(TextToUnsigned, Table) {
  const UnsIn cases[] = {
      {"ff", 16, 0, 255, 0},
      {"FF", 16, 0, 255, 0},
      {"-1", 10, 0, 0, 3},
      {"+1", 10, 0, 0, 3},
      {"100000000", 16, 0, 0, 8},
      {"FFFFFFFF", 16, 0, 0xFFFFFFFFu, 0},
      {"4294967295", 10, 0, 4294967295u, 0},
      {"4294967296", 10, 0, 0, 8},
      {"102", 2, 0, 0, 3},
      {"101", 2, 0, 5, 0},
      {"78", 8, 0, 0, 3},
      {"G", 16, 0, 0, 3},
      {"1 0", 2, 0x40, 4, 0},
      {"1 0", 2, 0x2, 2, 0},
      {"1 0", 2, 0, 0, 3},
      {"1_0", 3, 0x10, 3, 0},
      {"   ", 16, 0, 0, 0},
      {"ff", 17, 0, 0, 5},
      {"ff", 1, 0, 0, 5},
  };
  for (const auto& c : cases) {
    std::uint32_t v = 99;
    EXPECT_EQ(cvt_text_to_unsigned(c.text.data(), static_cast<std::int32_t>(c.text.size()), c.radix,
                                   c.flags, &v),
              c.status)
        << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  std::uint64_t v = 99;
  EXPECT_EQ(cvt_text_to_unsigned64("100000000", 9, 16, 0, &v), 0);
  EXPECT_EQ(v, 0x100000000ull);
  EXPECT_EQ(cvt_text_to_unsigned64("18446744073709551615", 20, 10, 0, &v), 0);
  EXPECT_EQ(v, ~0ull);
  // v still holds all ones from the call before, so the zero expected next proves that overflow
  // overwrites the result.
  EXPECT_EQ(cvt_text_to_unsigned64("18446744073709551616", 20, 10, 0, &v), 8);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(cvt_text_to_unsigned64("FFFFFFFFFFFFFFFF0", 17, 16, 0, &v), 8);
  EXPECT_EQ(cvt_text_to_unsigned64(std::string(64, '1').c_str(), 64, 2, 0, &v), 0);
  EXPECT_EQ(v, ~0ull);
  // Checks in order: length, flags, radix.
  EXPECT_EQ(cvt_text_to_unsigned64("1", -1, 99, 0xFF, &v), 6);
  // Each call in this group corrects one bad argument of the call before, so the next check in
  // line is the one that reports.
  EXPECT_EQ(cvt_text_to_unsigned64("1", 1, 99, 0xFF, &v), 4);
  EXPECT_EQ(cvt_text_to_unsigned64("1", 1, 99, 0, &v), 5);
}

}  // namespace
