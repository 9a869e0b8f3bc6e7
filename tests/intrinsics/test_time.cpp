// Date, time and clock entry points, checked against the platform clocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/fpe.h"
#include "platform/platform.h"
#include "support/child.h"
#include "zorbelrt/core.h"
#include "zorbelrt/diagnostics.h"
#include "zorbelrt/intrinsics.h"

using zrt::test::child_options;
using zrt::test::run_child;

namespace {

int seconds_of_day(const zrt::plat::local_time_fields& t) {
  return t.hour * 3600 + t.minute * 60 + t.second;
}

// Runs `probe` between two readings of the local time that fall on the same day and not
// near midnight, so the result can be compared with either reading.
template <class F>
void between_readings(F probe, zrt::plat::local_time_fields& before,
                      zrt::plat::local_time_fields& after) {
  for (int tries = 0; tries < 5; ++tries) {
    zrt::plat::local_time(before);
    probe();
    zrt::plat::local_time(after);
    // Only the first reading is held against 86398, which is 23:59:58 (23 * 3600 + 59 * 60 + 58),
    // so a probe that starts in the last two seconds of the day is run again. The readings serve
    // as bounds for the probe's result only if no midnight lies between them.
    if (before.day == after.day && seconds_of_day(before) < 86398) return;
  }
}

const char* const k_months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

TEST(DateTime, DateHasDayMonthAndTwoDigitYear) {
  char buf[13];
  zrt::plat::local_time_fields a, b;
  between_readings([&] { for_date(buf, 12); }, a, b);
  char expect[16];
  // The text takes nine characters, as in "05-MAR-24", and the three blanks bring it to the twelve
  // that for_date must fill. Months count from 1, hence the subtraction.
  std::snprintf(expect, sizeof expect, "%02d-%s-%02d   ", a.day, k_months[a.month - 1],
                a.year % 100);
  EXPECT_EQ(std::string(buf, 12), std::string(expect, 12));

  // With a length of 4 the date is cut, not refused: the fifth character must still be '#', as in
  // "05-M#".
  char small[6] = "#####";
  for_date(small, 4);
  EXPECT_EQ(std::string(small, 5), std::string(expect, 4) + "#");
  // for_date_numeric is given no length, so the tenth byte stands guard against a write past the
  // nine characters.
  char nine[10];
  nine[9] = '#';
  for_date_numeric(nine);
  EXPECT_EQ(std::string(nine, 9), std::string(expect, 9));
  EXPECT_EQ(nine[9], '#');
}

TEST(DateTime, TimeIsHoursMinutesSeconds) {
  char buf[11];
  zrt::plat::local_time_fields a, b;
  between_readings([&] { for_time(buf, 10); }, a, b);
  ASSERT_EQ(buf[2], ':');
  ASSERT_EQ(buf[5], ':');
  EXPECT_EQ(std::string(buf + 8, 2), "  ");
  // atoi stops at the first character that is not a digit, so the colons asserted above and the
  // trailing blanks end each number. "09:05:07  " gives 32400 + 300 + 7 = 32707.
  const int s = std::atoi(buf) * 3600 + std::atoi(buf + 3) * 60 + std::atoi(buf + 6);
  EXPECT_GE(s, seconds_of_day(a));
  EXPECT_LE(s, seconds_of_day(b));

  // A length of 3 leaves room for the hours and the first colon only.
  char three[4] = "###";
  for_time(three, 3);
  EXPECT_EQ(three[2], ':');
  char eight[9];
  eight[8] = '#';
  for_time_numeric(eight);
  EXPECT_EQ(eight[8], '#');
  EXPECT_EQ(eight[5], ':');
}

TEST(DateTime, IdateInEveryKind) {
  zrt::plat::local_time_fields a, b;
  std::int16_t m2, d2, y2;
  std::int32_t m4, d4, y4;
  std::int64_t m8, d8, y8;
  // The three widths are read inside one probe, so a single pair of readings on the same day is
  // valid for all of them.
  between_readings(
      [&] {
        for_idate(&m2, &d2, &y2);
        for_jdate(&m4, &d4, &y4);
        for_kdate(&m8, &d8, &y8);
      },
      a, b);
  for (std::int64_t m : {std::int64_t{m2}, std::int64_t{m4}, m8}) EXPECT_EQ(m, a.month);
  for (std::int64_t d : {std::int64_t{d2}, std::int64_t{d4}, d8}) EXPECT_EQ(d, a.day);
  for (std::int64_t y : {std::int64_t{y2}, std::int64_t{y4}, y8}) EXPECT_EQ(y, a.year % 100);
}

TEST(DateTime, SecndsCountsFromMidnightAndWraps) {
  zrt::plat::local_time_fields a, b;
  float r4 = 0, past4 = 0;
  double r8 = 0;
  __float128 r16 = 0;
  between_readings(
      [&] {
        // With a reference of zero the result is the plain number of seconds since midnight.
        const float zero4 = 0;
        const double zero8 = 0;
        const __float128 zero16 = 0;
        r4 = for_secnds(&zero4);
        r8 = for_secnds_t(&zero8);
        for_secnds_x(&r16, &zero16);
      },
      a, b);
  // The platform readings drop the fraction of a second, so a result may exceed the later one by
  // almost a full second: 3600.99 is right when `b` says 3600. The extra hundredth covers
  // rounding, as a float near 86000 has steps of about 0.008.
  for (double r : {static_cast<double>(r4), r8, static_cast<double>(r16)}) {
    EXPECT_GE(r, seconds_of_day(a) - 0.01);
    EXPECT_LT(r, seconds_of_day(b) + 1.01);
  }
  // A reference after the present time of day means midnight has passed.
  zrt::plat::local_time(a);
  // The limit keeps the reference inside the day: at most 85999 + 100 = 86099, below 86400.
  if (seconds_of_day(a) < 86000) {
    const float later = static_cast<float>(seconds_of_day(a) + 100);
    past4 = for_secnds(&later);
    // A reference 100 seconds ahead gives -100, and adding one day makes it 86400 - 100 = 86300.
    // The two seconds of slack allow for the dropped fraction and the time between the calls.
    EXPECT_NEAR(past4, 86300.0, 2.0);
    const double later8 = later;
    EXPECT_NEAR(for_secnds_t(&later8), 86300.0, 2.0);
    const __float128 later16 = later;
    for_secnds_x(&r16, &later16);
    EXPECT_NEAR(static_cast<double>(r16), 86300.0, 2.0);
    const float earlier = static_cast<float>(seconds_of_day(a)) - 10.0f;
    // In the first ten seconds of the day the reference would be zero or negative, so this check
    // is passed over.
    if (earlier > 0) {
      EXPECT_NEAR(for_secnds(&earlier), 10.0, 2.0);
    }
  }
}

TEST(DateTime, CpuTimeFollowsTheProcessTimes) {
  std::uint64_t k0 = 0, u0 = 0, k1 = 0, u1 = 0;
  ASSERT_TRUE(zrt::plat::process_times(k0, u0));
  // The volatile variable keeps the compiler from removing the loop, which is there to use up some
  // processor time before the clocks are read.
  volatile double sink = 0;
  for (int i = 0; i < 3000000; ++i) sink = sink + i * 0.5;
  float t4 = 0;
  double t8_before = 0, t8 = 0;
  __float128 t16 = 0;
  // The clock may tick between two readings: the single-precision one is bracketed.
  for_cpusec_t(&t8_before);
  // The order of the calls matters: the float lies between two double readings, and the relative
  // margin of 1e-6 is wider than the rounding to single precision.
  for_cpusec(&t4);
  for_cpusec_t(&t8);
  for_cpusec_x(&t16);
  const std::int32_t ms = MCLOCK();
  ASSERT_TRUE(zrt::plat::process_times(k1, u1));
  // Process times count units of 100 ns, so 1e7 of them make one second. Kernel and user time are
  // added for the bounds of the for_cpusec family.
  const double lo = static_cast<double>(k0 + u0) / 1e7, hi = static_cast<double>(k1 + u1) / 1e7;
  EXPECT_GE(t8, lo);
  EXPECT_LE(t8, hi);
  EXPECT_GE(t4, t8_before - t8_before * 1e-6);
  EXPECT_LE(t4, t8 + t8 * 1e-6);
  EXPECT_GE(static_cast<double>(t16), t8);
  EXPECT_LE(static_cast<double>(t16), hi);
  // MCLOCK is held against user time alone, in milliseconds: 10000 units of 100 ns each.
  EXPECT_GE(ms, static_cast<std::int32_t>(u0 / 10000));
  EXPECT_LE(ms, static_cast<std::int32_t>(u1 / 10000));
  EXPECT_GT(t8, 0.0);
}

TEST(DateTime, SinceEpochIsTheSystemClock) {
  const double zero = 0.0;
  const double before = static_cast<double>(zrt::plat::system_time_100ns()) / 1e7;
  const double now = for_since_epoch_t(&zero);
  const double after = static_cast<double>(zrt::plat::system_time_100ns()) / 1e7;
  EXPECT_GE(now, before - 1e-6);
  EXPECT_LE(now, after + 1e-6);
  // A reference in the future gives exactly zero, not a negative interval.
  const double later = now + 1000.0;
  EXPECT_EQ(for_since_epoch_t(&later), 0.0);
  const double start = for__process_start_time();
  EXPECT_GT(start, 0.0);
  EXPECT_LE(start, now);
  // The start time can be passed back as a reference because it counts from the same origin as the
  // clock. The upper limit of 36000 seconds, ten hours, would expose a mismatch of origins.
  const double from_start = for_since_epoch_t(&start);
  EXPECT_GE(from_start, 0.0);
  EXPECT_LT(from_start, 36000.0);
}

// None of the clock routines changes the run-time floating-point word or the control and
// status registers, even when the word differs from what the registers show.
TEST(DateTime, ClocksLeaveTheFloatingPointStateAlone) {
  const std::uint32_t saved_word = for_fpe_word;
  const std::uint32_t mx = zrt::fpe::read_mxcsr();
  // The word is given a value of its own here, so a routine that copied the register into it, or
  // it into the register, would show up in the two checks at the end.
  for_fpe_word = 0x1F00u | zrt::fpe::trap_overflow;
  const double zero = 0;
  const float zero4 = 0;
  float f;
  double d;
  __float128 q;
  (void)for_since_epoch_t(&zero);
  (void)for_secnds(&zero4);
  (void)for_secnds_t(&zero);
  for_secnds_x(&q, &q);
  for_cpusec(&f);
  for_cpusec_t(&d);
  for_cpusec_x(&q);
  EXPECT_EQ(for_fpe_word, 0x1F00u | zrt::fpe::trap_overflow);
  EXPECT_EQ(zrt::fpe::read_mxcsr(), mx);
  // The word is global to the process, so later tests would otherwise run with the altered value.
  for_fpe_word = saved_word;
}

// With every trap enabled the routines still compute and leave no flag behind.
ZRT_CHILD(clocks_trapping) {
  // The low six bits of MXCSR are sticky exception flags. They are cleared first so that a flag
  // found afterwards must come from the clock calls.
  const std::uint32_t mx = zrt::fpe::read_mxcsr() & ~0x3Fu;
  zrt::fpe::write_mxcsr(mx & ~0x1E80u);  // all but the denormal-operand trap unmasked
  const double zero = 0;
  // Neither 0.3 nor 0.1 has an exact binary form, which makes inexact results likely in the
  // arithmetic on them.
  const float third = 0.3f;
  float f;
  double d;
  __float128 q = 0.1;
  (void)for_since_epoch_t(&zero);
  (void)for_secnds(&third);
  (void)for_secnds_t(&zero);
  for_secnds_x(&q, &q);
  for_cpusec(&f);
  for_cpusec_t(&d);
  for_cpusec_x(&q);
  // The register is read before the masks are put back, as that write would also wipe the flags
  // being looked for. Status 3 means a flag or a mask bit differs from what was set.
  const std::uint32_t after = zrt::fpe::read_mxcsr();
  zrt::fpe::write_mxcsr(mx | 0x1F80u);
  return after == (mx & ~0x1E80u) ? 0 : 3;
}

// An unmasked exception would end the process, so the calls run in a child and only its exit
// status is judged here.
TEST(DateTime, ClocksDoNotTrapWhenTrapsAreEnabled) {
  EXPECT_EQ(run_child("clocks_trapping").status, 0);
}

struct dt_result {
  std::string date, time, zone;
  std::int64_t values[8];
};

dt_result date_and_time(int values_kind = 8) {
  dt_result r;
  // Each buffer is longer than the text it receives: 8 characters of date, 10 of time and 5 of
  // zone. The rest must come back as blanks. No terminator is written, hence the explicit lengths
  // in the assign calls.
  char date[9], time[12], zone[7];
  std::int64_t v[8];
  for_date_and_time(date, 9, time, 12, zone, 7, v, values_kind);
  r.date.assign(date, 9);
  r.time.assign(time, 12);
  r.zone.assign(zone, 7);
  std::memcpy(r.values, v, sizeof v);
  return r;
}

TEST(DateTime, DateAndTimeFieldsAgree) {
  zrt::plat::local_time_fields a, b;
  dt_result r;
  between_readings([&] { r = date_and_time(); }, a, b);
  const std::int64_t* v = r.values;
  char expect[32];
  std::snprintf(expect, sizeof expect, "%04d%02d%02d ", static_cast<int>(v[0]),
                static_cast<int>(v[1]), static_cast<int>(v[2]));
  EXPECT_EQ(r.date, expect);
  std::snprintf(expect, sizeof expect, "%02d%02d%02d.%03d  ", static_cast<int>(v[4]),
                static_cast<int>(v[5]), static_cast<int>(v[6]), static_cast<int>(v[7]));
  EXPECT_EQ(r.time, expect);
  const std::int64_t z = v[3];
  // The sign is split off before dividing, so hours and minutes are both positive: -210 gives
  // "-0330". An offset of zero takes the minus sign and reads "-0000".
  std::snprintf(expect, sizeof expect, "%c%02d%02d  ", z > 0 ? '+' : '-',
                static_cast<int>((z < 0 ? -z : z) / 60), static_cast<int>((z < 0 ? -z : z) % 60));
  EXPECT_EQ(r.zone, expect);
  EXPECT_EQ(v[0], a.year);
  EXPECT_EQ(v[1], a.month);
  EXPECT_EQ(v[2], a.day);
  const int s = static_cast<int>(v[4] * 3600 + v[5] * 60 + v[6]);
  EXPECT_GE(s, seconds_of_day(a));
  EXPECT_LE(s, seconds_of_day(b));
  EXPECT_GE(v[7], 0);
  EXPECT_LE(v[7], 999);
}

TEST(DateTime, DateAndTimeValuesInEveryKind) {
  std::int16_t v2[8];
  std::int32_t v4[8];
  std::int64_t v8[8];
  // A null address leaves out a text argument, and its zero length is then not reported as too
  // short.
  for_date_and_time(nullptr, 0, nullptr, 0, nullptr, 0, v2, 2);
  for_date_and_time(nullptr, 0, nullptr, 0, nullptr, 0, v4, 4);
  for_date_and_time(nullptr, 0, nullptr, 0, nullptr, 0, v8, 8);
  // These are three separate calls, so only year, month and zone offset are compared. Seconds or
  // milliseconds could differ from one call to the next.
  EXPECT_EQ(v2[0], v8[0]);
  EXPECT_EQ(v4[1], v8[1]);
  EXPECT_EQ(v2[3], v8[3]);
  EXPECT_EQ(v4[3], v8[3]);
  // A kind other than 2, 4 or 8 must store nothing, which the fill pattern makes visible.
  for (int kind : {1, 16, 3}) {
    std::int64_t untouched[8];
    std::memset(untouched, 0x5A, sizeof untouched);
    for_date_and_time(nullptr, 0, nullptr, 0, nullptr, 0, untouched, kind);
    for (std::int64_t x : untouched) EXPECT_EQ(x, 0x5A5A5A5A5A5A5A5ALL) << "kind " << kind;
  }
}

// Keeps the message number, the first word of the message, for the test to compare.
std::int32_t g_handled = 0;
std::int32_t take_message(const std::uint32_t* message, const std::uint32_t*, const char*,
                          std::intptr_t*, std::uint32_t) {
  g_handled = static_cast<std::int32_t>(message[0]);
  return 1;
}

TEST(DateTime, ShortArgumentsAreReportedBeforeAnythingIsStored) {
  const std::intptr_t context = 0;
  for_user_error_handler old_handler = nullptr;
  std::intptr_t old_context = 0;
  for__establish_user_error_handler(take_message, &context, &old_handler, &old_context);
  struct row {
    // Each length is one below the minimum: 8 for the date, 10 for the time, 5 for the zone.
    int which, length, message;
  } rows[] = {{0, 7, 175}, {1, 9, 176}, {2, 4, 177}};
  for (const row& r : rows) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    g_handled = 0;
    // The same length goes to all three arguments, yet only the one with an address may be
    // reported. In the last row the date also has length 4, but its null address must keep 175
    // from appearing.
    for_date_and_time(r.which == 0 ? buf : nullptr, r.length, r.which == 1 ? buf : nullptr,
                      r.length, r.which == 2 ? buf : nullptr, r.length, nullptr, 8);
    EXPECT_EQ(g_handled, r.message);
    EXPECT_EQ(std::string(buf, 16), std::string(16, '#'));
  }
  // Puts the earlier handler back, since the handler is shared by the whole process.
  for__establish_user_error_handler(old_handler, &old_context, nullptr, nullptr);
}

ZRT_CHILD(date_too_short) {
  char date[7];
  for_date_and_time(date, 7, nullptr, 0, nullptr, 0, nullptr, 8);
  return 0;
}

TEST(DateTime, ShortDateEndsTheProgram) {
  auto res = run_child("date_too_short");
  EXPECT_EQ(res.status, zrt::test::visible_status(175));
  EXPECT_NE(res.err.find("DATE argument to DATE_AND_TIME is too short (LEN=7), required LEN=8"),
            std::string::npos)
      << res.err;
}

ZRT_CHILD(zone_probe) {
  char zone[5];
  std::int32_t v[8];
  for_date_and_time(nullptr, 0, nullptr, 0, zone, 5, v, 4);
  std::printf("%.5s %d\n", zone, static_cast<int>(v[3]));
  return 0;
}

TEST(DateTime, ZoneOffsetsFromTheTimeZone) {
  struct row {
    const char* tz;
    const char* expect;
  } rows[] = {{"UTC0", "-0000 0"},
              {"ABC-1", "+0100 60"},
              {"ABC+3:30", "-0330 -210"},
              {"ABC-5:45", "+0545 345"}};
  for (const row& r : rows) {
    child_options o;
    o.env_set = {std::string("TZ=") + r.tz};
    auto res = run_child("zone_probe", o);
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(zrt::test::lf_lines(res.out), std::string(r.expect) + "\n") << r.tz;
  }
}

TEST(SystemClock, RatesAndMaximaByKind) {
  struct row {
    int kind;
    std::int64_t rate, max;
  } rows[] = {
      {2, 1000, 32767}, {4, 10000, 2147483647}, {8, 1000000, INT64_MAX}, {1, 0, 0}, {16, 0, 0},
      {3, 0, 0}};
  for (const row& r : rows) {
    EXPECT_EQ(for_system_clock_rate(r.kind), r.rate) << r.kind;
    EXPECT_EQ(for_system_clock_max(r.kind), r.max) << r.kind;
    if (r.rate == 0) {
      EXPECT_EQ(for_system_clock_count(r.kind), 0) << r.kind;
    }
  }
}

// The narrow counts are the wide one reduced by their wrap period.
TEST(SystemClock, CountsShareOneOriginAndWrap) {
  int checked = 0;
  for (int tries = 0; tries < 1000 && checked < 20; ++tries) {
    const std::int64_t c8a = for_system_clock_count(8);
    const std::int64_t c4 = for_system_clock_count(4);
    const std::int64_t c2 = for_system_clock_count(2);
    const std::int64_t c8b = for_system_clock_count(8);
    // Equal wide counts before and after show that both narrow counts were taken within the same
    // clock step. Otherwise the sample is dropped.
    if (c8a != c8b) continue;
    ++checked;
    EXPECT_EQ(c8a % 1000, 0);
    EXPECT_EQ(c4 % 10, 0);
    const std::int64_t s = c8a / 1000000, us = c8a % 1000000;
    // The periods are the whole seconds that fit each kind: 214748 * 10000 = 2147480000 and 32 *
    // 1000 = 32000. For 40.25 seconds the counts are 402500 and 8 * 1000 + 250 = 8250.
    EXPECT_EQ(c4, (s % 214748) * 10000 + us / 100);
    EXPECT_EQ(c2, (s % 32) * 1000 + us / 1000);
    EXPECT_LT(c2, 32000);
    EXPECT_LT(c4, 2147480000);
  }
  // Without this, a run in which no sample qualified would pass with nothing compared.
  EXPECT_GT(checked, 0);
  // The wide count is microseconds since 1970.
  const std::int64_t unix_us =
      static_cast<std::int64_t>(zrt::plat::system_time_100ns() / 10) - 11644473600LL * 1000000;
  EXPECT_NEAR(static_cast<double>(for_system_clock_count(8)), static_cast<double>(unix_us), 2e6);
}

}  // namespace
