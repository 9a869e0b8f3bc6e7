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
#include <cstring>
#include <string>
#include <thread>

#include "core/runtime.h"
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

// ---- system error codes on posix --------------------------------------------------

#if !defined(_WIN32)
#include <unistd.h>

#include "listio/list_support.h"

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
#endif
