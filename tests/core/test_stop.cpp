// STOP, ERROR STOP, ABORT, EXIT and the end-of-run processing, seen from outside.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/fpe.h"
#include "core/runtime.h"
#include "core/termination.h"
#include "platform/files.h"
#include "units/units.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "zorbelrt/zorbelrt.h"

using zrt::test::child_options;
using zrt::test::lf_lines;
using zrt::test::run_child;
using zrt::test::visible_status;

namespace {

// With bit 27 the stop record goes to standard output as "Return code 3" or "Stop - Program
// terminated."; without it the bare text goes to standard error, as cases 2 and 4 show with "3"
// and "42".
constexpr std::uint64_t k_compat = 1ull << 27;
// The IEEE note needs both bits; ieee_note also tries bit 38 alone and expects silence.
constexpr std::uint64_t k_ieee = (1ull << 31) | (1ull << 38);

// One way out per case; the case number is the child's argument.
int run_stop_case(int n) {
  // The entries called here end the process, so a break leads to 251 only if one of them came
  // back. 250 marks a case number that is not in the list, which keeps a bad table row apart from
  // a failed stop.
  switch (n) {
    case 0:
      for_stop(nullptr, 0);
      break;
    case 1:
      for_stop("done", 4);
      break;
    case 2:
      for_stop_core("3", 1, k_compat, 3, 1);
      break;
    case 3:
      for_stop_core(nullptr, 0, k_compat, 0, 0);
      break;
    case 4:
      for_stop_core("42", 2, 0, 42, 1);
      break;
    case 5:
      for_error_stop(nullptr, 0, 0, 0, 0);
      break;
    case 6:
      for_error_stop(nullptr, 0, k_compat, 0, 0);
      break;
    case 7:
      // Text and code are separate arguments: "oops" is what gets printed, 7 is what the process
      // ends with.
      for_error_stop("oops", 4, 0, 7, 1);
      break;
    case 8:
      for_error_stop("2", 1, k_compat, 2, 1);
      break;
    case 9:
      for_abort("bad", 3);
      break;
    case 10:
      for_abort(nullptr, 0);
      break;
    case 11:
      for_exit(nullptr);
      break;
    case 12: {
      // for_exit takes its status by address. The braces give the constant its own scope, since a
      // jump to a later case label may not pass over its initialisation.
      const std::int32_t s = 5;
      for_exit(&s);
      break;
    }
    case 13: {
      // 300 does not fit in the eight bits a POSIX parent sees (300 mod 256 is 44), so the table
      // keeps the full value and the test passes it through visible_status before comparing.
      const std::int32_t s = 300;
      for_exit(&s);
      break;
    }
    case 14:
      for_error_stop("big", 3, 0, 1000, 1);
      break;
    default:
      return 250;
  }
  return 251;  // never reached
}

// The code and text differ from those of the first stop, so a second stop that took effect would
// show as status 9 or as an extra "9" line.
void stop_again_at_exit() { for_stop_core("9", 1, 0, 9, 1); }
void exit_again_at_exit() {
  const std::int32_t s = 77;
  for_exit(&s);
}

}  // namespace

// The returned value becomes the child's exit status, so 250 and 251 show up in the parent as a
// status mismatch.
ZRT_CHILD(stop_case) { return run_stop_case(std::atoi(argv[0])); }

TEST(Stop, ExitStatusesAndTexts) {
  struct row {
    int n;
    int status;
    const char* out;
    const char* err;
  };
  // Columns are case number, unmapped status, standard output and standard error. Cases 5 and 6
  // show that ERROR STOP without a code ends with 128, and that the compatible form still prints
  // its prefix with nothing after it.
  const row rows[] = {
      {0, 0, "", ""},
      {1, 0, "", "done\n"},
      {2, 3, "Return code 3\n", ""},
      {3, 0, "Stop - Program terminated.\n", ""},
      {4, 42, "", "42\n"},
      {5, 128, "", ""},
      {6, 128, "Return code \n", ""},
      {7, 7, "", "oops\n"},
      {8, 2, "Return code 2\n", ""},
      {9, 134, "", "bad\n"},
      {10, 134, "", ""},
      {11, 0, "", ""},
      {12, 5, "", ""},
      {13, 300, "", ""},
      {14, 1000, "", "big\n"},
  };
  // A process can end just once, so each row needs a fresh child. Both streams are compared in
  // full, which also catches a record sent to the wrong one.
  for (const auto& r : rows) {
    child_options o;
    o.args = {std::to_string(r.n)};
    auto res = run_child("stop_case", o);
    EXPECT_EQ(res.status, visible_status(r.status)) << "case " << r.n;
    EXPECT_EQ(lf_lines(res.out), r.out) << "case " << r.n;
    EXPECT_EQ(lf_lines(res.err), r.err) << "case " << r.n;
  }
}

ZRT_CHILD(stop_twice) {
  // The handler must be registered before the stop, because it is the stop itself that starts exit
  // processing and so brings on the second stop.
  std::atexit(stop_again_at_exit);
  for_stop_core("2", 1, 0, 2, 1);
  return 99;
}

ZRT_CHILD(exit_then_stop) {
  std::atexit(stop_again_at_exit);
  const std::int32_t s = 4;
  for_exit(&s);
  return 99;
}

ZRT_CHILD(stop_then_exit) {
  std::atexit(exit_again_at_exit);
  for_abort("first", 5);
  return 99;
}

TEST(Stop, SecondWayOutKeepsTheFirstStatus) {
  struct row {
    const char* child;
    int status;
    const char* err;
  };
  // The expected error text holds the first record alone: "2\n" for stop_twice and nothing for
  // exit_then_stop, so the late stop must neither change the status nor write its "9".
  const row rows[] = {
      {"stop_twice", 2, "2\n"},
      {"exit_then_stop", 4, ""},
      {"stop_then_exit", 134, "first\n"},
  };
  for (const auto& r : rows) {
    auto res = run_child(r.child);
    EXPECT_EQ(res.status, visible_status(r.status)) << r.child;
    EXPECT_EQ(lf_lines(res.err), r.err) << r.child;
  }
}

ZRT_CHILD(finish_then_stop) {
  if (for_rtl_finish_() != 0) return 90;
  // The end of run may be repeated: the program goes on and stops later.
  if (for_rtl_finish_() != 0) return 91;
  // The STOP record must still reach standard error although the units were already finished
  // twice. The results 90, 91 and 92 tell which step went wrong.
  for_stop("after", 5);
  return 92;
}

TEST(Stop, WorksAfterTheEndOfTheMainProgram) {
  auto res = run_child("finish_then_stop");
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(lf_lines(res.err), "after\n");
}

ZRT_CHILD(ieee_note) {
  // Flags left over from startup would add lines to the report, so the child starts from none and
  // raises just what the mask asks for. Mask 4 gives overflow alone; 15 is 1+2+4+8 and gives the
  // four of them.
  std::feclearexcept(FE_ALL_EXCEPT);
  const int which = std::atoi(argv[0]);
  if (which & 1) std::feraiseexcept(FE_DIVBYZERO);
  if (which & 2) std::feraiseexcept(FE_INVALID);
  if (which & 4) std::feraiseexcept(FE_OVERFLOW);
  if (which & 8) std::feraiseexcept(FE_UNDERFLOW);
  const std::uint64_t flags = std::atoi(argv[1]) ? k_ieee : (1ull << 38);
  for_stop_core(nullptr, 0, flags, 0, 0);
  return 99;
}

TEST(Stop, ReportsSignallingIeeeFlagsWhenAsked) {
  struct row {
    const char* raised;
    const char* valid;
    const char* err;
  };
  // Raising overflow or underflow may also set the inexact flag, yet no row expects a line for it.
  // The lines come in message number order, 525 to 528.
  const row rows[] = {
      {"15", "1",
       "forrtl: warning (525): IEEE_DIVIDE_BY_ZERO is signaling\n"
       "forrtl: warning (526): IEEE_INVALID is signaling\n"
       "forrtl: warning (527): IEEE_OVERFLOW is signaling\n"
       "forrtl: warning (528): IEEE_UNDERFLOW is signaling\n"},
      {"4", "1", "forrtl: warning (527): IEEE_OVERFLOW is signaling\n"},
      {"0", "1", ""},
      {"15", "0", ""},  // bit 38 without bit 31
  };
  for (const auto& r : rows) {
    child_options o;
    o.args = {r.raised, r.valid};
    auto res = run_child("ieee_note", o);
    EXPECT_EQ(res.status, 0) << r.raised << " " << r.valid;
    EXPECT_EQ(lf_lines(res.err), r.err) << r.raised << " " << r.valid;
  }
}

ZRT_CHILD(trap_report) {
  // Five different counts make each report line show which slot it was read from: 1 is underflow,
  // 2 overflow, 3 divide-by-zero, 4 invalid and 5 inexact.
  const std::uint32_t counts[5] = {1, 2, 3, 4, 5};
  zrt::fpe::set_trap_counts(counts);
  // The word is read as hex. Bits 8 to 12 select the report lines in the order of the counts, so
  // 400 is bit 10 and reports the third count, 3.
  for_fpe_word = static_cast<std::uint32_t>(std::strtoul(argv[0], nullptr, 16));
  for_exit(nullptr);
  return 99;
}

TEST(Stop, EndOfRunReportsCountedTraps) {
  struct row {
    const char* word;
    const char* err;
  };
  const row rows[] = {
      {"400", "forrtl: info (299): 3 floating divide-by-zero traps\n"},
      {"0", ""},
      {"1F", ""},  // trap bits alone report nothing
      {"1F00",
       "forrtl: info (300): 1 floating underflow traps\n"
       "forrtl: info (298): 2 floating overflow traps\n"
       "forrtl: info (299): 3 floating divide-by-zero traps\n"
       "forrtl: info (297): 4 floating invalid traps\n"
       "forrtl: info (296): 5 floating inexact traps\n"},
  };
  for (const auto& r : rows) {
    child_options o;
    o.args = {r.word};
    auto res = run_child("trap_report", o);
    EXPECT_EQ(res.status, 0) << r.word;
    EXPECT_EQ(lf_lines(res.err), r.err) << r.word;
  }
}

TEST(Stop, VersionText) {
  const std::string full = "Ostra Fortran RTL Core Library\tV1.0-000\tDec 22 2026";
  // One byte more than the longest request, so that buf[80] can show a write past the length.
  char buf[81];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(for_zorbel_version(buf, 10), 1);
  EXPECT_EQ(std::string(buf, 10), full.substr(0, 10));
  EXPECT_EQ(buf[10], '#');  // no NUL, nothing past the length
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(for_zorbel_version(buf, 80), 1);
  // The text has 51 characters, so a request for 80 is filled up with 29 blanks, as Fortran
  // strings are.
  EXPECT_EQ(std::string(buf, 80), full + std::string(80 - full.size(), ' '));
  EXPECT_EQ(buf[80], '#');
  EXPECT_EQ(for_zorbel_version(buf, 0), 1);
}

TEST(Stop, SmallEntries) {
  EXPECT_EQ(for_active_processes(), 1);
  EXPECT_EQ(for_lt_eq(), 0);
  EXPECT_EQ(for_lt_ne(), 0);
}

TEST(Stop, DemoEndsThroughStopAndErrorStop) {
  const std::string demo = zrt::test::program_path("zorbel_demo");
  auto ok = zrt::test::run_program({demo, "first"});
  EXPECT_EQ(ok.status, 0);
  // The demo prints other things too, so the stop record is searched for within the output and not
  // compared with the whole of it.
  EXPECT_NE(lf_lines(ok.out).find("== STOP 0\nReturn code 0\n"), std::string::npos);
  auto bad = zrt::test::run_program({demo, "errorstop"});
  EXPECT_EQ(bad.status, 3);
  EXPECT_EQ(lf_lines(bad.err), "bad input\n");
}

// ---- units at the end of the run --------------------------------------------------

namespace {

std::string g_closed;
void note_close(std::int32_t unit, bool flushed_only) {
  // Closing unit 7 adds "c7 " and flushing unit 9 adds "f9 ", so the string records both the kind
  // and the order of the calls.
  g_closed += (flushed_only ? "f" : "c") + std::to_string(unit) + " ";
}

// Takes a unit as a statement would and marks it connected; `keep` leaves it held.
for_lub* connect_unit(std::int32_t unit, bool connected, bool keep = false) {
  for_iocb iocb{};
  for_lub* b = nullptr;
  // Callers test the result against null and do not use the block, which matters because the unit
  // may already have been released by then.
  if (for__acquire_lub(unit, &b, &iocb, 9) != 0 || !b) return nullptr;
  if (connected) {
    b->conn_flags |= zrt::lub::conn_connected;
    // A standard handle stands in for an opened file. close_order prints its results after the
    // units are closed, so the closing must leave standard output usable.
    b->handle = zrt::plat::std_handle(1);
  }
  if (!keep) for__release_lub(unit);
  return b;
}

}  // namespace

ZRT_CHILD(close_order) {
  const bool console = std::atoi(argv[0]) != 0;
  zrt::set_exit_close_observer(note_close);
  // The units are connected out of order on purpose; the expected list is ascending, so it cannot
  // come from the order of connection.
  for (std::int32_t u : {1000, 721, 200, 10, 7, 727})
    if (!connect_unit(u, true)) return 90;
  // Unit 8 exists but is not connected, and it must be missing from the list in both modes.
  if (!connect_unit(8, false)) return 91;
  if (!connect_unit(9, true, true)) return 92;  // a statement still holds it
  for__exit_from_console = console ? 1 : 0;
  for_rtl_finish_();
  // The bar separates the two runs: a unit closed twice would appear to the right of it.
  g_closed += "| ";
  // A second run after the units were closed closes nothing.
  for_rtl_finish_();
  std::printf("%s\n", g_closed.c_str());
  // Blocks of ordinary units are gone; the held one stays.
  std::printf("%d %d %d\n", zrt::units::find_lub(7) == nullptr,
              zrt::units::find_lub(1000) == nullptr, zrt::units::find_lub(9) != nullptr);
  return 0;
}

TEST(EndOfRun, ClosesUnitsInTableOrder) {
  struct row {
    const char* console;
    const char* order;
  };
  const row rows[] = {
      {"0", "c7 c10 c200 c721 c727 c1000 | \n1 1 1\n"},
      // From a console event the held unit is only flushed.
      {"1", "c7 f9 c10 c200 c721 c727 c1000 | \n1 1 1\n"},
  };
  for (const auto& r : rows) {
    child_options o;
    o.args = {r.console};
    auto res = run_child("close_order", o);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(lf_lines(res.out), r.order) << r.console;
    EXPECT_EQ(res.err, "");
  }
}

// STOP inside a statement that holds unit 0 (a defined I/O procedure, say).
ZRT_CHILD(stop_unit_held) {
  // The unit stays held, so the stop cannot take unit 0 for its record and runs into error 40.
  if (!connect_unit(0, false, true)) return 90;
  const bool returned = std::atoi(argv[0]) != 0;
  // Bit 0 of the flags asks for the error to be returned. Then r is 40 and the child ends with 100
  // + 40 = 140, silently; without the bit the process ends with 40 and a message.
  const std::int32_t r = for_stop_core("x", 1, returned ? 1 : 0, 0, 0);
  return 100 + r;
}

TEST(Stop, OutputUnitThatCannotBeTaken) {
  child_options o;
  o.args = {"0"};
  auto res = run_child("stop_unit_held", o);
  EXPECT_EQ(res.status, 40);
  EXPECT_NE(lf_lines(res.err).find(
                "forrtl: severe (40): recursive I/O operation, unit 0, file unknown\n"),
            std::string::npos)
      << res.err;
  o.args = {"1"};
  res = run_child("stop_unit_held", o);
  EXPECT_EQ(res.status, 140);
  EXPECT_EQ(res.err, "");
}

// With nothing to take the record the text goes to a box (none in a console program) and
// the program still ends with its stop code.
ZRT_CHILD(stop_without_stream) {
  // The compatible record belongs on standard output, so closing that stream first leaves the
  // record nowhere to go. Status 3 must survive this.
  std::fclose(stdout);
  for_stop_core("3", 1, k_compat, 3, 1);
  return 99;
}

TEST(Stop, EndsNormallyWhenTheStreamIsGone) {
  auto res = run_child("stop_without_stream");
  EXPECT_EQ(res.status, 3);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, "");
}

// The STOP record and PERROR's record go to the files FORT0 and FORT6 name, as records of
// those connections, even when the program never used the unit.
ZRT_CHILD(records_on_named_files) {
  if (std::strcmp(argv[0], "perror") == 0) {
    for_perror_("p", 1);
    return 0;
  }
  // The compatible stop does not come back, so the plain one below is reached in "stop" mode and
  // not after it.
  if (std::strcmp(argv[0], "compat") == 0) for_stop_core("7", 1, k_compat, 7, 1);
  for_stop("done", 4);
  return 99;
}

TEST(Stop, RecordsOnFilesNamedByTheEnvironment) {
  struct row {
    const char* mode;
    const char* var;
    int status;
    std::string record;
  } rows[] = {
      {"stop", "FORT0", 0, "done\n"},
      {"compat", "FORT6", 7, "Return code 7\n"},
      {"perror", "FORT0", 0, " p: \n"},
  };
  for (const row& r : rows) {
    // A new directory per row keeps one row's record out of the next. The file has to be read
    // inside the loop body, while dir still exists.
    zrt::test::temp_dir dir;
    const std::string path = dir.file("named.txt");
    child_options o;
    o.args = {r.mode};
    // The plain STOP and PERROR rows redirect unit 0, the compatible one unit 6. Standard error
    // must stay empty, which shows that the record moved and was not copied.
    o.env_set = {std::string(r.var) + "=" + path};
    const auto res = run_child("records_on_named_files", o);
    EXPECT_EQ(res.status, r.status) << r.mode << res.err;
    EXPECT_EQ(lf_lines(zrt::test::read_file(path)), r.record) << r.mode;
    EXPECT_EQ(res.err, "") << r.mode;
  }
}
