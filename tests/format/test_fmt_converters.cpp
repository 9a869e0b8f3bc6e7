// The item converters: (descriptor, type, value) to field text and back.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "format/format.h"

namespace {

using namespace zrt::fmt;

// A descriptor as the interpreter leaves it in the state.
struct desc {
  std::uint8_t op;
  std::int32_t w;
  std::int16_t d = 0;
  std::int16_t e = 0;
  std::int8_t k = 0;
  std::uint8_t modes = 0;  // edit_modes
  std::uint8_t round = 0;  // round_byte
  std::uint8_t decimal = 0;
};

struct value {
  std::int32_t type;
  std::vector<std::uint8_t> bytes;
};

template <class T>
value v(std::int32_t type, T x) {
  value r{type, std::vector<std::uint8_t>(sizeof(T))};
  std::memcpy(r.bytes.data(), &x, sizeof(T));
  return r;
}
value chars(const std::string& s) { return {56, std::vector<std::uint8_t>(s.begin(), s.end())}; }

struct conv_fixture {
  zrt::lub::local_lub lub_block;
  for_lub& lub = lub_block.lub;
  for_fmt_state st{};
  conv_fixture() { st.lub = &lub; }
  void set(const desc& d) {
    st.base_opcode = d.op;
    st.width = d.w;
    st.digits = d.d;
    st.exp_digits = d.e;
    st.scale = d.k;
    st.edit_modes = d.modes;
    st.round_byte = d.round;
    st.decimal_byte = d.decimal;
  }
  std::string out(const desc& d, value x, int* status) {
    set(d);
    for_io_item item{x.bytes.data(), x.bytes.size(), x.type,
                     static_cast<std::int64_t>(x.bytes.size())};
    std::string field(static_cast<std::size_t>(d.w > 0 ? d.w : 0), '?');
    *status = for__format_output_item(&item, &st, field.data());
    return field;
  }
  // Reads `text` into an item of `type` and `size` bytes; returns the bytes.
  std::vector<std::uint8_t> in(const desc& d, const std::string& text, std::int32_t type,
                               std::size_t size, int* status) {
    set(d);
    st.width = static_cast<std::int32_t>(text.size());
    std::vector<std::uint8_t> store(size, 0xCC);
    for_io_item item{store.data(), size, type, static_cast<std::int64_t>(size)};
    *status = for__format_input_item(&st, text.data(), &item);
    return store;
  }
};

constexpr std::uint8_t RU = rb_ru, RD = rb_rd, RZ = rb_rz, RC = rb_rc;

struct out_case {
  desc d;
  value x;
  const char* text;
  int status;
};

TEST(ItemConverters, Output) {
  const out_case cases[] = {
      // I
      {{37, 5, 1}, v<std::int16_t>(7, -7), "   -7", 0},
      {{37, 5, 1, 0, 0, mode_sp}, v<std::int16_t>(7, 7), "   +7", 0},
      {{37, 5, 3}, v<std::int32_t>(9, 7), "  007", 0},
      {{37, 3, 1}, v<std::int32_t>(9, 1234), "***", 63},
      {{37, 15, 1}, v<std::int64_t>(11, -1234567890123), " -1234567890123", 0},
      {{37, 4, 1}, v<std::uint8_t>(6, 200), " 200", 0},
      {{37, 4, 1}, v<std::int8_t>(5, -100), "-100", 0},
      {{37, 4, 1}, v<double>(48, 1.0), "????", 61},
      // G on integers, logicals and characters
      {{34, 10, 3}, v<std::int32_t>(9, 42), "        42", 0},
      {{34, 10, 3}, v<std::int32_t>(16, 1), "         T", 0},
      {{34, 10, 3}, chars("abcd"), "      abcd", 0},
      {{34, 10, 3}, v<std::uint32_t>(25, 0x40800000u), "??????????", 61},
      // A
      {{29, 3}, chars("hello"), "hel", 0},
      {{29, 7}, chars("hello"), "  hello", 0},
      {{19, 5}, chars("hello"), "hello", 0},
      // L
      {{38, 2}, v<std::int32_t>(16, 1), " T", 0},
      {{38, 2}, v<std::int32_t>(16, 0), " F", 0},
      {{38, 3}, v<std::int32_t>(16, 2), "  F", 0},
      {{38, 3}, v<std::int8_t>(14, -1), "  T", 0},
      {{38, 3}, v<std::int64_t>(17, 3), "  T", 0},
      {{38, 3}, chars("abc"), "???", 61},
      // O, Z, B: the whole element of every type with a known size
      {{42, 8, 1}, v<float>(26, 1.0f), "3F800000", 0},
      {{40, 12, 1}, v<float>(26, 1.0f), "  7740000000", 0},
      {{45, 8, 1}, v<std::int8_t>(5, 5), "     101", 0},
      {{42, 6, 1}, chars("abc"), "636261", 0},
      {{42, 8, 1}, v<std::uint32_t>(25, 0x12345678u), "12345678", 0},
      {{42, 20, 1}, v<double>(48, 1.0), "    3FF0000000000000", 0},
      {{42, 16, 1}, v<std::uint64_t>(45, 0x0123456789ABCDEFull), " 123456789ABCDEF", 0},
      {{42, 4, 4}, v<std::int16_t>(7, 0xAB), "00AB", 0},
      {{40, 2, 1}, v<std::int16_t>(7, 0x1FF), "**", 63},
      // F, E, D, EN, ES, G with scale factors and modes
      {{33, 8, 3}, v<double>(48, 3.14159), "   3.142", 0},
      {{33, 8, 3, 0, 1}, v<double>(48, 3.14159), "  31.416", 0},
      {{33, 6, 2}, v<float>(26, 2.5f), "  2.50", 0},
      {{33, 6, 2, 0, 0, mode_sp}, v<double>(48, 2.5), " +2.50", 0},
      {{33, 6, 2, 0, 0, 0, 0, db_dc}, v<double>(48, 2.5), "  2,50", 0},
      {{33, 8, 2, 0, 0, 0, RU}, v<double>(48, 1.001), "    1.01", 0},
      {{33, 8, 2, 0, 0, 0, RD}, v<double>(48, 1.009), "    1.00", 0},
      {{33, 8, 2, 0, 0, 0, RZ}, v<double>(48, -1.009), "   -1.00", 0},
      {{33, 8, 2, 0, 0, 0, RC}, v<double>(48, 0.125), "    0.13", 0},
      {{33, 8, 2}, v<double>(48, 0.125), "    0.12", 0},
      {{33, 3, 2}, v<double>(48, 12.5), "***", 63},
      {{33, 6, 2}, v<double>(48, std::nan("")), "   NaN", 0},
      {{31, 12, 4, 2}, v<double>(48, 1234.5), "  0.1234E+04", 0},  // a tie: to even
      {{31, 12, 4, 2}, v<double>(48, 1234.6), "  0.1235E+04", 0},
      {{31, 12, 4, 2, 1}, v<double>(48, 1234.5), "  1.2345E+03", 0},
      {{30, 12, 4, 2}, v<double>(48, 1234.6), "  0.1235D+04", 0},
      {{32, 12, 4, 3}, v<double>(48, 1234.6), " 0.1235E+004", 0},
      {{47, 12, 3, 2}, v<double>(48, 12345.0), "  12.345E+03", 0},
      {{50, 12, 3, 2}, v<double>(48, 12346.0), "   1.235E+04", 0},
      {{51, 12, 3, 3}, v<float>(26, 12346.0f), "  1.235E+004", 0},
      {{34, 12, 4}, v<double>(48, 1.5), "   1.500    ", 0},
      {{34, 12, 4}, v<double>(48, 1.5e10), "  0.1500E+11", 0},
      {{33, 10, 2}, v<std::int32_t>(9, 1), "??????????", 61},
      // Not data edit descriptors
      {{15, 4}, v<std::int32_t>(9, 1), "????", 0},
      {{18, 4}, v<std::int32_t>(9, 1), "????", 48},
      {{16, 4}, v<std::int32_t>(9, 1), "????", 48},
      {{0, 4}, v<std::int32_t>(9, 1), "????", 48},
      {{52, 4}, v<std::int32_t>(9, 1), "????", 48},
  };
  for (const auto& c : cases) {
    conv_fixture f;
    int status = -1;
    const std::string text = f.out(c.d, c.x, &status);
    EXPECT_EQ(status, c.status) << "op " << int(c.d.op) << " w " << c.d.w << " type " << c.x.type;
    if (c.status == 0 || c.status == 63 || c.d.op == 15 || c.status == 48 || c.status == 61)
      EXPECT_EQ(text, c.text) << "op " << int(c.d.op) << " w " << c.d.w << " type " << c.x.type;
  }
}

TEST(ItemConverters, OutputUnitOptions) {
  conv_fixture f;
  int status = -1;
  f.lub.option_flags |= opt_logical_true_one;  // any nonzero value is true, but 8-byte: low bit
  EXPECT_EQ(f.out({38, 3}, v<std::int32_t>(16, 2), &status), "  T");
  EXPECT_EQ(f.out({38, 3}, v<std::int64_t>(17, 2), &status), "  F");
  conv_fixture g;
  g.lub.decimal = 2;  // DECIMAL='COMMA', then DP
  EXPECT_EQ(g.out({33, 6, 2}, v<double>(48, 2.5), &status), "  2,50");
  EXPECT_EQ(g.out({33, 6, 2, 0, 0, 0, 0, db_dp}, v<double>(48, 2.5), &status), "  2.50");
}

template <class T>
T as(const std::vector<std::uint8_t>& b) {
  T x;
  std::memcpy(&x, b.data(), sizeof(T));
  return x;
}

TEST(ItemConverters, Input) {
  conv_fixture f;
  int s = -1;
  // I
  EXPECT_EQ(as<std::int8_t>(f.in({37, 3, 1}, "300", 5, 1, &s)), 0);
  EXPECT_EQ(s, 64);
  EXPECT_EQ(as<std::int32_t>(f.in({37, 5, 1}, "  -42", 9, 4, &s)), -42);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(as<std::int32_t>(f.in({37, 5, 1, 0, 0, mode_bn}, " 1 2 ", 9, 4, &s)), 12);
  EXPECT_EQ(as<std::int32_t>(f.in({37, 5, 1, 0, 0, mode_bz}, " 1 2 ", 9, 4, &s)), 1020);
  EXPECT_EQ(as<std::int16_t>(f.in({37, 5, 1}, "40000", 7, 2, &s)), 0);
  EXPECT_EQ(s, 64);
  EXPECT_EQ(as<std::int64_t>(f.in({37, 14, 1}, "-1234567890123", 11, 8, &s)), -1234567890123);
  EXPECT_EQ(as<std::uint8_t>(f.in({37, 3, 1}, "255", 6, 1, &s)), 255);
  EXPECT_EQ(s, 0);
  f.in({37, 3, 1}, "256", 6, 1, &s);
  EXPECT_EQ(s, 64);
  f.in({37, 3, 1}, "1x3", 9, 4, &s);
  EXPECT_EQ(s, 64);
  // L
  EXPECT_EQ(as<std::int32_t>(f.in({38, 2}, " T", 16, 4, &s)), -1);
  EXPECT_EQ(as<std::int32_t>(f.in({38, 2}, ".F", 16, 4, &s)), 0);
  EXPECT_EQ(as<std::int64_t>(f.in({38, 1}, "t", 17, 8, &s)), -1);
  EXPECT_EQ(as<std::int8_t>(f.in({38, 6}, ".true.", 14, 1, &s)), -1);
  f.in({38, 2}, " X", 16, 4, &s);
  EXPECT_EQ(s, 64);
  // O, Z, B
  EXPECT_EQ(as<std::int16_t>(f.in({42, 4, 1}, "00AB", 7, 2, &s)), 0xAB);
  EXPECT_EQ(as<std::uint8_t>(f.in({40, 3, 1}, "377", 5, 1, &s)), 255);
  EXPECT_EQ(as<std::uint8_t>(f.in({45, 8, 1}, "00000101", 5, 1, &s)), 5);
  EXPECT_EQ(as<float>(f.in({42, 8, 1}, "3F800000", 26, 4, &s)), 1.0f);
  EXPECT_EQ(as<std::uint32_t>(f.in({42, 8, 1}, "12345678", 25, 4, &s)), 0x12345678u);
  f.in({42, 3, 1}, "1FF", 5, 1, &s);
  EXPECT_EQ(s, 64);
  // F, E, D and G on reals
  EXPECT_EQ(as<double>(f.in({33, 5, 1}, "  1.5", 48, 8, &s)), 1.5);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(as<double>(f.in({33, 5, 2}, "  150", 48, 8, &s)), 1.5);
  EXPECT_DOUBLE_EQ(as<double>(f.in({33, 3, 2, 0, 1}, "1.5", 48, 8, &s)), 0.15);
  EXPECT_EQ(as<double>(f.in({31, 10, 3, 2, 1, mode_bn}, "    1.5E2 ", 48, 8, &s)), 150.0);
  // Under BN the blanks after an Ew.dEe field's exponent are not zeros.
  EXPECT_EQ(as<double>(f.in({32, 10, 3, 2, 0, mode_bn}, "1.5E2     ", 48, 8, &s)), 150.0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(as<double>(f.in({32, 6, 3, 2, 0, mode_bz}, "1.5E1 ", 48, 8, &s)), 1.5e10);
  EXPECT_EQ(as<float>(f.in({30, 6, 2}, "2.5D01", 26, 4, &s)), 25.0f);
  EXPECT_EQ(as<double>(f.in({34, 4, 1}, " 2.5", 48, 8, &s)), 2.5);
  EXPECT_EQ(as<double>(f.in({33, 3, 1, 0, 0, 0, 0, db_dc}, "1,5", 48, 8, &s)), 1.5);
  EXPECT_EQ(s, 0);
  f.in({33, 4, 1}, "1.x5", 48, 8, &s);
  EXPECT_EQ(s, 64);
  f.in({33, 4, 1}, "1234", 9, 4, &s);
  EXPECT_EQ(s, 61);
  // G on integers, logicals and characters
  EXPECT_EQ(as<std::int32_t>(f.in({34, 4, 1}, "  42", 9, 4, &s)), 42);
  EXPECT_EQ(as<std::int32_t>(f.in({34, 1, 1}, "T", 16, 4, &s)), -1);
  // A
  auto a = f.in({29, 3}, "abc", 56, 5, &s);
  EXPECT_EQ(std::string(a.begin(), a.end()), "abc  ");
  a = f.in({29, 7}, "1234567", 56, 5, &s);
  EXPECT_EQ(std::string(a.begin(), a.end()), "34567");
  // Not data edit descriptors
  f.in({15, 1}, "x", 9, 4, &s);
  EXPECT_EQ(s, 48);
  f.in({18, 1}, "x", 9, 4, &s);
  EXPECT_EQ(s, 48);
  f.in({17, 1}, "x", 9, 4, &s);
  EXPECT_EQ(s, 48);
}

// Short decimal fields, which the engine gives by one IEEE operation when the conversion and
// the processor round to nearest: the same value in the processor's every rounding mode, and
// each ROUND= mode's own value.
TEST(ItemConverters, ShortDecimalFieldsInEveryRoundingMode) {
  struct field {
    desc d;
    const char* text;
    std::int32_t type;
  };
  // clang-format off
  const field fields[] = {
      {{33, 3, 1}, "0.1", 48},           {{33, 8, 3}, "  -3.3e-5", 48},
      {{33, 3, 2}, "150", 48},           {{33, 3, 2, 0, 1}, "1.7", 48},
      {{32, 12, 4, 2}, " 1.2345E+021", 48}, {{30, 7, 2}, "2.5D-22", 48},
      {{33, 16, 1}, "9007199254740993", 48}, {{33, 3, 1}, "0.3", 26},
      {{32, 8, 2}, "-7.1E-10", 26},      {{33, 8, 1}, "16777217", 26},
  };
  // clang-format on
  const std::uint8_t rounds[] = {0, rb_rn, RU, RD, RZ, RC};
  conv_fixture f;
  for (const field& x : fields) {
    const std::size_t size = x.type == 48 ? 8 : 4;
    std::vector<std::uint8_t> want[6];
    for (int fm : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
      for (int r = 0; r < 6; ++r) {
        desc d = x.d;
        d.round = rounds[r];
        int s = -1;
        ASSERT_EQ(std::fesetround(fm), 0);
        const std::vector<std::uint8_t> got = f.in(d, x.text, x.type, size, &s);
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(s, 0) << x.text;
        if (fm == FE_TONEAREST)
          want[r] = got;
        else
          EXPECT_EQ(got, want[r]) << x.text << " round " << r << " processor mode " << fm;
      }
    }
    // Up and down bracket the value; nearest is one of them.
    const auto num = [&](const std::vector<std::uint8_t>& b) {
      return size == 8 ? as<double>(b) : static_cast<double>(as<float>(b));
    };
    EXPECT_LE(num(want[3]), num(want[0])) << x.text;
    EXPECT_LE(num(want[0]), num(want[2])) << x.text;
    EXPECT_TRUE(want[0] == want[2] || want[0] == want[3]) << x.text;
    EXPECT_EQ(want[0], want[1]) << x.text;
  }
}

TEST(ItemConverters, InputDecimalModes) {
  conv_fixture f;
  f.lub.decimal = 2;
  int s = -1;
  EXPECT_EQ(as<double>(f.in({33, 3, 1}, "1,5", 48, 8, &s)), 1.5);
  EXPECT_EQ(s, 0);
  f.in({33, 3, 1, 0, 0, 0, 0, db_dp}, "1,5", 48, 8, &s);
  EXPECT_EQ(s, 64);
  // Without a unit the decimal symbol is the point unless DC is in force.
  for_fmt_state st{};
  st.base_opcode = 33;
  st.width = 3;
  st.digits = 1;
  double x = 0;
  for_io_item item{&x, 8, 48, 8};
  EXPECT_EQ(for__format_input_item(&st, "2.5", &item), 0);
  EXPECT_EQ(x, 2.5);
}

TEST(ItemConverters, ListLogicalValues) {
  conv_fixture f;
  f.st.stmt_flags |= sf_list_logical_value;
  int s = -1;
  EXPECT_EQ(as<double>(f.in({35, 1, 15, 3}, "F", 48, 8, &s)), 0.0);
  EXPECT_EQ(as<double>(f.in({35, 2, 15, 3}, ".T", 48, 8, &s)), -1.0);
  EXPECT_EQ(as<float>(f.in({35, 1, 7, 2}, "t", 26, 4, &s)), -1.0f);
  EXPECT_EQ(as<std::int32_t>(f.in({36, 1, 1}, "T", 9, 4, &s)), -1);
  EXPECT_EQ(s, 0);
  auto a = f.in({29, 5}, "abcde", 56, 3, &s);  // the leftmost characters
  EXPECT_EQ(std::string(a.begin(), a.end()), "abc");
}

TEST(ItemConverters, RoundTrips) {
  // What each descriptor writes reads back as the same value.
  const double xs[] = {0.0, 1.0, -2.5, 123.456, 1e-5, 6.02e23};
  for (double x : xs) {
    for (desc d :
         {desc{31, 16, 8, 2, 1}, desc{50, 16, 8, 3}, desc{47, 18, 8, 3}, desc{32, 18, 9, 3, 1}}) {
      conv_fixture f;
      int s = -1;
      const std::string text = f.out(d, v<double>(48, x), &s);
      ASSERT_EQ(s, 0) << text;
      const double back = as<double>(f.in(d, text, 48, 8, &s));
      ASSERT_EQ(s, 0) << text;
      EXPECT_NEAR(back, x, std::fabs(x) * 1e-7) << text;
    }
  }
}

TEST(ListEditTable, Values) {
  const auto& n = for_list_edit_table[0];
  const auto& a = for_list_edit_table[1];
  auto eq = [](const for_list_edit_entry& e, int w, int d, int x, int op) {
    return e.w == w && e.d == d && e.e == x && e.opcode == op;
  };
  EXPECT_TRUE(eq(n[5], 5, 0, 0, 36));
  EXPECT_TRUE(eq(a[5], 12, 0, 0, 36));
  EXPECT_TRUE(eq(n[8], 7, 0, 0, 36));
  EXPECT_TRUE(eq(n[9], 12, 0, 0, 36));
  EXPECT_TRUE(eq(n[12], 22, 0, 0, 36));
  EXPECT_TRUE(eq(n[15], 2, 0, 0, 38));
  EXPECT_TRUE(eq(n[26], 15, 7, 2, 35));
  EXPECT_TRUE(eq(a[26], 16, 6, 2, 35));
  EXPECT_TRUE(eq(n[29], 14, 7, 2, 35));
  EXPECT_TRUE(eq(a[29], 16, 6, 2, 35));
  EXPECT_TRUE(eq(n[40], 23, 15, 3, 35));
  EXPECT_TRUE(eq(a[40], 25, 15, 3, 35));
  EXPECT_TRUE(eq(n[45], 24, 16, 2, 35));
  EXPECT_TRUE(eq(n[48], 24, 15, 3, 35));
  EXPECT_TRUE(eq(a[48], 25, 15, 3, 35));
  EXPECT_TRUE(eq(n[50], 43, 33, 4, 35));
  EXPECT_TRUE(eq(n[52], 42, 33, 4, 35));
  EXPECT_TRUE(eq(n[56], 255, 0, 0, 29));
  EXPECT_TRUE(eq(n[57], 255, 0, 0, 0));
  for (int c : {0, 1, 2, 3, 4, 18, 24, 32, 39, 53, 55, 58, 71}) {
    EXPECT_TRUE(eq(n[c], 0, 0, 0, 0)) << c;
    EXPECT_TRUE(eq(a[c], 0, 0, 0, 0)) << c;
  }
}

TEST(FormatTables, OpcodeInfoAndDefaults) {
  auto row = [](int op) { return for_fmt_opcode_info[op]; };
  EXPECT_EQ(row(28).item_class, 8);
  EXPECT_EQ(row(28).size, 4);
  EXPECT_EQ(row(116).size, 24);
  EXPECT_EQ(row(116).item_class, 11);
  EXPECT_EQ(row(52).size, 0);
  EXPECT_EQ(row(52).base, 0);
  EXPECT_EQ(row(37).item_class, 4);
  EXPECT_EQ(row(35).item_class, 5);
  EXPECT_EQ(row(3).item_class, 2);
  EXPECT_EQ(row(71).base, 18);
  EXPECT_EQ(row(71).item_class, 7);
  EXPECT_EQ(row(87).base, 37);
  EXPECT_EQ(row(87).item_class, 10);
  EXPECT_EQ(row(99).base, 50);
  EXPECT_EQ(row(100).base, 108);
  EXPECT_EQ(row(107).base, 115);
  EXPECT_EQ(row(53).base, 0);
  for (int op = 53; op <= 107; ++op) EXPECT_EQ(row(op).size, 4) << op;
  EXPECT_EQ(for_fmt_default_widths.i[9], 12);
  EXPECT_EQ(for_fmt_default_widths.oz[56], -1);
  EXPECT_EQ(for_fmt_default_widths.b[50], 129);
  EXPECT_EQ(for_fmt_default_widths.real[48].w0, 311);
  EXPECT_EQ(for_fmt_default_widths.real[26].d, 7);
  EXPECT_EQ(for_fmt_type_remap[33][11], 48);
  EXPECT_EQ(for_fmt_type_remap[37][48], 11);
  EXPECT_EQ(for_fmt_type_remap[29], nullptr);
}

}  // namespace

TEST(ItemConverters, Real16Fields) {
  conv_fixture f;
  int s = -1;
  const __float128 x = 2.5;
  EXPECT_EQ(f.out({33, 6, 2}, v<__float128>(52, x), &s), "  2.50");
  EXPECT_EQ(s, 0);
  const __float128 third = __float128(1) / 3;
  EXPECT_EQ(f.out({32, 44, 34, 4}, v<__float128>(52, third), &s),
            "  0.3333333333333333333333333333333333E+0000");
  EXPECT_EQ(s, 0);
  auto bytes = f.in({33, 5, 1}, "  1.5", 52, 16, &s);
  EXPECT_EQ(s, 0);
  __float128 back;
  std::memcpy(&back, bytes.data(), sizeof back);
  EXPECT_TRUE(back == __float128(1.5));
}
