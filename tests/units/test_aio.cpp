// Unit locks, asynchronous statements and WAIT, driven on units opened for asynchronous
// transfer with real statement routines running on the library's worker threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime.h"
#include "core/termination.h"
#include "env_guard.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "units/keyword_list.h"
#include "units/for_aio.h"
#include "units/for_close.h"
#include "records/records.h"
#include "units/units.h"
#include "zorbelrt/aio.h"
#include "zorbelrt/units.h"

namespace {

using namespace zrt::lub;

constexpr std::uint32_t k_err = 1u << 0;
constexpr std::uint32_t k_iostat4 = (1u << 3) | (2u << 5);  // IOSTAT= of 4 bytes
constexpr std::uint32_t k_id4 = (1u << 4) | (2u << 7);      // ID= of 4 bytes
// The routines below find their ticket in the flags bits the library leaves alone.
constexpr int k_ticket_shift = 12;

// Connects `unit` for asynchronous transfer as OPEN does: kind 6 creates its lock record.
for_lub* open_async(std::int32_t unit) {
  for_lub* b = nullptr;
  EXPECT_EQ(for__acquire_lub(unit, &b, nullptr, for_kind_open_async), 0);
  if (!b) return nullptr;
  EXPECT_NE(b->lock, nullptr);
  b->conn_flags |= conn_connected;
  for__release_lub(unit);
  return b;
}

// CLOSE of a locked unit: take it, close the file, remove the lock record.
void close_async(std::int32_t unit) {
  for_lub* b = nullptr;
  ASSERT_EQ(for__acquire_lub(unit, &b, nullptr, for_kind_close), 0);
  ASSERT_NE(b, nullptr);
  b->io_flags |= io_teardown;  // as CLOSE marks it
  std::uint64_t disposition = 0;
  for__close_unit(&disposition, b);
  EXPECT_EQ(for__unlock_lub(unit, 1), 0);
  EXPECT_EQ(for__unit_number_free(unit), 1);
}

// What the statement routines record; guarded only by holding the unit.
std::vector<int> g_record;
std::vector<std::uint32_t> g_threads;

std::int32_t record_routine(std::int32_t* pair) {
  for_iocb cb{};
  for_lub* b = nullptr;
  if (const int r = for__acquire_lub(pair[0], &b, &cb, for_kind_write); r != 0) return r;
  g_record.push_back(
      static_cast<std::int32_t>(static_cast<std::uint32_t>(pair[1]) >> k_ticket_shift));
  g_threads.push_back(zrt::plat::thread_id());
  std::this_thread::yield();
  for__release_lub(pair[0]);
  return 0;
}

// A transfer that fails on a worker: the record layer stores the error in the lock record
// and gives the number back without releasing the unit.
std::int32_t failing_routine(std::int32_t* pair) {
  for_iocb cb{};
  for_lub* b = nullptr;
  if (const int r = for__acquire_lub(pair[0], &b, &cb, for_kind_read); r != 0) return r;
  if (b->lock && (b->lock->flags & for_lock_worker)) {
    b->lock->result = 39;
    b->lock->result2 = 39;
    if (b->stmt->iocb) b->stmt->iocb->lub = nullptr;
    b->stmt->iocb = nullptr;
    return 39;
  }
  return for__io_error_locked(b, -1, b->return_flags & 7, 39, 39);
}

// A gate the test opens from another thread.
struct gate {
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
gate* g_gate = nullptr;
std::atomic<int> g_gated_done{0};

std::int32_t gated_routine(std::int32_t* pair) {
  for_iocb cb{};
  for_lub* b = nullptr;
  if (const int r = for__acquire_lub(pair[0], &b, &cb, for_kind_write); r != 0) return r;
  g_gate->pass();
  g_gated_done.fetch_add(1);
  for__release_lub(pair[0]);
  return 0;
}

// Opens a gate from another thread a little later, so that a wait is a real one.
std::thread open_later(gate* g) {
  return std::thread([g] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g->release();
  });
}

std::uint8_t slot_flags(for_lub* b, int i) {
  zrt::plat::handoff_enter(b->lock->guard);
  const std::uint8_t f = b->lock->slots[i].flags;
  zrt::plat::handoff_leave(b->lock->guard);
  return f;
}

class AioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for__aio_init_once();
    zrt::aio::reset_thread_counts();
    g_record.clear();
    g_threads.clear();
    g_gated_done = 0;
  }
};

TEST_F(AioTest, ManyWritesToOneUnitKeepTheirOrder) {
  for (const std::int32_t unit : {10, 300}) {
    g_record.clear();
    open_async(unit);
    constexpr int n = 150;
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(for_asynchronous(record_routine, unit, nullptr, nullptr,
                                 static_cast<std::uint32_t>(i) << k_ticket_shift),
                0);
    // WAIT without ID= takes the unit, so it returns after every earlier statement.
    EXPECT_EQ(for_wait(nullptr, unit, 0, nullptr, nullptr), 0);
    ASSERT_EQ(g_record.size(), static_cast<std::size_t>(n)) << "unit " << unit;
    for (int i = 0; i < n; ++i) ASSERT_EQ(g_record[i], i) << "unit " << unit;
    for (std::uint32_t t : g_threads) EXPECT_NE(t, zrt::plat::thread_id());
    close_async(unit);
  }
}

TEST_F(AioTest, WaitById) {
  const std::int32_t unit = 301;
  for_lub* b = open_async(unit);
  gate g;
  g_gate = &g;
  std::int32_t id0 = -1, id1 = -1;
  ASSERT_EQ(for_asynchronous(gated_routine, unit, &id0, nullptr, k_id4), 0);
  ASSERT_EQ(for_asynchronous(gated_routine, unit, &id1, nullptr, k_id4), 0);
  EXPECT_EQ(id0, 0);
  EXPECT_EQ(id1, 1);
  std::thread opener = open_later(&g);
  EXPECT_EQ(for_waitid(nullptr, unit, 0, 1, nullptr, nullptr), 0);
  EXPECT_EQ(g_gated_done.load(), 2);  // the second ran after the first
  opener.join();

  // Slot 0 keeps its result until a WAIT takes it; slot 1 was taken by the WAIT.  A
  // statement without ID= that succeeds gives its slot back at once.
  EXPECT_EQ(slot_flags(b, 0), for_slot_pending | for_slot_done);
  ASSERT_EQ(for_asynchronous(record_routine, unit, nullptr, nullptr, 0), 0);
  std::int32_t id2 = -1;
  ASSERT_EQ(for_asynchronous(record_routine, unit, &id2, nullptr, k_id4), 0);
  EXPECT_EQ(for_waitid(nullptr, unit, 0, id2, nullptr, nullptr), 0);
  EXPECT_EQ(slot_flags(b, 1) & for_slot_pending, 0);
  std::int32_t id3 = -1;
  ASSERT_EQ(for_asynchronous(record_routine, unit, &id3, nullptr, k_id4), 0);
  EXPECT_EQ(id3, 1);
  EXPECT_EQ(for_waitid(nullptr, unit, 0, id3, nullptr, nullptr), 0);

  // A done slot returns its result at once; a slot never used returns at once too.
  EXPECT_EQ(for_waitid(nullptr, unit, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(slot_flags(b, 0) & for_slot_pending, 0);
  EXPECT_EQ(for_waitid(nullptr, unit, 0, 3, nullptr, nullptr), 0);

  // Four slots exist: IDs 5, 4 and -1 are out of range (handled through ERR=/IOSTAT=).
  for (const std::int64_t id : {5, 4, -1})
    EXPECT_EQ(for_waitid(nullptr, unit, 1, id, nullptr, nullptr), 102) << id;
  close_async(unit);
}

TEST_F(AioTest, ErrorOnAsynchronousUnitLeavesThroughLockedExitWithIostat) {
  const std::int32_t unit = 302;
  open_async(unit);
  std::int32_t iostat = -7;
  ASSERT_EQ(for_asynchronous(failing_routine, unit, nullptr, &iostat, k_iostat4), 0);
  EXPECT_EQ(iostat, 0);
  // Once the statement has returned its IOSTAT= variable is the program's again: the
  // transfer's error reaches the WAIT only.
  iostat = -7;
  // The next WAIT reports the stored error of the first failed slot and frees the done slots.
  EXPECT_EQ(for_wait(nullptr, unit, 1, nullptr, nullptr), 39);
  EXPECT_EQ(iostat, -7);
  EXPECT_EQ(for_wait(nullptr, unit, 1, nullptr, nullptr), 0);

  // With ID=: WAIT(ID=) reports it.
  std::int32_t id = -1;
  iostat = -7;
  ASSERT_EQ(for_asynchronous(failing_routine, unit, &id, &iostat, k_iostat4 | k_id4), 0);
  iostat = -8;
  EXPECT_EQ(for_waitid(nullptr, unit, 1, id, nullptr, nullptr), 39);
  EXPECT_EQ(iostat, -8);
  close_async(unit);
}

// failing_routine, held at a gate once it has the unit (the statement has returned then).
std::int32_t gated_failing_routine(std::int32_t* pair) {
  for_iocb cb{};
  for_lub* b = nullptr;
  if (const int r = for__acquire_lub(pair[0], &b, &cb, for_kind_read); r != 0) return r;
  g_gate->pass();
  b->lock->result = 39;
  b->lock->result2 = 39;
  if (b->stmt->iocb) b->stmt->iocb->lub = nullptr;
  b->stmt->iocb = nullptr;
  return 39;
}

TEST_F(AioTest, AWorkerNeverWritesTheReturnedStatementsIostat) {
  // The transfer fails only after the statement has returned and its variable is reused.
  const std::int32_t unit = 304;
  open_async(unit);
  gate g;
  g_gate = &g;
  std::int32_t iostat = -7;
  ASSERT_EQ(for_asynchronous(gated_failing_routine, unit, nullptr, &iostat, k_iostat4), 0);
  EXPECT_EQ(iostat, 0);
  iostat = 1234;
  g.release();
  EXPECT_EQ(for_wait(nullptr, unit, 1, nullptr, nullptr), 39);
  EXPECT_EQ(iostat, 1234);
  g_gate = nullptr;
  close_async(unit);
}

TEST_F(AioTest, RefusalsOfAsynchronousStatements) {
  // A unit without a lock record: 101 through IOSTAT=, and 1 for ERR=.
  std::int32_t iostat = 0;
  EXPECT_EQ(for_asynchronous(record_routine, 303, nullptr, &iostat, k_iostat4), 0);
  EXPECT_EQ(iostat, 101);
  EXPECT_EQ(for_asynchronous(record_routine, 303, nullptr, &iostat, k_iostat4 | k_err), 1);

  // The holder of a locked unit asking again: 40 without waiting.
  const std::int32_t unit = 304;
  open_async(unit);
  for_lub* b = nullptr;
  ASSERT_EQ(for__acquire_lub(unit, &b, nullptr, for_kind_write), 0);
  for_lub* again = nullptr;
  EXPECT_EQ(for__acquire_lub(unit, &again, nullptr, for_kind_write), 40);
  iostat = 0;
  EXPECT_EQ(for_asynchronous(record_routine, unit, nullptr, &iostat, k_iostat4), 0);
  EXPECT_EQ(iostat, 40);
  EXPECT_EQ(for_waitid(nullptr, unit, 1, 0, nullptr, nullptr), 40);
  for__release_lub(unit);
  close_async(unit);
}

TEST_F(AioTest, OverTheThreadLimitStatementsRunOnTheCallingThread) {
  zrt::test::env_guard env;
  env.set("FOR_FORCE_THREAD_CREATE_FAIL_OVER_NUM", "0");
  zrt::aio::reset_thread_counts();
  const std::int32_t unit = 305;
  open_async(unit);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(for_asynchronous(record_routine, unit, nullptr, nullptr,
                               static_cast<std::uint32_t>(i) << k_ticket_shift),
              0);
  ASSERT_EQ(g_record, (std::vector<int>{0, 1, 2}));
  for (std::uint32_t t : g_threads) EXPECT_EQ(t, zrt::plat::thread_id());
  EXPECT_EQ(for_wait(nullptr, unit, 0, nullptr, nullptr), 0);
  close_async(unit);
}

TEST_F(AioTest, CloseWakesQueuedThreadsWhichLookTheUnitUpAgain) {
  const std::int32_t unit = 306;
  for_lub* b = open_async(unit);
  for_lub* held = nullptr;
  ASSERT_EQ(for__acquire_lub(unit, &held, nullptr, for_kind_close), 0);
  std::atomic<bool> queued{false};
  for_lub* got = nullptr;
  std::thread t([&] {
    for_lub* x = nullptr;
    queued = true;
    EXPECT_EQ(for__acquire_lub(unit, &x, nullptr, for_kind_write), 0);
    got = x;
    if (x) {
      EXPECT_EQ(x->lock, nullptr);  // an ordinary block now
      for__release_lub(unit);
      for__deallocate_lub(unit);
    }
  });
  // Wait until the thread sits in the unit's queue.
  for (;;) {
    bool in_queue = false;
    zrt::plat::handoff_enter(b->lock->guard);
    in_queue = b->lock->waiters != nullptr;
    zrt::plat::handoff_leave(b->lock->guard);
    if (in_queue) break;
    zrt::plat::sleep_ms(1);
  }
  held->io_flags |= io_teardown;
  std::uint64_t disposition = 0;
  for__close_unit(&disposition, held);
  EXPECT_EQ(for__unlock_lub(unit, 1), 0);
  t.join();
  EXPECT_NE(got, nullptr);
}

TEST_F(AioTest, EndOfRunClosesLockedUnitsAfterTheirRunningStatements) {
  open_async(11);
  open_async(307);
  gate g;
  g_gate = &g;
  ASSERT_EQ(for_asynchronous(gated_routine, 307, nullptr, nullptr, 0), 0);
  std::thread opener = open_later(&g);
  for__aio_shutdown();
  opener.join();
  EXPECT_EQ(g_gated_done.load(), 1);
  EXPECT_EQ(for__unit_number_free(11), 1);
  EXPECT_EQ(for__unit_number_free(307), 1);
  EXPECT_EQ(for__unit_number_free(6), 0);  // preconnected blocks stay filed
}

TEST_F(AioTest, PreconnectedUnitGetsItsLockRecordInItsStaticBlock) {
  for_lub* b = nullptr;
  ASSERT_EQ(for__acquire_lub(5, &b, nullptr, for_kind_open_async), 0);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->lock, nullptr);
  EXPECT_EQ(zrt::units::find_lub(5), b);
  b->conn_flags |= conn_connected;
  for__release_lub(5);
  ASSERT_EQ(for_asynchronous(record_routine, 5, nullptr, nullptr, 7u << k_ticket_shift), 0);
  EXPECT_EQ(for_wait(nullptr, 5, 0, nullptr, nullptr), 0);
  EXPECT_EQ(g_record, (std::vector<int>{7}));
  for_lub* c = nullptr;
  ASSERT_EQ(for__acquire_lub(5, &c, nullptr, for_kind_close), 0);
  EXPECT_EQ(for__unlock_lub(5, 1), 0);
  EXPECT_EQ(zrt::units::find_lub(5), b);  // reset in place, still filed
  EXPECT_EQ(b->lock, nullptr);
  EXPECT_EQ(for__unit_number_free(5), 0);
  for__init_preconnected_units();  // as start-up left them, for the tests that follow
}

// Writes its ticket as one line straight to the unit's file.
std::int32_t file_routine(std::int32_t* pair) {
  for_iocb cb{};
  for_lub* b = nullptr;
  if (const int r = for__acquire_lub(pair[0], &b, &cb, for_kind_write); r != 0) return r;
  char line[32];
  const int n = std::snprintf(line, sizeof line, "record %u\n",
                              static_cast<std::uint32_t>(pair[1]) >> k_ticket_shift);
  const int w = for__write_output(b, line, static_cast<std::uint64_t>(n));
  for__release_lub(pair[0]);
  return w == -1 ? 39 : 0;
}

TEST_F(AioTest, AsynchronousWritesReachTheFileInOrder) {
  zrt::test::temp_dir dir;
  const std::string file = dir.file("ordered.txt");
  const std::int32_t unit = 43;
  zrt::test::specifiers open;
  open.text(zrt::test::s_file, file.c_str()).text(zrt::test::s_asynchronous, "YES");
  ASSERT_EQ(zrt::test::run_statement(for_open, unit, zrt::test::f_iostat, open), 0);
  std::string want;
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(for_asynchronous(file_routine, unit, nullptr, nullptr,
                               static_cast<std::uint32_t>(i) << k_ticket_shift),
              0);
    want += "record " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(for_wait(nullptr, unit, 0, nullptr, nullptr), 0);
  zrt::test::specifiers close;
  ASSERT_EQ(zrt::test::run_statement(for_close, unit, zrt::test::f_iostat, close), 0);
  EXPECT_EQ(zrt::test::read_file(file), want);
}

TEST_F(AioTest, OpenWithAsynchronousYesAndCloseDriveTheLockRecord) {
  zrt::test::temp_dir dir;
  const std::string file = dir.file("async.dat");
  const std::int32_t unit = 41;
  zrt::test::specifiers open;
  open.text(zrt::test::s_file, file.c_str())
      .text(zrt::test::s_asynchronous, "YES")
      .text(zrt::test::s_form, "UNFORMATTED");
  ASSERT_EQ(zrt::test::run_statement(for_open, unit, zrt::test::f_iostat, open), 0);
  EXPECT_EQ(for__unit_number_free(unit), 0);
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(for_asynchronous(record_routine, unit, nullptr, nullptr,
                               static_cast<std::uint32_t>(i) << k_ticket_shift),
              0);
  // CLOSE waits in the queue behind the running statements, then removes the lock record.
  zrt::test::specifiers close;
  EXPECT_EQ(zrt::test::run_statement(for_close, unit, zrt::test::f_iostat, close), 0);
  ASSERT_EQ(g_record.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(g_record[i], i);
  EXPECT_EQ(for__unit_number_free(unit), 1);
  // Without its lock record the unit refuses asynchronous statements.
  std::int32_t iostat = 0;
  EXPECT_EQ(for_asynchronous(record_routine, unit, nullptr, &iostat, k_iostat4), 0);
  EXPECT_EQ(iostat, 101);
}

constexpr std::uint64_t k_wait_keywords = (1ull << 31) | (1ull << 36);

TEST_F(AioTest, WaitKeywordsPosAndIomsg) {
  const std::int32_t unit = 310;
  for_lub* b = open_async(unit);
  char msg[80];
  struct row {
    bool stream;
    bool with_id;
    std::int64_t pos;
    std::int32_t want;
    const char* text;
  } rows[] = {
      {false, false, 5, 31, "mixed file access modes, unit 310"},
      {false, true, 5, 31, "mixed file access modes, unit 310"},
      {true, false, 0, 111, "position number is outside of the valid range, unit 310"},
      {true, true, -4, 111, "position number is outside of the valid range, unit 310"},
      {true, false, 3, 0, ""},
      {true, true, 3, 0, ""},
  };
  std::int32_t id = -1;
  ASSERT_EQ(for_asynchronous(record_routine, unit, &id, nullptr, k_id4), 0);
  for (const row& r : rows) {
    // The connection's access is only read here; no statement runs meanwhile.
    ASSERT_EQ(for_wait(nullptr, unit, 0, nullptr, nullptr), 0);
    if (r.stream)
      b->access_flags |= acc_stream;
    else
      b->access_flags &= static_cast<std::uint8_t>(~acc_stream);
    std::memset(msg, '#', sizeof msg);
    zrt::test::specifiers k;
    k.var(zrt::test::s_iomsg, msg, sizeof msg).i8(79, r.pos);
    const std::int32_t got =
        r.with_id ? for_waitid(nullptr, unit, k_wait_keywords | 1, id, k.list(), k.values())
                  : for_wait(nullptr, unit, k_wait_keywords | 1, k.list(), k.values());
    EXPECT_EQ(got, r.want) << r.pos << (r.with_id ? " with ID=" : "");
    if (r.want != 0) {
      EXPECT_EQ(zrt::test::trimmed(msg, sizeof msg).rfind(r.text, 0), 0u)
          << zrt::test::trimmed(msg, sizeof msg);
    }
  }
  // The unit was given back every time.
  EXPECT_EQ(for_wait(nullptr, unit, 0, nullptr, nullptr), 0);
  close_async(unit);
}

TEST_F(AioTest, AsynchronousStatementWhileCloseHoldsTheUnitWaitsWithoutLocks) {
  const std::int32_t unit = 311;
  for_lub* b = open_async(unit);
  ASSERT_EQ(for__acquire_lub(unit, &b, nullptr, for_kind_close), 0);
  std::int32_t iostat = 0;
  std::thread t(
      [&] { EXPECT_EQ(for_asynchronous(record_routine, unit, nullptr, &iostat, k_iostat4), 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The unit table stays usable meanwhile, and the CLOSE ends.
  EXPECT_EQ(for__unit_number_free(999), 1);
  b->io_flags |= io_teardown;
  std::uint64_t disposition = 0;
  for__close_unit(&disposition, b);
  EXPECT_EQ(for__unlock_lub(unit, 1), 0);
  t.join();
  EXPECT_EQ(iostat, 101);  // the unit is gone when it looks again
  EXPECT_TRUE(g_record.empty());
}

// A worker's unhandled error whose message does not end the program: after the report the
// other threads go on using the unit table.
std::int32_t conversion_error_routine(std::int32_t* pair) {
  for_iocb cb{};
  for_lub* b = nullptr;
  if (const int r = for__acquire_lub(pair[0], &b, &cb, for_kind_write); r != 0) return r;
  b->lock->result = 63;
  b->lock->result2 = 63;
  b->stmt->iocb = nullptr;
  cb.lub = nullptr;
  return 63;
}

ZRT_CHILD(aio_error_goes_on) {
  open_async(309);
  for_asynchronous(conversion_error_routine, 309, nullptr, nullptr, 0);
  while (zrt::aio::running_workers() != 0 || zrt::aio::started_threads() == 0)
    zrt::plat::sleep_ms(5);
  for_lub* b = nullptr;
  const int r = for__acquire_lub(309, &b, nullptr, for_kind_write);  // looks the unit up again
  std::printf("went on %d %d\n", r, b && !b->lock ? 1 : 0);
  std::fflush(stdout);
  return 0;
}

TEST_F(AioTest, NonSevereTeardownLetsOtherThreadsGoOn) {
  const auto r = zrt::test::run_child("aio_error_goes_on");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(zrt::test::lf_lines(r.out).find("went on 0 1\n"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.err.find("forrtl: error (63): output conversion error, unit 309"), std::string::npos)
      << r.err;
}

// End of run in a child: the locked unit is closed (after its running statement) before
// the other units are visited.
void note_exit_close(std::int32_t unit, bool) {
  std::printf("close %d, locked unit %s\n", unit,
              for__unit_number_free(313) ? "gone" : "still there");
}

ZRT_CHILD(aio_end_of_run) {
  zrt::test::temp_dir dir;
  const std::string a = dir.file("locked.dat");
  const std::string b = dir.file("plain.dat");
  zrt::test::specifiers locked, plain;
  locked.text(zrt::test::s_file, a.c_str()).text(zrt::test::s_asynchronous, "YES");
  plain.text(zrt::test::s_file, b.c_str());
  if (zrt::test::run_statement(for_open, 313, zrt::test::f_iostat, locked) != 0) return 2;
  if (zrt::test::run_statement(for_open, 42, zrt::test::f_iostat, plain) != 0) return 3;
  gate g;
  g_gate = &g;
  for_asynchronous(gated_routine, 313, nullptr, nullptr, 0);
  std::thread opener = open_later(&g);
  zrt::set_exit_close_observer(note_exit_close);
  for__exit_handler(0, 0);
  opener.join();
  std::printf("statements done %d\n", g_gated_done.load());
  return 0;
}

TEST_F(AioTest, EndOfRunClosesLockedUnitsFirst) {
  const auto r = zrt::test::run_child("aio_end_of_run");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string out = zrt::test::lf_lines(r.out);
  EXPECT_NE(out.find("close 42, locked unit gone\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("still there"), std::string::npos) << out;
  EXPECT_NE(out.find("statements done 1\n"), std::string::npos) << out;
}

ZRT_CHILD(aio_unhandled) {
  open_async(308);
  for_asynchronous(failing_routine, 308, nullptr, nullptr, 0);
  for (;;) zrt::plat::sleep_ms(1000);  // the worker's report ends the process
  return 0;
}

TEST_F(AioTest, UnhandledErrorTearsTheUnitDownAndEndsTheRun) {
  const auto r = zrt::test::run_child("aio_unhandled");
  EXPECT_EQ(r.status, zrt::test::visible_status(39));
  EXPECT_NE(r.err.find("forrtl: severe (39): error during read, unit 308"), std::string::npos)
      << r.err;
}

TEST(AioPlatform, HandOffLockIsLeftByAnotherThread) {
  zrt::plat::handoff_lock* h = zrt::plat::handoff_create();
  zrt::plat::event* e = zrt::plat::event_create();
  int shared = 0;
  zrt::plat::handoff_enter(h);
  shared = 1;
  std::thread t([&] {
    zrt::plat::event_wait(e);
    shared = 2;  // holds the lock the main thread entered
    zrt::plat::handoff_leave(h);
  });
  zrt::plat::event_set(e);
  zrt::plat::handoff_enter(h);  // only after the other thread left it
  EXPECT_EQ(shared, 2);
  zrt::plat::handoff_leave(h);
  t.join();
  zrt::plat::event_close(e);
  zrt::plat::handoff_delete(h);
}

}  // namespace

// WAIT on a unit number that cannot be taken reports as every other statement does: the
// message names the unit and the file is "unknown".
ZRT_CHILD(wait_invalid_unit) {
  for_wait(nullptr, -77, 0, nullptr, nullptr);
  return 0;
}

TEST(Wait, InvalidUnitIsReportedWithTheUnknownFile) {
  const auto r = zrt::test::run_child("wait_invalid_unit");
  EXPECT_EQ(r.status, zrt::test::visible_status(32));
  EXPECT_NE(r.err.find("invalid logical unit number, unit -77, file unknown"), std::string::npos)
      << r.err;
  // With ERR=/IOSTAT= the code comes back.
  EXPECT_EQ(for_wait(nullptr, -77, 1, nullptr, nullptr), 32);
}
