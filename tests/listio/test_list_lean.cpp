// The short statement path (a unit taken straight from its slot, numeric scalars without the
// general item decoder, the record kept in the buffer with the next one begun, and the next
// statement starting on that record) against the long one: the same statements on a unit in
// the direct slots, on a unit outside them (taken the long way), with every scalar given as a
// one-element array (decoded the long way) and with the record kept the general way give the
// same results, files and unit state; so do other statements and the end-of-run flushes
// between list-directed WRITEs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime.h"
#include "format/format.h"
#include "list_support.h"
#include "support/unit_state.h"
#include "platform/platform.h"
#include "read_support.h"
#include "records/fmt_record.h"
#include "support/child.h"
#include "zorbelrt/core.h"
#include "zorbelrt/fmt_read.h"
#include "zorbelrt/fmt_write.h"
#include "zorbelrt/positioning.h"
#include "zorbelrt/transfer.h"
#include "units/keyword_list.h"
#include "units/units.h"
#include "zorbelrt/units.h"

using namespace zrt::test;

namespace {

// The unit's state with the bytes of its record room, which the next statement writes into.
struct lean_state {
  unit_state unit;
  std::string area;
  bool operator==(const lean_state&) const = default;
};

lean_state state_of(std::int32_t unit) {
  return {unit_state_of(unit), room_as_seen(zrt::units::find_lub(unit))};
}

// The values every statement writes, kept alive for the by-address items.
struct values {
  std::int8_t i1 = -128;
  std::int16_t i2 = 32767;
  std::int32_t i4 = -2147483647 - 1;
  std::int64_t i8 = 9223372036854775807;
  std::int64_t min8 = -9223372036854775807 - 1;
  std::int32_t zero4 = 0;
  std::uint32_t u4 = 4294967295u;
  float tiny4 = -1.0e-30f;
  // Exact, with a tie at the first digit the field leaves out.
  double tie = 1234567890123456.5, minus_tie = -1234567890123456.5;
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
  std::vector<lean_state> states;
  std::string file;
};

// The statements of one case on one unit.
outcome run_case(std::int32_t unit, const std::string& path, specifiers open_with,
                 std::uint64_t open_flags, bool as_arrays, values& v) {
  outcome o;
  open_with.text(s_file, path.c_str());
  o.results.push_back(run_statement(for_open, unit, f_iostat | open_flags, open_with));
  auto stmt = [&](auto&& fill, for_stmt_flags flags) {
    builder b{as_arrays, {}};
    fill(b);
    o.results.push_back(write_list(unit, flags, b.items));
    o.states.push_back(state_of(unit));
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
  // One value a statement, the modes changing from one statement to the next: each converts
  // as its own modes say, whatever the statement before it converted.
  {
    struct lone {
      std::uint8_t type;
      const void* p;
      std::uint64_t size;
      const char* sign;
      const char* decimal;
      const char* round;
    };
    const lone lones[] = {
        {FOR_TYPE_REAL8, &v.r8, 8, nullptr, nullptr, nullptr},
        {FOR_TYPE_REAL8, &v.r8, 8, "PLUS", nullptr, nullptr},
        {FOR_TYPE_REAL8, &v.tie, 8, nullptr, "COMMA", nullptr},
        {FOR_TYPE_REAL8, &v.tie, 8, nullptr, nullptr, "UP"},
        {FOR_TYPE_REAL8, &v.minus_tie, 8, nullptr, nullptr, "ZERO"},
        {FOR_TYPE_REAL8, &v.tie, 8, nullptr, nullptr, nullptr},
        {FOR_TYPE_REAL4, &v.r4, 4, "PLUS", "COMMA", "DOWN"},
        {FOR_TYPE_REAL4, &v.tiny4, 4, nullptr, nullptr, nullptr},
        {FOR_TYPE_REAL8, &v.negzero, 8, nullptr, nullptr, nullptr},
        {FOR_TYPE_REAL8, &v.nan, 8, "PLUS", nullptr, nullptr},
        {FOR_TYPE_INT4, &v.zero4, 4, "PLUS", nullptr, nullptr},
        {FOR_TYPE_INT4, &v.i4, 4, nullptr, nullptr, nullptr},
        {FOR_TYPE_INT8, &v.min8, 8, "PLUS", nullptr, nullptr},
        {FOR_TYPE_INT2, &v.i2, 2, nullptr, nullptr, nullptr},
        {FOR_TYPE_INT1, &v.i1, 1, "PLUS", nullptr, nullptr},
        {FOR_TYPE_REAL8, &v.reals[11], 8, nullptr, nullptr, nullptr},
    };
    for (const lone& l : lones) {
      builder b{as_arrays, {}};
      b.scalar(l.type, l.p, l.size);
      keywords kw;
      if (l.decimal) kw.text(FOR_KW_DECIMAL, l.decimal);
      if (l.round) kw.text(FOR_KW_ROUND, l.round);
      if (l.sign) kw.text(FOR_KW_SIGN, l.sign);
      kw.done();
      o.results.push_back(write_list(unit, FOR_SF_ERR, b.items, &kw));
      o.states.push_back(state_of(unit));
    }
  }
  // Integers of every kind under SIGN='PLUS', zero and the extremes among them.
  {
    builder b{as_arrays, {}};
    b.scalar(FOR_TYPE_INT1, &v.i1, 1)
        .scalar(FOR_TYPE_INT2, &v.i2, 2)
        .scalar(FOR_TYPE_INT4, &v.zero4, 4)
        .scalar(FOR_TYPE_INT4, &v.i4, 4)
        .scalar(FOR_TYPE_INT8, &v.i8, 8)
        .scalar(FOR_TYPE_INT8, &v.min8, 8)
        .scalar(FOR_TYPE_UINT4, &v.u4, 4)
        .scalar(FOR_TYPE_LOG4, &v.l4, 4);
    keywords kw;
    kw.text(FOR_KW_SIGN, "PLUS").done();
    o.results.push_back(write_list(unit, FOR_SF_ERR, b.items, &kw));
    o.states.push_back(state_of(unit));
  }
  // Reals under each rounding mode, with the decimal comma and the plus sign.
  for (const char* round : {"UP", "DOWN", "ZERO", "NEAREST", "COMPATIBLE", "PROCESSOR_DEFINED"}) {
    builder b{as_arrays, {}};
    b.scalar(FOR_TYPE_REAL4, &v.r4, 4)
        .scalar(FOR_TYPE_REAL8, &v.r8, 8)
        .scalar(FOR_TYPE_REAL8, &v.nan, 8)
        .scalar(FOR_TYPE_REAL8, &v.inf, 8)
        .scalar(FOR_TYPE_REAL8, &v.negzero, 8)
        .scalar(FOR_TYPE_REAL4, &v.tiny4, 4)
        .scalar(FOR_TYPE_REAL8, &v.tie, 8)
        .scalar(FOR_TYPE_REAL8, &v.minus_tie, 8);
    for (int i = 0; i < 12; ++i) b.scalar(FOR_TYPE_REAL8, &v.reals[i], 8);
    keywords kw;
    kw.text(FOR_KW_DECIMAL, "COMMA").text(FOR_KW_ROUND, round).text(FOR_KW_SIGN, "PLUS").done();
    o.results.push_back(write_list(unit, FOR_SF_ERR, b.items, &kw));
    o.states.push_back(state_of(unit));
  }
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
    o.states.push_back(state_of(unit));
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
  std::uint64_t flags = 0;  // the calling program's options, given to the OPEN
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
  // The connection's own modes, unit after unit: each unit's values convert as its modes say.
  specifiers modes;
  modes.text(FOR_SPEC_SIGN, "PLUS").text(s_decimal, "COMMA").text(s_round, "UP");
  cases.push_back({"SIGN=PLUS DECIMAL=COMMA ROUND=UP", modes});
  specifiers sign;
  sign.text(FOR_SPEC_SIGN, "PLUS");
  cases.push_back({"SIGN=PLUS", sign});
  cases.push_back({"alternate list widths, minus zero, alternate G", specifiers{},
                   FOR_SF_UPPER_VALID | FOR_SF_ALT_LIST | FOR_SF_MINUS_ZERO | FOR_SF_LIST_G_ALT});
  return cases;
}

// `buffered`: FORT_BUFFERED's value for the connections (set only off the threads).
void compare_paths(std::int32_t direct, std::int32_t hashed, bool set_env, const char* buffered) {
  values v;
  for (open_case& c : open_cases()) {
    temp_dir dir;
    if (set_env) zrt::plat::env_set("FORT_BUFFERED", buffered);
    const outcome lean = run_case(direct, dir.file("lean.txt"), c.with, c.flags, false, v);
    const outcome taken = run_case(hashed, dir.file("taken.txt"), c.with, c.flags, false, v);
    const outcome decoded = run_case(direct, dir.file("decoded.txt"), c.with, c.flags, true, v);
    zrt::records::short_paths = false;
    const outcome general = run_case(direct, dir.file("general.txt"), c.with, c.flags, false, v);
    zrt::records::short_paths = true;
    if (set_env) zrt::plat::env_set("FORT_BUFFERED", nullptr);
    const std::string what = std::string(c.name) + " buffered=" + (buffered ? buffered : "-");
    if (lean.results.front() == 0) EXPECT_FALSE(lean.file.empty()) << what;
    EXPECT_EQ(lean.results, taken.results) << what;
    EXPECT_EQ(lean.results, decoded.results) << what;
    EXPECT_EQ(lean.file, taken.file) << what;
    EXPECT_EQ(lean.file, decoded.file) << what;
    EXPECT_EQ(lean.results, general.results) << what;
    EXPECT_EQ(lean.file, general.file) << what;
    ASSERT_EQ(lean.states.size(), taken.states.size()) << what;
    ASSERT_EQ(lean.states.size(), general.states.size()) << what;
    for (std::size_t i = 0; i < lean.states.size(); ++i) {
      EXPECT_TRUE(lean.states[i] == taken.states[i]) << what << " statement " << i;
      EXPECT_TRUE(lean.states[i] == decoded.states[i]) << what << " statement " << i;
      EXPECT_TRUE(lean.states[i] == general.states[i]) << what << " statement " << i;
    }
  }
}

// One formatted WRITE of a single call, the format given as text; `advance` is ADVANCE='...'.
std::int32_t write_formatted(std::int32_t unit, const char* format, call_items& items,
                             const char* advance = nullptr) {
  call_items all;
  if (advance) all.text(advance, std::strlen(advance));
  all.desc.insert(all.desc.end(), items.desc.begin(), items.desc.end());
  all.slots.insert(all.slots.end(), items.slots.begin(), items.slots.end());
  all.end_list();
  for_fmt_text t{static_cast<std::int32_t>(std::strlen(format)), format};
  for_iocb cb{};
  return for_write_seq_fmt(&cb, unit, FOR_SF_ERR | FOR_SF_FMT_TEXT | (advance ? FOR_SF_ADVANCE : 0),
                           all.desc.data(), all.slots.data(), &t);
}

// List-directed WRITEs with every other kind of statement on the same unit between them, and
// the at-once flush of a control-C among them.
outcome run_mixed(std::int32_t unit, const std::string& path, specifiers open_with,
                  std::uint64_t open_flags, values& v) {
  outcome o;
  open_with.text(s_file, path.c_str());
  o.results.push_back(run_statement(for_open, unit, f_iostat | open_flags, open_with));
  auto note = [&](std::int32_t r) {
    o.results.push_back(r);
    o.states.push_back(state_of(unit));
  };
  auto list = [&](auto&& fill) {
    call_items items;
    fill(items);
    note(write_list(unit, FOR_SF_ERR, items));
  };
  auto one_int = [&](int i) { list([&](call_items& c) { c.by_address(FOR_TYPE_INT4, &v.many[i]); }); };
  auto plain = [&](auto entry) {
    specifiers none;
    note(run_statement(entry, unit, f_iostat, none));
  };
  list([&](call_items& c) {
    c.by_address(FOR_TYPE_INT4, &v.i4).by_address(FOR_TYPE_REAL8, &v.r8);
  });
  one_int(3);
  {
    call_items c;
    c.by_address(FOR_TYPE_INT4, &v.many[7]).text("x", 1);
    note(write_formatted(unit, "(I12,A)", c));
  }
  list([&](call_items& c) { c.by_address(FOR_TYPE_REAL8, &v.reals[2]); });
  {
    call_items c;
    c.text("pre", 3);
    note(write_formatted(unit, "(A)", c, "NO"));
  }
  one_int(4);
  one_int(5);
  plain(for_flush);
  list([&](call_items& c) {
    for (int i = 0; i < 40; ++i) c.by_address(FOR_TYPE_INT4, &v.many[i]);
  });
  zrt::flush_units_at_once();
  o.states.push_back(state_of(unit));
  one_int(6);
  zrt::flush_units_at_once();
  o.states.push_back(state_of(unit));
  plain(for_backspace);
  list([&](call_items& c) { c.by_address(FOR_TYPE_REAL8, &v.reals[5]).text("after", 5); });
  one_int(8);
  plain(for_endfile);
  plain(for_backspace);
  list([&](call_items& c) { c.text("end", 3); });
  list([](call_items&) {});
  plain(for_flush);
  o.file = read_file(path) + "|";
  // Reading, part of a record and a whole one, then writing over what follows.
  plain(for_rewind);
  {
    char got[2] = {};
    call_items c;
    c.text("NO", 2).text(got, 2).end_list();
    for_fmt_text t{3, "(A)"};
    for_iocb cb{};
    note(for_read_seq_fmt(&cb, unit, FOR_SF_ERR | FOR_SF_END | FOR_SF_EOR | FOR_SF_FMT_TEXT | FOR_SF_ADVANCE,
                          c.desc.data(), c.slots.data(), &t));
    o.results.push_back(got[0] * 256 + got[1]);
  }
  one_int(9);
  one_int(10);
  plain(for_rewind);
  {
    std::int32_t got = 0;
    call_items c;
    c.by_address(FOR_TYPE_INT4, &got);
    note(read_list(unit, FOR_SF_ERR | FOR_SF_END, c));
    o.results.push_back(got);
  }
  one_int(11);
  one_int(12);
  plain(for_close);
  o.file += read_file(path);
  return o;
}

}  // namespace

TEST(ListLean, ReadyRecordAcrossOtherStatements) {
  values v;
  for (const char* buffered : {static_cast<const char*>(nullptr), "TRUE"}) {
    for (open_case& c : open_cases()) {
      temp_dir dir;
      zrt::plat::env_set("FORT_BUFFERED", buffered);
      const outcome lean = run_mixed(35, dir.file("lean.txt"), c.with, c.flags, v);
      zrt::records::short_paths = false;
      const outcome general = run_mixed(35, dir.file("general.txt"), c.with, c.flags, v);
      zrt::records::short_paths = true;
      zrt::plat::env_set("FORT_BUFFERED", nullptr);
      const std::string what = std::string(c.name) + " buffered=" + (buffered ? buffered : "-");
      EXPECT_EQ(lean.results.front(), 0) << what;
      EXPECT_FALSE(lean.file.empty()) << what;
      EXPECT_EQ(lean.results, general.results) << what;
      EXPECT_EQ(lean.file, general.file) << what;
      ASSERT_EQ(lean.states.size(), general.states.size()) << what;
      for (std::size_t i = 0; i < lean.states.size(); ++i)
        EXPECT_TRUE(lean.states[i] == general.states[i]) << what << " step " << i;
    }
  }
}

namespace {

// argv: the file, "exit" or "at_once", "held" or "general".
ZRT_CHILD(list_ready_run_end) {
  zrt::records::short_paths = std::strcmp(argv[2], "held") == 0;
  values v;
  specifiers open_with;
  open_with.text(s_file, argv[0]);
  if (run_statement(for_open, 36, f_iostat, open_with) != 0) return 3;
  for (int i = 0; i < 40; ++i) {
    call_items c;
    c.by_address(FOR_TYPE_INT4, &v.many[i]);
    if (i % 7 == 0) c.by_address(FOR_TYPE_REAL8, &v.reals[i % 12]);
    if (write_list(36, FOR_SF_ERR, c) != 0) return 4;
    if (i == 20) {
      call_items f;
      f.by_address(FOR_TYPE_INT4, &v.many[i]);
      if (write_formatted(36, "('fmt',I12)", f) != 0) return 5;
    }
  }
  if (std::strcmp(argv[1], "at_once") == 0) zrt::end_run_at_once(0);
  const std::int32_t status = 0;
  for_exit(&status);
  return 90;
}

}  // namespace

TEST(ListLean, ReadyRecordAtTheEndOfTheRun) {
  // Records still held when the run ends, by the exit handler and by the at-once flush.
  for (const char* how : {"exit", "at_once"}) {
    for (const char* buffered : {"TRUE", "FALSE"}) {
      temp_dir dir;
      std::string file[2];
      const char* kinds[2] = {"held", "general"};
      for (int k = 0; k < 2; ++k) {
        file[k] = dir.file(std::string(kinds[k]) + ".txt");
        child_options o;
        o.args = {file[k], how, kinds[k]};
        o.env_set = {std::string("FORT_BUFFERED=") + buffered};
        const child_result r = run_child("list_ready_run_end", o);
        EXPECT_EQ(r.status, 0) << how << " " << kinds[k] << r.err;
      }
      const std::string held = read_file(file[0]);
      EXPECT_EQ(held, read_file(file[1])) << how << " buffered=" << buffered;
      EXPECT_NE(held.find("fmt"), std::string::npos) << how;
      std::size_t lines = 0;
      for (char ch : held) lines += ch == '\n';
      EXPECT_EQ(lines, 41u) << how << " buffered=" << buffered;
    }
  }
}

TEST(ListLean, ShortPathEqualsTheLongPath) {
  compare_paths(33, 233, true, nullptr);
  compare_paths(34, 234, true, "TRUE");
}

TEST(ListLean, ShortPathEqualsTheLongPathOnOtherThreads) {
  // Units taken and given back by threads other than the first, one thread after the other:
  // each comparison switches the short paths off and on again for the whole process.
  for (int t = 0; t < 3; ++t) {
    std::thread th([t] { compare_paths(40 + t, 240 + t, false, nullptr); });
    th.join();
  }
}
