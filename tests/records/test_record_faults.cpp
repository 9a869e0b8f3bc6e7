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
#include "zorbelrt/listio.h"
#include "zorbelrt/units.h"

using namespace zrt::test;
namespace plat = zrt::plat;

namespace {

// Off, or: the first write goes half way, every later one finds the disk full.
bool g_full = false;
int g_calls = 0;
plat::write_fault half_then_full(std::size_t* len) {
  if (!g_full) return plat::write_fault::none;
  if (g_calls++ == 0) {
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

}  // namespace
