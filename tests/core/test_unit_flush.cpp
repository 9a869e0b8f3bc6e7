// The at-once flush of control-C and shutdown while other threads write their units.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "core/runtime.h"
#include "listio/list_support.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "units/keyword_list.h"
#include "units/units.h"
#include "zorbelrt/zorbelrt.h"

using namespace zrt::test;

namespace {

// Buffering is asked for so that records can be waiting in memory when the flush comes. The result
// is the statement's status, 0 on success.
std::int32_t open_buffered(std::int32_t unit, const std::string& file) {
  specifiers s;
  s.text(s_file, file.c_str()).text(FOR_SPEC_BUFFERED, "YES");
  return run_statement(for_open, unit, f_iostat, s);
}

std::int32_t close_it(std::int32_t unit) {
  specifiers s;
  return run_statement(for_close, unit, f_iostat, s);
}

// Writes one INTEGER(4), type code 9, as a list-directed record. The item holds the address of the
// parameter, which lives until the call returns.
std::int32_t write_value(std::int32_t unit, std::int32_t value) {
  call_items items;
  items.by_address(9, &value).end_list();
  for_iocb iocb{};
  return for_write_seq_lis(&iocb, unit, 0, items.desc.data(), items.slots.data());
}

}  // namespace

TEST(AtOnceFlush, RecordsOfAUnitWrittenMeanwhileReachTheFileOnceAndWhole) {
  temp_dir dir;
  const std::string file = dir.file("flushed.txt");
  ASSERT_EQ(open_buffered(71, file), 0);
  constexpr int records = 4000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < records; ++i) write_value(71, i);
    // Set after the last write, so the flushing loop overlaps the whole run of records.
    done = true;
  });
  int flushes = 0;
  while (!done.load()) {
    zrt::flush_units_at_once();
    ++flushes;
  }
  writer.join();
  // Closing after the join brings out whatever the last flush left in the buffer before the file
  // is read.
  ASSERT_EQ(close_it(71), 0);
  std::string want;
  char line[32];
  for (int i = 0; i < records; ++i) {
    std::snprintf(line, sizeof line, "%12d\n", i);
    want += line;
  }
  // Comparing the whole text catches a lost, doubled, split or misplaced record alike, and also a
  // failed write, whose status the writer ignores.
  EXPECT_EQ(lf_lines(read_file(file)), want) << flushes << " flushes";
}

TEST(AtOnceFlush, LeavesAHeldUnitAndHoldsStatementsOffWhileItWrites) {
  using namespace zrt::lub;
  temp_dir dir;
  ASSERT_EQ(open_buffered(72, dir.file("held.txt")), 0);
  for_iocb iocb{};
  for_lub* b = nullptr;
  ASSERT_EQ(for__acquire_lub(72, &b, &iocb, for_kind_write), 0);
  // A statement holds the unit: the flush passes it by and still returns.
  zrt::flush_units_at_once();
  // The flush must neither wait for the holder nor release the unit on its behalf.
  EXPECT_TRUE(zrt::units::held_by_statement(b));
  ASSERT_EQ(for__release_lub(72), 0);

  // While the flush has the unit, statements wait for it instead of failing.
  zrt::units::busy_word(b).store(busy_flushing);
  // A unit taken by the flush does not count as held by a statement, so there is none to hand
  // back.
  EXPECT_EQ(for__acquire_held_lub(72, &iocb, for_kind_write_seq), nullptr);
  std::atomic<int> result{-1};
  std::thread statement([&] {
    for_iocb own{};
    for_lub* x = nullptr;
    const int r = for__acquire_lub(72, &x, &own, for_kind_write);
    if (r == 0) for__release_lub(72);
    result = r;
  });
  // Gives the thread time to reach its wait. Until the acquire returns, result stays at -1.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(result.load(), -1);
  // Clearing the word ends the pretended flush; without it the join below would not return.
  zrt::units::busy_word(b).store(0, std::memory_order_release);
  statement.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(close_it(72), 0);
}
