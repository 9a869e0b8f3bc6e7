// IEEE arithmetic support: flags raised by real operations and read back, halting modes that
// turn an exception into the trap message, rounding modes, the state kept across a procedure,
// the dump, the arithmetic functions and FP_CLASS of every class in every kind.
#include <gtest/gtest.h>

#include <quadmath.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/fpe.h"
#include "support/child.h"
#include "zorbelrt/zorbelrt.h"
#include "zorbelrt/ieee.h"

using zrt::test::child_options;
using zrt::test::lf_lines;
using zrt::test::run_child;
using zrt::test::visible_status;

namespace {

using quad = __float128;

// Volatile operands force the arithmetic to happen at run time; folded constants would raise no
// flags and cause no traps.
volatile double g_one = 1.0, g_zero = 0.0, g_big = 1e308, g_tiny = 1e-308, g_three = 3.0;

// Reads one flag by its code: 1 underflow, 2 overflow, 4 divide by zero, 8 invalid, 16 inexact.
// The odd starting value exposes a call that stores nothing, since a LOGICAL result must be 0 or
// -1.
bool flag(int32_t code) {
  int32_t v = 12345;
  __for_ieee_get_flag_(&code, &v);
  EXPECT_TRUE(v == 0 || v == -1);
  return v != 0;
}
void set_flag(int32_t code, bool on) {
  const int32_t v = on ? -1 : 0;
  __for_ieee_set_flag_(&code, &v);
}
void clear_all() {
  for (int32_t c : {1, 2, 4, 8, 16}) set_flag(c, false);
}
int rounding() {
  // A value that is no rounding code, so a call that leaves the variable alone is noticed.
  int32_t r = -7;
  __for_ieee_get_rounding_mode_(&r);
  return r;
}
// The codes are 0 to nearest, 1 down, 2 up and 3 toward zero.
void set_rounding(int32_t c) { __for_ieee_set_rounding_mode_(&c); }

// Leaves every test with quiet flags, round to nearest and no halting.
class Ieee : public ::testing::Test {
 protected:
  // Flags, rounding and trap enables belong to the running thread, not to the fixture object, so
  // they would carry over into the next test. This runs after a failed assertion too.
  void TearDown() override {
    clear_all();
    set_rounding(0);
    const uint32_t off = 0;
    for_set_fpe_(&off);
  }
};

TEST_F(Ieee, FlagsRaisedByRealOperations) {
  clear_all();
  struct row {
    int32_t code;
    // The lambdas capture nothing and use only the volatile globals, so they convert to plain
    // function pointers.
    double (*op)();
  };
  const row rows[] = {{4, [] { return g_one / g_zero; }},
                      {2, [] { return g_big * 10.0; }},
                      {1, [] { return g_tiny * 1e-10; }},
                      {16, [] { return g_one / g_three; }},
                      {8, [] { return g_zero / g_zero; }}};
  for (const auto& r : rows) {
    clear_all();
    // Checking that the flag is clear first ties the later reading to this operation.
    EXPECT_FALSE(flag(r.code)) << r.code;
    volatile double sink = r.op();
    (void)sink;
    EXPECT_TRUE(flag(r.code)) << r.code;
    // Inexact is left out of the list because overflow and underflow raise it as well: 1e308 * 10
    // sets both 2 and 16.
    for (int32_t other : {1, 2, 4, 8}) {
      if (other != r.code) {
        EXPECT_FALSE(flag(other)) << r.code << " raised " << other;
      }
    }
  }
  // An x87 operation raises the x87 flag, which reads back the same way.
  clear_all();
  volatile long double a = 1, b = 0;
  volatile long double c = a / b;
  (void)c;
  EXPECT_TRUE(flag(4));
}

TEST_F(Ieee, SetFlagAndUnknownCodes) {
  clear_all();
  set_flag(16, true);
  set_flag(8, true);
  EXPECT_TRUE(flag(8));
  EXPECT_TRUE(flag(16));
  EXPECT_FALSE(flag(2));
  // Clearing one flag must leave the others, so inexact stays set and serves as a witness in the
  // loop below.
  set_flag(8, false);
  EXPECT_FALSE(flag(8));
  EXPECT_TRUE(flag(16));
  // None of these is exactly one flag. 3, 5 and 17 contain the bits of real flags, so treating the
  // code as a mask would change 1, 2, 4 or 8 when setting, or clear 16 when clearing.
  for (int32_t code : {3, 32, 0, -1, 17, 5, 1 << 30, INT32_MIN}) {
    EXPECT_FALSE(flag(code)) << code;
    set_flag(code, true);
    EXPECT_FALSE(flag(1) || flag(2) || flag(4) || flag(8)) << code;
    set_flag(code, false);
    EXPECT_TRUE(flag(16)) << code;
  }
  // Only the lowest bit of the LOGICAL value counts.
  const int32_t two = 2, code = 2;
  // The value 2 is nonzero but its lowest bit is clear, so this counts as false and the overflow
  // flag stays down.
  __for_ieee_set_flag_(&code, &two);
  EXPECT_FALSE(flag(2));
}

TEST_F(Ieee, HaltingModeSetsTheFloatingPointWord) {
  for (int32_t code : {1, 2, 4, 8, 16}) {
    int32_t v = 1;
    __for_ieee_get_halting_mode_(&code, &v);
    EXPECT_EQ(v, 0);
    const int32_t on = -1, off = 0;
    __for_ieee_set_halting_mode_(&code, &on);
    __for_ieee_get_halting_mode_(&code, &v);
    EXPECT_EQ(v, -1);
    // The low five bits of the word use the same values as the flag codes. Each round switches its
    // mode off again, so exactly one bit is expected here.
    EXPECT_EQ(for_get_fpe_() & 0x1F, static_cast<uint32_t>(code));
    EXPECT_EQ(for_fpe_word & 0x1F, static_cast<uint32_t>(code));
    __for_ieee_set_halting_mode_(&code, &off);
    __for_ieee_get_halting_mode_(&code, &v);
    EXPECT_EQ(v, 0);
  }
}

ZRT_CHILD(ieee_halting) {
  const int32_t code = std::atoi(argv[0]), on = -1;
  __for_ieee_set_halting_mode_(&code, &on);
  // The operation is chosen to raise the exception whose halting mode was just enabled: code 2
  // overflows, 4 divides one by zero, and 8 divides zero by zero.
  volatile double r = code == 2 ? g_big * 10.0 : code == 4 ? g_one / g_zero : g_zero / g_zero;
  std::printf("continued %g\n", r);
  // Reached only if the exception did not stop the program; 91 differs from the three statuses the
  // parent expects.
  return 91;
}

TEST_F(Ieee, HaltingTurnsTheExceptionIntoItsTrapMessage) {
  struct row {
    const char* code;
    int status;
    const char* message;
  };
  const row rows[] = {{"2", 72, "forrtl: error (72): floating overflow\n"},
                      {"4", 73, "forrtl: error (73): floating divide by zero\n"},
                      {"8", 65, "forrtl: error (65): floating invalid\n"}};
  for (const auto& r : rows) {
    child_options o;
    o.args = {r.code};
    // A trap ends the process, so each case runs in a child and is judged by its status and error
    // text.
    auto res = run_child("ieee_halting", o);
    EXPECT_EQ(res.status, visible_status(r.status)) << r.code << res.err;
    EXPECT_NE(lf_lines(res.err).find(r.message), std::string::npos) << res.err;
    // The child prints this word right after the operation, so its absence shows that the trap
    // struck before the program went on.
    EXPECT_EQ(res.out.find("continued"), std::string::npos);
  }
}

// The registers hold only the trap enables and flush-to-zero: setting a halting mode keeps
// the rest of the floating-point word, such as which trap counts the end of the run reports.
TEST_F(Ieee, HaltingModeKeepsTheReportBits) {
  const uint32_t w = 0x10201;  // underflow trapped, reported, flushed
  for_set_fpe_(&w);
  // Enabling overflow adds bit 2 to the word, giving 0x10203; the higher bits must come through
  // unchanged.
  const int32_t code = 2, on = -1, off = 0;
  __for_ieee_set_halting_mode_(&code, &on);
  EXPECT_EQ(for_fpe_word, 0x10203u);
  for_ieee_status env;
  __for_ieee_store_env_(&env);
  // Switching the mode off after the state was saved gives the restore something to bring back.
  // Both restoring calls must yield the whole word, not just its trap bits.
  __for_ieee_set_halting_mode_(&code, &off);
  __for_ieee_restore_env_(&env);
  EXPECT_EQ(for_fpe_word, 0x10203u);
  __for_ieee_set_status_(&env);
  EXPECT_EQ(for_fpe_word, 0x10203u);
}

// Its square, 1e-600, is far below the smallest subnormal, so the multiplication underflows.
volatile double g_small = 1e-300;

ZRT_CHILD(ieee_underflow_report) {
  const uint32_t w = 0x201;  // underflow trapped and reported
  for_set_fpe_(&w);
  const int32_t code = 2, on = -1;
  // Enabling overflow after the word was set is the point of this child: the underflow trap and
  // its report must both outlast the change.
  __for_ieee_set_halting_mode_(&code, &on);
  volatile double r = g_small * g_small;
  std::printf("result %g\n", r);
  return 91;
}

TEST_F(Ieee, TrapReportAtTheEndOfTheRunSurvivesAHaltingMode) {
  auto res = run_child("ieee_underflow_report");
  // Status 74 rather than 91 shows that the underflow trap ended the run; the count line shows
  // that the report request was still in force.
  EXPECT_EQ(res.status, visible_status(74));
  const std::string err = lf_lines(res.err);
  EXPECT_NE(err.find("forrtl: error (74): floating underflow\n"), std::string::npos) << err;
  EXPECT_NE(err.find("forrtl: info (300): 1 floating underflow traps\n"), std::string::npos) << err;
}

TEST_F(Ieee, RoundingModes) {
  EXPECT_EQ(rounding(), 0);
  set_rounding(1);
  EXPECT_EQ(rounding(), 1);
  // One third has no exact binary form, so rounding down and up give the two neighbouring doubles
  // around it, which the nextafter check below confirms.
  const double down = g_one / g_three;
  double x = 2.0;
  const float sdown = for_r_dsqrt_a(&x);
  set_rounding(2);
  EXPECT_EQ(rounding(), 2);
  const double up = g_one / g_three;
  const float sup = for_r_dsqrt_a(&x);
  EXPECT_LT(down, up);
  EXPECT_EQ(std::nextafter(down, 1.0), up);
  EXPECT_LT(sdown, sup);  // the library's own binary64-to-binary32 rounding follows the mode
  set_rounding(3);
  EXPECT_EQ(rounding(), 3);
  // Toward zero, a negative quotient loses magnitude just as a positive one does when rounded
  // down, so the result is the negated lower neighbour.
  EXPECT_EQ(-g_one / g_three, -down);
  // Codes outside 0 to 3 are ignored. The mode in force is 3, so a fall back to nearest would be
  // seen.
  for (int32_t bad : {4, -1, 99}) {
    set_rounding(bad);
    EXPECT_EQ(rounding(), 3) << bad;
  }
  set_rounding(0);
  EXPECT_EQ(rounding(), 0);
}

TEST_F(Ieee, StatusGetAndSet) {
  clear_all();
  set_flag(2, true);
  set_rounding(2);
  for_ieee_status saved;
  __for_ieee_get_status_(&saved);
  // One C library keeps a flag set without an operation in the x87 status word only.
  EXPECT_NE((saved.mxcsr | saved.x87_status) & 0x08, 0u);
  // Bits 13 and 14 of MXCSR hold the SSE rounding mode, and bits 10 and 11 of the x87 control word
  // hold the other unit's. Both must say "up", or long double arithmetic would round differently
  // from double.
  EXPECT_EQ(saved.mxcsr & 0x6000, 0x4000u);  // rounding up
  EXPECT_EQ(saved.x87_control & 0xC00, 0x800);
  EXPECT_EQ(saved.fpe_word, for_get_fpe_());
  // The flags and the mode are changed first, so the checks after the restore cannot pass on
  // leftover state.
  clear_all();
  set_rounding(0);
  EXPECT_FALSE(flag(2));
  __for_ieee_set_status_(&saved);
  EXPECT_TRUE(flag(2));
  EXPECT_EQ(rounding(), 2);
}

TEST_F(Ieee, EnvironmentAcrossAProcedure) {
  clear_all();
  volatile double sink = g_one / g_three;  // inexact before entry
  (void)sink;
  EXPECT_TRUE(flag(16));
  for_ieee_status env;
  // Saves the caller's state and clears the flags, so a procedure sees only what it raises itself.
  __for_ieee_store_env_(&env);
  EXPECT_FALSE(flag(16));  // quiet inside
  // Bit 0x20 is the inexact flag in MXCSR; the saved copy still holds what was cleared from the
  // registers.
  EXPECT_NE(env.mxcsr & 0x20, 0u);
  // Changing the mode inside lets the check after the restore show that the caller's mode returns.
  set_rounding(1);
  const int32_t code = 4, on = -1;
  (void)on;
  sink = g_big * 10.0;  // overflow inside
  volatile long double a = 1, b = 0;
  volatile long double c = a / b;  // an x87 divide by zero inside
  (void)c;
  // Flags and modes are treated differently: flags raised inside are merged with those saved at
  // entry, whereas the rounding mode goes back to the saved one.
  __for_ieee_restore_env_(&env);
  EXPECT_TRUE(flag(2));   // raised inside: stays raised
  EXPECT_TRUE(flag(16));  // raised before: raised again
  EXPECT_TRUE(flag(code));
  EXPECT_EQ(rounding(), 0);
  for_ieee_status after;
  __for_ieee_get_status_(&after);
  // Bit 0x04 of the x87 status word is divide by zero. Reading the word directly shows that the
  // flag stays in the x87 unit, which the combined reading by code cannot tell.
  EXPECT_NE(after.x87_status & 0x04, 0);  // the x87 flag raised inside is kept
  EXPECT_EQ(after.x87_control, env.x87_control);
}

// A store followed by a restore is enough to produce both halves of the dump: the prologue at
// entry and the epilogue at exit.
ZRT_CHILD(ieee_dump) {
  for_ieee_status env;
  __for_ieee_store_env_(&env);
  __for_ieee_restore_env_(&env);
  std::fflush(stdout);
  return 0;
}

TEST_F(Ieee, DumpOfTheSavedState) {
  child_options o;
  o.env_set = {"IEEE_DUMP_FP_STATUS=yes"};
  auto res = run_child("ieee_dump", o);
  EXPECT_EQ(res.status, 0);
  const std::string out = lf_lines(res.out);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test: nothing may be printed before the prologue.
  EXPECT_EQ(
      out.rfind("---PROLOGUE---\nFortran f-p control word = 0\nMXCSR register           = ", 0), 0u)
      << out;
  int lines = 0;
  for (char ch : out) lines += ch == '\n';
  // The count covers both blocks with their headings, so an extra or missing line in either one
  // fails here.
  EXPECT_EQ(lines, 10);
  EXPECT_NE(out.find("\n---EPILOGUE---\n"), std::string::npos);
  EXPECT_NE(out.find("\nFPU status word          = "), std::string::npos);
  for (const char* quiet : {"", "0", "no"}) {
    child_options q;
    // The unset variable is a case of its own and goes through env_unset; the others set a value
    // that must keep the dump off.
    if (*quiet)
      q.env_set = {std::string("IEEE_DUMP_FP_STATUS=") + quiet};
    else
      q.env_unset = {"IEEE_DUMP_FP_STATUS"};
    auto r = run_child("ieee_dump", q);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "") << quiet;
  }
}

// Copies the sixteen bytes as they are, so signed zeros, NaN patterns and subnormals reach the
// library unchanged.
for_quad fq(quad q) {
  for_quad r;
  std::memcpy(&r, &q, 16);
  return r;
}
quad qv(const for_quad& r) {
  quad q;
  std::memcpy(&q, &r, 16);
  return q;
}
// The low half comes first in memory on a little-endian machine; the high half carries the sign
// and the exponent.
quad qbits(std::uint64_t hi, std::uint64_t lo) {
  return std::bit_cast<quad>(std::array<std::uint64_t, 2>{lo, hi});
}

TEST_F(Ieee, ArithmeticFunctions) {
  const float f1 = 1.0f, f2 = 2.0f, f5 = 5.0f, f25 = 2.5f;
  EXPECT_EQ(__for_ieee_next_after_k4_(&f1, &f2), std::nextafter(1.0f, 2.0f));
  // The quotient 2.5 is a tie and goes to the even 2, leaving 5 - 2 * 2 = 1.
  EXPECT_EQ(__for_ieee_rem_k4_(&f5, &f2), 1.0f);
  // A tie goes to the even neighbour in the default mode: 2.5 becomes 2, and 3.5 below becomes 4.
  EXPECT_EQ(__for_ieee_rint_k4_(&f25), 2.0f);
  const double d1 = 1.0, d0 = 0.0, d7 = 7.0, d2 = 2.0, d35 = 3.5;
  EXPECT_EQ(__for_ieee_next_after_k8_(&d1, &d0), std::nextafter(1.0, 0.0));
  EXPECT_EQ(__for_ieee_rem_k8_(&d7, &d2), -1.0);  // 7 - 4 * 2: the nearest quotient is 4
  EXPECT_EQ(__for_ieee_rint_k8_(&d35), 4.0);
  const int32_t i3 = 3, im = -1100;
  EXPECT_EQ(__for_ieee_scalb_k44_(&f25, &i3), 20.0f);
  // The smallest subnormal double is 2 to the power -1074, so this result vanishes to zero, just
  // as ldexp gives it.
  EXPECT_EQ(__for_ieee_scalb_k84_(&d1, &im), std::ldexp(1.0, -1100));
  const for_quad q1 = fq(1), q2 = fq(2), q7 = fq(7), q25 = fq(2.5);
  for_quad r;
  // The sixteen-byte kind returns its result through the first argument instead of as a function
  // value.
  __for_ieee_next_after_k16_(&r, &q1, &q2);
  EXPECT_TRUE(qv(r) == nextafterq(1, 2));
  __for_ieee_rem_k16_(&r, &q7, &q2);
  EXPECT_TRUE(qv(r) == -1);
  __for_ieee_rint_k16_(&r, &q25);
  EXPECT_TRUE(qv(r) == 2);
  __for_ieee_scalb_k164_(&r, &q25, &i3);
  EXPECT_TRUE(qv(r) == 20);
  set_rounding(2);
  EXPECT_EQ(__for_ieee_rint_k8_(&d35), 4.0);
  const double d31 = 3.1;
  // To nearest this would be 3, so 4 proves that the mode is used; 3.5 above gives 4 either way.
  EXPECT_EQ(__for_ieee_rint_k8_(&d31), 4.0);  // IEEE_RINT follows the rounding mode
}

// IEEE_RINT rounds in the current mode in every kind, IEEE_SCALB rounds a subnormal result
// in it, and IEEE_REM and IEEE_NEXT_AFTER, being exact, give the same in every mode.
TEST_F(Ieee, RintScalbRemNextAfterInEveryRoundingMode) {
  struct rint_row {
    double x;
    // The index is the rounding code itself. For -0.25 the modes give -0, -1, -0 and -0: a result
    // of zero keeps the sign of its argument.
    double want[4];  // by rounding code: nearest, down, up, toward zero
  };
  const double inf = INFINITY;
  // The values are exact in single precision, so narrowing them rounds nothing in any mode.
  // 8388607.5 is 2 to the 23rd less a half, the largest float that still has a fraction.
  const rint_row rint_rows[] = {
      {2.5, {2, 2, 3, 2}},
      {-2.5, {-2, -3, -2, -2}},
      {0.25, {0, 0, 1, 0}},
      {-0.25, {-0.0, -1, -0.0, -0.0}},
      {0.5, {0, 0, 1, 0}},
      {-0.5, {-0.0, -1, -0.0, -0.0}},
      {0.75, {1, 0, 1, 0}},
      {-0.75, {-1, -1, -0.0, -0.0}},
      {3.5, {4, 3, 4, 3}},
      {-3.5, {-4, -4, -3, -3}},
      {-1.25, {-1, -2, -1, -1}},
      {8388607.5, {8388608, 8388607, 8388608, 8388607}},
      {-8388607.5, {-8388608, -8388608, -8388607, -8388607}},
      {16777216, {16777216, 16777216, 16777216, 16777216}},
      {-0.0, {-0.0, -0.0, -0.0, -0.0}},
      {-inf, {-inf, -inf, -inf, -inf}},
  };
  // x times 2 to the power that makes x = 1 the kind's smallest subnormal over 2: the result
  // in units of the smallest subnormal.
  struct scalb_row {
    double x;
    int units[4];
  };
  // Each x stands for x / 2 units. 3 is 1.5 units, giving 2, 1, 2, 1 for nearest, down, up and
  // toward zero; -5 is -2.5 units, giving -2, -3, -2, -2.
  const scalb_row scalb_rows[] = {
      {3, {2, 1, 2, 1}},   {-3, {-2, -2, -1, -1}}, {1, {0, 0, 1, 0}},
      {-1, {0, -1, 0, 0}}, {5, {2, 2, 3, 2}},      {-5, {-2, -3, -2, -2}},
  };
  // Only the lowest bit is set, which is the smallest quad subnormal, 2 to the power -16494.
  const quad qsub = qbits(0, 1);
  for (int32_t mode = 0; mode < 4; ++mode) {
    set_rounding(mode);
    ASSERT_EQ(rounding(), mode);
    const std::string in = " in mode " + std::to_string(mode);
    for (const rint_row& r : rint_rows) {
      const float f = static_cast<float>(r.x);
      const double d = r.x;
      const for_quad q = fq(r.x);
      for_quad got;
      // Comparing bits rather than values tells -0 from +0, which == would accept as equal.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(__for_ieee_rint_k4_(&f)),
                std::bit_cast<std::uint32_t>(static_cast<float>(r.want[mode])))
          << "IEEE_RINT k4 " << r.x << in;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(__for_ieee_rint_k8_(&d)),
                std::bit_cast<std::uint64_t>(r.want[mode]))
          << "IEEE_RINT k8 " << r.x << in;
      __for_ieee_rint_k16_(&got, &q);
      const for_quad w = fq(r.want[mode]);
      EXPECT_EQ(std::memcmp(&got, &w, 16), 0) << "IEEE_RINT k16 " << r.x << in;
    }
    for (const scalb_row& r : scalb_rows) {
      const int u = r.units[mode];
      const float f = static_cast<float>(r.x);
      const double d = r.x;
      const for_quad q = fq(r.x);
      // One below the exponents of the smallest subnormals, -149, -1074 and -16494, so that x = 1
      // lands on half a unit in each kind.
      const int32_t i4 = -150, i8 = -1075, i16 = -16495;
      // Zero units need copysign because 0 times the unit would lose the minus sign. Otherwise a
      // small whole multiple of the unit is exact, so the expected value does not depend on the
      // mode being tested.
      const float want4 = u ? u * std::numeric_limits<float>::denorm_min() : std::copysign(0.0f, f);
      const double want8 =
          u ? u * std::numeric_limits<double>::denorm_min() : std::copysign(0.0, d);
      const quad want16 = u ? u * qsub : copysignq(0, r.x);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(__for_ieee_scalb_k44_(&f, &i4)),
                std::bit_cast<std::uint32_t>(want4))
          << "IEEE_SCALB k4 " << r.x << in;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(__for_ieee_scalb_k84_(&d, &i8)),
                std::bit_cast<std::uint64_t>(want8))
          << "IEEE_SCALB k8 " << r.x << in;
      for_quad got;
      __for_ieee_scalb_k164_(&got, &q, &i16);
      const for_quad w = fq(want16);
      EXPECT_EQ(std::memcmp(&got, &w, 16), 0) << "IEEE_SCALB k16 " << r.x << in;
    }
    // Exact results, whatever the mode.
    const float f7 = 7.0f, f2 = 2.0f, f1 = 1.0f;
    const double d7 = 7.0, d2 = 2.0, dm = -1e-300, d0 = 0.0;
    // 7 / 2 = 3.5 ties to the even quotient 4, so the remainder is 7 - 8 = -1, even when the
    // current mode is down or toward zero.
    EXPECT_EQ(__for_ieee_rem_k4_(&f7, &f2), -1.0f) << in;
    EXPECT_EQ(__for_ieee_rem_k8_(&d7, &d2), -1.0) << in;
    EXPECT_EQ(__for_ieee_next_after_k4_(&f1, &f2), 0x1.000002p0f) << in;
    EXPECT_EQ(__for_ieee_next_after_k8_(&dm, &d0), std::nextafter(-1e-300, 0.0)) << in;
    const for_quad q7 = fq(7), q2 = fq(2);
    for_quad r;
    __for_ieee_rem_k16_(&r, &q7, &q2);
    EXPECT_TRUE(qv(r) == -1) << in;
    __for_ieee_next_after_k16_(&r, &q7, &q2);
    EXPECT_TRUE(qv(r) == nextafterq(7, 2)) << in;
  }
}

TEST_F(Ieee, FpClassOfEveryClassInEveryKind) {
  struct row {
    // The single-precision pattern sits in a 64-bit field and is narrowed before use; the quad
    // pattern is split into its high and low halves.
    std::uint64_t f32, f64;
    std::uint64_t q_hi, q_lo;
    int32_t cls;
  };
  // The top fraction bit separates quiet from signaling NaNs. A signaling one still needs some
  // other fraction bit set, or it would be an infinity, hence the trailing 1. The last two rows
  // test the smallest and largest normal magnitudes, right at the borders of their classes.
  const row rows[] = {
      {0x7F800001, 0x7FF0000000000001ull, 0x7FFF000000000000ull, 1, 0},  // signaling NaN
      {0xFF800001, 0xFFF0000000000001ull, 0xFFFF000000000000ull, 1, 0},  // sign does not count
      {0x7FC00000, 0x7FF8000000000000ull, 0x7FFF800000000000ull, 0, 1},  // quiet NaN
      {0xFFC00001, 0xFFF8000000000001ull, 0xFFFF800000000000ull, 1, 1},
      {0x7F800000, 0x7FF0000000000000ull, 0x7FFF000000000000ull, 0, 2},
      {0xFF800000, 0xFFF0000000000000ull, 0xFFFF000000000000ull, 0, 3},
      {0x3F800000, 0x3FF0000000000000ull, 0x3FFF000000000000ull, 0, 4},
      {0xBF800001, 0xBFF0000000000001ull, 0xBFFF000000000000ull, 1, 5},
      {0x00000001, 0x0000000000000001ull, 0x0000000000000000ull, 1, 6},
      {0x807FFFFF, 0x800FFFFFFFFFFFFFull, 0x8000FFFFFFFFFFFFull, ~0ull, 7},
      {0x00000000, 0x0000000000000000ull, 0x0000000000000000ull, 0, 8},
      {0x80000000, 0x8000000000000000ull, 0x8000000000000000ull, 0, 9},
      {0x00800000, 0x0010000000000000ull, 0x0001000000000000ull, 0, 4},      // TINY
      {0xFF7FFFFF, 0xFFEFFFFFFFFFFFFFull, 0xFFFEFFFFFFFFFFFFull, ~0ull, 5},  // -HUGE
  };
  for (const auto& r : rows) {
    const std::uint32_t b32 = static_cast<std::uint32_t>(r.f32);
    float f;
    // The patterns are copied as bytes and passed by address, so no numeric conversion can turn a
    // signaling NaN into a quiet one.
    std::memcpy(&f, &b32, 4);
    double d;
    std::memcpy(&d, &r.f64, 8);
    const for_quad q = fq(qbits(r.q_hi, r.q_lo));
    EXPECT_EQ(for_fp_class_s_(&f), r.cls) << std::hex << r.f32;
    EXPECT_EQ(for_fp_class_t_(&d), r.cls) << std::hex << r.f64;
    EXPECT_EQ(for_fp_class_x_(&q), r.cls) << std::hex << r.q_hi;
    // Classes 0 and 1 are the two kinds of NaN, and the answer is a Fortran LOGICAL, so true is
    // -1.
    const int32_t nan = r.cls <= 1 ? -1 : 0;
    EXPECT_EQ(for_is_nan_s_(&f), nan);
    EXPECT_EQ(for_is_nan_t_(&d), nan);
    EXPECT_EQ(for_is_nan_x_(&q), nan);
  }
}

}  // namespace
