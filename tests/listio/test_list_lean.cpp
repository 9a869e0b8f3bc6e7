// The short statement path (a unit taken straight from its slot, numeric scalars without the
// general item decoder) against the long one: the same statements on a unit in the direct
// slots, on a unit outside them (taken the long way) and with every scalar given as a
// one-element array (decoded the long way) give the same results, files and unit state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "list_support.h"
#include "support/unit_state.h"
#include "platform/platform.h"
#include "units/keyword_list.h"
#include "units/units.h"
#include "zorbelrt/units.h"

using namespace zrt::test;

namespace {

// The values every statement writes, kept alive for the by-address items.
struct values {
  std::int8_t i1 = -128;
  std::int16_t i2 = 32767;
  std::int32_t i4 = -2147483647 - 1;
  std::int64_t i8 = 9223372036854775807;
  std::int32_t l4 = 1;
  std::int8_t l1 = 0;
  float r4 = 0.1f;
  double r8 = -1.0 / 3.0;
  double nan = std::numeric_limits<double>::quiet_NaN();
  double inf = -std::numeric_limits<double>::infinity();
  double negzero = -0.0;
  long double pad_r16[2] = {};
  std::int32_t many[40];
  double reals[12];
  values() {
    for (int i = 0; i < 40; ++i) many[i] = (i % 2 ? -1 : 1) * i * 7919 * (i + 3);
    for (int i = 0; i < 12; ++i) reals[i] = std::ldexp(1.0 + i / 7.0, 40 * i - 200);
    const unsigned char q[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x3F};  // 1.0
    std::memcpy(pad_r16, q, 16);
  }
};

// Items of one statement: a scalar goes in as a scalar or as an array of one element.
struct builder {
  bool as_arrays;
  call_items items;
  builder& scalar(std::uint8_t type, const void* p, std::uint64_t size) {
    if (as_arrays)
      items.array(type, p, size, size);
    else
      items.by_address(type, p);
    return *this;
  }
  builder& inline_value(std::uint8_t type, std::uint64_t v, const void* p, std::uint64_t size) {
    if (as_arrays)
      items.array(type, p, size, size);
    else
      items.inline_value(type, v);
    return *this;
  }
};

struct outcome {
  std::vector<std::int32_t> results;
  std::vector<unit_state> states;
  std::string file;
};

// The statements of one case on one unit.
outcome run_case(std::int32_t unit, const std::string& path, specifiers open_with, bool as_arrays,
                 values& v) {
  outcome o;
  open_with.text(s_file, path.c_str());
  o.results.push_back(run_statement(for_open, unit, f_iostat, open_with));
  auto stmt = [&](auto&& fill, for_stmt_flags flags) {
    builder b{as_arrays, {}};
    fill(b);
    o.results.push_back(write_list(unit, flags, b.items));
    o.states.push_back(unit_state_of(unit));
  };
  // One value of each numeric kind, by address and in the slot.
  stmt(
      [&](builder& b) {
        b.scalar(FOR_TYPE_INT1, &v.i1, 1)
            .scalar(FOR_TYPE_INT2, &v.i2, 2)
            .scalar(FOR_TYPE_INT4, &v.i4, 4)
            .scalar(FOR_TYPE_INT8, &v.i8, 8)
            .scalar(FOR_TYPE_LOG4, &v.l4, 4)
            .scalar(FOR_TYPE_LOG1, &v.l1, 1)
            .scalar(FOR_TYPE_REAL4, &v.r4, 4)
            .scalar(FOR_TYPE_REAL8, &v.r8, 8)
            .scalar(FOR_TYPE_REAL8, &v.nan, 8)
            .scalar(FOR_TYPE_REAL8, &v.inf, 8)
            .scalar(FOR_TYPE_REAL8, &v.negzero, 8)
            .scalar(FOR_TYPE_REAL16, v.pad_r16, 16);
        std::uint64_t slot = 0;
        std::memcpy(&slot, &v.i4, 4);
        b.inline_value(FOR_TYPE_INT4, slot, &v.i4, 4);
        std::memcpy(&slot, &v.r8, 8);
        b.inline_value(FOR_TYPE_REAL8, slot, &v.r8, 8);
      },
      FOR_SF_ERR);
  // Enough values to wrap the line, one statement after the other.
  for (int k = 0; k < 3; ++k)
    stmt(
        [&](builder& b) {
          for (int i = 0; i < 40; ++i) b.scalar(FOR_TYPE_INT4, &v.many[i], 4);
          for (int i = 0; i < 12; ++i) b.scalar(FOR_TYPE_REAL8, &v.reals[i], 8);
        },
        FOR_SF_ERR);
  // Text and arrays among the scalars.
  stmt(
      [&](builder& b) {
        b.items.text("abc", 3);
        b.scalar(FOR_TYPE_INT4, &v.many[5], 4);
        b.items.array(FOR_TYPE_REAL8, v.reals, sizeof v.reals, 8);
        b.scalar(FOR_TYPE_LOG4, &v.l4, 4);
        b.items.text("de", 2);
      },
      FOR_SF_ERR);
  // An item the statement cannot take, after values: the error and its IOSTAT.
  stmt(
      [&](builder& b) {
        b.scalar(FOR_TYPE_INT4, &v.many[1], 4);
        b.items.desc.push_back({70, 1});
        b.items.slots.push_back(0);
      },
      FOR_SF_ERR);
  stmt([&](builder& b) { b.scalar(FOR_TYPE_REAL8, &v.reals[3], 8); }, FOR_SF_ERR);
  // A statement of several calls.
  {
    builder first{as_arrays, {}}, second{as_arrays, {}};
    first.scalar(FOR_TYPE_INT8, &v.i8, 8).scalar(FOR_TYPE_REAL4, &v.r4, 4);
    first.items.end_call();
    second.scalar(FOR_TYPE_INT2, &v.i2, 2);
    second.items.end_list();
    for_iocb cb{};
    o.results.push_back(
        for_write_seq_lis(&cb, unit, FOR_SF_ERR, first.items.desc.data(), first.items.slots.data()));
    o.results.push_back(
        for_write_seq_lis_xmit(&cb, second.items.desc.data(), second.items.slots.data()));
    o.states.push_back(unit_state_of(unit));
  }
  // An empty list.
  stmt([](builder&) {}, FOR_SF_ERR);
  specifiers c;
  o.results.push_back(run_statement(for_close, unit, f_iostat, c));
  o.file = read_file(path);
  return o;
}

struct open_case {
  const char* name;
  specifiers with;
};

std::vector<open_case> open_cases() {
  std::vector<open_case> cases;
  cases.push_back({"default", specifiers{}});
  specifiers narrow;
  narrow.i4(s_recl, 50);
  cases.push_back({"RECL=50", narrow});
  specifiers fortran;
  fortran.text(s_carriage, "FORTRAN");
  cases.push_back({"CARRIAGECONTROL=FORTRAN", fortran});
  specifiers none;
  none.text(s_carriage, "NONE");
  cases.push_back({"CARRIAGECONTROL=NONE", none});
  specifiers crlf;
  crlf.text(s_recordtype, "STREAM_CRLF");
  cases.push_back({"RECORDTYPE=STREAM_CRLF", crlf});
  specifiers variable;
  variable.text(s_recordtype, "VARIABLE");
  cases.push_back({"RECORDTYPE=VARIABLE", variable});
  specifiers fixed;
  fixed.text(s_recordtype, "FIXED").i4(s_recl, 60);
  cases.push_back({"RECORDTYPE=FIXED", fixed});
  specifiers tiny;
  tiny.i4(s_recl, 10);
  cases.push_back({"RECL=10", tiny});
  return cases;
}

// `buffered`: FORT_BUFFERED's value for the connections (set only off the threads).
void compare_paths(std::int32_t direct, std::int32_t hashed, bool set_env, const char* buffered) {
  values v;
  for (open_case& c : open_cases()) {
    temp_dir dir;
    if (set_env) zrt::plat::env_set("FORT_BUFFERED", buffered);
    const outcome lean = run_case(direct, dir.file("lean.txt"), c.with, false, v);
    const outcome taken = run_case(hashed, dir.file("taken.txt"), c.with, false, v);
    const outcome decoded = run_case(direct, dir.file("decoded.txt"), c.with, true, v);
    if (set_env) zrt::plat::env_set("FORT_BUFFERED", nullptr);
    const std::string what = std::string(c.name) + " buffered=" + (buffered ? buffered : "-");
    if (lean.results.front() == 0) EXPECT_FALSE(lean.file.empty()) << what;
    EXPECT_EQ(lean.results, taken.results) << what;
    EXPECT_EQ(lean.results, decoded.results) << what;
    EXPECT_EQ(lean.file, taken.file) << what;
    EXPECT_EQ(lean.file, decoded.file) << what;
    ASSERT_EQ(lean.states.size(), taken.states.size()) << what;
    for (std::size_t i = 0; i < lean.states.size(); ++i) {
      EXPECT_TRUE(lean.states[i] == taken.states[i]) << what << " statement " << i;
      EXPECT_TRUE(lean.states[i] == decoded.states[i]) << what << " statement " << i;
    }
  }
}

}  // namespace

TEST(ListLean, ShortPathEqualsTheLongPath) {
  compare_paths(33, 233, true, nullptr);
  compare_paths(34, 234, true, "TRUE");
}

TEST(ListLean, ShortPathEqualsTheLongPathOnOtherThreads) {
  // Units taken and given back by threads other than the first, one thread after the other
  // (OPEN and CLOSE on units without lock records are not for threads at once).
  for (int t = 0; t < 3; ++t) {
    std::thread th([t] { compare_paths(40 + t, 240 + t, false, nullptr); });
    th.join();
  }
}
