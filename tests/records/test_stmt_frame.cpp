// The statement frame (the shared start, the taking and giving back of the unit, the shared
// end) has a short way for a unit of the direct slots found idle and a statement without
// keywords.  The same statements on a unit of the direct slots and on one outside them (which
// always goes the long way) must give the same results, messages, last errors, files and unit
// state, also where the short way hands over to the long one part-way: keywords, statement
// modes undone at the end, a run-time format, a connection check that fails, a unit already
// held, a unit connected by the statement, positioning statements in between.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/io_error.h"
#include "format/stmt_formats.h"
#include "listio/list_support.h"
#include "support/tmpdir.h"
#include "support/unit_state.h"
#include "units/env_guard.h"
#include "units/for_lub.h"
#include "units/keyword_list.h"
#include "units/units.h"
#include "zorbelrt/fmt_write.h"
#include "zorbelrt/listio.h"
#include "zorbelrt/positioning.h"
#include "zorbelrt/transfer.h"
#include "zorbelrt/units.h"

using namespace zrt::test;

namespace {

constexpr std::int32_t k_short_unit = 40;  // a direct slot
constexpr std::int32_t k_long_unit = 300;  // a hash chain: never the short way

struct fmt_pair {
  std::int32_t length;
  const char* text;
};
const fmt_pair k_f62{6, "(F6.2)"};

// What one statement leaves behind.
struct seen {
  std::int32_t result = 0;
  std::string iomsg;
  std::uint32_t last_error = 0;
  unit_state unit;
  bool linked = false;        // the control block still names a unit
  bool formats_kept = false;  // the thread keeps a run-time format
  std::vector<std::int32_t> read;
  bool operator==(const seen&) const = default;
};

// One statement on `unit`: its control block, an IOMSG= variable, storage for READ.
struct context {
  std::int32_t unit;
  for_iocb* cb;
  char* iomsg;
  std::size_t iomsg_size;
  std::vector<std::int32_t>* read;
};
using statement = std::function<std::int32_t(context&)>;

seen run(const statement& s, std::int32_t unit) {
  (void)zrt::take_last_error(true);
  for_iocb cb{};
  char msg[120];
  std::memset(msg, ' ', sizeof msg);
  seen out;
  context c{unit, &cb, msg, sizeof msg, &out.read};
  out.result = s(c);
  // The unit's number and file name aside, which differ between the two.
  out.iomsg.assign(msg, sizeof msg);
  out.iomsg.erase(out.iomsg.find_last_not_of(' ') + 1);
  // Only where the number stands for the unit: the temporary folder's name may hold it too.
  const std::string number = std::to_string(unit);
  for (const std::string& where : {"unit " + number, number + ".txt"}) {
    const std::string with_n = where.substr(0, where.find(number)) + "N" +
                               where.substr(where.find(number) + number.size());
    for (std::size_t at; (at = out.iomsg.find(where)) != std::string::npos;)
      out.iomsg.replace(at, where.size(), with_n);
  }
  out.last_error = zrt::take_last_error(true).error_number;
  out.unit = unit_state_of(unit);
  out.linked = cb.lub != nullptr;
  out.formats_kept = zrt::fmt::statement_formats_kept();
  return out;
}

std::int32_t write_int(context& c, std::int32_t v, for_stmt_flags flags = f_iostat) {
  call_items it;
  it.inline_value(FOR_TYPE_INT4, static_cast<std::uint32_t>(v)).end_list();
  return for_write_seq_lis(c.cb, c.unit, flags, it.desc.data(), it.slots.data());
}

std::int32_t write_int_iomsg(context& c, std::int32_t v) {
  call_items it;
  it.inline_value(FOR_TYPE_INT4, static_cast<std::uint32_t>(v)).end_list();
  keywords kw;
  kw.iomsg(c.iomsg, c.iomsg_size).done();
  return for_write_seq_lis(c.cb, c.unit, f_iostat | FOR_SF_IOMSG | kw_flags, it.desc.data(),
                           it.slots.data(), kw.list.data(), kw.values.data());
}

std::int32_t write_real(context& c, double v) {
  call_items it;
  it.by_address(FOR_TYPE_REAL8, &v).end_list();
  return for_write_seq_lis(c.cb, c.unit, f_iostat, it.desc.data(), it.slots.data());
}

// WRITE (unit, '(F6.2)', DECIMAL='COMMA') v: the format is run-time text.
std::int32_t write_comma(context& c, double v) {
  call_items it;
  it.by_address(FOR_TYPE_REAL8, &v).end_list();
  keywords kw;
  kw.text(FOR_KW_DECIMAL, "COMMA").done();
  return for_write_seq_fmt(c.cb, c.unit, f_iostat | FOR_SF_FMT_TEXT | kw_flags, it.desc.data(),
                           it.slots.data(), &k_f62, kw.list.data(), kw.values.data());
}

std::int32_t write_unf(context& c, for_stmt_flags flags, bool with_iomsg) {
  double x[3] = {1.5, -2.25, 1e300};
  std::int32_t n = 7;
  call_items it;
  it.by_address(FOR_TYPE_INT4, &n).array(FOR_TYPE_REAL8, x, sizeof x, 8).end_list();
  if (!with_iomsg) return for_write_seq(c.cb, c.unit, flags, it.desc.data(), it.slots.data());
  keywords kw;
  kw.iomsg(c.iomsg, c.iomsg_size).done();
  return for_write_seq(c.cb, c.unit, flags | FOR_SF_IOMSG | kw_flags, it.desc.data(),
                       it.slots.data(), kw.list.data(), kw.values.data());
}

std::int32_t read_unf(context& c) {
  std::int32_t v[3] = {-1, -1, -1};
  call_items it;
  it.array(FOR_TYPE_INT4, v, sizeof v, 4).end_list();
  const std::int32_t r =
      for_read_seq(c.cb, c.unit, f_iostat | FOR_SF_END, it.desc.data(), it.slots.data());
  c.read->assign(v, v + 3);
  return r;
}

std::int32_t read_list(context& c) {
  std::int32_t v = -1;
  call_items it;
  it.by_address(FOR_TYPE_INT4, &v).end_list();
  const std::int32_t r =
      for_read_seq_lis(c.cb, c.unit, f_iostat | FOR_SF_END, it.desc.data(), it.slots.data());
  c.read->push_back(v);
  return r;
}

std::int32_t rewind(context& c) { return for_rewind(c.cb, c.unit, f_iostat, nullptr, nullptr); }

// A unit some statement still holds: the statement is recursive I/O.
std::int32_t while_held(context& c) {
  for_lub* const b = zrt::units::find_lub(c.unit);
  zrt::units::busy_word(b).store(zrt::lub::busy_held);
  const std::int32_t r = write_int(c, 3);
  zrt::units::busy_word(b).store(0);
  return r;
}

std::int32_t open_with(std::int32_t unit, const std::string& file, const char* form,
                       bool readonly = false) {
  specifiers s;
  s.text(s_file, file.c_str()).text(s_form, form).text(s_status, "UNKNOWN");
  if (readonly) s.i8(s_readonly, 1);
  return run_statement(for_open, unit, f_iostat, s);
}

std::int32_t close_it(std::int32_t unit) {
  specifiers s;
  return run_statement(for_close, unit, f_iostat, s);
}

struct step {
  const char* name;
  std::int32_t result;  // what the statement returns (either way)
  statement run;
};

// Runs the steps on both units, the files of the two named by `file`.
void compare(const char* group, const std::vector<step>& steps,
             const std::function<std::string(std::int32_t)>& file) {
  for (const step& s : steps) {
    SCOPED_TRACE(std::string(group) + ": " + s.name);
    const seen a = run(s.run, k_short_unit);
    const seen b = run(s.run, k_long_unit);
    EXPECT_EQ(a.result, s.result);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.iomsg, b.iomsg);
    EXPECT_EQ(a.last_error, b.last_error);
    EXPECT_TRUE(a.unit == b.unit);
    EXPECT_FALSE(a.linked);
    EXPECT_FALSE(a.formats_kept);
    EXPECT_EQ(a.read, b.read);
    EXPECT_TRUE(a == b);
  }
  EXPECT_EQ(close_it(k_short_unit), 0);
  EXPECT_EQ(close_it(k_long_unit), 0);
  const std::string bytes = read_file(file(k_short_unit));
  EXPECT_FALSE(bytes.empty()) << group;
  EXPECT_EQ(bytes, read_file(file(k_long_unit))) << group;
}

TEST(StatementFrame, ShortAndLongWaysAgree) {
  temp_dir dir;
  auto file = [&](const char* stem) {
    return [&dir, stem](std::int32_t unit) {
      return dir.file(std::string(stem) + std::to_string(unit) + ".txt");
    };
  };

  const auto formatted = file("formatted");
  ASSERT_EQ(open_with(k_short_unit, formatted(k_short_unit), "FORMATTED"), 0);
  ASSERT_EQ(open_with(k_long_unit, formatted(k_long_unit), "FORMATTED"), 0);
  compare(
      "formatted",
      {{"list WRITE", 0, [](context& c) { return write_int(c, 12345); }},
       {"list WRITE with IOMSG=", 0, [](context& c) { return write_int_iomsg(c, -6); }},
       {"DECIMAL= and a run-time format", 0, [](context& c) { return write_comma(c, 2.5); }},
       {"the next statement's decimal point", 0, [](context& c) { return write_real(c, 0.75); }},
       {"unformatted WRITE, IOSTAT=", 31, [](context& c) { return write_unf(c, f_iostat, false); }},
       {"unformatted WRITE, IOMSG=", 31, [](context& c) { return write_unf(c, f_iostat, true); }},
       {"recursive WRITE", 40, while_held},
       {"REWIND", 0, rewind},
       {"list READ", 0, read_list},
       {"list READ again", 0, read_list},
       {"list WRITE after READ", 0, [](context& c) { return write_int(c, 99); }}},
      formatted);

  const auto unformatted = file("unformatted");
  ASSERT_EQ(open_with(k_short_unit, unformatted(k_short_unit), "UNFORMATTED"), 0);
  ASSERT_EQ(open_with(k_long_unit, unformatted(k_long_unit), "UNFORMATTED"), 0);
  compare("unformatted",
          {{"WRITE", 0, [](context& c) { return write_unf(c, 0, false); }},
           {"WRITE, ERR=", 0, [](context& c) { return write_unf(c, FOR_SF_ERR, false); }},
           {"list WRITE, IOSTAT=", 31, [](context& c) { return write_int(c, 1); }},
           {"REWIND", 0, rewind},
           {"READ", 0, read_unf},
           {"READ", 0, read_unf},
           {"READ at the end", -1, read_unf}},
          unformatted);

  // A READONLY connection refuses the WRITE at the connection checks.
  ASSERT_EQ(open_with(k_short_unit, unformatted(k_short_unit), "UNFORMATTED", true), 0);
  ASSERT_EQ(open_with(k_long_unit, unformatted(k_long_unit), "UNFORMATTED", true), 0);
  compare("readonly",
          {{"WRITE", 47, [](context& c) { return write_unf(c, f_iostat, false); }},
           {"WRITE, IOMSG=", 47, [](context& c) { return write_unf(c, f_iostat, true); }},
           {"READ", 0, read_unf}},
          unformatted);

  // A unit the statement connects by default, to the file FORTn names.
  const auto fortn = file("fortn");
  env_guard env;
  env.set("FORT" + std::to_string(k_short_unit), fortn(k_short_unit).c_str());
  env.set("FORT" + std::to_string(k_long_unit), fortn(k_long_unit).c_str());
  compare("not connected",
          {{"first list WRITE", 0, [](context& c) { return write_int(c, 5); }},
           {"second list WRITE", 0, [](context& c) { return write_int(c, 6); }}},
          fortn);
}

}  // namespace
