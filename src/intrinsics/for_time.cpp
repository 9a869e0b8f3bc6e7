// Clocks: DATE, TIME, IDATE, SECNDS, CPU_TIME, MCLOCK, DATE_AND_TIME, SYSTEM_CLOCK and the
// seconds-since-1601 clock of start-up.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/diagnostics.h"
#include "intrinsics/fortran_text.h"
#include "intrinsics/fp_quiet.h"
#include "platform/platform.h"
#include "zorbelrt/core.h"
#include "zorbelrt/intrinsics.h"

namespace {

// Reads the platform's clocks and hands the result back as Fortran text, integers or seconds. Text
// and IDATE results go through broken-down local time in small helpers, while DATE_AND_TIME and
// SYSTEM_CLOCK start from one count of 100-nanosecond units that now_since_1970 splits into
// seconds and a rest. The entry points that return floating-point seconds construct an fp_quiet
// before their arithmetic, so the program's trap and flag state stays untouched. Nothing is kept
// between calls.
constexpr int msg_date_too_short = 175;
constexpr int msg_time_too_short = 176;
constexpr int msg_zone_too_short = 177;

const char k_months[12][4] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                              "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

using zrt::store_blank_padded;

void date_text(char out[16]) {
  zrt::plat::local_time_fields t;
  zrt::plat::local_time(t);
  // A month outside 1 to 12 falls back to index 0, so the table is never read out of bounds.
  const int m = (t.month >= 1 && t.month <= 12) ? t.month - 1 : 0;
  // The remainders hold day and year to two digits, which the 9 characters stored by for_date rely
  // on: 5 March 2024 gives 05-MAR-24.
  std::snprintf(out, 16, "%02i-%s-%02i", t.day % 100, k_months[m], t.year % 100);
}

void time_text(char out[16]) {
  zrt::plat::local_time_fields t;
  zrt::plat::local_time(t);
  std::snprintf(out, 16, "%02i:%02i:%02i", t.hour % 100, t.minute % 100, t.second % 100);
}

// The year is cut to its last two digits, 2024 giving 24; month and day go out as the platform
// reports them.
template <class Int>
void idate(Int* month, Int* day, Int* year) {
  zrt::plat::local_time_fields t;
  zrt::plat::local_time(t);
  *month = static_cast<Int>(t.month);
  *day = static_cast<Int>(t.day);
  *year = static_cast<Int>(t.year % 100);
}

// The time of day in seconds at single-precision resolution, whatever the result kind.
float time_of_day(bool fraction_in_single) {
  zrt::plat::local_time_fields t;
  zrt::plat::local_time(t);
  const int s = t.hour * 3600 + t.minute * 60 + t.second;
  // A reading of 1 ms counts as no fraction at all; from 2 ms on the fraction is kept.
  double fraction = t.millisecond >= 2 ? t.millisecond / 1000.0 : 0.0;
  if (fraction_in_single) fraction = static_cast<float>(fraction);
  // Near the end of the day a float steps by 1/128 second, so milliseconds are not all told apart.
  return static_cast<float>(s + fraction);
}

double cpu_seconds(bool single) {
  std::uint64_t kernel = 0, user = 0;
  // Kernel and user time are both in 100-nanosecond units, hence the division by ten million;
  // std::clock() stands in when the platform call fails.
  if (zrt::plat::process_times(kernel, user))
    return (static_cast<double>(kernel) + static_cast<double>(user)) / 10000000.0;
  const std::clock_t c = std::clock();
  if (single) return static_cast<float>(c) / static_cast<float>(CLOCKS_PER_SEC);
  return static_cast<double>(c) / static_cast<double>(CLOCKS_PER_SEC);
}

// Seconds since 1970 and the rest in 100-nanosecond units (0 to 9999999), floored so a
// clock before 1970 still gives a rest in range.
struct unix_now {
  std::int64_t seconds;
  std::int64_t rest;
};
unix_now now_since_1970() {
  const std::int64_t d = zrt::plat::unix_time_100ns();
  std::int64_t s = d / 10000000;
  std::int64_t r = d - s * 10000000;
  // Integer division truncates toward zero, so a negative count needs this step: -1 gives s = 0
  // and r = -1, which become -1 and 9999999.
  if (r < 0) {
    r += 10000000;
    --s;
  }
  return {s, r};
}

// The remainder takes the sign of `a` in C++; for a positive `m` this brings it into 0 to m - 1,
// so -5 modulo 32 gives 27.
std::int64_t positive_mod(std::int64_t a, std::int64_t m) {
  const std::int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// `values` must point to eight consecutive elements of type Int; each value is narrowed by a plain
// cast without a range check.
template <class Int>
void store_values(void* values, const std::int64_t v[8]) {
  Int* out = static_cast<Int*>(values);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<Int>(v[i]);
}

}  // namespace

extern "C" {

double for_since_epoch_t(const double* t0) {
  const zrt::fp_quiet quiet;
  const double seconds = static_cast<double>(zrt::plat::system_time_100ns()) / 1e7;
  double result = seconds - *t0;
  // Written as a negated comparison so that a NaN also becomes 0, along with negative results and
  // those below one clock unit.
  if (!(result >= 1e-7)) result = 0.0;
  return result;
}

int32_t for_date(char* buffer, int32_t length) {
  char text[16];
  date_text(text);
  store_blank_padded(buffer, length, text, 9);
  return 0;
}

// The buffer must have room for 9 characters; no terminating NUL is written.
int32_t for_date_numeric(char* buffer) { return for_date(buffer, 9); }

int32_t for_time(char* buffer, int32_t length) {
  char text[16];
  time_text(text);
  store_blank_padded(buffer, length, text, 8);
  return 0;
}

int32_t for_time_numeric(char* buffer) { return for_time(buffer, 8); }

int32_t for_idate(int16_t* month, int16_t* day, int16_t* year) {
  idate(month, day, year);
  return 0;
}
int32_t for_jdate(int32_t* month, int32_t* day, int32_t* year) {
  idate(month, day, year);
  return 0;
}
int32_t for_kdate(int64_t* month, int64_t* day, int64_t* year) {
  idate(month, day, year);
  return 0;
}

float for_secnds(const float* t) {
  const zrt::fp_quiet quiet;
  const float now = time_of_day(false);
  if (*t == 0.0f) return now;
  // A reference time later than now is taken to be from the day before: with now = 100 and *t =
  // 86300 the result is 200 seconds.
  const double r =
      *t > now ? static_cast<double>(now) + 86400.0 - *t : static_cast<double>(now) - *t;
  return static_cast<float>(r);
}

double for_secnds_t(const double* t) {
  const zrt::fp_quiet quiet;
  // The clock value is still a float widened to double, so only the subtraction gains precision.
  const double now = time_of_day(true);
  if (*t == 0.0) return now;
  return *t > now ? now + 86400.0 - *t : now - *t;
}

void for_secnds_x(__float128* result, const __float128* t) {
  const zrt::fp_quiet quiet;
  const __float128 now = time_of_day(false);
  const __float128 v = *t;
  if (v == 0)
    *result = now;
  else if (v > now)
    *result = now + 86400 - v;
  else
    *result = now - v;
}

void for_cpusec(float* out) {
  const zrt::fp_quiet quiet;
  *out = static_cast<float>(cpu_seconds(true));
}

void for_cpusec_t(double* out) {
  const zrt::fp_quiet quiet;
  *out = cpu_seconds(false);
}

void for_cpusec_x(__float128* out) {
  const zrt::fp_quiet quiet;
  *out = cpu_seconds(false);
}

int32_t MCLOCK(void) {
  std::uint64_t kernel = 0, user = 0;
  if (!zrt::plat::process_times(kernel, user)) return -1;
  // Only user time counts here, unlike cpu_seconds; 10000 units make a millisecond, and the result
  // stops at the largest int32_t instead of wrapping.
  const std::uint64_t ms = user / 10000;
  return ms > 2147483647u ? 2147483647 : static_cast<int32_t>(ms);
}

void for_date_and_time(char* date, int32_t date_len, char* time, int32_t time_len, char* zone,
                       int32_t zone_len, void* values, int32_t values_kind) {
  // One reading serves all four results, so date, time, zone and values cannot disagree about the
  // moment.
  const unix_now now = now_since_1970();
  // This amounts to rest / 10000, so the largest rest, 9999999, gives 999.
  const std::int64_t millis = now.rest * 100 / 1000000;
  zrt::plat::calendar_fields local{};
  const bool have_local = zrt::plat::calendar_local(now.seconds, local);
  if (!have_local) local = {70, 0, 1, 0, 0, 0, 0};
  char text[32];
  if (date) {
    // A variable that is too short gets a diagnostic instead of cut text.
    if (date_len < 8) {
      for__issue_diagnostic(msg_date_too_short, 1, date_len);
    } else {
      std::snprintf(text, sizeof text, "%04d%02d%02d", (local.year + 1900) % 10000,
                    (local.month + 1) % 100, local.day % 100);
      store_blank_padded(date, date_len, text, 8);
    }
  }
  if (time) {
    if (time_len < 10) {
      for__issue_diagnostic(msg_time_too_short, 1, time_len);
    } else {
      std::snprintf(text, sizeof text, "%02d%02d%02d.%03d", local.hour % 100, local.minute % 100,
                    local.second % 100, static_cast<int>(millis));
      store_blank_padded(time, time_len, text, 10);
    }
  }
  if (!zone && !values) return;
  zrt::plat::calendar_fields utc{};
  // Starts at the unknown marker, so a failed local or UTC conversion ends in the same branch as
  // an unusable offset.
  std::int64_t z = -1;
  if (have_local && zrt::plat::calendar_utc(now.seconds, utc)) {
    // Day-of-year numbers cannot be subtracted across New Year, so the years decide first. Local 1
    // January 01:00 against UTC 31 December 23:00 gives days = 1 and z = (1 - 23 + 24) * 60 = 120.
    const int days = utc.year > local.year ? -1 : utc.year < local.year ? 1 : local.yday - utc.yday;
    z = ((local.hour - utc.hour) + 24 * days) * 60 + local.minute - utc.minute;
  }
  // An offset of exactly -1 minute comes only from a zone that is not whole minutes off
  // UTC (or from no zone at all): it is reported as unknown.
  const bool unknown = z == -1;
  if (zone) {
    if (zone_len < 5) {
      for__issue_diagnostic(msg_zone_too_short, 1, zone_len);
    } else if (unknown) {
      store_blank_padded(zone, zone_len, "", 0);
    } else {
      const std::int64_t a = z < 0 ? -z : z;
      // The sign is written separately from the magnitude: z = 330 gives +0530 and z = -210 gives
      // -0330.
      std::snprintf(text, sizeof text, "%c%02d%02d", z > 0 ? '+' : '-',
                    static_cast<int>((a / 60) % 100), static_cast<int>(a % 60));
      store_blank_padded(zone, zone_len, text, 5);
    }
  }
  if (!values) return;
  std::int64_t v[8] = {local.year + 1900, local.month + 1, local.day,    z,
                       local.hour,        local.minute,    local.second, millis};
  switch (values_kind) {
    case 2:
      // The unknown offset is the negated largest value of the element's kind, so it has to be set
      // per case before the narrowing.
      if (unknown) v[3] = -32767;
      store_values<int16_t>(values, v);
      break;
    case 4:
      if (unknown) v[3] = -2147483647;
      store_values<int32_t>(values, v);
      break;
    case 8:
      if (unknown) v[3] = -9223372036854775807LL;
      store_values<int64_t>(values, v);
      break;
    default:
      break;
  }
}

int64_t for_system_clock_count(int32_t kind) {
  const unix_now now = now_since_1970();
  switch (kind) {
    case 2:
      // The seconds wrap at 32 so the count fits 16 bits: at most 31 * 1000 + 999 = 31999.
      return positive_mod(now.seconds, 32) * 1000 + now.rest * 100 / 1000000;
    case 4:
      // Ticks of a tenth of a millisecond, at most 214747 * 10000 + 9999 = 2147479999, which fits
      // 32 bits.
      return positive_mod(now.seconds, 214748) * 10000 + now.rest * 100 / 100000;
    case 8:
      return now.seconds * 1000000 + now.rest * 100 / 1000;
    default:
      return 0;
  }
}

// These rates must match the multipliers in for_system_clock_count, or programs would compute
// wrong intervals.
int64_t for_system_clock_rate(int32_t kind) {
  switch (kind) {
    case 2:
      return 1000;
    case 4:
      return 10000;
    case 8:
      return 1000000;
    default:
      return 0;
  }
}

int64_t for_system_clock_max(int32_t kind) {
  switch (kind) {
    case 2:
      return 32767;
    case 4:
      return 2147483647;
    case 8:
      return 9223372036854775807LL;
    default:
      return 0;
  }
}

}  // extern "C"
