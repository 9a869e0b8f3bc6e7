// The record writer when the file system fails it part way: through the platform's write
// hook, writes are cut short and then refused as on a full disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/record_io.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "units/keyword_list.h"
#include "records/records.h"
#include "zorbelrt/listio.h"
#include "zorbelrt/transfer.h"
#include "zorbelrt/units.h"

using namespace zrt::test;
namespace plat = zrt::plat;

namespace {

// Off, or: after g_pass writes (each of at most g_cap bytes when g_cap is set), the next
// write goes half way, every later one finds the disk full.
bool g_full = false;
int g_calls = 0;
int g_pass = 0;
std::size_t g_cap = 0;
plat::write_fault half_then_full(std::size_t* len) {
  if (!g_full) return plat::write_fault::none;
  if (g_calls < g_pass) {
    ++g_calls;
    if (g_cap && *len > g_cap) *len = g_cap;
    return plat::write_fault::none;
  }
  if (g_calls++ == g_pass) {
    *len /= 2;
    return plat::write_fault::none;
  }
  return plat::write_fault::disk_full;
}

struct shim_guard {
  shim_guard() { plat::set_write_shim(half_then_full); }
  ~shim_guard() {
    plat::set_write_shim(nullptr);
    g_full = false;
    g_pass = 0;
    g_cap = 0;
  }
};

std::int32_t write_line(std::int32_t unit, const std::string& text) {
  const for_item_desc items[] = {{56, 4}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t slots[] = {text.size(), reinterpret_cast<std::uintptr_t>(text.data())};
  for_iocb cb{};
  return for_write_seq_lis(&cb, unit, FOR_SF_ERR, items, slots);
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> v;
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t nl = s.find('\n', at);
    if (nl == std::string::npos) nl = s.size();
    v.push_back(s.substr(at, nl - at));
    at = nl + 1;
  }
  return v;
}

TEST(RecordFaults, HeldOutputIsNotWrittenTwiceAfterAFailedFlush) {
  temp_dir dir;
  const std::string name = dir.file("held.txt");
  specifiers s;
  s.text(s_file, name.c_str()).text(71, "YES");  // BUFFERED='YES'
  ASSERT_EQ(run_statement(for_open, 70, f_iostat, s), 0);
  shim_guard guard;
  g_full = true;
  g_calls = 0;
  // Lines are held until the buffer is full; its first write then goes half way and fails.
  int failed_at = -1;
  for (int i = 0; i < 10000 && failed_at < 0; ++i) {
    const std::int32_t r = write_line(70, "line " + std::to_string(i));
    if (r != 0) {
      EXPECT_EQ(r, 38);
      failed_at = i;
    }
  }
  ASSERT_GT(failed_at, 1);
  g_full = false;  // space again: CLOSE writes what is still held, once
  specifiers c;
  EXPECT_EQ(run_statement(for_close, 70, f_iostat, c), 0);
  const std::vector<std::string> got = lines_of(lf_lines(read_file(name)));
  std::vector<std::string> want;
  for (int i = 0; i < failed_at; ++i) want.push_back(" line " + std::to_string(i));
  // The failed line itself may or may not have reached the file; nothing is there twice.
  if (got.size() == want.size() + 1) want.push_back(" line " + std::to_string(failed_at));
  EXPECT_EQ(got, want);
}

// One unformatted record of `data`, or a list-directed line on a formatted unit.
std::int32_t write_record(std::int32_t unit, const std::string& data, bool formatted) {
  if (formatted) return write_line(unit, data);
  const for_item_desc items[] = {{56, 4}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t slots[] = {data.size(), reinterpret_cast<std::uintptr_t>(data.data())};
  for_iocb cb{};
  return for_write_seq(&cb, unit, FOR_SF_ERR, items, slots);
}

// A record whose write the file system cuts short is not left torn in the file: a later
// WRITE, once there is space again, follows the records before it, so that the file holds
// whole records that a reader can pass.  Where the torn record's start is not known (a
// later subrecord or segment failed), every later WRITE fails instead.
TEST(RecordFaults, TornRecordIsNotLeftInTheFile) {
  struct row {
    const char* what;
    const char* form;
    const char* access;
    const char* recordtype;  // null: the connection's default
    bool buffered;
    std::size_t failing;       // bytes of the record whose write fails
    std::uint64_t subrecords;  // the subrecord limit in force, 0: as it stands
    int pass;                  // writes of the failing record that succeed
    std::int32_t later;        // the result of the WRITE after the failed one
    std::size_t cap = 0;       // most bytes a write that succeeds takes, 0: all it is given
  } rows[] = {
      {"unformatted", "UNFORMATTED", "SEQUENTIAL", nullptr, false, 40, 0, 0, 0},
      {"unformatted, written through", "UNFORMATTED", "SEQUENTIAL", nullptr, false, 300000, 0, 0,
       0},
      {"unformatted, written through, fails late", "UNFORMATTED", "SEQUENTIAL", nullptr, false,
       300000, 0, 2, 0, 65536},
      {"unformatted, buffered, written through, fails late", "UNFORMATTED", "SEQUENTIAL",
       nullptr, true, 300000, 0, 2, 0, 65536},
      {"unformatted, buffered, written through", "UNFORMATTED", "SEQUENTIAL", nullptr, true, 300000,
       0, 0, 0},
      {"unformatted, first subrecord", "UNFORMATTED", "SEQUENTIAL", nullptr, false, 250000, 100000,
       1, 0},
      {"unformatted, second subrecord", "UNFORMATTED", "SEQUENTIAL", nullptr, false, 250000, 100000,
       4, 38},
      {"RECORDTYPE='VARIABLE'", "UNFORMATTED", "SEQUENTIAL", "VARIABLE", false, 40, 0, 0, 0},
      {"RECORDTYPE='VARIABLE', written through", "UNFORMATTED", "SEQUENTIAL", "VARIABLE", false,
       300000, 0, 0, 0},
      {"SEGMENTED", "UNFORMATTED", "SEQUENTIAL", "SEGMENTED", false, 40, 0, 0, 0},
      {"SEGMENTED, second segment", "UNFORMATTED", "SEQUENTIAL", "SEGMENTED", false, 100000, 0, 1,
       38},
      {"formatted", "FORMATTED", "SEQUENTIAL", nullptr, false, 40, 0, 0, 0},
      {"unformatted stream", "UNFORMATTED", "STREAM", nullptr, false, 40, 0, 0, 0},
      {"formatted stream", "FORMATTED", "STREAM", nullptr, false, 40, 0, 0, 0},
  };
  temp_dir dir;
  const std::uint64_t limit = zrt::records::subrecord_limit;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.subrecords) zrt::records::subrecord_limit = r.subrecords;
    const bool formatted = std::string(r.form) == "FORMATTED";
    auto open = [&](std::int32_t unit, const std::string& name) {
      specifiers s;
      s.text(s_file, name.c_str()).text(s_status, "REPLACE").text(s_form, r.form);
      s.text(s_access, r.access);
      if (r.recordtype) s.text(s_recordtype, r.recordtype);
      if (r.buffered) s.text(71, "YES");  // BUFFERED='YES'
      ASSERT_EQ(run_statement(for_open, unit, f_iostat, s), 0);
    };
    auto close = [&](std::int32_t unit) {
      specifiers c;
      EXPECT_EQ(run_statement(for_close, unit, f_iostat, c), 0);
    };
    const std::string first = "first record", failing(r.failing, 'x'), third = "third record";
    // The file as it holds the records written, with and without the one that failed.
    const std::string ref = dir.file("ref"), ref_all = dir.file("ref_all"), name = dir.file("torn");
    open(71, ref);
    ASSERT_EQ(write_record(71, first, formatted), 0);
    ASSERT_EQ(write_record(71, third, formatted), 0);
    close(71);
    open(71, ref_all);
    ASSERT_EQ(write_record(71, first, formatted), 0);
    ASSERT_EQ(write_record(71, failing, formatted), 0);
    ASSERT_EQ(write_record(71, third, formatted), 0);
    close(71);
    open(72, name);
    ASSERT_EQ(write_record(72, first, formatted), 0);
    {
      shim_guard guard;
      g_full = true;
      g_calls = 0;
      g_pass = r.pass;
      g_cap = r.cap;
      EXPECT_EQ(write_record(72, failing, formatted), 38);
    }
    EXPECT_EQ(write_record(72, third, formatted), r.later);
    close(72);
    zrt::records::subrecord_limit = limit;
    const std::string got = read_file(name);
    if (r.later != 0) {
      EXPECT_EQ(got.find(third), std::string::npos);
      continue;
    }
    // The record that failed may be there whole (it was held and written later) or not at
    // all, never in part.
    EXPECT_TRUE(got == read_file(ref) || got == read_file(ref_all))
        << got.size() << " bytes: " << (got.size() < 200 ? got : got.substr(0, 200));
  }
}

}  // namespace
