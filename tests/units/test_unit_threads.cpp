// Statements on different units from several threads at once: the process-wide tables they
// share (the open-file registry, the NEWUNIT numbers) stay whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "listio/list_support.h"
#include "support/tmpdir.h"
#include "units/env_guard.h"
#include "units/keyword_list.h"
#include "units/units.h"
#include "zorbelrt/units.h"
#include "zorbelrt/zorbelrt.h"

using namespace zrt::test;

namespace {

std::int32_t open_file(std::int32_t unit, const std::string& file) {
  specifiers s;
  s.text(s_file, file.c_str());
  return run_statement(for_open, unit, f_iostat, s);
}

std::int32_t close_it(std::int32_t unit) {
  specifiers s;
  return run_statement(for_close, unit, f_iostat, s);
}

// Lets every thread start its loop at the same moment.
class start_line {
 public:
  explicit start_line(int n) : left_(n) {}
  void arrive() {
    left_.fetch_sub(1);
    while (left_.load() > 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> left_;
};

}  // namespace

TEST(UnitThreads, OpenAndCloseOfDifferentUnitsAtOnceKeepTheRegistryWhole) {
  temp_dir dir;
  // Two files whose registry entries share one list, found by opening them once.
  std::map<int, std::string> by_bucket;
  std::string first, second;
  int shared_bucket = -1;
  for (int k = 0; second.empty() && k < 2000; ++k) {
    const std::string f = dir.file("r" + std::to_string(k));
    ASSERT_EQ(open_file(81, f), 0) << f;
    const for_lub* b = zrt::units::find_lub(81);
    ASSERT_TRUE(b && b->shared_file);
    const int bucket = b->shared_file->bucket;
    ASSERT_EQ(close_it(81), 0);
    auto [it, fresh] = by_bucket.emplace(bucket, f);
    if (!fresh) {
      first = it->second;
      second = f;
      shared_bucket = bucket;
    }
  }
  ASSERT_FALSE(second.empty());

  constexpr int rounds = 300;
  start_line line(2);
  std::atomic<int> failures{0};
  auto cycle = [&](std::int32_t unit, const std::string& file) {
    line.arrive();
    for (int i = 0; i < rounds; ++i) {
      if (open_file(unit, file) != 0) ++failures;
      const for_lub* b = zrt::units::find_lub(unit);
      if (!b || !b->shared_file || b->shared_file->references != 1) ++failures;
      if (close_it(unit) != 0) ++failures;
    }
  };
  std::thread a(cycle, 82, first);
  std::thread b(cycle, 83, second);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  // Nothing is left behind in the list the two files shared.
  EXPECT_EQ(for__open_file_table[shared_bucket].head, nullptr);
}

TEST(UnitThreads, NewunitNumbersDrawnAtOnceAreAllDifferent) {
  temp_dir dir;
  env_guard env;
  env.set("FORT_TMPDIR", dir.path().string().c_str());
  for (const int type : {5, 9}) {  // INTEGER(1) numbers from the bitmap, wider ones counted
    zrt::units::reset_newunit_state();
    constexpr int per_thread = 40;
    start_line line(2);
    std::vector<std::int32_t> got[2];
    auto draw = [&](int t) {
      line.arrive();
      for (int i = 0; i < per_thread; ++i) {
        std::int64_t n = 0;
        specifiers s;
        s.address(s_newunit, type, &n).text(s_status, "SCRATCH");
        if (run_statement(for_open, 99, f_iostat, s) != 0) continue;
        got[t].push_back(type == 5 ? static_cast<std::int8_t>(n) : static_cast<std::int32_t>(n));
      }
    };
    std::thread a(draw, 0);
    std::thread b(draw, 1);
    a.join();
    b.join();
    std::set<std::int32_t> all(got[0].begin(), got[0].end());
    all.insert(got[1].begin(), got[1].end());
    EXPECT_EQ(got[0].size() + got[1].size(), 2u * per_thread) << type;
    EXPECT_EQ(all.size(), got[0].size() + got[1].size()) << type;
    for (const std::int32_t u : all) EXPECT_EQ(close_it(u), 0) << u;
  }
}

TEST(UnitThreads, UnitsOfOneHashChainWorkOnTwoThreadsAtOnce) {
  // 200 and 721 share a hash chain; each thread opens, writes and closes its own unit.
  ASSERT_EQ(for__unit_bucket(200), for__unit_bucket(721));
  temp_dir dir;
  constexpr int rounds = 200;
  start_line line(2);
  std::atomic<int> failures{0};
  auto cycle = [&](std::int32_t unit) {
    const std::string file = dir.file("chain" + std::to_string(unit));
    line.arrive();
    for (std::int32_t i = 0; i < rounds; ++i) {
      if (open_file(unit, file) != 0) ++failures;
      zrt::test::call_items items;
      items.by_address(9, &i).end_list();
      for_iocb iocb{};
      if (for_write_seq_lis(&iocb, unit, 0, items.desc.data(), items.slots.data()) != 0)
        ++failures;
      if (zrt::units::find_lub(unit) == nullptr) ++failures;
      if (close_it(unit) != 0) ++failures;
    }
  };
  std::thread a(cycle, 200);
  std::thread b(cycle, 721);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(zrt::units::find_lub(200), nullptr);
  EXPECT_EQ(zrt::units::find_lub(721), nullptr);
  EXPECT_EQ(for__unit_table[for__unit_bucket(200)].first, nullptr);
}
