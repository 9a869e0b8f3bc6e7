// INQUIRE of a unit opened for asynchronous transfer: the unit is reached under its lock
// by number and by file name, and PENDING= reads its slots.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/threads.h"
#include "support/tmpdir.h"
#include "units/for_aio.h"
#include "units/inquire_support.h"
#include "units/units.h"
#include "zorbelrt/aio.h"

using namespace zrt::test;

namespace zrt::test {
struct gate_latch {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void pass() {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [this] { return open; });
  }
  void release() {
    std::lock_guard<std::mutex> g(m);
    open = true;
    cv.notify_all();
  }
};
}  // namespace zrt::test

namespace {

constexpr std::uint32_t k_id4 = (1u << 4) | (2u << 7);  // ID= of 4 bytes

std::int32_t quiet_routine(std::int32_t* pair) {
  for_iocb cb{};
  for_lub* b = nullptr;
  if (const int r = for__acquire_lub(pair[0], &b, &cb, for_kind_write); r != 0) return r;
  for__release_lub(pair[0]);
  return 0;
}

zrt::test::gate_latch* g_latch = nullptr;

std::int32_t gated_routine(std::int32_t* pair) {
  for_iocb cb{};
  for_lub* b = nullptr;
  if (const int r = for__acquire_lub(pair[0], &b, &cb, for_kind_write); r != 0) return r;
  g_latch->pass();
  for__release_lub(pair[0]);
  return 0;
}

bool query_queued(for_lub* b) {
  zrt::plat::handoff_enter(b->lock->guard);
  bool found = false;
  for (const for_unit_waiter* w = b->lock->waiters; w; w = w->next)
    if (w->kind == for_kind_query) found = true;
  zrt::plat::handoff_leave(b->lock->guard);
  return found;
}

std::int64_t pending_of(std::int32_t unit, const std::int32_t* id, std::int32_t* rc) {
  std::int32_t p = 7;
  specifiers s;
  if (id) s.address(q_id, t_int4, const_cast<std::int32_t*>(id));
  s.address(q_pending, t_log4, &p);
  *rc = inquire(unit, f_iostat, s);
  return p;
}

}  // namespace

TEST(InquireAsync, LockedUnitByNumberAndByFile) {
  temp_dir dir;
  const std::string file = dir.file("async.dat");
  constexpr std::int32_t unit = 45;
  specifiers open;
  open.text(s_file, file.c_str()).text(s_asynchronous, "YES").text(s_form, "UNFORMATTED");
  ASSERT_EQ(run_statement(for_open, unit, f_iostat, open), 0);

  EXPECT_EQ(inquire_text(unit, q_asynchronous, 4).text, "YES ");
  std::int32_t rc = -1;
  EXPECT_EQ(pending_of(unit, nullptr, &rc), 0);
  EXPECT_EQ(rc, 0);

  // By file: the locked unit is found under its lock, not by the walk of ordinary units.
  std::int32_t number = 0, opened = 0;
  specifiers by_file;
  by_file.text(q_file, file.c_str())
      .address(q_number, t_int4, &number)
      .address(q_opened, t_log4, &opened);
  ASSERT_EQ(inquire(0, f_iostat, by_file), 0);
  EXPECT_EQ(number, unit);
  EXPECT_EQ(opened, -1);

  // A finished statement's slot is given back when INQUIRE takes the unit.
  std::int32_t id = -1;
  ASSERT_EQ(for_asynchronous(quiet_routine, unit, &id, nullptr, k_id4), 0);
  ASSERT_GE(id, 0);
  EXPECT_EQ(pending_of(unit, &id, &rc), 0);
  EXPECT_EQ(rc, 0);

  // An ID outside the slots.
  const std::int32_t far = 100000, negative = -1;
  char msg[80];
  std::int32_t p = 0;
  specifiers out_of_range;
  out_of_range.address(q_id, t_int4, const_cast<std::int32_t*>(&far))
      .address(q_pending, t_log4, &p)
      .var(q_iomsg, msg, sizeof msg);
  EXPECT_EQ(inquire(unit, f_iostat, out_of_range), 102);
  EXPECT_EQ(trimmed(msg, sizeof msg).rfind("ID value is out of range, unit 45, file ", 0), 0u)
      << trimmed(msg, sizeof msg);
  pending_of(unit, &negative, &rc);
  EXPECT_EQ(rc, 102);

  // The unit is still usable: a last statement and the CLOSE go through.
  EXPECT_EQ(inquire_value(unit, q_number, t_int4), unit);
  specifiers close;
  EXPECT_EQ(run_statement(for_close, unit, f_iostat, close), 0);
  EXPECT_EQ(for__unit_number_free(unit), 1);
}

// While INQUIRE holds the unit, a statement queued behind it makes the unit pending.
TEST(InquireAsync, StatementQueuedBehindTheInquiryIsPending) {
  temp_dir dir;
  const std::string file = dir.file("queued.dat");
  constexpr std::int32_t unit = 46;
  specifiers open;
  open.text(s_file, file.c_str()).text(s_asynchronous, "YES").text(s_form, "UNFORMATTED");
  ASSERT_EQ(run_statement(for_open, unit, f_iostat, open), 0);
  // A unit with a lock record is filed in the thread index.
  for_lub* b = for__thread_index[for__unit_key(unit) & 0x7F];
  while (b && b->thread_key != unit) b = b->thread_next;
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->lock, nullptr);

  gate_latch latch;
  g_latch = &latch;
  ASSERT_EQ(for_asynchronous(gated_routine, unit, nullptr, nullptr, 0), 0);  // holds the unit
  std::int32_t queued = 7, rc = -1;
  std::thread inquirer([&] { queued = static_cast<std::int32_t>(pending_of(unit, nullptr, &rc)); });
  // Wait until the inquiry stands in the queue, then queue a statement behind it.
  for (int i = 0; i < 2000 && !query_queued(b); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(query_queued(b));
  ASSERT_EQ(for_asynchronous(quiet_routine, unit, nullptr, nullptr, 0), 0);
  for (int i = 0; i < 2000; ++i) {
    zrt::plat::handoff_enter(b->lock->guard);
    int n = 0;
    for (const for_unit_waiter* w = b->lock->waiters; w; w = w->next) ++n;
    zrt::plat::handoff_leave(b->lock->guard);
    if (n >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  latch.release();
  inquirer.join();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(queued, -1) << "a statement was queued behind the inquiry";
  g_latch = nullptr;
  specifiers close;
  EXPECT_EQ(run_statement(for_close, unit, f_iostat, close), 0);
}
