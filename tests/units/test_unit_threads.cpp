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
#include "units/for_io_env.h"
#include "units/keyword_list.h"
#include "units/units.h"
#include "zorbelrt/inquire.h"
#include "zorbelrt/units.h"
#include "zorbelrt/zorbelrt.h"

using namespace zrt::test;

namespace {

// The status comes back as the result instead of stopping the test, so worker threads can count
// failures themselves.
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
  // n must be the number of threads that call arrive(): with fewer arrivals the waiting ones spin
  // for ever. The count is never raised again, so an object serves one start.
  explicit start_line(int n) : left_(n) {}
  void arrive() {
    // The thread counts itself before it waits. With n = 2 the first sees 1 and yields; the second
    // brings the count to 0 and both go on.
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
  // Unit 81 is closed before the next name is tried, and the search stops at the first two names
  // that fall in one bucket.
  for (int k = 0; second.empty() && k < 2000; ++k) {
    const std::string f = dir.file("r" + std::to_string(k));
    ASSERT_EQ(open_file(81, f), 0) << f;
    const for_lub* b = zrt::units::find_lub(81);
    ASSERT_TRUE(b && b->shared_file);
    // The bucket is copied while the unit is open; the entry behind b is not touched after the
    // CLOSE.
    const int bucket = b->shared_file->bucket;
    ASSERT_EQ(close_it(81), 0);
    // emplace leaves an existing entry alone, so on a clash it->second is the earlier file. If r3
    // and r17 both gave bucket 40, first would be r3 and second r17.
    auto [it, fresh] = by_bucket.emplace(bucket, f);
    if (!fresh) {
      first = it->second;
      second = f;
      shared_bucket = bucket;
    }
  }
  // Without a pair shared_bucket would still be -1, and the table lookup at the end would index
  // outside the table.
  ASSERT_FALSE(second.empty());

  constexpr int rounds = 300;
  start_line line(2);
  std::atomic<int> failures{0};
  auto cycle = [&](std::int32_t unit, const std::string& file) {
    line.arrive();
    for (int i = 0; i < rounds; ++i) {
      if (open_file(unit, file) != 0) ++failures;
      const for_lub* b = zrt::units::find_lub(unit);
      // Each file is open on one unit only, so any count but 1 means the two threads' entries got
      // mixed.
      if (!b || !b->shared_file || b->shared_file->references != 1) ++failures;
      if (close_it(unit) != 0) ++failures;
    }
  };
  // std::thread copies its arguments, so the reference parameter of cycle binds to the thread's
  // own copy of the name.
  std::thread a(cycle, 82, first);
  std::thread b(cycle, 83, second);
  // Both joins come before the list head is read, so the last CLOSE of each thread is done by
  // then.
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
    // Nothing is closed until both threads have ended, so up to 80 units are open together and no
    // number can come round again by right.
    constexpr int per_thread = 40;
    start_line line(2);
    // Each thread appends to its own vector, so the lists need no lock.
    std::vector<std::int32_t> got[2];
    auto draw = [&](int t) {
      line.arrive();
      for (int i = 0; i < per_thread; ++i) {
        std::int64_t n = 0;
        specifiers s;
        s.address(s_newunit, type, &n).text(s_status, "SCRATCH");
        if (run_statement(for_open, 99, f_iostat, s) != 0) continue;
        // Type 5 fills one byte of the zeroed n. A stored byte 0xF6 leaves n at 246 on a
        // little-endian machine, and the cast turns it back into -10.
        got[t].push_back(type == 5 ? static_cast<std::int8_t>(n) : static_cast<std::int32_t>(n));
      }
    };
    std::thread a(draw, 0);
    std::thread b(draw, 1);
    a.join();
    b.join();
    std::set<std::int32_t> all(got[0].begin(), got[0].end());
    all.insert(got[1].begin(), got[1].end());
    // A failed OPEN was skipped above and shows here as a total below 80. Without this check two
    // empty lists would pass the next one.
    EXPECT_EQ(got[0].size() + got[1].size(), 2u * per_thread) << type;
    // A number drawn twice enters the set once: 80 draws with one duplicate give a set of 79.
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
      // The item is passed by its address, so i has to keep its value until the write returns.
      items.by_address(9, &i).end_list();
      for_iocb iocb{};
      if (for_write_seq_lis(&iocb, unit, 0, items.desc.data(), items.slots.data()) != 0)
        ++failures;
      // This lookup runs while the other thread may be adding its unit to the same chain or taking
      // it out.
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

namespace {

// One record of the churn test: the thread, the round and a tail that shows it whole.
std::string churn_record(int thread, int round) {
  // The prefix makes each record unique and the tail fills it to 60 characters. Thread 2, round 30
  // gives "t2r30:" and then 54 times 'g', since 32 % 26 is 6.
  std::string r = "t" + std::to_string(thread) + "r" + std::to_string(round) + ":";
  r.resize(60, static_cast<char>('a' + (thread + round) % 26));
  return r;
}

struct file_answer {
  // The starting values show up in the failure text when the INQUIRE stored nothing, for instance
  // number 77.
  std::int32_t rc = -1;
  std::int32_t opened = 7;
  std::int32_t number = 77;
};

file_answer ask_by_file(const std::string& file) {
  file_answer a;
  specifiers s;
  s.text(FOR_SPEC_FILE, file.c_str())
      .address(FOR_SPEC_OPENED, 16, &a.opened)
      .address(FOR_SPEC_NUMBER, 9, &a.number);
  a.rc = run_statement(for_inquire, 0, f_iostat, s);
  return a;
}

}  // namespace

TEST(UnitThreads, OpenWriteInquireAndCloseChurnOnEveryThreadAtOnce) {
  // Each worker connects its own file to a fresh NEWUNIT unit, appends one record, asks
  // about the file and the unit and closes it; one more thread asks about the workers'
  // files by name all the while.
  temp_dir dir;
  // The first OPENs read the unit and terminator settings all at once.
  zrt::units::reset_unit_settings();
  constexpr int workers = 8;
  constexpr int rounds = 60;
  std::vector<std::string> files;
  for (int t = 0; t < workers; ++t) files.push_back(dir.file("churn" + std::to_string(t)));
  // The asking thread arrives too, hence one more than the workers.
  start_line line(workers + 1);
  std::atomic<int> running{workers};
  std::atomic<int> failures{0};
  // vector<bool> packs its flags into shared words, so each worker gets a vector of its own; one
  // flat vector would be a data race.
  std::vector<std::vector<bool>> written(workers, std::vector<bool>(rounds, false));
  std::vector<std::string> what(workers);
  // Every failure is counted but only the first 20 are spelled out. Each worker adds to its own
  // string, so no lock is needed.
  auto fail = [&](int t, const std::string& why) {
    if (failures.fetch_add(1) < 20) what[t] += why + "; ";
  };
  auto work = [&](int t) {
    const std::string& file = files[t];
    line.arrive();
    for (int i = 0; i < rounds; ++i) {
      std::int32_t unit = 0;
      {
        specifiers s;
        // The file is opened anew each round, so APPEND is what puts the record after those of
        // earlier rounds.
        s.address(s_newunit, 9, &unit).text(s_file, file.c_str()).text(s_position, "APPEND");
        if (const std::int32_t r = run_statement(for_open, 0, f_iostat, s); r != 0) {
          fail(t, "OPEN " + std::to_string(r));
          // Without a connected unit the rest of the round has nothing to work on; the round's
          // written flag stays false.
          continue;
        }
      }
      const std::string rec = churn_record(t, i);
      zrt::test::call_items items;
      items.text(rec.data(), rec.size()).end_list();
      for_iocb iocb{};
      const std::int32_t w =
          for_write_seq_lis(&iocb, unit, FOR_SF_ERR, items.desc.data(), items.slots.data());
      if (w == 0)
        written[t][i] = true;
      else
        fail(t, "WRITE " + std::to_string(w));
      // The file was just connected to this round's unit, so an entry left from an earlier round
      // would show as a different number.
      const file_answer a = ask_by_file(file);
      if (a.rc != 0 || a.opened == 0 || a.number != unit)
        fail(t, "INQUIRE(FILE=) " + std::to_string(a.rc) + " opened " +
                    std::to_string(a.opened) + " number " + std::to_string(a.number) +
                    " unit " + std::to_string(unit));
      std::int32_t number = 77;
      specifiers q;
      q.address(FOR_SPEC_NUMBER, 9, &number);
      if (const std::int32_t r = run_statement(for_inquire, unit, f_iostat, q);
          r != 0 || number != unit)
        fail(t, "INQUIRE(NUMBER=) " + std::to_string(r) + " number " + std::to_string(number));
      if (const std::int32_t r = close_it(unit); r != 0) fail(t, "CLOSE " + std::to_string(r));
    }
    // A failed round only continues the loop, so every worker gets here; the asking thread runs
    // until the count is 0.
    running.fetch_sub(1);
  };
  std::string asker_what;
  auto ask = [&] {
    line.arrive();
    for (std::size_t k = 0; running.load() > 0; ++k) {
      const file_answer a = ask_by_file(files[k % files.size()]);
      // Only the status is checked: the worker may be before its OPEN or after its CLOSE, so
      // opened and number can rightly be anything.
      if (a.rc != 0 && failures.fetch_add(1) < 20)
        asker_what += "INQUIRE(FILE=) " + std::to_string(a.rc) + "; ";
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < workers; ++t) threads.emplace_back(work, t);
  threads.emplace_back(ask);
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0) << asker_what;
  for (int t = 0; t < workers; ++t) {
    EXPECT_EQ(what[t], "") << "thread " << t;
    // Every record that was written is on the file once and whole; no other line is.
    const std::string text = read_file(files[t]);
    // A multiset keeps duplicates, so a record written twice counts 2 and not 1.
    std::multiset<std::string> lines;
    // "ab\ncd\n" gives "ab" and "cd" and stops with at equal to the size, so the final newline
    // adds no empty line. A last piece without a newline is still taken.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      std::string ln = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (!ln.empty() && ln.back() == '\r') ln.pop_back();
      lines.insert(ln);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    std::size_t expected = 0;
    for (int i = 0; i < rounds; ++i) {
      if (!written[t][i]) continue;
      ++expected;
      // List-directed output begins a record with a blank, hence the " " before the expected text.
      EXPECT_EQ(lines.count(" " + churn_record(t, i)), 1u) << "thread " << t << " round " << i;
    }
    // The total catches what the lookups above miss, such as a torn or stray line.
    EXPECT_EQ(lines.size(), expected) << "thread " << t;
  }
}

TEST(UnitThreads, InquiryByFileFromOtherThreadsLeavesTheOwnersStatementsAlone) {
  // One thread writes to its unit and asks about its own file; three others ask about that
  // file all the while.  They only look: the owner's statements never fail for it, and its
  // own inquiry always finds its unit.
  temp_dir dir;
  const std::string file = dir.file("owned");
  constexpr std::int32_t unit = 86;
  ASSERT_EQ(open_file(unit, file), 0);
  constexpr int records = 300;
  constexpr int askers = 3;
  start_line line(askers + 1);
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  // Only the owner writes this string; the askers just raise the counter.
  std::string what;
  std::thread owner([&] {
    line.arrive();
    for (std::int32_t i = 0; i < records; ++i) {
      zrt::test::call_items items;
      items.by_address(9, &i).end_list();
      for_iocb iocb{};
      if (const std::int32_t r =
              for_write_seq_lis(&iocb, unit, FOR_SF_ERR, items.desc.data(), items.slots.data());
          r != 0 && failures.fetch_add(1) < 10)
        what += "WRITE " + std::to_string(r) + "; ";
      const file_answer a = ask_by_file(file);
      // The inner parentheses keep fetch_add from running unless the answer is wrong.
      if ((a.rc != 0 || a.opened == 0 || a.number != unit) && failures.fetch_add(1) < 10)
        what += "INQUIRE rc " + std::to_string(a.rc) + " number " + std::to_string(a.number) + "; ";
    }
    done.store(true);
  });
  std::vector<std::thread> others;
  for (int k = 0; k < askers; ++k)
    others.emplace_back([&] {
      line.arrive();
      while (!done.load())
        if (ask_by_file(file).rc != 0) failures.fetch_add(1);
    });
  owner.join();
  for (std::thread& th : others) th.join();
  EXPECT_EQ(failures.load(), 0) << what;
  // The file is read after the CLOSE, since records may sit in a buffer until then.
  ASSERT_EQ(close_it(unit), 0);
  const std::string text = read_file(file);
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n';
  EXPECT_EQ(lines, static_cast<std::size_t>(records));
}

TEST(UnitThreads, OpensAtOnceReadTheTerminatorSettingOnce) {
  // Eight units opened at the same moment, the first OPENs of the run to need the setting:
  // each ends its records as the setting says for its number.
  temp_dir dir;
  env_guard env;
  env.set("FOR_FMT_TERMINATOR", "LF;CR:300-303");
  zrt::units::reset_unit_settings();
  constexpr int threads = 8;
  start_line line(threads);
  // A thread that never stored its result leaves -1, which cannot pass for success.
  std::vector<std::int32_t> results(threads, -1);
  auto run = [&](int t) {
    const std::int32_t unit = 300 + t;
    const std::string file = dir.file("term" + std::to_string(t));
    line.arrive();
    std::int32_t r = open_file(unit, file);
    zrt::test::call_items items;
    items.by_address(9, &unit).end_list();
    for_iocb iocb{};
    // Each step runs only if the one before gave 0, so r keeps the first failing status.
    if (r == 0) r = for_write_seq_lis(&iocb, unit, FOR_SF_ERR, items.desc.data(), items.slots.data());
    if (r == 0) r = close_it(unit);
    results[t] = r;
  };
  std::vector<std::thread> all;
  for (int t = 0; t < threads; ++t) all.emplace_back(run, t);
  for (std::thread& th : all) th.join();
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(results[t], 0) << t;
    const std::string text = read_file(dir.file("term" + std::to_string(t)));
    // Threads 0 to 3 use units 300 to 303, the range the setting gives to CR; 304 to 307 fall
    // under LF.
    const char end = t < 4 ? '\r' : '\n';
    ASSERT_FALSE(text.empty()) << t;
    EXPECT_EQ(text.back(), end) << t;
    // The other character must be nowhere in the file, so a CR LF pair fails too.
    EXPECT_EQ(text.find(end == '\r' ? '\n' : '\r'), std::string::npos) << t;
    EXPECT_NE(text.find(std::to_string(300 + t)), std::string::npos) << t;
  }
  // The setting is taken back before the reset, so that later OPENs do not read this test's value.
  env.set("FOR_FMT_TERMINATOR", nullptr);
  zrt::units::reset_unit_settings();
}
