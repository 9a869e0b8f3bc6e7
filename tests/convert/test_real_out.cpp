// Real output fields: binary32, binary64 and binary128 values in F, E, D, EN, ES, G and
// list-directed fields, laid out exactly as the item converters ask for them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "convert/cvt_real.h"
#include "zorbelrt/cvt_real.h"

namespace {

// Effects seen in the table: bit 32 selects list-directed G, 33 keeps the minus of -0.0, 34 writes
// a decimal comma, and 35 and 36 leave out the optional zero before the point. Bit 36 also lets a
// plain exponent grow while keeping its letter, as in ".1000E+101". Bit 38 keeps the minus of a
// nonzero value that rounds to zero.
constexpr std::uint64_t O32 = 1ull << 32, O33 = 1ull << 33, O34 = 1ull << 34, O35 = 1ull << 35,
                        O36 = 1ull << 36, O38 = 1ull << 38;
// In the table, 0x10 adds a plus sign, 0x100 moves the text to the left of the field and fills the
// right with blanks, and 0x4000 or 0x100000 lets a zero under G take the fixed form.
constexpr std::uint32_t SP = 0x10, SHORT = 0x100, GZ = 0x4000, GZNL = 0x100000;

// An edit descriptor as the formatted output converter passes it.
struct Desc {
  // Bit 31 is set from the start, so the rounding mode that the wrappers add is honoured.
  std::uint32_t flags = 0x80000000u;
  int w = 0, d = 0, e = 0, ilimit = 0;
};

// Splits text such as "E12.4E3" into leading letters and up to three numbers. It does no checking:
// apart from '.' and 'E', each character after the letters is taken as a digit, so descriptors
// must be well formed and in capitals.
Desc parse(const std::string& s) {
  Desc r;
  std::size_t i = 0;
  std::string name;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) name += s[i++];
  int nums[3] = {0, 0, 0};
  int count = 0;
  bool has_e = false;
  // Either separator moves on to the next number. For "E12.4E3" the numbers become 12, 4 and 3,
  // and the second E also records that an exponent width was given.
  while (i < s.size() && count < 3) {
    if (s[i] == '.' || s[i] == 'E') {
      if (s[i] == 'E') has_e = true;
      ++i;
      ++count;
      continue;
    }
    nums[count] = nums[count] * 10 + (s[i++] - '0');
  }
  r.w = nums[0];
  r.d = nums[1];
  r.e = nums[2];
  if (name == "F") {
    r.flags |= 0x2;
    // The F and G forms pass the width here as well; the others leave it 0.
    r.ilimit = r.w;
  } else if (name == "E") {
    r.flags |= 0x1;
  } else if (name == "D") {
    r.flags |= 0x5;
  } else if (name == "EN") {
    r.flags |= 0x200;
  } else if (name == "ES") {
    r.flags |= 0x400;
  } else if (name == "G") {
    // G has no form bit of its own: with none of the others set, the converter chooses G.
    r.ilimit = r.w;
  }
  // Tells "E12.4E0" from "E12.4", which both end with e = 0. The first must fill the field with
  // asterisks, the second uses the default exponent layout.
  if (has_e) r.flags |= 0x40;
  return r;
}

struct Out {
  std::string field;
  cvt_status status;
};

// The field is written into a larger area so that any byte written outside it shows.
template <class F>
Out run(int w, F&& call) {
  // Sixteen guard characters stand on each side of the field. A negative width is treated as 0, so
  // the size stays valid.
  std::vector<char> area(static_cast<std::size_t>(w < 0 ? 0 : w) + 32, '#');
  const cvt_status st = call(area.data() + 16);
  // One index checks both guards, counting forward from the start and backward from the end.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(area[static_cast<std::size_t>(i)], '#') << "written before the field";
    EXPECT_EQ(area[area.size() - 1 - static_cast<std::size_t>(i)], '#')
        << "written after the field";
  }
  // Takes exactly w characters, since the field has no terminator.
  return {std::string(area.data() + 16, static_cast<std::size_t>(w < 0 ? 0 : w)), st};
}

Out out_t(double v, const Desc& d, int k, std::uint32_t xf, std::uint64_t opt, int mode) {
  // The rounding mode occupies the bits from 22 up, so mode 6 becomes 0x1800000.
  const std::uint32_t flags = d.flags | xf | (static_cast<std::uint32_t>(mode) << 22);
  return run(d.w, [&](char* p) {
    return cvt_ieee_t_to_text_ex(&v, d.w, k, d.d, d.ilimit, d.e, flags, p, opt);
  });
}
Out out_s(float v, const Desc& d, int k, std::uint32_t xf, std::uint64_t opt, int mode) {
  const std::uint32_t flags = d.flags | xf | (static_cast<std::uint32_t>(mode) << 22);
  return run(d.w, [&](char* p) {
    return cvt_ieee_s_to_text_ex(&v, d.w, k, d.d, d.ilimit, d.e, flags, p, opt);
  });
}
// Converts exactly by moving bits, so the binary128 tests can reuse the binary64 table without any
// rounding of their own.
cvt_binary128 widen(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, 8);
  // Only the sign is set at first, in the high word, which comes second in the initializer. A zero
  // needs nothing more.
  cvt_binary128 r{0, b & 0x8000000000000000ull};
  const int be = int((b >> 52) & 0x7FF);
  std::uint64_t f = b & ((1ull << 52) - 1);
  if (be == 0x7FF) {
    // The exponent becomes all ones. The 52 fraction bits go to the top of a 112-bit fraction: 48
    // into hi and the last 4 to the top of lo.
    r.hi |= 0x7FFF000000000000ull | (f >> 4);
    r.lo = f << 60;
  } else if (be == 0 && f == 0) {
  } else {
    // Removes the binary64 bias of 1023; the binary128 bias of 16383 is added when hi is built.
    // For 1.0, e is 0 and the stored exponent 0x3FFF.
    int e = be - 1023;
    if (be == 0) {  // subnormal: normalize
      e = -1022;
      // Shifts until the leading one reaches bit 52. This ends only because f is nonzero, which
      // the branch for zeros ensures. The smallest subnormal has f = 1, takes 52 shifts and ends
      // with e = -1074.
      while (!(f & (1ull << 52))) {
        f <<= 1;
        --e;
      }
      // The leading one is implicit in a normal number, so it is dropped from the fraction.
      f &= (1ull << 52) - 1;
    }
    r.hi |= std::uint64_t(e + 16383) << 48 | (f >> 4);
    r.lo = f << 60;
  }
  return r;
}
Out out_x(const cvt_binary128& v, const Desc& d, int k, std::uint32_t xf, std::uint64_t opt,
          int mode) {
  const std::uint32_t flags = d.flags | xf | (static_cast<std::uint32_t>(mode) << 22);
  return run(d.w, [&](char* p) {
    return cvt_ieee_x_to_text_ex(&v, d.w, k, d.d, d.ilimit, d.e, flags, p, opt);
  });
}

struct Case {
  const char* desc;
  // F shows the value times 10^k, so 3.14159 with k = 2 prints 314.159. E moves the point and
  // corrects the exponent, giving 31.416E-01. There k must lie above -d and below d + 2: with d =
  // 4, both -4 and 6 fill the field with asterisks. ES and EN ignore k, and so does G when it
  // picks the fixed form.
  int k;
  std::uint32_t xflags;
  // With bit 32 under G, values from 1 up to but not including 1e7 are written with d decimals and
  // no exponent; 0.5 and 1e7 get an exponent.
  std::uint64_t opt;
  int mode;
  double value;
  const char* field;
  // 0 when the value was written and 2 when it doesn't fit. Infinity gives 12 and NaN 10 even when
  // the word is too long and asterisks appear; only F with width 1 reports 2 for them.
  cvt_status status;
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kMax = std::numeric_limits<double>::max();
// About 4.94e-324, whose three-digit exponent pushes out the letter: "0.4941-323".
const double kMinSub = std::numeric_limits<double>::denorm_min();

// The optional zero before the point goes first when space is short: 0.25 is "0.25" in F4.2 and
// ".25" in F3.2. A default exponent has two digits, and a third replaces the letter, so 1e100 ends
// in "+101"; an explicit E2 can't do this and gives asterisks. G decides on the rounded value:
// with d = 3, 0.0995 becomes 0.100 and stays fixed, while 0.09949 becomes 0.995E-01. Four blanks,
// or e + 2 with an explicit exponent width, then stand where the exponent would be.
const Case kCases[] = {
    // F
    {"F8.3", 0, 0, 0, 0, 3.14159, "   3.142", 0},
    {"F8.3", 0, 0, 0, 0, -3.14159, "  -3.142", 0},
    {"F8.3", 0, SP, 0, 0, 3.14159, "  +3.142", 0},
    {"F8.3", 0, 0, 0, 0, 9.9996, "  10.000", 0},
    {"F8.3", 0, 0, 0, 0, 123456.7, "********", 2},
    {"F8.3", 2, 0, 0, 0, 3.14159, " 314.159", 0},
    {"F8.3", -2, 0, 0, 0, 3.14159, "   0.031", 0},
    {"F8.3", 0, 0, 0, 0, -0.0, "   0.000", 0},
    {"F8.3", 0, 0, O33, 0, -0.0, "  -0.000", 0},
    {"F8.3", 0, 0, O38, 0, -0.0004, "  -0.000", 0},
    {"F8.3", 0, SP, 0, 0, -0.0004, "   0.000", 0},
    {"F8.3", 0, 0, O34, 0, -3.25, "  -3,250", 0},
    {"F8.3", 0, 0, O35, 0, 0.25, "    .250", 0},
    {"F8.3", 0, 0, O36, 0, 0.25, "    .250", 0},
    {"F4.0", 0, 0, 0, 0, 0.4, "  0.", 0},
    {"F3.2", 0, 0, 0, 0, 0.25, ".25", 0},
    {"F4.2", 0, 0, 0, 0, 0.25, "0.25", 0},
    {"F4.2", 0, 0, 0, 0, -0.25, "-.25", 0},
    {"F5.2", 0, 0, 0, 0, -0.25, "-0.25", 0},
    {"F1.0", 0, 0, 0, 0, 5.0, "*", 2},
    {"F2.0", 0, 0, 0, 0, 5.0, "5.", 0},
    {"F4.0", 0, 0, 0, 0, 2.5, "  2.", 0},
    {"F4.0", 0, 0, 0, 4, 2.5, "  3.", 0},
    {"F4.0", 0, 0, 0, 6, 2.5, "  3.", 0},
    {"F4.0", 0, 0, 0, 1, -2.6, " -2.", 0},
    {"F4.0", 0, 0, 0, 2, -2.6, " -3.", 0},
    {"F5.3", 0, SP, 0, 0, -0.0001, " .000", 0},
    {"F5.3", 0, SP, 0, 0, 0.0001, "+.000", 0},
    {"F8.3", 0, 0, 0, 4, 0.0001, "   0.001", 0},
    {"F8.3", 0, 0, 0, 2, -0.0001, "  -0.001", 0},
    {"F8.3", -5000, 0, 0, 4, 1.0, "   0.001", 0},
    {"F8.3", -5000, 0, 0, 0, 1.0, "   0.000", 0},
    {"F8.3", 400, 0, 0, 0, 1.0, "********", 2},
    {"F8.3", 400, 0, 0, 0, 0.0, "   0.000", 0},
    {"F12.3", 0, 0, 0, 0, kMinSub, "       0.000", 0},
    {"F30.25", 0, 0, 0, 0, 0.1, "   0.1000000000000000055511151", 0},
    {"F50.45", 0, 0, 0, 0, 0.1, "   0.100000000000000005551115123125782702118000000", 0},
    {"F20.5", 10, 0, 0, 0, 1.0, "   10000000000.00000", 0},
    {"F8.2", 0, 0, 0, 0, 0.125, "    0.12", 0},
    {"F8.2", 0, 0, 0, 6, 0.125, "    0.13", 0},
    // E and D
    {"E12.4", 0, 0, 0, 0, 3.14159, "  0.3142E+01", 0},
    {"E10.4", 0, 0, 0, 0, 3.14159, "0.3142E+01", 0},
    {"E9.4", 0, 0, 0, 0, 3.14159, ".3142E+01", 0},
    {"E8.4", 0, 0, 0, 0, 3.14159, "********", 2},
    {"E10.4", 0, 0, 0, 0, -3.14159, "-.3142E+01", 0},
    {"E12.4", 0, 0, 0, 0, 1e100, "  0.1000+101", 0},
    {"E12.4", 0, 0, 0, 0, 1e-100, "  0.1000E-99", 0},
    {"E12.4E3", 0, 0, 0, 0, 3.14159, " 0.3142E+001", 0},
    {"E12.4E2", 0, 0, 0, 0, 1e100, "************", 2},
    {"E12.4E1", 0, 0, 0, 0, 3.14159, "   0.3142E+1", 0},
    {"E12.4E0", 0, 0, 0, 0, 3.14159, "************", 2},
    {"D12.4", 0, 0, 0, 0, 3.14159, "  0.3142D+01", 0},
    {"E14.4", 1, 0, 0, 0, 3.14159, "    3.1416E+00", 0},
    {"E14.4", 2, 0, 0, 0, 3.14159, "    31.416E-01", 0},
    {"E14.4", -1, 0, 0, 0, 3.14159, "    0.0314E+02", 0},
    {"E14.4", -3, 0, 0, 0, 3.14159, "    0.0003E+04", 0},
    {"E14.4", -4, 0, 0, 0, 3.14159, "**************", 2},
    {"E14.4", 5, 0, 0, 0, 3.14159, "    31416.E-04", 0},
    {"E14.4", 6, 0, 0, 0, 3.14159, "**************", 2},
    {"E12.4", 0, SP, 0, 0, -0.0, " +0.0000E+00", 0},
    {"E12.4", 0, 0, 0, 0, -0.0, "  0.0000E+00", 0},
    {"E12.4", 0, 0, O33, 0, -0.0, " -0.0000E+00", 0},
    {"E12.4", 0, 0, O36, 0, 3.14159, "   .3142E+01", 0},
    {"E12.4", 0, 0, O35, 0, 3.14159, "   .3142E+01", 0},
    {"E12.4", 0, 0, O34, 0, 3.14159, "  0,3142E+01", 0},
    {"E12.4", 0, 0, O36, 0, 1e100, "  .1000E+101", 0},
    {"E9.4", 0, 0, 0, 0, 0.0, ".0000E+00", 0},
    {"E9.4", 1, 0, 0, 0, 0.0, ".0000E+00", 0},
    {"E9.4", 1, 0, 0, 0, 3.0, "*********", 2},
    {"E10.0", 1, 0, 0, 0, 3.0, "    3.E+00", 0},
    {"E10.0", 0, 0, 0, 0, 3.0, "**********", 2},
    {"E12.4", 0, 0, 0, 1, 0.99999, "  0.9999E+00", 0},
    {"E12.4", 0, 0, 0, 0, 0.99999, "  0.1000E+01", 0},
    {"E12.4", 0, 0, 0, 4, -0.99999, " -0.9999E+00", 0},
    {"E12.4", 0, 0, 0, 2, -0.99999, " -0.1000E+01", 0},
    {"E12.4", 0, 0, 0, 0, kMinSub, "  0.4941-323", 0},
    {"E12.4", 0, 0, 0, 0, kMax, "  0.1798+309", 0},
    {"E12.4", 0, 0, 0, 0, -kMax, " -0.1798+309", 0},
    {"E14.4E4", 0, 0, 0, 0, kMax, "  0.1798E+0309", 0},
    {"E15.6", 0, 0, 0, 0, 2.2250738585072014e-308, "   0.222507-307", 0},
    // ES and EN
    {"ES14.4", 0, 0, 0, 0, 31.4159, "    3.1416E+01", 0},
    {"ES14.4", 0, 0, 0, 0, 1e100, "    1.0000+100", 0},
    {"ES14.4", 3, 0, 0, 0, 31.4159, "    3.1416E+01", 0},
    {"ES9.4", 0, 0, 0, 0, 0.0, ".0000E+00", 0},
    {"ES10.4", 0, 0, 0, 0, 0.0, "0.0000E+00", 0},
    {"ES24.15E3", 0, 0, 0, 0, 0.1, "  1.000000000000000E-001", 0},
    {"EN14.4", 0, 0, 0, 0, 31.4159, "   31.4159E+00", 0},
    {"EN14.4", 0, 0, 0, 0, 0.314159, "  314.1590E-03", 0},
    {"EN14.4", 0, 0, 0, 0, 1e100, "   10.0000E+99", 0},
    {"EN14.4", 0, 0, 0, 0, 999.99996, "    1.0000E+03", 0},
    {"EN14.4", 0, 0, 0, 0, 99.99996, "  100.0000E+00", 0},
    {"EN14.4", 0, 0, 0, 0, 9.999996, "   10.0000E+00", 0},
    {"EN14.4", 0, 0, 0, 0, -0.0099999996, "  -10.0000E-03", 0},
    {"EN14.4", 5, 0, 0, 0, 31.4159, "   31.4159E+00", 0},
    {"EN9.4", 0, 0, 0, 0, 0.0, "*********", 2},
    {"EN10.4", 0, 0, 0, 0, 0.0, "0.0000E+00", 0},
    {"EN14.4", 0, 0, 0, 0, 1234.5, "    1.2345E+03", 0},
    {"EN14.4", 0, 0, 0, 0, 12345.0, "   12.3450E+03", 0},
    // G
    {"G12.3", 0, 0, 0, 0, 0.0, "   0.000E+00", 0},
    {"G12.3", 0, GZ, 0, 0, 0.0, "    0.00    ", 0},
    {"G12.3", 0, GZNL, 0, 0, 0.0, "    0.00    ", 0},
    {"G12.3", 0, GZ, O32, 0, 0.0, "       0.000", 0},
    {"G12.0", 0, GZ, 0, 0, 0.0, "************", 2},
    {"G12.3E3", 0, GZ, 0, 0, 0.0, "   0.00     ", 0},
    {"G12.3", 0, GZ, O33, 0, -0.0, "   -0.00    ", 0},
    {"G12.3", 0, 0, 0, 0, 0.01, "   0.100E-01", 0},
    {"G12.3", 0, 0, 0, 0, 0.0995, "   0.100    ", 0},
    {"G12.3", 0, 0, 0, 0, 0.09949, "   0.995E-01", 0},
    {"G12.3", 0, 0, 0, 0, 3.14159, "    3.14    ", 0},
    {"G12.3", 0, 0, 0, 0, 99.996, "   100.0    ", 0},
    {"G12.3", 0, 0, 0, 0, 999.4, "    999.    ", 0},
    {"G12.3", 0, 0, 0, 0, 999.6, "   1000.    ", 0},
    {"G12.3", 0, 0, 0, 0, 1000.0, "   0.100E+04", 0},
    {"G12.3", 0, 0, 0, 1, 999.6, "    999.    ", 0},
    {"G12.5", 0, 0, 0, 0, 3.14159, "  3.1416    ", 0},
    {"G12.5", 0, 0, 0, 0, -0.5, "-0.50000    ", 0},
    {"G12.5", 0, 0, 0, 0, 12345.678, "  12346.    ", 0},
    {"G12.5", 0, 0, 0, 0, 123456.0, " 0.12346E+06", 0},
    {"G12.5", 0, 0, 0, 0, 99999.5, " 100000.    ", 0},
    {"G12.5", 0, 0, 0, 0, 0.000123, " 0.12300E-03", 0},
    {"G12.3E3", 0, 0, 0, 0, 3.14159, "   3.14     ", 0},
    {"G12.3", 2, 0, 0, 0, 1000.0, "   10.00E+02", 0},
    {"G12.3", 2, 0, 0, 0, 3.14159, "    3.14    ", 0},
    {"G24.15E3", 1, 0, O32, 0, 1.0, "       1.000000000000000", 0},
    {"G24.15E3", 1, 0, O32, 0, 0.5, "  5.000000000000000E-001", 0},
    {"G24.15E3", 1, 0, O32, 0, 1e7, "  1.000000000000000E+007", 0},
    {"G24.15E3", 1, 0, O32, 0, 9999999.0, " 9999999.000000000000000", 0},
    {"G24.15E3", 1, 0, O32, 0, -3.25, "      -3.250000000000000", 0},
    {"G24.15E3", 1, GZ, O32, 0, 0.0, "       0.000000000000000", 0},
    {"G24.15E3", 1, GZ, O32, 0, -0.0, "       0.000000000000000", 0},
    {"G24.15E3", 1, GZNL, O32, 0, 1e7, "   10000000.0000000     ", 0},
    {"G24.15E3", 1, GZNL, O32, 0, 0.5, "  0.500000000000000     ", 0},
    {"G12.3", 0, 0, 0, 0, 0.09996, "   0.100    ", 0},
    {"G12.3", 0, 0, 0, 0, -0.00001, "  -0.100E-04", 0},
    {"G10.3", 0, 0, 0, 0, 3.14159, "  3.14    ", 0},
    {"G7.3", 0, 0, 0, 0, 3.14159, "*******", 2},
    {"G12.3", 0, 0, O34, 0, 3.14159, "    3,14    ", 0},
    // Infinity and NaN
    {"F8.2", 0, 0, 0, 0, kInf, "Infinity", 12},
    {"F9.2", 0, 0, 0, 0, kInf, " Infinity", 12},
    {"F8.2", 0, 0, 0, 0, -kInf, "    -Inf", 12},
    {"F9.2", 0, 0, 0, 0, -kInf, "-Infinity", 12},
    {"F9.2", 0, SP, 0, 0, kInf, "+Infinity", 12},
    {"F8.2", 0, SP, 0, 0, kInf, "    +Inf", 12},
    {"F3.2", 0, 0, 0, 0, kInf, "Inf", 12},
    {"F3.2", 0, 0, 0, 0, -kInf, "***", 12},
    {"F2.2", 0, 0, 0, 0, kInf, "**", 12},
    {"F1.0", 0, 0, 0, 0, kInf, "*", 2},
    {"F1.0", 0, 0, 0, 0, kNaN, "*", 2},
    {"F5.2", 0, 0, 0, 0, kNaN, "  NaN", 10},
    {"F5.2", 0, 0, 0, 0, -kNaN, "  NaN", 10},
    {"F5.2", 0, SP, 0, 0, kNaN, "  NaN", 10},
    {"F3.2", 0, 0, 0, 0, kNaN, "NaN", 10},
    {"F2.2", 0, 0, 0, 0, kNaN, "**", 10},
    {"E12.4", 0, 0, 0, 0, kInf, "    Infinity", 12},
    {"E6.4", 0, 0, 0, 0, -kInf, "  -Inf", 12},
    {"EN12.4", 0, 0, 0, 0, kNaN, "         NaN", 10},
    {"ES12.4", 0, 0, 0, 0, kInf, "    Infinity", 12},
    {"D12.4", 0, 0, 0, 0, -kInf, "   -Infinity", 12},
    {"G12.3", 0, 0, 0, 0, kInf, "    Infinity", 12},
    {"G12.3", 0, 0, O32, 0, kNaN, "         NaN", 10},
    {"G2.1", 0, 0, 0, 0, kNaN, "**", 10},
    {"E0.4", 0, 0, 0, 0, kInf, "", 12},
    {"F12.2", 0, SHORT, 0, 0, kInf, "Infinity    ", 12},
    {"F12.2", 0, SHORT, 0, 0, -kInf, "-Infinity   ", 12},
    {"F8.2", 0, SHORT, 0, 0, -kInf, "********", 12},
    {"F5.2", 0, SHORT, 0, 0, kInf, "*****", 12},
    {"F5.2", 0, SHORT, 0, 0, kNaN, "NaN  ", 10},
    {"F2.2", 0, SHORT, 0, 0, kNaN, "**", 10},
    // Shortest form
    {"F20.3", 0, SHORT, 0, 0, 0.25, "0.250               ", 0},
    {"E20.3", 0, SHORT, 0, 0, -3.14159, "-0.314E+01          ", 0},
    {"F20.3", 0, SHORT, 0, 0, 0.05, ".050                ", 0},
    {"F20.3", 0, SHORT, 0, 0, 0.0, "0.000               ", 0},
    {"F20.3", 0, SHORT, 0, 0, 0.0004, "0.000               ", 0},
    {"F20.3", 0, SHORT, O35, 0, 0.25, ".250                ", 0},
    {"F6.0", 0, SHORT, 0, 0, 0.25, "0.    ", 0},
    {"F6.0", 0, SHORT, O35, 0, 0.25, "0.    ", 0},
    {"F4.3", 0, SHORT, 0, 0, 3.14159, "****", 2},
    {"F0.3", 0, SHORT, 0, 0, 3.14159, "", 2},
    {"E0.3", 0, SHORT, 0, 0, 3.14159, "", 2},
    {"F10.3", 0, SHORT | SP, 0, 0, -0.0001, "0.000     ", 0},
    {"F10.3", 0, SHORT | SP, 0, 0, 1.5, "+1.500    ", 0},
    {"E20.3", 0, SHORT, O36, 0, 3.14159, ".314E+01            ", 0},
    {"G30.15E3", 1, SHORT | 0x40, O32, 0, 1.0, "1.000000000000000             ", 0},
    {"G30.15E3", 1, SHORT | 0x40, O32, 0, 0.1, "1.000000000000000E-001        ", 0},
    {"G30.15E3", 1, SHORT | 0x40, O32, 0, -123.0, "-123.000000000000000          ", 0},
    {"G20.3", 0, SHORT, 0, 0, 3.14159, "3.14                ", 0},
    {"G8.3", 0, SHORT, 0, 0, 3.14159, "3.14    ", 0},
    {"G7.3", 0, SHORT, 0, 0, 3.14159, "*******", 2},
    // Flags outside the real output set never reach the engines.
    {"F8.3", 0, 0x800 | 0x1000 | 0x2000 | 0x80, 0, 0, 3.14159, "   3.142", 0},
    {"E12.4", 0, 0x800 | 0x1000 | 0x2000 | 0x80 | 0x10000000, 0, 0, 1.5, "  0.1500E+01", 0},
    {"E12.4", 0, 0x10000000, 0, 0, kMinSub, "  0.4941-323", 0},
};

// The brackets make leading and trailing blanks visible in a failure message.
std::string show(const std::string& s) { return "[" + s + "]"; }

TEST(RealOut, Table) {
  for (const Case& c : kCases) {
    if (!c.field) continue;
    const Desc d = parse(c.desc);
    const std::string expect = c.field;
    const Out o = out_t(c.value, d, c.k, c.xflags, c.opt, c.mode);
    // The whole field is compared, padding included, because the position of the number is part of
    // the result.
    EXPECT_EQ(show(o.field), show(expect))
        << c.desc << " k=" << c.k << " value=" << c.value << " mode=" << c.mode
        << " flags=" << std::hex << c.xflags << " opt=" << c.opt;
    EXPECT_EQ(o.status, c.status) << c.desc << " value=" << c.value;
  }
}

TEST(RealOut, SpellingsInEveryWidth) {
  // Infinity: "Infinity" when it fits with its sign, else "Inf", else '*'; NaN: "NaN" or '*'.
  const std::uint32_t forms[] = {0x2, 0x1, 0x5, 0x200, 0x400, 0x0};
  for (std::uint32_t form : forms)
    for (std::uint32_t extra : {0u, SP, SHORT, SHORT | SP})
      for (double v : {kInf, -kInf, kNaN, -kNaN})
        for (int w = 0; w <= 12; ++w) {
          // The width is passed as the limit for every form here, even those for which parse
          // leaves it 0.
          Desc d{0x80000000u | form, w, 2, 0, w};
          const Out o = out_t(v, d, 0, extra, 0, 0);
          const bool nan = std::isnan(v);
          std::string word = nan ? "NaN" : "Infinity";
          // A NaN never shows a sign, whatever its sign bit or the plus option says.
          std::string sign = nan ? "" : v < 0 ? "-" : (extra & SP) ? "+" : "";
          // Shortening to "Inf" depends on the sign too: -Infinity needs nine places, so at width
          // 8 it becomes "-Inf". The left-aligned form has no short spelling and goes straight to
          // asterisks.
          if (!nan && w < 8 + int(sign.size()) && !(extra & SHORT)) word = "Inf";
          std::string text = sign + word;
          std::string expect;
          // F with width 1 is settled before the value is looked at, hence the ordinary overflow
          // status 2 below rather than 10 or 12.
          if (form == 0x2 && w == 1) {
            expect = "*";
          } else if (int(text.size()) > w) {
            // At width 0 this is an empty string, which still comes with status 10 or 12.
            expect = std::string(static_cast<std::size_t>(w), '*');
          } else if (extra & SHORT) {
            expect = text + std::string(static_cast<std::size_t>(w) - text.size(), ' ');
          } else {
            expect = std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
          }
          EXPECT_EQ(show(o.field), show(expect))
              << std::hex << form << " " << extra << std::dec << " w=" << w << " " << v;
          const cvt_status st = (form == 0x2 && w == 1) ? 2 : nan ? 10 : 12;
          EXPECT_EQ(o.status, st);
        }
}

TEST(RealOut, LargestInFixedForm) {
  const Desc d = parse("F320.0");
  const Out o = out_t(kMax, d, 0, 0, 0, 0);
  EXPECT_EQ(o.status, 0);
  // 17976931348623157... has 309 digits: 39 correct ones, then zeros.
  const std::string digits = "179769313486231570814527423731704356798";
  // 309 digits and the point make 310 characters, so ten blanks lead the field of 320.
  const std::string expect =
      std::string(320 - 310, ' ') + digits + std::string(309 - 39, '0') + ".";
  EXPECT_EQ(o.field, expect);
  // One place short: the digits alone fill 309, and the point can't be left out.
  const Out narrow = out_t(kMax, parse("F309.0"), 0, 0, 0, 0);
  EXPECT_EQ(narrow.field, std::string(309, '*'));
  EXPECT_EQ(narrow.status, 2);
}

TEST(RealOut, NegativeOrAbsurdArguments) {
  double v = 1.5;
  char buf[16];
  // Filled with a marker so that any byte written can be seen.
  std::memset(buf, '#', sizeof buf);
  // A negative width: nothing can be written.
  EXPECT_EQ(cvt_ieee_t_to_text_ex(&v, -1, 0, 2, 0, 0, 0x80000002u, buf, 0), 2);
  EXPECT_EQ(buf[0], '#');
  // A negative d or e: the whole field becomes '*'.
  for (std::uint32_t form : {0x2u, 0x1u, 0x200u, 0x400u, 0x0u}) {
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(cvt_ieee_t_to_text_ex(&v, 8, 0, -3, 8, 0, 0x80000000u | form, buf, 0), 2);
    // The ninth character is the first one after the field and must keep its marker.
    EXPECT_EQ(std::string(buf, 9), "********#");
    std::memset(buf, '#', sizeof buf);
    // A negative e is refused in each form, including F, which prints no exponent.
    EXPECT_EQ(cvt_ieee_t_to_text_ex(&v, 8, 0, 2, 8, -1, 0x80000000u | form, buf, 0), 2);
    EXPECT_EQ(std::string(buf, 9), "********#");
  }
  // Digit counts and scale factors near the limits of int32 neither overflow nor write
  // outside the field.
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  const std::int32_t small = std::numeric_limits<std::int32_t>::min();
  for (std::uint32_t form : {0x2u, 0x1u, 0x200u, 0x400u, 0x0u}) {
    // The two extremes and their neighbours catch sums such as k + d or k - 1 that would wrap
    // around in 32 bits.
    for (std::int32_t k : {0, big, small, big - 1, small + 1}) {
      for (std::int32_t d : {0, 3, big, big - 1}) {
        for (std::int32_t e : {0, 3, big}) {
          std::memset(buf, '#', sizeof buf);
          const cvt_status st =
              cvt_ieee_t_to_text_ex(&v, 12, k, d, 12, e, 0x80000000u | form | 0x40, buf, 0);
          // Either outcome is allowed, since a huge k or d may still give a printable field: F
          // with a very negative k just shows zero. What matters is that status 2 goes with a
          // field full of asterisks.
          EXPECT_TRUE(st == 0 || st == 2);
          EXPECT_EQ(buf[12], '#');
          if (st == 2) {
            EXPECT_EQ(std::string(buf, 12), std::string(12, '*'));
          }
        }
      }
    }
  }
  // F12.3 of 1.0 with k = INT_MAX: far too wide.
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(cvt_ieee_t_to_text_ex(&v, 12, big, 3, 12, 0, 0x80000002u, buf, 0), 2);
}

TEST(RealOut, WideFieldNeedsNoHeap) {
  // A field far wider than any work area: built in place.
  const double v = -1.0 / 3.0;
  // Far more decimals than the 39 digits the engine delivers, so the rest must come out as zeros.
  const int w = 5000;
  const Out o = out_t(v, Desc{0x80000002u, w, 4000, 0, w}, 0, 0, 0, 0);
  ASSERT_EQ(o.status, 0);
  // "-0." and 4000 decimals make 4003 characters, and blanks fill the remainder.
  const std::string expect = std::string(w - 4003, ' ') + "-0." +
                             "333333333333333314829616256247390992939" +
                             std::string(4000 - 39, '0');
  EXPECT_EQ(o.field, expect);
  const Out e = out_t(v, Desc{0x80000001u, w, 4000, 0, 0}, 0, 0, 0, 0);
  ASSERT_EQ(e.status, 0);
  // The text is 4007 characters long with its exponent, so this slice begins at the last blank
  // before the sign.
  EXPECT_EQ(e.field.substr(w - 4008, 9), " -0.33333");
  EXPECT_EQ(e.field.substr(w - 4), "E+00");
}

TEST(RealOut, FiveDigitExponent) {
  // E20100.20000 with k = -19999: one significant digit after 19999 zeros, exponent 20000.
  const Desc d{0x80000001u, 20100, 20000, 0, 0};
  // The digit count is d + k = 20000 - 19999 = 1, so only the 3 survives. Bit 36 lets the exponent
  // use all five digits it needs.
  const Out o = out_t(3.14159, d, -19999, 0, 1ull << 36, 0);
  ASSERT_EQ(o.status, 0);
  // The 20008 characters are the point, 19999 zeros, the digit and the seven of "E+20000".
  const std::string expect =
      std::string(20100 - 20008, ' ') + "." + std::string(19999, '0') + "3E+20000";
  EXPECT_EQ(o.field, expect);
  // Without that option a plain exponent can't hold five digits, so the field fails although it
  // has plenty of width.
  const Out o2 = out_t(3.14159, d, -19999, 0, 0, 0);
  EXPECT_EQ(o2.field, std::string(20100, '*'));
  // An explicit width of six pads the exponent with a zero, as in "E+020000".
  const Out o3 = out_t(3.14159, Desc{0x80000041u, 20100, 20000, 6, 0}, -19999, 0, 0, 0);
  EXPECT_EQ(o3.field.substr(20100 - 10), "03E+020000");
}

TEST(RealOut, RoundingModes) {
  struct M {
    const char* desc;
    double v;
    // In this order the modes are: nearest with ties to even, toward zero, downward, upward, and
    // nearest with ties away from zero. 0.25 and 1.25 are exact in binary and so are true ties.
    // The double for 0.15 lies just below it, so cutting off gives 1.4 while nearest gives 1.5.
    const char* f[5];  // modes 0, 1, 2, 4, 6
  };
  // clang-format off
  const M ms[] = {
      {"F6.1", 0.25, {"   0.2", "   0.2", "   0.2", "   0.3", "   0.3"}},
      {"F6.1", -0.25, {"  -0.2", "  -0.2", "  -0.3", "  -0.2", "  -0.3"}},
      {"F6.1", 0.35, {"   0.3", "   0.3", "   0.3", "   0.4", "   0.3"}},  // 0.35 is below one half
      {"E10.2", 1.25, {"  0.12E+01", "  0.12E+01", "  0.12E+01", "  0.13E+01", "  0.13E+01"}},
      {"E10.2", -1.25, {" -0.12E+01", " -0.12E+01", " -0.13E+01", " -0.12E+01", " -0.13E+01"}},
      {"ES10.1", 0.15, {"   1.5E-01", "   1.4E-01", "   1.4E-01", "   1.5E-01", "   1.5E-01"}},
      {"G12.3", 0.9995, {"    1.00    ", "   0.999    ", "   0.999    ", "    1.00    ", "    1.00    "}},
      {"EN12.2", 999.996, {"    1.00E+03", "  999.99E+00", "  999.99E+00", "    1.00E+03", "    1.00E+03"}},
  };
  // clang-format on
  const int modes[5] = {0, 1, 2, 4, 6};
  for (const M& m : ms)
    for (int i = 0; i < 5; ++i) {
      const Out o = out_t(m.v, parse(m.desc), 0, 0, 0, modes[i]);
      // Rounding also settles the layout: 999.996 under EN12.2 becomes 1.00E+03 when rounded up
      // but stays 999.99E+00 when cut.
      EXPECT_EQ(show(o.field), show(m.f[i])) << m.desc << " " << m.v << " mode " << modes[i];
    }
  // Without bit 31 the field is honoured only with bit 22 set.
  double v = 2.5;
  char buf[4];
  // Modes 4 and 6 are even and leave bit 22 clear, so without bit 31 they are ignored and the tie
  // 2.5 goes to the even 2. Mode 7 sets bit 22, takes effect and gives 3.
  cvt_ieee_t_to_text_ex(&v, 4, 0, 0, 4, 0, 0x2u | (4u << 22), buf, 0);
  EXPECT_EQ(std::string(buf, 4), "  2.");
  cvt_ieee_t_to_text_ex(&v, 4, 0, 0, 4, 0, 0x2u | (6u << 22), buf, 0);
  EXPECT_EQ(std::string(buf, 4), "  2.");
  cvt_ieee_t_to_text_ex(&v, 4, 0, 0, 4, 0, 0x2u | (7u << 22), buf, 0);
  EXPECT_EQ(std::string(buf, 4), "  3.");
}

TEST(RealOut, WithoutOptionsEntry) {
  double v = -0.0;
  char a[8], b[8];
  // The entry without an options argument must act like the other with options 0, so the minus of
  // -0.0 is not shown.
  cvt_ieee_t_to_text(&v, 8, 0, 3, 8, 0, 0x80000002u, a);
  cvt_ieee_t_to_text_ex(&v, 8, 0, 3, 8, 0, 0x80000002u, b, 0);
  EXPECT_EQ(std::string(a, 8), "   0.000");
  EXPECT_EQ(std::string(a, 8), std::string(b, 8));
  float f = 3.14159f;
  cvt_ieee_s_to_text(&f, 8, 0, 3, 8, 0, 0x80000002u, a);
  EXPECT_EQ(std::string(a, 8), "   3.142");
}

TEST(RealOut, Binary32) {
  // The digits are those of the stored binary32 value, not of the decimal it was written from:
  // 0.1f is 0.100000001490116..., which ES15.8 shows as 1.00000001E-01 and F40.30 writes out in
  // full.
  const struct {
    const char* desc;
    int k;
    std::uint64_t opt;
    float v;
    const char* field;
    cvt_status st;
  } cs[] = {
      {"F8.3", 0, 0, 3.14159f, "   3.142", 0},
      {"E12.4", 0, 0, 3.14159f, "  0.3142E+01", 0},
      {"ES15.8", 0, 0, 0.1f, " 1.00000001E-01", 0},
      {"E14.7", 0, 0, std::numeric_limits<float>::max(), " 0.3402823E+39", 0},
      {"E14.7", 0, 0, std::numeric_limits<float>::denorm_min(), " 0.1401298E-44", 0},
      {"F40.30", 0, 0, 0.1f, "        0.100000001490116119384765625000", 0},
      {"G15.6E2", 1, O32, 1.0f, "       1.000000", 0},
      {"G15.6E2", 1, O32, 1e7f, "   1.000000E+07", 0},
      {"EN12.3", 0, 0, -0.0f, "   0.000E+00", 0},
      {"EN12.3", 0, O33, -0.0f, "  -0.000E+00", 0},
      {"F9.2", 0, 0, -std::numeric_limits<float>::infinity(), "-Infinity", 12},
      {"F9.2", 0, 0, std::numeric_limits<float>::quiet_NaN(), "      NaN", 10},
  };
  for (const auto& c : cs) {
    const Out o = out_s(c.v, parse(c.desc), c.k, 0, c.opt, 0);
    EXPECT_EQ(show(o.field), show(c.field)) << c.desc << " " << c.v;
    EXPECT_EQ(o.status, c.st) << c.desc;
  }
}

TEST(RealOut, Binary128) {
  // Values that binary64 holds exactly give the same fields through binary128.
  for (const Case& c : kCases) {
    // NaN rows are skipped; a binary128 NaN has its own check further down.
    if (!c.field || std::isnan(c.value)) continue;
    const Desc d = parse(c.desc);
    if (c.xflags & 0x10000000) continue;  // subnormal as binary64, normal as binary128
    // The binary64 field is produced afresh as the reference, so this loop tests that the two
    // types agree, while the table test covers the text itself.
    const Out t = out_t(c.value, d, c.k, c.xflags, c.opt, c.mode);
    const Out x = out_x(widen(c.value), d, c.k, c.xflags, c.opt, c.mode);
    // Digits past the 17th differ only where binary64 rounding shows (none in the table
    // beyond the 39-digit cases, which are exact in both).
    EXPECT_EQ(show(x.field), show(t.field)) << c.desc << " value=" << c.value;
    EXPECT_EQ(x.status, t.status) << c.desc;
  }
  // The exponent range of binary128 needs four exponent digits.
  cvt_binary128 big{0, 0x7FFE000000000000ull};  // 2^16383, about 5.95e4931
  const Out o = out_x(big, parse("E14.4E4"), 0, 0, 0, 0);
  EXPECT_EQ(o.field, "  0.5949E+4932");
  // The same value without an explicit exponent width has nowhere to put four exponent digits.
  const Out o2 = out_x(big, parse("E14.4"), 0, 0, 0, 0);
  EXPECT_EQ(o2.field, std::string(14, '*'));
  // Bit 36 widens the exponent to four digits and drops the leading zero.
  const Out o3 = out_x(big, parse("E14.4"), 0, 0, O36, 0);
  EXPECT_EQ(o3.field, "   .5949E+4932");
  // The only fraction bit set is in the low word. Looking at the high word alone would take this
  // value for infinity.
  cvt_binary128 nan{1, 0x7FFF000000000000ull};
  EXPECT_EQ(out_x(nan, parse("F5.1"), 0, 0, 0, 0).field, "  NaN");
  // 1 + 2^-112: G's list-directed band and all 34 digits.
  cvt_binary128 one{1, 0x3FFF000000000000ull};
  const Out o4 = out_x(one, parse("G45.36E4"), 1, 0x40, O32, 0);
  // 2^-112 is about 1.93e-34, so 33 zeros come before 193 in the 36 decimals.
  EXPECT_EQ(o4.field, "       1.000000000000000000000000000000000193");
  cvt_binary128 tenmillion = widen(1e7);
  // 1e7 is the first value above the fixed band, so with k = 1 the exponent form starts with a
  // single digit.
  const Out o5 = out_x(tenmillion, parse("G45.36E4"), 1, 0x40, O32, 0);
  EXPECT_EQ(o5.field, " 1." + std::string(36, '0') + "E+0007");
}

}  // namespace

// The G form choice takes shortcuts (one engine call where the magnitude or the rounded
// digits settle the form); every field must equal the one of the full path.
namespace g_shortcut {

std::vector<double> values() {
  std::vector<double> v;
  // The generator below only shifts and XORs, so the state must start nonzero or it would stay
  // zero for ever. A constant start gives the same list on each run.
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  };
  // Around every boundary of the choice: 0.1, the powers of ten, 10^d less half a unit.
  for (int p = -3; p <= 23; ++p) {
    const double t = std::pow(10.0, p);
    // The factors place values just under the point where rounding to d digits reaches the next
    // power: 100 * (1 - 5e-3) is 99.5, the limit for d = 2, and 1e7 * (1 - 5e-8) is 9999999.5, the
    // limit for d = 7.
    for (double c : {t, 0.1 * t, t * (1 - 1e-16), t * (1 - 5e-16), t * (1 - 1e-12), t * (1 - 5e-8),
                     t * (1 - 5e-3), t * (1 + 1e-15), t * 0.95, t * 0.9999995}) {
      v.push_back(c);
      // The adjacent doubles on both sides are added, since a wrong comparison at a limit may show
      // in only one of the three.
      v.push_back(std::nextafter(c, 0.0));
      v.push_back(std::nextafter(c, 1e300));
    }
  }
  for (double c : {0.0999999999999999, 0.09999999999999999, 0.0995, 0.09995, 0.1 - 1e-17, 0.05,
                   1e-300, 5e-324, 1.7976931348623157e308, 999999.5, 9999999.5, 0.5, 0.95})
    v.push_back(c);
  // Random values with decimal exponents over -25..25, and random bit patterns.
  for (int i = 0; i < 400; ++i) {
    // m lies in [1, 10), so the power of ten on the next line is the decimal exponent.
    const double m = 1.0 + static_cast<double>(next() >> 11) / 9007199254740992.0 * 9.0;
    v.push_back(m * std::pow(10.0, static_cast<int>(next() % 51) - 25));
    std::uint64_t b = next();
    double x;
    std::memcpy(&x, &b, 8);
    if (std::isfinite(x)) v.push_back(x);
  }
  // The size is taken before the loop, which appends to the same vector and would otherwise never
  // end.
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; ++i) v.push_back(-v[i]);
  return v;
}

}  // namespace g_shortcut

TEST(RealOut, GShortcutsEqualTheFullPath) {
  const std::vector<double> vals = g_shortcut::values();
  struct Shape {
    int w, d, e, k;
  };
  // The shapes mix roomy fields, fields too narrow for some or all values, d from 1 to 23 and
  // scale factors from -2 to 3, so the two paths must also agree on when to give up.
  const Shape shapes[] = {{24, 15, 3, 0}, {24, 15, 3, 1}, {25, 16, 0, 1}, {15, 7, 2, 1},
                          {10, 3, 0, 0},  {12, 5, 2, -2}, {8, 1, 0, 0},   {6, 4, 1, 0},
                          {40, 22, 3, 1}, {30, 23, 0, 0}, {5, 5, 0, 0},   {3, 2, 0, 0},
                          {16, 9, 2, 3},  {9, 2, 1, 2}};
  const std::uint32_t extra[] = {0, 0x40, SHORT, SP, GZ, GZNL | 0x40};
  const std::uint64_t opts[] = {4, O35 | 4, O34 | O33 | 4, O36 | 4};
  // Counts the comparisons and also helps to pick the flag variant for each value.
  int checked = 0;
  for (const Shape& sh : shapes)
    for (int mode : {0, 1, 2, 4, 6})
      for (std::size_t i = 0; i < vals.size(); ++i) {
        // The flag and option variants taken in turn, so that each meets every value class.
        const double v = vals[i];
        const std::uint64_t o = opts[i % 4];
        const std::uint32_t flags =
            0x80000000u | (static_cast<std::uint32_t>(mode) << 22) | extra[(i / 4 + checked) % 6];
        // The widest shape is 40, so both buffers have room to spare.
        char a[64], b[64];
        // Both calls get identical arguments, the width serving as the limit too as G requires.
        // Any difference then comes from the choice of path.
        const cvt_status sa = cvt_ieee_t_to_text_ex(&v, sh.w, sh.k, sh.d, sh.w, sh.e, flags, a, o);
        const cvt_status sb =
            cvt__ieee_t_to_text_full(&v, sh.w, sh.k, sh.d, sh.w, sh.e, flags, b, o);
        ASSERT_EQ(sa, sb) << v;
        ASSERT_EQ(std::string(a, sh.w), std::string(b, sh.w))
            << "value " << v << " G" << sh.w << "." << sh.d << "E" << sh.e << " k " << sh.k
            << " flags " << std::hex << flags;
        const float f = static_cast<float>(v);
        // Doubles beyond the binary32 range are left out here; very small ones still take part as
        // zeros or subnormals.
        if (std::isfinite(f)) {
          const cvt_status fa =
              cvt_ieee_s_to_text_ex(&f, sh.w, sh.k, sh.d, sh.w, sh.e, flags, a, o);
          const cvt_status fb =
              cvt__ieee_s_to_text_full(&f, sh.w, sh.k, sh.d, sh.w, sh.e, flags, b, o);
          ASSERT_EQ(fa, fb) << f;
          ASSERT_EQ(std::string(a, sh.w), std::string(b, sh.w)) << "binary32 " << f;
        }
        ++checked;
      }
  // Guards against loops that run over too little. With 14 shapes, 5 modes and at least 2446
  // values the count is no less than 171220.
  EXPECT_GT(checked, 100000);
}
