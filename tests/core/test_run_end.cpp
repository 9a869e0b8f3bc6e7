// The end of a run under trouble: faults inside the heap, console events while other
// threads work, second STOPs, exit statuses that must not read as success, FORT0 shared by
// unit 0 and the diagnostics, handlers of the host program, and the tracebacks of faults.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cfenv>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "core/runtime.h"
#include "listio/list_support.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "zorbelrt/zorbelrt.h"

using zrt::test::child_options;
using zrt::test::lf_lines;
using zrt::test::run_child;
using zrt::test::visible_status;

namespace {

const std::string kNoTrace = "FOR_DISABLE_STACK_TRACE=true";

}  // namespace

// ---- exit statuses --------------------------------------------------------------

ZRT_CHILD(severe_number) {
  for__issue_diagnostic(static_cast<std::uint32_t>(std::atoi(argv[0])), 2, 5, "x");
  return 90;
}

TEST(RunEnd, SevereStatusNeverReadsAsSuccess) {
  for (int n : {256, 768}) {
    child_options o;
    o.args = {std::to_string(n)};
    o.env_set = {kNoTrace};
    auto res = run_child("severe_number", o);
#if defined(_WIN32)
    EXPECT_EQ(res.status, n);
#else
    EXPECT_EQ(res.status, 255) << n;
#endif
    EXPECT_NE(res.err.find("forrtl: severe (" + std::to_string(n) + "): "), std::string::npos)
        << res.err;
  }
  child_options o;
  o.args = {"0"};
  auto res = run_child("exit_with", o);
  EXPECT_EQ(res.status, 0);
  o.args = {"512"};
  res = run_child("exit_with", o);
#if defined(_WIN32)
  EXPECT_EQ(res.status, 512);
#else
  EXPECT_EQ(res.status, 255);
#endif
}

ZRT_CHILD(exit_with) {
  const std::int32_t s = std::atoi(argv[0]);
  for_exit(&s);
  return 90;
}

// ---- FORT0 ----------------------------------------------------------------------

ZRT_CHILD(fort0_shared) {
  for__issue_diagnostic(5, 2, 7, "a.dat");
  for_perror_("mid", 3);
  for__issue_diagnostic(5, 2, 8, "b.dat");
  for_perror_("end", 3);
  return 0;
}

TEST(RunEnd, Fort0FileTakesUnitZeroAndDiagnosticsInOrder) {
  zrt::test::temp_dir dir;
  const std::string file = dir.file("fort0.txt");
  zrt::test::write_file(file, "kept\n");
  child_options o;
  o.env_set = {kNoTrace, "FORT0=" + file};
  auto res = run_child("fort0_shared", o);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(
      lf_lines(zrt::test::read_file(file)),
      "kept\n"
      "forrtl: warning (5): requested disposition modified, file not deleted, unit 7, file a.dat\n"
      " mid: \n"
      "forrtl: warning (5): requested disposition modified, file not deleted, unit 8, file b.dat\n"
      " end: \n");
}

// ---- faults: no heap, no C stdio, never a hang --------------------------------------

namespace {

// Sanitizers take memory faults and give threads alternate stacks themselves; children
// that test the library's own handling turn that off.
const std::string kOwnFaults = "ASAN_OPTIONS=handle_segv=0:use_sigaltstack=0:detect_leaks=0";

// An address that no page covers (not null, which the undefined-behaviour checker stops at).
volatile int* volatile g_null = reinterpret_cast<volatile int*>(std::uintptr_t{0x40});

[[gnu::noinline]] int touch_null() { return *g_null; }

std::atomic<bool> g_stdio_held{false};

// Holds the C library's standard error from another thread, as code interrupted inside
// stdio would.
void hold_stderr() {
  std::thread([] {
#if defined(_WIN32)
    _lock_file(stderr);
#else
    flockfile(stderr);
#endif
    g_stdio_held = true;
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }).detach();
  while (!g_stdio_held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::int32_t never_returns(const std::uint32_t*, const std::uint32_t*, const char*, std::intptr_t*,
                           std::uint32_t) {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

std::int32_t faults_again(const std::uint32_t*, const std::uint32_t*, const char*, std::intptr_t*,
                          std::uint32_t) {
  return touch_null();
}

}  // namespace

// An access violation while the heap trio must not be used and C stdio is held.
ZRT_CHILD(fault_without_heap) {
  hold_stderr();
  zrt::trap_heap_use();
  return touch_null();
}

TEST(RunEnd, FaultReportTakesNoHeapAndNoStdio) {
  child_options o;
  o.env_set = {kOwnFaults};
  auto res = run_child("fault_without_heap", o);
  EXPECT_EQ(res.status, visible_status(157)) << res.err;
  const std::string err = lf_lines(res.err);
  EXPECT_NE(err.find("forrtl: severe (157): Program Exception - access violation\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Image              PC"), std::string::npos) << err;
  EXPECT_EQ(err.find("heap taken"), std::string::npos) << err;
}

// The report cannot finish (a handler that never returns, a fault inside the report): the
// backstop ends the process with the fault's message and status.
ZRT_CHILD(fault_report_stuck) {
  zrt::set_backstop_delay_ms(300);
  const std::intptr_t ctx = 0;
  const bool again = std::strcmp(argv[0], "again") == 0;
  for__establish_user_error_handler(again ? faults_again : never_returns, &ctx, nullptr, nullptr);
  return touch_null();
}

TEST(RunEnd, StuckFaultReportEndsWithItsStatus) {
  for (const char* how : {"stuck", "again"}) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's signal wrapper does not hand a fault inside a fault handler back.
    if (std::strcmp(how, "again") == 0) continue;
#endif
    child_options o;
    o.args = {how};
    o.env_set = {kOwnFaults, kNoTrace};
    auto res = run_child("fault_report_stuck", o);
    EXPECT_EQ(res.status, visible_status(157)) << how << ": " << res.err;
    EXPECT_NE(
        lf_lines(res.err).find("forrtl: severe (157): Program Exception - access violation\n"),
        std::string::npos)
        << how << ": " << res.err;
  }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    defined(__GLIBC__)
#include <malloc.h>

// A write after free, then malloc faults inside itself with its arena lock held: the
// chunk's back link in the unsorted bin is made to point at unmapped memory.
ZRT_CHILD(heap_fault) {
  std::thread([] {}).join();  // more than one thread: malloc takes its arena lock
  // Sizes no earlier fragment serves: both blocks come from the top of the heap, so the
  // freed one has used neighbours and lies in the unsorted bin as it is.
  char* a = static_cast<char*>(std::malloc(0x5000));
  char* guard = static_cast<char*>(std::malloc(0x4000));
  std::free(a);
  const std::uintptr_t bad = 0x10000;
  std::memcpy(a + sizeof(void*), &bad, sizeof bad);
  char* b = static_cast<char*>(std::malloc(0x6000));
  std::printf("%p %p\n", static_cast<void*>(guard), static_cast<void*>(b));
  return 90;
}

TEST(RunEnd, FaultInsideTheHeapEndsWithItsMessage) {
  auto res = run_child("heap_fault");
  EXPECT_EQ(res.status, 157) << res.err;
  EXPECT_NE(res.err.find("forrtl: severe (157): Program Exception - access violation\n"),
            std::string::npos)
      << res.err;
}
#else
TEST(RunEnd, FaultInsideTheHeapEndsWithItsMessage) {
  GTEST_SKIP() << "needs glibc's own malloc, which the sanitizers replace and Windows lacks";
}
#endif

// ---- the traceback of a call through a null procedure pointer ----------------------------

namespace {
using proc = int (*)();
proc volatile g_null_proc = nullptr;

[[gnu::noinline]] int call_null_proc() {
  const int r = g_null_proc();
  asm volatile("" ::: "memory");
  return r + 1;
}
}  // namespace

ZRT_CHILD(null_proc_call) {
  std::printf("%llx\n",
              static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&call_null_proc)));
  std::fflush(stdout);
  return call_null_proc();
}

TEST(RunEnd, NullProcedureCallTracebackStartsAtTheCaller) {
  child_options o;
  o.env_set = {kOwnFaults};
  auto res = run_child("null_proc_call", o);
  EXPECT_EQ(res.status, visible_status(157)) << res.err;
  const std::uint64_t caller = std::strtoull(res.out.c_str(), nullptr, 16);
  const std::string err = lf_lines(res.err);
  const auto head = err.find("Source");
  ASSERT_NE(head, std::string::npos) << err;
  const auto first = err.find('\n', head);
  ASSERT_NE(first, std::string::npos) << err;
  // The first frame line: image (17 columns), two blanks, the 16-digit PC.
  const std::string line = err.substr(first + 1, err.find('\n', first + 1) - first - 1);
  ASSERT_GE(line.size(), 35u) << err;
  const std::uint64_t pc = std::strtoull(line.substr(19, 16).c_str(), nullptr, 16);
  EXPECT_GT(pc, caller) << line;
  EXPECT_LT(pc, caller + 0x200) << line;
}

// ---- threads other than the loading one ------------------------------------------------

namespace {
volatile int g_sink = 0;
int deep(int n) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(n);
  g_sink = pad[0];
  if (n < 0) return 0;
  return deep(n + 1) + pad[0];
}
}  // namespace

ZRT_CHILD(thread_stack_overflow) {
  std::thread t([] {
    const std::int32_t value = 1;
    zrt::test::call_items items;
    items.by_address(9, &value).end_list();
    for_iocb iocb{};
    for_write_seq_lis(&iocb, -1, 0, items.desc.data(), items.slots.data());
    deep(0);
  });
  t.join();
  return 90;
}

TEST(RunEnd, StackOverflowOnAnotherThreadIsReported) {
  child_options o;
  o.env_set = {kOwnFaults};
  auto res = run_child("thread_stack_overflow", o);
  EXPECT_EQ(res.status, visible_status(170)) << res.err;
  EXPECT_NE(res.err.find("forrtl: severe (170): Program Exception - stack overflow"),
            std::string::npos)
      << res.err;
}

// ---- a second STOP while the first is running --------------------------------------------

namespace {
std::int32_t stop_in_handler(const std::uint32_t* message, const std::uint32_t*, const char*,
                             std::intptr_t* ctx, std::uint32_t) {
  if (message[0] != 525) return 0;
  if (*ctx == 1) {
    const std::int32_t s = 77;
    for_exit(&s);
  }
  for_stop_core("9", 1, 0, 9, 1);
  return 1;
}

// A record held in unit 30's buffer (FORT30 names the file, FORT_BUFFERED keeps it there).
void buffered_record(std::int32_t value) {
  zrt::test::call_items items;
  items.by_address(9, &value).end_list();
  for_iocb iocb{};
  for_write_seq_lis(&iocb, 30, 0, items.desc.data(), items.slots.data());
}
}  // namespace

ZRT_CHILD(second_stop) {
  buffered_record(12345);
  const std::intptr_t ctx = std::strcmp(argv[0], "exit") == 0 ? 1 : 0;
  for__establish_user_error_handler(stop_in_handler, &ctx, nullptr, nullptr);
  std::feclearexcept(FE_ALL_EXCEPT);
  std::feraiseexcept(FE_DIVBYZERO);
  for_stop_core("3", 1, (1ull << 31) | (1ull << 38), 3, 1);
  return 90;
}

TEST(RunEnd, SecondStopKeepsTheFirstStatusAndItsEndOfRun) {
  for (const char* how : {"stop", "exit"}) {
    zrt::test::temp_dir dir;
    const std::string file = dir.file("out30.txt");
    child_options o;
    o.args = {how};
    o.env_set = {"FORT30=" + file, "FORT_BUFFERED=yes"};
    auto res = run_child("second_stop", o);
    EXPECT_EQ(res.status, 3) << how << ": " << res.err;
    EXPECT_EQ(lf_lines(zrt::test::read_file(file)), "       12345\n") << how;
  }
}

// ---- handlers of the host program -----------------------------------------------------

TEST(RunEnd, HostHandlersInstalledBeforeLoadingStay) {
  const std::string host = zrt::test::program_path("host_handlers");
  const std::string lib = zrt::test::program_path_of_module("zorbelrt");
  child_options o;
  o.env_set = {kOwnFaults};
  auto res = zrt::test::run_program({host, "int", lib}, o);
  EXPECT_EQ(res.status, 7) << res.err;
  EXPECT_EQ(res.err, "");
  // A fault the filter declines goes to the host's handler, not to the system's default.
  o.env_set.push_back("FOR_IGNORE_EXCEPTIONS=yes");
  res = zrt::test::run_program({host, "segv", lib}, o);
  EXPECT_EQ(res.status, 42) << res.err;
  o.env_set.pop_back();
  o.env_set.push_back(kNoTrace);
  res = zrt::test::run_program({host, "segv", lib}, o);
#if defined(_WIN32)
  // The host's signal() handler is the program's handler in the C runtime, which the
  // filter leaves the exception to.
  EXPECT_EQ(res.status, 42) << res.err;
#else
  // Here the filter takes it, and reports it as ever.
  EXPECT_EQ(res.status, visible_status(157)) << res.err;
  EXPECT_NE(res.err.find("forrtl: severe (157): "), std::string::npos) << res.err;
#endif
}

// ---- console events while the program runs on ----------------------------------------

#if !defined(_WIN32)
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_writing{false};
}  // namespace

// Control-C while another thread writes records to two units.
ZRT_CHILD(ctrl_c_while_writing) {
  std::thread([] {
    for (std::int32_t i = 0;; ++i) {
      buffered_record(i);
      zrt::test::call_items items;
      items.by_address(9, &i).end_list();
      for_iocb iocb{};
      for_write_seq_lis(&iocb, 31, 0, items.desc.data(), items.slots.data());
      g_writing = true;
    }
  }).detach();
  while (!g_writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[0])));
  ::kill(::getpid(), SIGINT);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  return 91;
}

// Control-C cuts the main thread's sleep short: the program must not run on to its end.
ZRT_CHILD(ctrl_c_cuts_sleep) {
  const pthread_t main_thread = ::pthread_self();
  std::thread([main_thread] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::pthread_kill(main_thread, SIGINT);
  }).detach();
  ::usleep(500000);
  return 0;
}

TEST(RunEnd, ControlCEndsTheRunWithItsStatusEveryTime) {
  for (int i = 0; i < 8; ++i) {
    zrt::test::temp_dir dir;
    child_options o;
    o.args = {std::to_string(i * 3)};
    o.env_set = {"FORT30=" + dir.file("a.txt"), "FORT31=" + dir.file("b.txt")};
    auto res = run_child("ctrl_c_while_writing", o);
    EXPECT_EQ(res.status, 130) << i << ": " << res.err;
    EXPECT_NE(res.err.find("forrtl: error (200): program aborting due to control-C event\n"),
              std::string::npos)
        << i << ": " << res.err;
    EXPECT_EQ(res.err.find("severe"), std::string::npos) << i << ": " << res.err;
    // The flush of the units and the writing thread never touch a unit at the same time.
    EXPECT_EQ(res.err.find("ThreadSanitizer"), std::string::npos) << i << ": " << res.err;
  }
  auto res = run_child("ctrl_c_cuts_sleep");
  EXPECT_EQ(res.status, 130) << res.err;
  EXPECT_NE(res.err.find("program aborting due to control-C event"), std::string::npos) << res.err;
}

// The system's shutdown (SIGTERM here) ends the process as the system does, but what the
// units hold is written out first.
ZRT_CHILD(shutdown_event) {
  buffered_record(4242);
  std::raise(SIGTERM);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  return 91;
}

TEST(RunEnd, ShutdownWritesTheUnitsOut) {
  zrt::test::temp_dir dir;
  const std::string file = dir.file("out30.txt");
  child_options o;
  o.env_set = {"FORT30=" + file, "FORT_BUFFERED=yes"};
  auto res = run_child("shutdown_event", o);
  EXPECT_EQ(res.status, -SIGTERM) << res.err;
  EXPECT_EQ(lf_lines(zrt::test::read_file(file)), "        4242\n");
}

// A program that forks without exec: a console signal sent to the child is the child's
// alone.  The child reports how its own child ended; the parent must live on to say so.
ZRT_CHILD(signal_to_forked_child) {
  const int sig = std::atoi(argv[0]);
  // The signal waits until the child has its backstop.
  sigset_t block, old;
  ::sigemptyset(&block);
  ::sigaddset(&block, sig);
  ::sigprocmask(SIG_BLOCK, &block, &old);
  const pid_t pid = ::fork();
  if (pid < 0) return 92;
  if (pid == 0) {
    // Should the event go astray, this child must still end.
    ::alarm(20);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    for (;;) ::pause();
  }
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  ::kill(pid, sig);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(st))
    std::printf("child exited %d\n", WEXITSTATUS(st));
  else if (WIFSIGNALED(st))
    std::printf("child ended by signal %d\n", WTERMSIG(st));
  std::fflush(stdout);
  return 7;
}

TEST(RunEnd, ConsoleSignalToAForkedChildEndsOnlyTheChild) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer delivers no signal to a child forked from a process with "
                  "threads";
#endif
  struct row {
    int sig;
    const char* child_end;  // how the forked child ends
    const char* message;    // what it writes on standard error, or null
  };
  for (const row r : {row{SIGINT, "child exited 130\n",
                          "forrtl: error (200): program aborting due to control-C event\n"},
                      row{SIGTERM, "child ended by signal 15\n", nullptr}}) {
    child_options o;
    o.args = {std::to_string(r.sig)};
    auto res = run_child("signal_to_forked_child", o);
    EXPECT_EQ(res.status, 7) << r.sig << ": " << res.err;
    EXPECT_EQ(res.out, r.child_end) << r.sig << ": " << res.err;
    const std::string err = lf_lines(res.err);
    if (r.message) {
      const auto at = err.find(r.message);
      EXPECT_NE(at, std::string::npos) << r.sig << ": " << err;
      // Written once, by the child.
      EXPECT_EQ(err.find(r.message, at + 1), std::string::npos) << r.sig << ": " << err;
    } else {
      EXPECT_EQ(err.find("forrtl"), std::string::npos) << r.sig << ": " << err;
    }
  }
}
#else
TEST(RunEnd, ConsoleSignalToAForkedChildEndsOnlyTheChild) {
  GTEST_SKIP() << "fork is posix only; Windows has no fork";
}
TEST(RunEnd, ControlCEndsTheRunWithItsStatusEveryTime) {
  GTEST_SKIP() << "signals sent to a child; console events of a child without a console of its own are not delivered under Wine";
}
TEST(RunEnd, ShutdownWritesTheUnitsOut) {
  GTEST_SKIP() << "SIGTERM is the posix stand-in's shutdown event";
}
#endif

// ---- the last-error record of errors before a unit is held --------------------------------

// A WRITE on a unit that cannot be taken, with IOSTAT= and without IOMSG=.
ZRT_CHILD(error_without_unit) {
  const std::int32_t value = 1;
  zrt::test::call_items items;
  items.by_address(9, &value).end_list();
  for_iocb iocb{};
  const std::int32_t r = for_write_seq_lis(&iocb, -100, 1, items.desc.data(), items.slots.data());
  std::int32_t number = 0, unit = 0;
  for_errsns(&number, nullptr, nullptr, &unit, nullptr);
  std::printf("r=%d n=%d u=%d\n", r, number, unit);
  return 0;
}

TEST(RunEnd, ErrorBeforeTheUnitIsHeldIsRecorded) {
  auto res = run_child("error_without_unit");
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(lf_lines(res.out), "r=32 n=32 u=-100\n");
}

// ---- a failed close names its file ------------------------------------------------------

#if !defined(_WIN32)
// Unit 30 on a device that refuses writes, with its record still in the buffer; argv[0]:
// "close" for a CLOSE statement, else the end of the run closes it.
ZRT_CHILD(failed_close) {
  buffered_record(7);
  if (std::strcmp(argv[0], "close") == 0) {
    const std::uint8_t end[4] = {FOR_TYPE_END_LIST, 0, 0, 0};
    const std::uint64_t none[1] = {0};
    for_iocb iocb{};
    for_close(&iocb, 30, 0, end, none);
    return 90;
  }
  for_stop_core("", 0, 0, 0, 0);
  return 91;
}

TEST(RunEnd, FailedCloseNamesTheFileAndTheSystemError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  for (const char* how : {"close", "end"}) {
    child_options o;
    o.args = {how};
    o.env_set = {kNoTrace, "FORT30=/dev/full", "FORT_BUFFERED=yes"};
    auto res = run_child("failed_close", o);
    EXPECT_EQ(res.status, 28) << how << ": " << res.err;
    EXPECT_EQ(res.err, std::string("forrtl: ") + std::strerror(ENOSPC) +
                           "\nforrtl: severe (28): CLOSE error, unit 30, file /dev/full\n")
        << how;
  }
}
#else
TEST(RunEnd, FailedCloseNamesTheFileAndTheSystemError) {
  GTEST_SKIP() << "needs a device that refuses writes (/dev/full)";
}
#endif

// ---- system error codes on posix --------------------------------------------------

#if !defined(_WIN32)
#include <unistd.h>

// A PRINT to a pipe whose reader has gone: the system error is the system's own number
// and its text the system's own.
ZRT_CHILD(broken_pipe_text) {
  int fds[2];
  if (::pipe(fds) != 0) return 90;
  ::close(fds[0]);
  if (::dup2(fds[1], 1) != 1) return 91;
  const std::int32_t value = 7;
  zrt::test::call_items items;
  items.by_address(9, &value).end_list();
  for_iocb iocb{};
  const std::int32_t r = for_write_seq_lis(&iocb, -1, 1, items.desc.data(), items.slots.data());
  char text[80];
  for_gerror_(text, sizeof text);
  std::int32_t number = 0, system_error = 0;
  for_errsns(&number, &system_error, nullptr, nullptr, nullptr);
  std::fprintf(stderr, "r=%d n=%d s=%d [%.11s]\n", r, number, system_error, text);
  return 0;
}

TEST(RunEnd, PosixSystemErrorsKeepTheirOwnNumbersAndTexts) {
  auto res = run_child("broken_pipe_text");
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.err, "r=38 n=38 s=" + std::to_string(EPIPE) + " [Broken pipe]\n");
}
#else
TEST(RunEnd, PosixSystemErrorsKeepTheirOwnNumbersAndTexts) {
  GTEST_SKIP() << "checks the posix backend's errno numbers and texts";
}
#endif
