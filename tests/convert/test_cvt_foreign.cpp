// IEEE binary32/binary64 to and from VAX, IBM and CRAY: bytes checked exactly, against known
// encodings and against reference decoders written here with binary128 arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zorbelrt/cvt_foreign.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using f128 = __float128;
using conv = cvt_fp_status (*)(const void*, cvt_fp_options, void*);
using conv_ref = cvt_fp_status (*)(const void*, const cvt_fp_options*, void*);

// Bytes are listed in memory order, separated by spaces. Parsing stops at the first token that is
// not hexadecimal or at the end of the text.
bytes hex(const char* s) {
  bytes b;
  std::istringstream in(s);
  unsigned v;
  while (in >> std::hex >> v) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}
std::string show(const bytes& b) {
  std::string s;
  char t[4];
  for (auto v : b) {
    std::snprintf(t, sizeof t, "%02X ", v);
    s += t;
  }
  return s;
}
// The bytes are those of the host's own representation. The expected values that use this helper
// take the host to be little-endian.
template <class T>
bytes le(T v) {
  bytes b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}
bytes le32(std::uint32_t v) { return le(v); }
bytes le64(std::uint64_t v) { return le(v); }
std::uint64_t bits(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}
std::uint32_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
double dbl(std::uint64_t u) {
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}
float flt(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

struct fp_case {
  const char* name;
  conv fn;
  bytes in;
  std::int32_t options;
  bytes out;
  cvt_fp_status status;
};

// One argument yields both the printed name and the function pointer, filling the first two fields
// of a case, so a failure message cannot name a different function.
#define FN(n) #n, n

// The result area is exactly as long as the expected bytes and is filled with 0xEE, so an
// unwritten byte shows up. Bytes are compared as text to make a failure print both sides in
// hexadecimal.
void run(const fp_case& c, conv_ref by_ref) {
  bytes out(c.out.size(), 0xEE);
  EXPECT_EQ(c.fn(c.in.data(), c.options, out.data()), c.status)
      << c.name << " in " << show(c.in) << " opt " << c.options;
  EXPECT_EQ(show(out), show(c.out)) << c.name << " in " << show(c.in) << " opt " << c.options;
  if (by_ref) {
    bytes out2(c.out.size(), 0xEE);
    const cvt_fp_status st = by_ref(c.in.data(), &c.options, out2.data());
    EXPECT_EQ(st, c.status) << c.name << "_";
    EXPECT_EQ(out2, out) << c.name << "_";
  }
}

const bytes z8 = hex("00 00 00 00 00 00 00 00");

TEST(ForeignFormats, KnownEncodings) {
  // The three encodings of 1.0 show the layouts. VAX F bytes 80 40 form the word 0x4080 with
  // exponent 129, so the value is 0.5 x 2^(129-128). IBM 41 10 has exponent 65 and fraction 1/16,
  // so 16^(65-64) / 16. CRAY 40 01 80 has exponent 0x4001 and fraction one half, so 0.5 x 2^1. The
  // smallest VAX F value is likewise 0.5 x 2^(1-128) = 2^-128, which binary32 holds as the
  // subnormal 0x00200000.
  const bytes one32 = le(1.0f), one64 = le(1.0), m_one32 = le(-1.0f), m_one64 = le(-1.0);
  // clang-format off
  const fp_case cases[] = {
      {FN(cvt_ieee_single_to_vax_f), one32, 0, hex("80 40 00 00"), 1},
      {FN(cvt_ieee_double_to_vax_d), one64, 0, hex("80 40 00 00 00 00 00 00"), 1},
      {FN(cvt_ieee_double_to_vax_g), one64, 0, hex("10 40 00 00 00 00 00 00"), 1},
      {FN(cvt_ieee_double_to_vax_h), one64, 0, hex("01 40 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), 1},
      {FN(cvt_ieee_single_to_ibm_short), one32, 0, hex("41 10 00 00"), 1},
      {FN(cvt_ieee_double_to_ibm_long), one64, 0, hex("41 10 00 00 00 00 00 00"), 1},
      {FN(cvt_ieee_double_to_cray), one64, 0, hex("40 01 80 00 00 00 00 00"), 1},
      {FN(cvt_ieee_single_to_cray), one32, 0, hex("40 01 80 00 00 00 00 00"), 1},
      {FN(cvt_ieee_single_to_vax_f), m_one32, 0, hex("80 C0 00 00"), 1},
      {FN(cvt_ieee_double_to_vax_d), m_one64, 0, hex("80 C0 00 00 00 00 00 00"), 1},
      {FN(cvt_ieee_double_to_vax_g), m_one64, 0, hex("10 C0 00 00 00 00 00 00"), 1},
      {FN(cvt_ieee_double_to_vax_h), m_one64, 0, hex("01 C0 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), 1},
      {FN(cvt_ieee_single_to_ibm_short), m_one32, 0, hex("C1 10 00 00"), 1},
      {FN(cvt_ieee_double_to_ibm_long), m_one64, 0, hex("C1 10 00 00 00 00 00 00"), 1},
      {FN(cvt_ieee_double_to_cray), m_one64, 0, hex("C0 01 80 00 00 00 00 00"), 1},
      {FN(cvt_ieee_single_to_vax_f), le(0.5f), 0, hex("00 40 00 00"), 1},
      {FN(cvt_ieee_double_to_cray), le(0.5), 0, hex("40 00 80 00 00 00 00 00"), 1},
      {FN(cvt_ieee_double_to_vax_d), le(0.1), 0, hex("CC 3E CC CC CC CC D0 CC"), 1},
      {FN(cvt_ieee_double_to_vax_g), le(0.1), 0, hex("D9 3F 99 99 99 99 9A 99"), 1},
      {FN(cvt_ieee_double_to_ibm_long), le(0.1), 0, hex("40 19 99 99 99 99 99 9A"), 1},
      {FN(cvt_ieee_double_to_cray), le(0.1), 0, hex("3F FD CC CC CC CC CC CD"), 1},
      {FN(cvt_ieee_single_to_ibm_short), le(0.1f), 0, hex("40 19 99 9A"), 1},
      // Signed zeros: IBM and CRAY keep the sign, VAX has only +0.
      {FN(cvt_ieee_double_to_cray), le(-0.0), 0, hex("80 00 00 00 00 00 00 00"), 1},
      {FN(cvt_ieee_double_to_ibm_long), le(-0.0), 0, hex("80 00 00 00 00 00 00 00"), 1},
      {FN(cvt_ieee_double_to_vax_d), le(-0.0), 0, z8, 1},
      {FN(cvt_ieee_double_to_vax_g), le(-0.0), 0, z8, 1},
      {FN(cvt_ieee_single_to_vax_f), le(-0.0f), 0, hex("00 00 00 00"), 1},
      {FN(cvt_ieee_single_to_ibm_short), le(-0.0f), 0, hex("80 00 00 00"), 1},
      // Back to IEEE.
      {FN(cvt_vax_f_to_ieee_single), hex("80 40 00 00"), 0, one32, 1},
      {FN(cvt_vax_d_to_ieee_double), hex("80 40 00 00 00 00 00 00"), 0, one64, 1},
      {FN(cvt_vax_g_to_ieee_double), hex("10 40 00 00 00 00 00 00"), 0, one64, 1},
      {FN(cvt_vax_h_to_ieee_double), hex("01 40 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), 0, one64, 1},
      {FN(cvt_ibm_short_to_ieee_single), hex("41 10 00 00"), 0, one32, 1},
      {FN(cvt_ibm_long_to_ieee_double), hex("41 10 00 00 00 00 00 00"), 0, one64, 1},
      {FN(cvt_cray_to_ieee_double), hex("40 01 80 00 00 00 00 00"), 0, one64, 1},
      {FN(cvt_cray_to_ieee_single), hex("40 01 80 00 00 00 00 00"), 0, one32, 1},
      {FN(cvt_cray_to_ieee_single), hex("C0 01 80 00 00 00 00 00"), 0, m_one32, 1},
      {FN(cvt_ibm_long_to_ieee_double), hex("80 00 00 00 00 00 00 00"), 0, le(-0.0), 1},
      {FN(cvt_cray_to_ieee_double), hex("80 00 00 00 00 00 00 00"), 0, le(-0.0), 1},
      {FN(cvt_vax_f_to_ieee_single), hex("7F 00 FF FF"), 0, le32(0), 1},  // exponent 0, sign 0: zero
      {FN(cvt_vax_g_to_ieee_double), hex("0F 00 FF FF FF FF FF FF"), 0, le64(0), 1},
      // Reserved operands and invalid values.
      {FN(cvt_vax_f_to_ieee_single), hex("00 80 00 00"), 0, le32(0x7FBFFFFF), 6},
      {FN(cvt_vax_f_to_ieee_single), hex("7F 80 12 34"), 0, le32(0x7FBFFFFF), 6},
      {FN(cvt_vax_g_to_ieee_double), hex("00 80 00 00 00 00 00 00"), 0, le64(0x7FF7FFFFFFFFFFFF), 6},
      {FN(cvt_vax_d_to_ieee_double), hex("00 80 00 00 00 00 00 00"), 0, le64(0x7FF7FFFFFFFFFFFF), 6},
      {FN(cvt_vax_h_to_ieee_double), hex("00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), 0,
       le64(0x7FF7FFFFFFFFFFFF), 6},
      {FN(cvt_cray_to_ieee_double), hex("1F FF 80 00 00 00 00 00"), 0, le64(0x7FF7FFFFFFFFFFFF), 6},
      {FN(cvt_cray_to_ieee_double), hex("40 01 40 00 00 00 00 00"), 0, le64(0x7FF7FFFFFFFFFFFF), 6},
      {FN(cvt_cray_to_ieee_double), hex("60 00 80 00 00 00 00 00"), 0, le64(0x7FF7FFFFFFFFFFFF), 6},
      {FN(cvt_cray_to_ieee_single), hex("60 00 00 00 00 00 00 00"), 0, le32(0x7FBFFFFF), 6},
      {FN(cvt_ibm_short_to_ieee_single), hex("41 01 00 00"), 0, le32(0x7FBFFFFF), 6},
      {FN(cvt_ibm_short_to_ieee_single), hex("41 00 00 00"), 0, le32(0x7FBFFFFF), 6},
      {FN(cvt_ibm_long_to_ieee_double), hex("FF 00 00 00 00 00 00 00"), 0, le64(0x7FF7FFFFFFFFFFFF), 6},
      // The smallest VAX F value is a binary32 subnormal, not an underflow.
      {FN(cvt_vax_f_to_ieee_single), hex("80 00 00 00"), 0, le32(0x00200000), 1},
      {FN(cvt_vax_f_to_ieee_single), hex("80 00 00 00"), 64, le32(0x00200000), 1},
      // The smallest VAX G value, 2^-1025, is a binary64 subnormal.
      {FN(cvt_vax_g_to_ieee_double), hex("10 00 00 00 00 00 00 00"), 0, le64(0x0004000000000000), 1},
      // IBM exponent 0 is read.
      {FN(cvt_ibm_long_to_ieee_double), hex("00 10 00 00 00 00 00 00"), 0, le(std::ldexp(1.0, -260)), 1},
      {FN(cvt_ibm_long_to_ieee_double), hex("01 10 00 00 00 00 00 00"), 0, le(std::ldexp(1.0, -256)), 1},
  };
  // clang-format on
  for (const auto& c : cases) run(c, nullptr);
}

TEST(ForeignFormats, InfinitiesAndNaNs) {
  const bytes pinf = le(std::numeric_limits<float>::infinity()),
              minf = le(-std::numeric_limits<float>::infinity());
  // One NaN is quiet and positive, the other signaling and negative. Both must give the same bytes
  // and status 6, so neither sign nor payload gets through.
  const bytes qnan = le32(0x7FC00000), snan = le32(0xFF800001);
  const bytes dpinf = le(std::numeric_limits<double>::infinity()),
              dminf = le(-std::numeric_limits<double>::infinity());
  const bytes dnan = le64(0xFFF8000000000001);
  // VAX has one pattern for all special values, sign 1 with exponent 0, so only the status tells
  // them apart: 10 for plus infinity, 7 for minus infinity, 6 for NaN. CRAY instead keeps the sign
  // of an infinity in front of exponent 0x6000, which lies above its valid range.
  const bytes vax_res4 = hex("00 80 00 00"), vax_res8 = hex("00 80 00 00 00 00 00 00");
  const bytes vax_res16 = hex("00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  const bytes cray_p = hex("60 00 00 00 00 00 00 00"), cray_m = hex("E0 00 00 00 00 00 00 00");
  const fp_case cases[] = {
      {FN(cvt_ieee_single_to_vax_f), pinf, 0, vax_res4, 10},
      {FN(cvt_ieee_single_to_vax_f), minf, 0, vax_res4, 7},
      {FN(cvt_ieee_single_to_vax_f), qnan, 0, vax_res4, 6},
      {FN(cvt_ieee_single_to_vax_f), snan, 0, vax_res4, 6},
      {FN(cvt_ieee_double_to_vax_d), dpinf, 0, vax_res8, 10},
      {FN(cvt_ieee_double_to_vax_g), dminf, 0, vax_res8, 7},
      {FN(cvt_ieee_double_to_vax_h), dpinf, 0, vax_res16, 10},
      {FN(cvt_ieee_double_to_vax_h), dnan, 0, vax_res16, 6},
      // IBM has no infinity: the largest magnitude, as a normal result.
      {FN(cvt_ieee_single_to_ibm_short), pinf, 0, hex("7F FF FF FF"), 1},
      {FN(cvt_ieee_single_to_ibm_short), minf, 0, hex("FF FF FF FF"), 1},
      {FN(cvt_ieee_single_to_ibm_short), qnan, 0, hex("FF 00 00 00"), 6},
      {FN(cvt_ieee_double_to_ibm_long), dpinf, 2, hex("7F FF FF FF FF FF FF FF"), 1},
      {FN(cvt_ieee_double_to_ibm_long), dminf, 0, hex("FF FF FF FF FF FF FF FF"), 1},
      {FN(cvt_ieee_double_to_ibm_long), dnan, 0, hex("FF 00 00 00 00 00 00 00"), 6},
      {FN(cvt_ieee_single_to_cray), pinf, 0, cray_p, 10},
      {FN(cvt_ieee_single_to_cray), minf, 0, cray_m, 7},
      {FN(cvt_ieee_single_to_cray), snan, 0, cray_p, 6},
      {FN(cvt_ieee_double_to_cray), dpinf, 0, cray_p, 10},
      {FN(cvt_ieee_double_to_cray), dminf, 0, cray_m, 7},
      {FN(cvt_ieee_double_to_cray), dnan, 0, cray_p, 6},
  };
  for (const auto& c : cases) run(c, nullptr);
}

TEST(ForeignFormats, OverflowByMode) {
  const bytes big = le(3.4e38f), mbig = le(-3.4e38f);
  const bytes res = hex("00 80 00 00"), maxp = hex("FF 7F FF FF"), maxm = hex("FF FF FF FF");
  // The result of an overflow follows the rounding direction. Nearest modes 0, 1 and 16, and the
  // directed mode that moves away from zero for this sign, give the reserved operand; the others
  // stop at the largest finite value. Mode 4 rounds up and 8 down, so these two swap places
  // between the positive and the negative lists.
  for (int opt : {0, 1, 4, 16}) run({FN(cvt_ieee_single_to_vax_f), big, opt, res, 9}, nullptr);
  for (int opt : {2, 8}) run({FN(cvt_ieee_single_to_vax_f), big, opt, maxp, 9}, nullptr);
  for (int opt : {2, 4}) run({FN(cvt_ieee_single_to_vax_f), mbig, opt, maxm, 9}, nullptr);
  for (int opt : {0, 1, 8, 16}) run({FN(cvt_ieee_single_to_vax_f), mbig, opt, res, 9}, nullptr);
  // The largest VAX F value itself is not an overflow.
  run({FN(cvt_ieee_single_to_vax_f), le(flt(0x7EFFFFFF)), 0, maxp, 1}, nullptr);
  // VAX D and G overflow alike.
  run({FN(cvt_ieee_double_to_vax_d), le(1e39), 2, hex("FF 7F FF FF FF FF FF FF"), 9}, nullptr);
  run({FN(cvt_ieee_double_to_vax_g), le(-1e308), 4, hex("FF FF FF FF FF FF FF FF"), 9}, nullptr);
  run({FN(cvt_ieee_double_to_vax_g), le(1e308), 0, hex("00 80 00 00 00 00 00 00"), 9}, nullptr);
  // IBM: the largest magnitude with the sign in every mode.
  for (int opt : {0, 1, 2, 4, 8, 16}) {
    run({FN(cvt_ieee_double_to_ibm_long), le(1e300), opt, hex("7F FF FF FF FF FF FF FF"), 9},
        nullptr);
    // 2^252 = 16^63 is the first value past the IBM range, whose largest exponent is 127 - 64 = 63
    // with a fraction below 1. Half of it, 2^251, still fits as 7F 80 and must have status 1.
    run({FN(cvt_ieee_double_to_ibm_long), le(std::ldexp(1.0, 252)), opt,
         hex("7F FF FF FF FF FF FF FF"), 9},
        nullptr);
    run({FN(cvt_ieee_double_to_ibm_long), le(-1e300), opt, hex("FF FF FF FF FF FF FF FF"), 9},
        nullptr);
  }
  run({FN(cvt_ieee_double_to_ibm_long), le(std::ldexp(1.0, 251)), 0, hex("7F 80 00 00 00 00 00 00"),
       1},
      nullptr);
  // Foreign to IEEE.
  const bytes cray_big = hex("5F FF 80 00 00 00 00 00");
  // Exponent 0x5FFF is the largest valid one for CRAY, and the value 0.5 x 2^8191 is far past both
  // IEEE ranges. Here the IEEE infinity takes the place that the reserved operand has for VAX.
  for (int opt : {0, 1, 4, 16})
    run({FN(cvt_cray_to_ieee_double), cray_big, opt, le64(0x7FF0000000000000), 9}, nullptr);
  for (int opt : {2, 8})
    run({FN(cvt_cray_to_ieee_double), cray_big, opt, le64(0x7FEFFFFFFFFFFFFF), 9}, nullptr);
  const bytes cray_mbig = hex("DF FF 80 00 00 00 00 00");
  run({FN(cvt_cray_to_ieee_double), cray_mbig, 4, le64(0xFFEFFFFFFFFFFFFF), 9}, nullptr);
  run({FN(cvt_cray_to_ieee_double), cray_mbig, 8, le64(0xFFF0000000000000), 9}, nullptr);
  run({FN(cvt_cray_to_ieee_single), cray_big, 0, le32(0x7F800000), 9}, nullptr);
  run({FN(cvt_ibm_short_to_ieee_single), hex("7F FF FF FF"), 0, le32(0x7F800000), 9}, nullptr);
  run({FN(cvt_ibm_short_to_ieee_single), hex("7F FF FF FF"), 2, le32(0x7F7FFFFF), 9}, nullptr);
  run({FN(cvt_ibm_short_to_ieee_single), hex("FF FF FF FF"), 4, le32(0xFF7FFFFF), 9}, nullptr);
  // Word 0x4401 holds exponent 1025, and 0.5 x 2^1025 = 2^1024 is the first power of two above the
  // binary64 range. Word 0x4400 in the next case is one power lower and fits.
  run({FN(cvt_vax_h_to_ieee_double), hex("01 44 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), 0,
       le64(0x7FF0000000000000), 9},
      nullptr);  // 2^1025
  run({FN(cvt_vax_h_to_ieee_double), hex("00 44 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), 0,
       le64(0x7FE0000000000000), 1},
      nullptr);  // 2^1023
  // Rounding up into the overflow: the largest binary64 value plus more than half an ulp.
  run({FN(cvt_vax_h_to_ieee_double), hex("00 44 FF FF FF FF FF FF FF FF FF FF FF FF FF FF"), 0,
       le64(0x7FF0000000000000), 9},
      nullptr);
  // Overflow is decided after rounding. The fraction is all ones, just below 2^1024: nearest
  // rounding carries it out of range with status 9, while truncation yields the largest binary64
  // value with status 1.
  run({FN(cvt_vax_h_to_ieee_double), hex("00 44 FF FF FF FF FF FF FF FF FF FF FF FF FF FF"), 2,
       le64(0x7FEFFFFFFFFFFFFF), 1},
      nullptr);  // truncated, it fits
}

TEST(ForeignFormats, UnderflowStatus) {
  // Option 64 changes only the status of an underflow, from 1 to 11. The stored zero is the same
  // with and without it, and for IBM it keeps the sign of the source.
  run({FN(cvt_ieee_double_to_ibm_long), le(1e-300), 0, z8, 1}, nullptr);
  run({FN(cvt_ieee_double_to_ibm_long), le(1e-300), 64, z8, 11}, nullptr);
  run({FN(cvt_ieee_double_to_ibm_long), le(-1e-300), 0, hex("80 00 00 00 00 00 00 00"), 1},
      nullptr);
  run({FN(cvt_ieee_double_to_ibm_long), le(-1e-300), 64, hex("80 00 00 00 00 00 00 00"), 11},
      nullptr);
  run({FN(cvt_ieee_double_to_ibm_long), le(std::ldexp(1.0, -256)), 64,
       hex("01 10 00 00 00 00 00 00"), 1},
      nullptr);
  // 2^-257 would be expressible with IBM exponent 0, but that exponent is not produced when
  // writing: the smallest result is 01 10, which is 2^-256. Reading does accept exponent 0, as the
  // known encodings show.
  run({FN(cvt_ieee_double_to_ibm_long), le(std::ldexp(1.0, -257)), 0, z8, 1}, nullptr);
  run({FN(cvt_ieee_double_to_ibm_long), le(std::ldexp(1.0, -257)), 64, z8, 11}, nullptr);
  run({FN(cvt_cray_to_ieee_double), hex("20 00 80 00 00 00 00 00"), 0, z8, 1}, nullptr);
  run({FN(cvt_cray_to_ieee_double), hex("20 00 80 00 00 00 00 00"), 64, z8, 11}, nullptr);
  run({FN(cvt_cray_to_ieee_double), hex("A0 00 80 00 00 00 00 00"), 64, le(-0.0), 11}, nullptr);
  run({FN(cvt_ibm_short_to_ieee_single), hex("00 10 00 00"), 0, le32(0), 1}, nullptr);
  run({FN(cvt_ibm_short_to_ieee_single), hex("00 10 00 00"), 64, le32(0), 11}, nullptr);
  run({FN(cvt_ieee_double_to_vax_g), le(1e-310), 64, z8, 11}, nullptr);
  run({FN(cvt_ieee_double_to_vax_d), le(-1e-40), 64, z8, 11}, nullptr);
  run({FN(cvt_ieee_double_to_vax_d), le(-1e-40), 0, z8, 1}, nullptr);
  run({FN(cvt_ieee_single_to_vax_f), le(flt(1)), 64, hex("00 00 00 00"), 11}, nullptr);
  // The binary32 subnormal 2^-127 is the VAX F value 0.1 x 2^-126.
  run({FN(cvt_ieee_single_to_vax_f), le(flt(0x00400000)), 64, hex("00 01 00 00"), 1}, nullptr);
  // Word 0x3C00 is exponent 15360 - 16384 = -1024, so the value is 0.5 x 2^-1024. That is 2^49
  // units of 2^-1074, hence the subnormal 0x0002000000000000.
  const bytes h_tiny = hex("00 3C 00 00 00 00 00 00 00 00 00 00 00 00 00 00");  // 2^-1025
  run({FN(cvt_vax_h_to_ieee_double), h_tiny, 0, le64(0x0002000000000000), 1}, nullptr);
  const bytes h_tinier = hex("00 30 00 00 00 00 00 00 00 00 00 00 00 00 00 00");  // 2^-4097
  run({FN(cvt_vax_h_to_ieee_double), h_tinier, 0, z8, 1}, nullptr);
  run({FN(cvt_vax_h_to_ieee_double), h_tinier, 64, z8, 11}, nullptr);
  // 2^-1074 is the smallest subnormal; half of it is too small even for that.
  run({FN(cvt_cray_to_ieee_double), hex("3B CF 80 00 00 00 00 00"), 64, le64(1), 1}, nullptr);
  run({FN(cvt_cray_to_ieee_double), hex("3B CE 80 00 00 00 00 00"), 64, z8, 11}, nullptr);
  // The same input as the case before, now rounded up. It reaches the smallest subnormal, so it is
  // no underflow and would keep status 1 even with option 64.
  run({FN(cvt_cray_to_ieee_double), hex("3B CE 80 00 00 00 00 00"), 4, le64(1), 1}, nullptr);
}

TEST(ForeignFormats, HalfOfTheSmallestSubnormalRoundsBeforeTheUnderflowTest) {
  // Values in [2^-150, 2^-149) and [2^-1075, 2^-1074): no bit of the subnormal remains, but
  // rounding carries into the smallest one.
  const bytes z4 = le32(0);
  // The expected values are the smallest subnormals of either sign. Which mode reaches them
  // depends on the sign: 4 takes the positive input up to 1 and the negative one to -0, and 8 does
  // the opposite.
  const bytes s_min = le32(1), s_min_neg = le32(0x80000001u);
  const bytes three_q = hex("3F 6B C0 00 00 00 00 00");  // 0.75 x 2^-149
  const bytes three_q_neg = hex("BF 6B C0 00 00 00 00 00");
  const bytes half = hex("3F 6B 80 00 00 00 00 00");   // 2^-150 exactly
  const bytes below = hex("3F 6A FF FF FF FF FF FF");  // just under 2^-150
  // Three quarters of a unit rounds to one unit in the nearest modes, exactly half only in mode
  // 16, and anything under half to zero. Status 11 appears just where the rounded result is zero
  // and option 64 is set. The IBM input 1B 60 is 0.375 x 16^-37 = 0.75 x 2^-149, so it has to act
  // like the CRAY three-quarter value.
  const fp_case cases[] = {
      {FN(cvt_cray_to_ieee_single), three_q, 1, s_min, 1},
      {FN(cvt_cray_to_ieee_single), three_q, 0, s_min, 1},
      {FN(cvt_cray_to_ieee_single), three_q, 2, z4, 1},
      {FN(cvt_cray_to_ieee_single), three_q, 2 | 64, z4, 11},
      {FN(cvt_cray_to_ieee_single), three_q, 4, s_min, 1},
      {FN(cvt_cray_to_ieee_single), three_q, 8, z4, 1},
      {FN(cvt_cray_to_ieee_single), three_q, 16, s_min, 1},
      {FN(cvt_cray_to_ieee_single), three_q_neg, 1, s_min_neg, 1},
      {FN(cvt_cray_to_ieee_single), three_q_neg, 8, s_min_neg, 1},
      {FN(cvt_cray_to_ieee_single), three_q_neg, 4 | 64, le32(0x80000000u), 11},
      {FN(cvt_cray_to_ieee_single), three_q, 1 | 32, hex("00 00 00 01"), 1},
      {FN(cvt_cray_to_ieee_single), half, 1 | 64, z4, 11},  // a tie goes to the even zero
      {FN(cvt_cray_to_ieee_single), half, 16, s_min, 1},    // VAX rounding: ties away
      {FN(cvt_cray_to_ieee_single), below, 1 | 64, z4, 11},
      {FN(cvt_cray_to_ieee_double), hex("3B CE C0 00 00 00 00 00"), 1, le64(1), 1},
      {FN(cvt_cray_to_ieee_double), hex("3B CE 80 00 00 00 00 00"), 16, le64(1), 1},
      {FN(cvt_ibm_short_to_ieee_single), hex("1B 60 00 00"), 1, s_min, 1},  // 0.375 x 16^-37
      {FN(cvt_ibm_short_to_ieee_single), hex("1B 60 00 00"), 2 | 64, z4, 11},
      {FN(cvt_vax_h_to_ieee_double), hex("00 3C 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), 1,
       le64(0x0002000000000000), 1},
      {FN(cvt_vax_h_to_ieee_double), hex("CE 3B 00 80 00 00 00 00 00 00 00 00 00 00 00 00"), 1,
       le64(1), 1},
  };
  for (const auto& c : cases) run(c, nullptr);
}

TEST(ForeignFormats, RoundingModes) {
  // VAX D to binary64 drops three bits: 1 + 2^-53 is a tie, 1 + 3 x 2^-53 a tie with an odd
  // kept bit, 1 + 2^-54 below half.
  const bytes tie = hex("80 40 00 00 00 00 04 00"), tie_odd = hex("80 40 00 00 00 00 0C 00");
  const bytes under = hex("80 40 00 00 00 00 02 00"), over = hex("80 40 00 00 00 00 06 00");
  const bytes mtie = hex("80 C0 00 00 00 00 04 00");
  // Adding 1 to the bit pattern makes the magnitude one ulp larger for either sign. So mone + 1 is
  // the next value below -1, which the negative tie reaches in mode 8, and in mode 16 because ties
  // go away from zero.
  const std::uint64_t one = 0x3FF0000000000000, mone = 0xBFF0000000000000;
  struct row {
    const bytes* in;
    int opt;
    std::uint64_t out;
  };
  // clang-format off
  const row rows[] = {
      {&tie, 0, one}, {&tie, 1, one}, {&tie, 16, one + 1}, {&tie, 2, one}, {&tie, 4, one + 1}, {&tie, 8, one},
      {&tie_odd, 0, one + 2}, {&tie_odd, 1, one + 2}, {&tie_odd, 16, one + 2}, {&tie_odd, 2, one + 1},
      {&under, 1, one}, {&under, 16, one}, {&under, 4, one + 1}, {&over, 1, one + 1}, {&over, 2, one},
      {&mtie, 1, mone}, {&mtie, 16, mone + 1}, {&mtie, 4, mone}, {&mtie, 8, mone + 1}, {&mtie, 2, mone},
  };
  // clang-format on
  for (const auto& r : rows)
    run({FN(cvt_vax_d_to_ieee_double), *r.in, r.opt, le64(r.out), 1}, nullptr);
  // A carry into a new hexadecimal digit.
  const bytes x = le32(0x3FFFFFFF);
  // 0x3FFFFFFF has 24 one bits and lies just below 2. The leading hexadecimal digit 1 uses only
  // one of its four bits, so the IBM fraction keeps 21 bits and drops three ones. Rounding up
  // turns 1F FF FF into 20 00 00; the truncating modes keep it.
  for (int opt : {0, 1, 4, 16})
    run({FN(cvt_ieee_single_to_ibm_short), x, opt, hex("41 20 00 00"), 1}, nullptr);
  for (int opt : {2, 8})
    run({FN(cvt_ieee_single_to_ibm_short), x, opt, hex("41 1F FF FF"), 1}, nullptr);
  // binary64 to CRAY drops five bits.
  const bytes d = le64(0x3FF0000000000010);  // 1 + 2^-48: exactly half a CRAY ulp
  run({FN(cvt_ieee_double_to_cray), d, 1, hex("40 01 80 00 00 00 00 00"), 1}, nullptr);
  run({FN(cvt_ieee_double_to_cray), d, 16, hex("40 01 80 00 00 00 00 01"), 1}, nullptr);
  run({FN(cvt_ieee_double_to_cray), d, 4, hex("40 01 80 00 00 00 00 01"), 1}, nullptr);
  // All dropped and kept bits are ones, so the carry runs through the whole 48-bit fraction and
  // must raise the exponent from 0x4001 to 0x4002 with the fraction back at one half.
  run({FN(cvt_ieee_double_to_cray), le64(0x3FFFFFFFFFFFFFFF), 1, hex("40 02 80 00 00 00 00 00"), 1},
      nullptr);
  run({FN(cvt_ieee_double_to_cray), le64(0x3FFFFFFFFFFFFFFF), 2, hex("40 01 FF FF FF FF FF FF"), 1},
      nullptr);
}

TEST(ForeignFormats, Options) {
  const float src = 1.0f;
  // Valid options hold at most one of the rounding bits 1, 2, 4, 8, 16, plus 32 and 64. The list
  // has combinations of rounding bits, bits outside that set and a negative number. Each must give
  // status 3 and leave the result area untouched.
  for (int opt : {3, 5, 6, 12, 17, 24, 0x80, -1, 0x100, 0x60 | 3}) {
    bytes out(4, 0xEE);
    EXPECT_EQ(cvt_ieee_single_to_vax_f(&src, opt, out.data()), 3) << opt;
    EXPECT_EQ(out, bytes(4, 0xEE));
    const std::int32_t o = opt;
    EXPECT_EQ(cvt_ieee_single_to_vax_f_(&src, &o, out.data()), 3) << opt;
    EXPECT_EQ(out, bytes(4, 0xEE));
    bytes out8(8, 0xEE);
    EXPECT_EQ(cvt_cray_to_ieee_double(hex("00 00 00 00 00 00 00 00").data(), opt, out8.data()), 3);
    EXPECT_EQ(out8, bytes(8, 0xEE));
  }
  // 32: the IEEE side is big-endian, for sources and for results.
  run({FN(cvt_ieee_single_to_vax_f), hex("3F 80 00 00"), 32, hex("80 40 00 00"), 1}, nullptr);
  run({FN(cvt_ieee_double_to_ibm_long), hex("3F F0 00 00 00 00 00 00"), 32 | 64,
       hex("41 10 00 00 00 00 00 00"), 1},
      nullptr);
  run({FN(cvt_vax_g_to_ieee_double), hex("10 40 00 00 00 00 00 00"), 32,
       hex("3F F0 00 00 00 00 00 00"), 1},
      nullptr);
  run({FN(cvt_cray_to_ieee_single), hex("40 01 80 00 00 00 00 00"), 32 | 2, hex("3F 80 00 00"), 1},
      nullptr);
  // The byte order option also applies to the NaN stored for an invalid source: 0x7FBFFFFF appears
  // with its high byte first.
  run({FN(cvt_vax_f_to_ieee_single), hex("00 80 00 00"), 32, hex("7F BF FF FF"), 6}, nullptr);
}

TEST(ForeignFormats, ByReferenceFormsMatch) {
  struct pair {
    conv v;
    conv_ref r;
    int in_size, out_size;
  };
  const pair pairs[] = {
      {cvt_vax_f_to_ieee_single, cvt_vax_f_to_ieee_single_, 4, 4},
      {cvt_vax_d_to_ieee_double, cvt_vax_d_to_ieee_double_, 8, 8},
      {cvt_vax_g_to_ieee_double, cvt_vax_g_to_ieee_double_, 8, 8},
      {cvt_vax_h_to_ieee_double, cvt_vax_h_to_ieee_double_, 16, 8},
      {cvt_cray_to_ieee_single, cvt_cray_to_ieee_single_, 8, 4},
      {cvt_cray_to_ieee_double, cvt_cray_to_ieee_double_, 8, 8},
      {cvt_ibm_short_to_ieee_single, cvt_ibm_short_to_ieee_single_, 4, 4},
      {cvt_ibm_long_to_ieee_double, cvt_ibm_long_to_ieee_double_, 8, 8},
      {cvt_ieee_double_to_cray, cvt_ieee_double_to_cray_, 8, 8},
      {cvt_ieee_double_to_ibm_long, cvt_ieee_double_to_ibm_long_, 8, 8},
      {cvt_ieee_double_to_vax_d, cvt_ieee_double_to_vax_d_, 8, 8},
      {cvt_ieee_double_to_vax_g, cvt_ieee_double_to_vax_g_, 8, 8},
      {cvt_ieee_double_to_vax_h, cvt_ieee_double_to_vax_h_, 8, 16},
      {cvt_ieee_single_to_cray, cvt_ieee_single_to_cray_, 4, 8},
      {cvt_ieee_single_to_ibm_short, cvt_ieee_single_to_ibm_short_, 4, 4},
      {cvt_ieee_single_to_vax_f, cvt_ieee_single_to_vax_f_, 4, 4},
  };
  std::mt19937_64 rng(5);
  for (const auto& p : pairs) {
    for (int i = 0; i < 2000; ++i) {
      bytes in(static_cast<std::size_t>(p.in_size));
      for (auto& b : in) b = static_cast<std::uint8_t>(rng());
      // The value 3 is an invalid combination and is in the list so that the rejecting path is
      // compared too. 96 is 32 and 64 together.
      const std::int32_t opt = (int[]){0, 1, 2, 4, 8, 16, 32, 64, 96, 3}[rng() % 10];
      // Both areas start with the same fill, so they stay equal when neither form writes, and
      // differ if only one of them does.
      bytes a(static_cast<std::size_t>(p.out_size), 0xEE), b(a);
      const cvt_fp_status sa = p.v(in.data(), opt, a.data());
      const cvt_fp_status sb = p.r(in.data(), &opt, b.data());
      EXPECT_EQ(sa, sb);
      EXPECT_EQ(a, b);
      EXPECT_TRUE(sa == 1 || sa == 3 || sa == 6 || sa == 7 || sa == 9 || sa == 10 || sa == 11)
          << sa;
    }
  }
}

// ---- reference decoders, written independently of the library's bit handling --------------

f128 pow2(int k) {  // exact for -16382 <= k <= 16383
  // A zero fraction with biased exponent k + 16383 is exactly 2^k in binary128, where the exponent
  // field starts at bit 48 of the high half. Storing the low half first relies on a little-endian
  // host.
  const std::uint64_t lo = 0, hi = static_cast<std::uint64_t>(k + 16383) << 48;
  f128 r;
  std::memcpy(&r, &lo, 8);
  std::memcpy(reinterpret_cast<char*>(&r) + 8, &hi, 8);
  return r;
}
f128 scale(f128 v, int k) {
  // pow2 covers only -16382 to 16383, but a decoded exponent can lie outside: the smallest VAX H
  // value needs 1 - 16384 - 112 - 1 = -16496. It is scaled by 2^-16000 first and then by 2^-496.
  while (k > 16000) {
    v *= pow2(16000);
    k -= 16000;
  }
  while (k < -16000) {
    v *= pow2(-16000);
    k += 16000;
  }
  return v * pow2(k);
}

// When invalid is set, mag is just a 0 filler and must not be compared. A true zero has invalid
// false and mag 0.
struct ref_value {
  bool invalid;
  bool neg;
  f128 mag;
};

// The 16-bit words are little-endian, but the first word is the most significant one and holds
// sign, exponent and top fraction bits. Exponent 0 means zero, or a reserved operand if the sign
// is set. The final -1 places the implicit bit at one half: 80 40 00 00 has e = 129, 23 fraction
// bits and sig = 2^23, so the exponent is 129 - 128 - 23 - 1 = -23 and the value 1.
ref_value ref_vax(const bytes& b, int words, int exp_bits) {
  std::vector<unsigned> w;
  for (int i = 0; i < words; ++i) w.push_back(b[2 * i] | b[2 * i + 1] << 8);
  const bool s = w[0] >> 15;
  const int e = static_cast<int>((w[0] >> (15 - exp_bits)) & ((1u << exp_bits) - 1));
  if (e == 0) return {s, false, 0};
  unsigned __int128 f = w[0] & ((1u << (15 - exp_bits)) - 1);
  for (int i = 1; i < words; ++i) f = f << 16 | w[i];
  const int fbits = 15 - exp_bits + 16 * (words - 1);
  const f128 sig = static_cast<f128>(f | static_cast<unsigned __int128>(1) << fbits);
  return {false, s, scale(sig, e - (1 << (exp_bits - 1)) - fbits - 1)};
}
ref_value ref_ibm(const bytes& b) {
  std::uint64_t f = 0;
  for (std::size_t i = 1; i < b.size(); ++i) f = f << 8 | b[i];
  const int digits = 2 * static_cast<int>(b.size() - 1);
  const bool s = b[0] >> 7;
  const int e = b[0] & 0x7F;
  // Only a zero fraction together with exponent 0 is a zero, of either sign. Any other value whose
  // leading hexadecimal digit is 0 is invalid. For 41 10 00 00, f is 2^20 and the scale 4 x 1 - 4
  // x 6 = -20, giving 1.
  if (f == 0 && e == 0) return {false, s, 0};
  if ((f >> (4 * digits - 4)) == 0) return {true, s, 0};
  return {false, s, scale(static_cast<f128>(f), 4 * (e - 64) - 4 * digits)};
}
ref_value ref_cray(const bytes& b) {
  std::uint64_t u = 0;
  for (auto v : b) u = u << 8 | v;
  const bool s = u >> 63;
  const int e = static_cast<int>((u >> 48) & 0x7FFF);
  const std::uint64_t f = u & 0xFFFFFFFFFFFFull;
  // The shift drops the sign, so both zeros pass before the range check, which their exponent 0
  // would fail. Valid nonzero values need an exponent from 0x2000 to 0x5FFF and the top fraction
  // bit set, since CRAY stores that bit explicitly.
  if ((u << 1) == 0) return {false, s, 0};
  if (e < 0x2000 || e > 0x5FFF || !(f >> 47)) return {true, s, 0};
  return {false, s, scale(static_cast<f128>(f), e - 16384 - 48)};
}

// The binary64 (or binary32) value of mag under a rounding mode; values below the smallest
// subnormal become zero, as the conversions define it.
template <class T>
T ref_round(f128 mag, bool neg, int mode) {
  const f128 tiny = static_cast<f128>(std::numeric_limits<T>::denorm_min());
  // Below half the smallest subnormal no rounding mode reaches it: zero.  From the half on,
  // the value rounds like any other.
  if (mag < tiny / 2) return neg ? -T(0) : T(0);
  const f128 q = neg ? -mag : mag;
  // With the default rounding mode the cast gives the nearest value, ties to even. If it is not
  // exact, its neighbor on the other side of q completes the pair lo < q < hi, from which the
  // directed modes choose. q carries the sign, so lo and hi are ordered on the number line and not
  // by magnitude.
  const T d = static_cast<T>(q);
  const f128 dq = d;
  if (dq == q) return d;
  T lo, hi;
  if (dq < q) {
    lo = d;
    hi = std::nextafter(d, std::numeric_limits<T>::infinity());
  } else {
    hi = d;
    lo = std::nextafter(d, -std::numeric_limits<T>::infinity());
  }
  switch (mode) {
    case 2:
      // Truncation goes toward zero, which is the upper neighbor for negative values.
      return neg ? hi : lo;
    case 4:
      return hi;
    case 8:
      return lo;
    case 16: {
      // Mode 16 differs from the cast only at the exact midpoint, where it takes the neighbor
      // farther from zero. The sum and half are exact in binary128, so the comparison with q is
      // reliable.
      const f128 mid = (static_cast<f128>(lo) + static_cast<f128>(hi)) / 2;
      if (q == mid) return neg ? lo : hi;
      return d;
    }
    default:
      return d;
  }
}

const int kModes[] = {0, 1, 2, 4, 8, 16};

struct to_ieee_case {
  const char* name;
  conv fn;
  int size;
  ref_value (*ref)(const bytes&);
  bool single;
};

// The arguments are the number of 16-bit words and the exponent width, from which ref_vax derives
// the fraction length: 55 bits for D, 52 for G, 112 for H and 23 for F. D has the exponent width
// of F and differs only in its longer fraction.
ref_value vax_d(const bytes& b) { return ref_vax(b, 4, 8); }
ref_value vax_g(const bytes& b) { return ref_vax(b, 4, 11); }
ref_value vax_h(const bytes& b) { return ref_vax(b, 8, 15); }
ref_value vax_f(const bytes& b) { return ref_vax(b, 2, 8); }

TEST(ForeignFormats, ToIeeeAgreesWithReferenceOnRandomValues) {
  const to_ieee_case cases[] = {
      {FN(cvt_vax_f_to_ieee_single), 4, vax_f, true},
      {FN(cvt_vax_d_to_ieee_double), 8, vax_d, false},
      {FN(cvt_vax_g_to_ieee_double), 8, vax_g, false},
      {FN(cvt_vax_h_to_ieee_double), 16, vax_h, false},
      {FN(cvt_ibm_short_to_ieee_single), 4, ref_ibm, true},
      {FN(cvt_ibm_long_to_ieee_double), 8, ref_ibm, false},
      {FN(cvt_cray_to_ieee_single), 8, ref_cray, true},
      {FN(cvt_cray_to_ieee_double), 8, ref_cray, false},
  };
  std::mt19937_64 rng(2024);
  for (const auto& c : cases) {
    int checked = 0;
    for (int i = 0; i < 40000; ++i) {
      bytes in(static_cast<std::size_t>(c.size));
      for (auto& b : in) b = static_cast<std::uint8_t>(rng());
      // Keep VAX H and CRAY exponents mostly near the target's range, where rounding happens.
      if (c.fn == cvt_vax_h_to_ieee_double) {
        // The exponent becomes 16384 plus an offset from -1150 to 1149, which runs past both ends
        // of the binary64 range. Fully random 15-bit exponents would nearly all overflow or
        // underflow. The random sign bit is kept.
        const int e = 16384 + static_cast<int>(rng() % 2300) - 1150;
        const unsigned w0 = (in[1] & 0x80u) << 8 | static_cast<unsigned>(e);
        in[0] = static_cast<std::uint8_t>(w0);
        in[1] = static_cast<std::uint8_t>(w0 >> 8);
      }
      if (c.fn == cvt_cray_to_ieee_single || c.fn == cvt_cray_to_ieee_double) {
        // The CRAY exponent offsets run from -160 to 159 for binary32 and from -1150 to 1149 for
        // binary64, so subnormals, underflow and overflow all come up in each target.
        const int span = c.single ? 320 : 2300;
        const int e = 16384 + static_cast<int>(rng() % span) - span / 2;
        in[0] = static_cast<std::uint8_t>((in[0] & 0x80) | (e >> 8));
        in[1] = static_cast<std::uint8_t>(e);
        // Every sixteenth input keeps its random top fraction bit, so about half of those are not
        // normalized and test the invalid result.
        if (i % 16) in[2] |= 0x80;  // mostly valid
      }
      if (c.fn == cvt_ibm_short_to_ieee_single && (i % 16)) in[1] |= 0x10;  // mostly normalized
      // None of these modes includes option 64, so an underflow to zero also has status 1 and the
      // checks below need no separate case for it.
      const int mode = kModes[rng() % 6];
      const ref_value r = c.ref(in);
      if (c.single) {
        std::uint32_t out = 0xEEEEEEEE;
        const cvt_fp_status st = c.fn(in.data(), mode, &out);
        if (r.invalid) {
          EXPECT_EQ(st, 6) << c.name << " " << show(in);
          EXPECT_EQ(out, 0x7FBFFFFFu);
          continue;
        }
        // At or above the largest finite value the outcome depends on mode and rounding, so only
        // the status is limited to success or overflow here. The exact results at this edge are
        // covered by the cases with fixed bytes.
        if (r.mag >= static_cast<f128>(std::numeric_limits<float>::max())) {
          EXPECT_TRUE(st == 9 || st == 1) << c.name << " " << show(in);
          continue;
        }
        const float want = ref_round<float>(r.mag, r.neg, mode);
        EXPECT_EQ(out, bits(want)) << c.name << " " << show(in) << " mode " << mode;
        EXPECT_EQ(st, 1) << c.name << " " << show(in);
      } else {
        std::uint64_t out = 0xEEEEEEEEEEEEEEEE;
        const cvt_fp_status st = c.fn(in.data(), mode, &out);
        if (r.invalid) {
          EXPECT_EQ(st, 6) << c.name << " " << show(in);
          EXPECT_EQ(out, 0x7FF7FFFFFFFFFFFFull);
          continue;
        }
        if (r.mag >= static_cast<f128>(std::numeric_limits<double>::max())) {
          EXPECT_TRUE(st == 9 || st == 1) << c.name << " " << show(in);
          continue;
        }
        const double want = ref_round<double>(r.mag, r.neg, mode);
        EXPECT_EQ(out, bits(want)) << c.name << " " << show(in) << " mode " << mode;
        EXPECT_EQ(st, 1) << c.name << " " << show(in);
      }
      ++checked;
    }
    // Invalid and overflowing inputs leave the loop body early. This makes sure that at least half
    // of the 40000 inputs were compared bit for bit, so a change to the input generation cannot
    // quietly empty the test.
    EXPECT_GT(checked, 20000) << c.name;
  }
}

// Random binary64 values of every class through every binary64 target and back.
TEST(ForeignFormats, Binary64RoundTrips) {
  std::mt19937_64 rng(77);
  for (int i = 0; i < 300000; ++i) {
    std::uint64_t u = rng();
    // Random exponents are almost never all zeros or all ones, so both classes are forced:
    // clearing the exponent field gives subnormals, and setting it gives infinities and NaNs. The
    // second step wins where both apply.
    if (i % 8 == 0) u &= 0x800FFFFFFFFFFFFFull;   // subnormals and zeros
    if (i % 97 == 0) u |= 0x7FF0000000000000ull;  // infinities and NaNs
    const double v = dbl(u);
    const bool finite = std::isfinite(v);
    const double a = std::fabs(v);

    // VAX H holds every binary64 value exactly (but not -0).
    bytes h(16);
    const cvt_fp_status sh = cvt_ieee_double_to_vax_h(&v, 0, h.data());
    if (finite) {
      ASSERT_EQ(sh, 1);
      const ref_value r = vax_h(h);
      ASSERT_FALSE(r.invalid);
      ASSERT_TRUE(r.mag == static_cast<f128>(a)) << u;
      double back;
      ASSERT_EQ(cvt_vax_h_to_ieee_double(h.data(), 0, &back), 1);
      // VAX has no negative zero, so -0 comes back as +0. Every other finite value must return
      // with its original bits.
      ASSERT_EQ(bits(back), v == 0 ? 0 : u);
    } else {
      ASSERT_EQ(sh, std::isnan(v) ? 6 : (v > 0 ? 10 : 7));
      ASSERT_EQ(show(h), show(hex("00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00")));
    }

    // VAX G: exact from 2^-1024 up to below 2^1023.
    bytes g(8);
    // G has 53 significant bits like binary64, so in-range values lose nothing. Its exponents 1 to
    // 2047 give 0.5 x 2^(1-1024) = 2^-1024 as the smallest magnitude and values below 2^1023 as
    // the largest, the limits tested here.
    const cvt_fp_status sg = cvt_ieee_double_to_vax_g(&v, 0, g.data());
    if (finite && a != 0 && a < std::ldexp(1.0, -1024)) {
      ASSERT_EQ(sg, 1);
      ASSERT_EQ(g, z8);
    } else if (finite && a >= std::ldexp(1.0, 1023)) {
      ASSERT_EQ(sg, 9);
    } else if (finite) {
      ASSERT_EQ(sg, 1);
      double back;
      ASSERT_EQ(cvt_vax_g_to_ieee_double(g.data(), 0, &back), 1);
      ASSERT_EQ(bits(back), v == 0 ? 0 : u);
    }

    // VAX D: exact from 2^-128 up to below 2^127.
    bytes dd(8);
    // Option 64 is set here, so an underflow is recognized by status 11; the G conversion above
    // runs without it and is recognized by its zero bytes.
    const cvt_fp_status sd = cvt_ieee_double_to_vax_d(&v, 64, dd.data());
    if (finite && a != 0 && a < std::ldexp(1.0, -128)) {
      ASSERT_EQ(sd, 11);
    } else if (finite && a >= std::ldexp(1.0, 127)) {
      ASSERT_EQ(sd, 9);
    } else if (finite) {
      ASSERT_EQ(sd, 1);
      const ref_value r = vax_d(dd);
      // The sign is compared only for nonzero values, because -0 is stored as +0.
      ASSERT_TRUE(r.mag == static_cast<f128>(a) && (a == 0 || r.neg == std::signbit(v)));
      double back;
      ASSERT_EQ(cvt_vax_d_to_ieee_double(dd.data(), 0, &back), 1);
      ASSERT_EQ(bits(back), v == 0 ? 0 : u);
    }

    // IBM long: exact from 2^-256 up to below 2^252.
    bytes ib(8);
    const cvt_fp_status si = cvt_ieee_double_to_ibm_long(&v, 0, ib.data());
    if (finite && a != 0 && a < std::ldexp(1.0, -256)) {
      ASSERT_EQ(si, 1);
      // The sign bit is masked off, since an IBM underflow keeps the sign of the source and the
      // first byte may be 80.
      ASSERT_EQ(ib[0] & 0x7F, 0);
    } else if (finite && a >= std::ldexp(1.0, 252)) {
      ASSERT_EQ(si, 9);
    } else if (finite) {
      ASSERT_EQ(si, 1);
      const ref_value r = ref_ibm(ib);
      ASSERT_FALSE(r.invalid) << show(ib);
      ASSERT_TRUE(r.mag == static_cast<f128>(a)) << show(ib);
      ASSERT_EQ(r.neg, std::signbit(v));
      double back;
      ASSERT_EQ(cvt_ibm_long_to_ieee_double(ib.data(), 0, &back), 1);
      // IBM does store -0, so unlike the VAX checks this one compares with u for zeros as well.
      ASSERT_EQ(bits(back), u);
    }

    // CRAY: 48 bits, rounded to nearest; compared with a rounding done through frexp.
    bytes cr(8);
    const int mode = kModes[rng() % 6];
    const cvt_fp_status sc = cvt_ieee_double_to_cray(&v, mode, cr.data());
    if (finite) {
      ASSERT_EQ(sc, 1);
      const ref_value r = ref_cray(cr);
      ASSERT_FALSE(r.invalid);
      f128 want = 0;
      if (a != 0) {
        int e;
        const double m = std::frexp(a, &e);
        // frexp also normalizes subnormals, so M is an exact 53-bit integer with its top bit set.
        // CRAY keeps 48 bits: q is the kept part and rem the five dropped bits out of 32, where 16
        // is exactly half.
        auto M = static_cast<std::uint64_t>(std::ldexp(m, 53));
        std::uint64_t q = M >> 5;
        const unsigned rem = static_cast<unsigned>(M & 31);
        const bool neg = std::signbit(v);
        bool up = false;
        switch (mode) {
          case 0:
          case 1:
            up = rem > 16 || (rem == 16 && (q & 1));
            break;
          case 16:
            up = rem >= 16;
            break;
          case 4:
            up = rem && !neg;
            break;
          case 8:
            up = rem && neg;
            break;
          default:
            break;
        }
        // A carry may take q to 2^48, one bit more than CRAY stores. The check still holds because
        // values are compared and not fraction fields.
        q += up;
        want = scale(static_cast<f128>(q), e - 48);
      }
      ASSERT_TRUE(r.mag == want) << u << " mode " << mode;
      ASSERT_EQ(r.neg, std::signbit(v));
    }
  }
}

// Every class of binary32 value through every binary32 target and back.
TEST(ForeignFormats, Binary32ClassesRoundTrip) {
  std::mt19937 rng(31);
  // These are the edges of each class: both zeros and infinities, quiet and signaling NaNs, the
  // smallest and largest subnormal, the smallest normal and the largest finite value. 0x00400000
  // and 0x00200000 are 2^-127 and 2^-128, the lowest powers of two that VAX F can hold.
  std::vector<std::uint32_t> values = {0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000,
                                       0xFFC00001, 0x7F800001, 0x00000001, 0x807FFFFF, 0x00800000,
                                       0x7F7FFFFF, 0xFF7FFFFF, 0x3F800000, 0x00400000, 0x00200000};
  for (int i = 0; i < 200000; ++i) {
    std::uint32_t u = rng();
    switch (i % 5) {
      case 0:
        u &= 0x807FFFFF;
        break;  // subnormal or zero
      case 1:
        // All-ones exponents are forced for a fifth of the values, since random bits would produce
        // them about once in 256.
        u = (u & 0x807FFFFF) | 0x7F800000;
        break;  // infinity or NaN
      default:
        break;  // mostly normal
    }
    values.push_back(u);
  }
  for (const std::uint32_t u : values) {
    const float v = flt(u);
    const float a = std::fabs(v);
    const bool nan = std::isnan(v), inf = std::isinf(v);

    // CRAY keeps every finite binary32 value exactly, signed zeros included.
    std::uint8_t c[8];
    const cvt_fp_status sc = cvt_ieee_single_to_cray(&v, 0, c);
    float back = 0;
    const cvt_fp_status sb = cvt_cray_to_ieee_single(c, 0, &back);
    if (nan) {
      ASSERT_EQ(sc, 6);
      // A NaN becomes an invalid CRAY value, so the way back reports status 6 and stores the fixed
      // NaN pattern instead of the original payload.
      ASSERT_EQ(sb, 6);
      ASSERT_EQ(bits(back), 0x7FBFFFFFu);
    } else if (inf) {
      ASSERT_EQ(sc, v > 0 ? 10 : 7);
      ASSERT_EQ(sb, 6);  // the CRAY infinity encodings are not valid values
    } else {
      ASSERT_EQ(sc, 1);
      ASSERT_EQ(sb, 1);
      ASSERT_EQ(bits(back), u);
    }

    // VAX F: exact from 2^-128 up to below 2^127; smaller values become +0.
    std::uint8_t f[4];
    // Option 64 makes an underflow visible as status 11. Zeros are not underflows and go to the
    // last branch, where status 1 is expected and -0 comes back as +0.
    const cvt_fp_status sf = cvt_ieee_single_to_vax_f(&v, 64, f);
    if (nan || inf) {
      ASSERT_EQ(sf, nan ? 6 : (v > 0 ? 10 : 7));
      ASSERT_EQ(show(bytes(f, f + 4)), "00 80 00 00 ");
    } else if (a >= std::ldexp(1.0f, 127)) {
      ASSERT_EQ(sf, 9);
    } else if (a != 0 && a < std::ldexp(1.0f, -128)) {
      ASSERT_EQ(sf, 11);
      ASSERT_EQ(show(bytes(f, f + 4)), "00 00 00 00 ");
    } else {
      ASSERT_EQ(sf, 1);
      const ref_value r = vax_f(bytes(f, f + 4));
      ASSERT_TRUE(r.mag == static_cast<f128>(a));
      ASSERT_EQ(cvt_vax_f_to_ieee_single(f, 0, &back), 1);
      ASSERT_EQ(bits(back), v == 0 ? 0u : u);
    }

    // IBM short: rounded to 21 to 24 bits; the IBM value read back is exactly the value written.
    std::uint8_t ib[4];
    const cvt_fp_status si = cvt_ieee_single_to_ibm_short(&v, 0, ib);
    const ref_value r = ref_ibm(bytes(ib, ib + 4));
    if (nan) {
      ASSERT_EQ(si, 6);
      ASSERT_TRUE(r.invalid);
    } else if (inf) {
      ASSERT_EQ(si, 1);
      ASSERT_EQ(ib[1], 0xFF);
    } else {
      ASSERT_EQ(si, 1);
      ASSERT_FALSE(r.invalid);
      ASSERT_EQ(r.neg, std::signbit(v));
      // Within half a unit of the last hexadecimal digit.
      const int e = ib[0] & 0x7F;
      // The last of six hexadecimal digits is worth 16^(e-64-6) = 2^(4(e-64)-24), so half of it is
      // 2^(4(e-64)-25). Nearest rounding can never be farther off than that.
      const f128 half_unit = scale(1, 4 * (e - 64) - 25);
      const f128 diff = r.mag > a ? r.mag - a : a - r.mag;
      ASSERT_TRUE(diff <= half_unit) << u;
      ASSERT_EQ(cvt_ibm_short_to_ieee_single(ib, 0, &back), 1);
      // Six hexadecimal digits are at most 24 bits, which binary32 can hold, so reading back adds
      // no second rounding. The comparison is with the IBM value and not with v, which may have
      // lost up to three bits on the way out.
      ASSERT_TRUE(static_cast<f128>(std::fabs(back)) == r.mag);
    }

    // Through binary64 and VAX H: exact for every finite value.
    const double d = v;
    std::uint8_t h[16];
    if (!nan && !inf) {
      ASSERT_EQ(cvt_ieee_double_to_vax_h(&d, 0, h), 1);
      double dback;
      ASSERT_EQ(cvt_vax_h_to_ieee_double(h, 0, &dback), 1);
      // The double came from a binary32 value and returns from VAX H unchanged, so narrowing it to
      // float is exact.
      ASSERT_EQ(bits(static_cast<float>(dback)), v == 0 ? 0u : u);
    }
  }
}

// In-place conversion: the source may be the result area.
TEST(ForeignFormats, InPlace) {
  // The same buffer is source and result in both directions. VAX G orders its bytes differently
  // from binary64, so a conversion that wrote any result byte before reading the whole source
  // could spoil its own input.
  std::uint8_t buf[8];
  const double one = 1.0;
  std::memcpy(buf, &one, 8);
  ASSERT_EQ(cvt_ieee_double_to_vax_g(buf, 0, buf), 1);
  EXPECT_EQ(show(bytes(buf, buf + 8)), show(hex("10 40 00 00 00 00 00 00")));
  ASSERT_EQ(cvt_vax_g_to_ieee_double(buf, 0, buf), 1);
  EXPECT_EQ(std::memcmp(buf, &one, 8), 0);
}

}  // namespace
