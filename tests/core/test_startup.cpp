/*
 * Checks how the library starts up and the services it offers from then on: command-line
 * splitting, flag variables, heap calls, run-once guards, the coarray hand-off and signal
 * handlers. The argument tests work on the process-wide for__argc and for__argv, so they go
 * through split() and a fixture that puts the real command line back. Heap failures are injected
 * by count, armed just before the call meant to use them up. What would end the process, or needs
 * a fresh start, runs in a child. The coarray tests share one loaded module, and the first of them
 * needs it not yet loaded.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/coarray.h"
#include "core/runtime.h"
#include "intrinsics/signal.h"
#include "platform/platform.h"
#include "support/child.h"
#include "zorbelrt/zorbelrt.h"

using zrt::test::child_options;
using zrt::test::run_child;

namespace {

// Each test that rebuilds the argument vector ends with the process's own one again.
class ArgumentVector : public ::testing::Test {
 protected:
  // Failure injection goes off first: the rebuild takes heap itself, and a failure left armed
  // would cut the restored vector short.
  void TearDown() override {
    zrt::inject_heap_failures(0);
    zrt::release_argument_vector();
    zrt::build_argument_vector(zrt::plat::command_line());
  }
  // Returns copies of the arguments, so a result outlives the next release. The vector built from
  // the line stays in place, which lets a test look at for__argv afterwards.
  static std::vector<std::string> split(const std::string& line) {
    zrt::release_argument_vector();
    zrt::build_argument_vector(line.c_str());
    std::vector<std::string> out;
    for (int i = 0; i < for__argc; ++i) out.emplace_back(for__argv[i]);
    return out;
  }
};

struct argv_case {
  const char* line;  // ^ stands for a double quote
  std::vector<std::string> args;
};

// Applied to the expected arguments as well as to the line, so a ^ in either column of the table
// is a double quote.
std::string unhat(const char* s) {
  std::string r(s);
  for (char& c : r)
    if (c == '^') c = '"';
  return r;
}

}  // namespace

TEST_F(ArgumentVector, SplitsCommandLines) {
  // Inside quotes a doubled quote gives one literal quote and also ends the quoting. In ^a^^b c^
  // the blank after b therefore splits, giving a^b and c; a third quote, as in ^a^^^b c^, opens
  // the quoting again and keeps the blank. A backslash escapes nothing: in \^c it stays as it is
  // and the quote merely opens a quoted part, giving \c.
  const argv_case cases[] = {
      {"prog ^a b^ c", {"prog", "a b", "c"}},
      {"prog ^^ x", {"prog", "", "x"}},
      {"prog a^b c^d", {"prog", "ab cd"}},
      {"prog ^a^^b c^", {"prog", "a^b", "c"}},
      {"prog ^a^^^b c^ d", {"prog", "a^b c", "d"}},
      {"prog ^^^x", {"prog", "^x"}},
      {"prog ^abc", {"prog", "abc"}},
      {" \t prog \t a  b \t ", {"prog", "a", "b"}},
      {"", {}},
      {" \t ", {}},
      {"a\\b \\^c", {"a\\b", "\\c"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> want;
    for (auto& a : c.args) want.push_back(unhat(a.c_str()));
    EXPECT_EQ(split(unhat(c.line)), want) << "line [" << c.line << "]";
  }
}

TEST_F(ArgumentVector, GrowsFromOneToElevenToTwentyOne) {
  split("p");
  char** static_slot = for__argv;
  // Twelve arguments are one more than eleven slots hold. The first and the last are checked
  // because argv[0] has to be carried over each time the array moves.
  EXPECT_EQ(split("p 1 2 3 4 5 6 7 8 9 10 11").size(), 12u);
  EXPECT_NE(for__argv, static_slot);
  EXPECT_STREQ(for__argv[0], "p");
  EXPECT_STREQ(for__argv[11], "11");
}

TEST_F(ArgumentVector, StopsWhenNoSlotCanBeHad) {
  // The text block is had; the array for the second argument is not.
  zrt::release_argument_vector();
  // One allocation is let through, then one fails. The argument "one" survives because the first
  // slot needs no array from the heap.
  zrt::inject_heap_failures(1, 1);
  EXPECT_EQ(split("one two three"), std::vector<std::string>{"one"});
  // No text block: no argument at all.
  zrt::release_argument_vector();
  zrt::inject_heap_failures(1);
  EXPECT_TRUE(split("one two").empty());
}

TEST_F(ArgumentVector, QuotingRoundTrips) {
  const char* args[] = {"plain", "two words", "", "a\"b", "\"", "tab\there", "\"\"\"", "end\""};
  std::string line = "prog";
  std::vector<std::string> want{"prog"};
  // Every argument is quoted by itself and joined with a single blank, so split() must undo
  // exactly what quote_argument did. The empty string is the case that needs visible quotes: bare
  // blanks yield no argument at all.
  for (const char* a : args) {
    char q[64];
    zrt::plat::quote_argument(a, q, sizeof q);
    line += ' ';
    line += q;
    want.emplace_back(a);
  }
  EXPECT_EQ(split(line), want) << line;
}

TEST(EnvName, JudgesValues) {
  struct env_case {
    const char* value;  // null: unset
    int want;
  };
  // These three strings pin the length limit. A 1 in the last of 260 digits still counts, so all
  // 260 are looked at, while 261 digits give 0 although each one is a 1.
  const std::string digits260(260, '0');
  std::string digits260_one = digits260;
  digits260_one[259] = '1';
  std::string digits261(261, '1');
  // A number is true when any digit is not zero, whatever its size: 4294967296 is 2^32, which
  // would read as 0 if cut to 32 bits, and the twenty nines do not fit in 64. A sign or a blank
  // makes the value false.
  const env_case cases[] = {
      {"TRUE", 1},
      {"yes", 1},
      {"Y", 1},
      {"1", 1},
      {"007", 1},
      {"t", 1},
      {"0", 0},
      {"000", 0},
      {"false", 0},
      {"no", 0},
      {" 1", 0},
      {"+1", 0},
      {"1 ", 0},
      {"", 0},
      {nullptr, 0},
      {"4294967296", 1},
      {"99999999999999999999", 1},
      {digits260.c_str(), 0},
      {digits260_one.c_str(), 1},
      {digits261.c_str(), 0},
  };
  for (const auto& c : cases) {
    zrt::plat::env_set("ZRT_TEST_FLAG", c.value);
    EXPECT_EQ(for_check_env_name("ZRT_TEST_FLAG"), c.want)
        << "value [" << (c.value ? std::string(c.value).substr(0, 30) : "(unset)") << "]";
  }
  zrt::plat::env_set("ZRT_TEST_FLAG", nullptr);
  EXPECT_EQ(for_check_env_name(nullptr), 0);
}

TEST(Heap, SizeZeroGivesNullAndSuccess) {
  // Starts out non-null, so the null found afterwards must have been stored by the call.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(for__vm_get(0, 0, &p), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(for__vm_free(nullptr), 0);
}

TEST(Heap, ReallocToZeroFreesOnce) {
  void* p = nullptr;
  ASSERT_EQ(for__vm_get(32, 0, &p), 0);
  EXPECT_EQ(for__vm_realloc(0, &p, 32), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(for__vm_realloc(0, &p, 0), 0);  // a null block: nothing freed twice
  EXPECT_EQ(p, nullptr);
}

TEST(Heap, ReallocFallsBackToCopyThenReports41) {
  void* p = nullptr;
  ASSERT_EQ(for__vm_get(16, 0, &p), 0);
  std::memcpy(p, "0123456789abcdef", 16);
  // realloc fails, a fresh block is taken and the old contents copied.
  zrt::inject_heap_failures(1);
  // The last argument is the old size, which tells the fallback how many bytes to copy.
  ASSERT_EQ(for__vm_realloc(64, &p, 16), 0);
  EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
  // Both fail: 41 and the old block stays valid.
  void* before = p;
  zrt::inject_heap_failures(2);
  // Two failures are needed to get here: the first stops the realloc, the second the fresh block.
  EXPECT_EQ(for__vm_realloc(1 << 20, &p, 64), 41);
  EXPECT_EQ(p, before);
  EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
  // A shrink by the fallback copies only the new size.
  zrt::inject_heap_failures(1);
  // The block is now 8 bytes and the stated old size 64, so copying the old size would run past
  // its end.
  ASSERT_EQ(for__vm_realloc(8, &p, 64), 0);
  EXPECT_EQ(std::memcmp(p, "01234567", 8), 0);
  for__vm_free(p);
  void* q = nullptr;
  zrt::inject_heap_failures(1);
  EXPECT_EQ(for__vm_get(8, 0, &q), 41);
  EXPECT_EQ(q, nullptr);
}

namespace {
for_once_guard g_reenter_guard;
// Calls for__run_once on the guard it is itself running under, so the inner call finds that guard
// busy.
void reenter() { for__run_once(&g_reenter_guard, reenter); }
int g_once_runs = 0;
void count_run() { ++g_once_runs; }
}  // namespace

ZRT_CHILD(run_once_reenters) {
  for__run_once(&g_reenter_guard, reenter);
  return 0;
}

// A finished run leaves done at 1 and busy back at 0. The re-entry needs a child because it ends
// the process with status 152.
TEST(RunOnce, RunsOnceAndEndsWith152OnReentry) {
  for_once_guard guard{0, 0};
  for__run_once(&guard, count_run);
  for__run_once(&guard, count_run);
  EXPECT_EQ(g_once_runs, 1);
  EXPECT_EQ(guard.done, 1u);
  EXPECT_EQ(guard.busy, 0u);
  auto r = run_child("run_once_reenters");
  EXPECT_EQ(r.status, zrt::test::visible_status(152));
}

TEST(Startup, StateAfterLoad) {
  EXPECT_GT(for__process_start_time(), 1.2e10);  // seconds since 1601: past 1981
  EXPECT_GE(for__argc, 1);
  EXPECT_GE(for__lock_init_count, 1u);
  for_rtl_init_(0, 0);  // finds the work done
  EXPECT_EQ(for__lock_init_count, 1u);
  const int32_t ask = 3, set = 1;
  EXPECT_EQ(for_set_reentrancy(&ask), 0u);
  EXPECT_EQ(for_set_reentrancy(&set), 0u);
  EXPECT_EQ(for_get_hbw_availability(), 3);
}

TEST(Startup, SetlocaleWorksWithoutHostRuntime) {
  // With a null name setlocale only asks for the current locale, so other tests are not affected.
  const char* loc = for__setlocale(0 /* LC_ALL on both */, nullptr);
  ASSERT_NE(loc, nullptr);
}

TEST(Startup, FastmemPolicy) {
  EXPECT_EQ(for_set_fastmem_policy(2), for_set_fastmem_policy(0));
  // The value returned is the setting before the call. 7 is not accepted, so the next call still
  // sees 2; 1 is accepted, and the last call sees it.
  EXPECT_EQ(for_set_fastmem_policy(7), 2);
  EXPECT_EQ(for_set_fastmem_policy(1), 2);
  EXPECT_EQ(for_set_fastmem_policy(0), 1);
}

TEST(Startup, RealProgramSeesItsArgumentsAndPolicy) {
  child_options opts;
  // Both variables together give policy 3. FOR_FASTMEM_NORETRY alone gives 1, the same as the
  // quoting test below gets without adding either.
  opts.env_set = {"FOR_FASTMEM_NORETRY=1", "FOR_FASTMEM_RETRY=yes"};
  auto r = zrt::test::run_program(
      {zrt::test::program_path("startup_probe"), "alpha", "two words", "x"}, opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zrt::test::lf_lines(r.out), "argc=4\n[alpha]\n[two words]\n[x]\npolicy=3\nstart=1\n")
      << r.err;

  opts.env_set = {"FOR_FASTMEM_NORETRY=1"};
  r = zrt::test::run_program({zrt::test::program_path("startup_probe")}, opts);
  EXPECT_EQ(zrt::test::lf_lines(r.out), "argc=1\npolicy=1\nstart=1\n");
}

// Takes the quoting through a real process start, where the tests above only use split().
TEST(Startup, RealProgramSeesQuotesInArguments) {
  child_options opts;
  opts.library_quoting = true;
  auto r = zrt::test::run_program(
      {zrt::test::program_path("startup_probe"), "say \"hi\"", "", "\t", "\"\"\""}, opts);
  EXPECT_EQ(zrt::test::lf_lines(r.out),
            "argc=5\n[say \"hi\"]\n[]\n[\t]\n[\"\"\"]\npolicy=1\nstart=1\n")
      << r.err;
}

TEST(Coarray, HandOffOnlyWithArgumentsAndOnlyWhenLoaded) {
  // Not loaded yet: nothing happens whatever the arguments.
  for_rtl_init_(7, 9);
  void* pelk = zrt::plat::module_load(zrt::test::program_path_of_module("pelk").c_str());
  ASSERT_NE(pelk, nullptr);
  using calls_fn = int (*)(int64_t*, int64_t*, void**);
  auto calls = reinterpret_cast<calls_fn>(zrt::plat::module_symbol(pelk, "pelk_test_calls"));
  ASSERT_NE(calls, nullptr);
  int64_t a1 = 0, a2 = 0;
  void* diag = nullptr;
  for_rtl_init_(0, 0);
  // Still 0: neither the call made before loading nor the one with two zeros reached the module.
  // One nonzero argument is enough, as (0, 5) and (-3, 0) show below.
  EXPECT_EQ(calls(&a1, &a2, &diag), 0);
  for_rtl_init_(0, 5);
  EXPECT_EQ(calls(&a1, &a2, &diag), 1);
  EXPECT_EQ(a1, 0);
  EXPECT_EQ(a2, 5);
  EXPECT_NE(diag, nullptr);
  for_rtl_init_(-3, 0);
  EXPECT_EQ(calls(&a1, &a2, &diag), 2);
  EXPECT_EQ(a1, -3);
  EXPECT_EQ(a2, 0);
}

TEST(Coarray, ImageNumberAbortAndFinalizeReachTheLoadedLibrary) {
  void* pelk = zrt::plat::module_load(zrt::test::program_path_of_module("pelk").c_str());
  ASSERT_NE(pelk, nullptr);
  using state_fn = const char* (*)(int*, int32_t*, int32_t*);
  auto state = reinterpret_cast<state_fn>(zrt::plat::module_symbol(pelk, "pelk_test_state"));
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(zrt::coarray_this_image(), 4);
  EXPECT_EQ(zrt::coarray_this_image(), 4);
  // With this module loaded the abort comes back to the caller, so the finalize after it can be
  // checked in the same process.
  zrt::coarray_abort("forrtl: severe (41): insufficient virtual memory\n");
  zrt::coarray_finalize(1, 128);
  int image_calls = 0;
  int32_t kind = 0, code = 0;
  EXPECT_STREQ(state(&image_calls, &kind, &code),
               "forrtl: severe (41): insufficient virtual memory\n");
  EXPECT_EQ(image_calls, 1);  // cached after the first call
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(code, 128);
}

namespace {
int g_signal_seen = 0;
void on_signal(int) { ++g_signal_seen; }
}  // namespace

TEST(Signal, InstallsInTheLibrarysOwnRuntime) {
  auto previous = for__signal(SIGTERM, on_signal);
  // raise() returns only after the handler has run on this thread, so a plain int can be read
  // right away.
  std::raise(SIGTERM);
  EXPECT_EQ(g_signal_seen, 1);
  // Puts the earlier handler back, or the default action when there was none, so on_signal does
  // not stay installed for the rest of the process.
  for__signal(SIGTERM, previous ? previous : SIG_DFL);
}
