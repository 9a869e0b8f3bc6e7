// OPEN: the specifier walk, its errors in both message modes, NEWUNIT numbers and the
// reports of an OPEN without IOSTAT=.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "support/child.h"
#include "support/tmpdir.h"
#include "units/env_guard.h"
#include "units/keyword_list.h"
#include "units/for_aio.h"
#include "units/for_close.h"
#include "units/units.h"
#include "zorbelrt/units.h"

using namespace zrt::lub;
using namespace zrt::test;
namespace fs = std::filesystem;

namespace {

std::int32_t open_with(std::int32_t unit, std::uint64_t flags, specifiers& s) {
  return run_statement(for_open, unit, flags, s);
}
// Always closes with f_iostat, so a failure comes back as a code instead of ending the test
// program. A null status leaves the specifier out, and the unit is then closed by its default
// rule.
std::int32_t close_unit(std::int32_t unit, const char* status = nullptr) {
  specifiers s;
  if (status) s.text(s_dispose, status);
  return run_statement(for_close, unit, f_iostat, s);
}

// One faulty OPEN with the code it gives in each message mode. For many rows the two are the same;
// for others the specific mode tells more, as with ACCESS= on a connected unit, 48 against 572.
struct error_row {
  const char* what;
  bool connected;  // the unit is first connected to the test file by the same program unit
  // Receives the path of the test file because the rows that open again have to name the same
  // file. Naming it makes the OPEN a change to the existing connection.
  std::function<void(specifiers&, const std::string& file)> specs;
  std::int32_t general;
  std::int32_t specific;
};

}  // namespace

// All the rows share unit 31 and run once per mode, so each pass has to leave the unit closed. A
// connection left over would turn the next row into a second OPEN of a connected unit and change
// its code.
TEST(Open, ErrorsInBothMessageModes) {
  temp_dir dir;
  const std::string file = dir.file("conn.txt");
  write_file(file, "");
  // clang-format off
  const error_row rows[] = {
      {"leading blank", false, [](specifiers& s, auto&) { s.text(s_status, " OLD"); }, 45, 45},
      {"one blank", false, [](specifiers& s, auto&) { s.text(s_status, " "); }, 45, 45},
      {"empty text", false, [](specifiers& s, auto&) { s.text(s_status, ""); }, 45, 45},
      {"unknown FORM", false, [](specifiers& s, auto&) { s.text(s_form, "FORMATED"); }, 45, 45},
      {"code 1", false, [](specifiers& s, auto&) { s.i8(1, 0); }, 48, 48},
      {"code 87", false, [](specifiers& s, auto&) { s.i8(87, 0); }, 48, 48},
      {"code 3", false, [](specifiers& s, auto&) { s.i8(3, 0); }, 48, 48},
      {"code 53", false, [](specifiers& s, auto&) { s.i8(53, 0); }, 48, 48},
      {"ACCESS=7 again", true, [](specifiers& s, auto& f) { s.text(s_file, f.c_str()).i8(s_access, 7); }, 48, 572},
      {"FORM=3 again", true, [](specifiers& s, auto& f) { s.text(s_file, f.c_str()).i8(s_form, 5); }, 48, 574},
      {"BLANK=5 again", true, [](specifiers& s, auto& f) { s.text(s_file, f.c_str()).i8(s_blank, 5); }, 48, 573},
      {"DELIM=7 again", true, [](specifiers& s, auto& f) { s.text(s_file, f.c_str()).i8(s_delim, 7); }, 48, 751},
      {"PAD=9 again", true, [](specifiers& s, auto& f) { s.text(s_file, f.c_str()).i8(s_pad, 9); }, 48, 753},
      {"CARRIAGECONTROL=9 again", true, [](specifiers& s, auto& f) { s.text(s_file, f.c_str()).i8(s_carriage, 9); }, 48, 754},
      {"TITLE again", true, [](specifiers& s, auto& f) { s.text(s_file, f.c_str()).text(s_title, "w"); }, 564, 564},
      {"IOFOCUS again", true, [](specifiers& s, auto& f) { s.text(s_file, f.c_str()).i8(s_iofocus, 1); }, 562, 562},
      {"FORM= mismatch again", true, [](specifiers& s, auto& f) { s.text(s_file, f.c_str()).text(s_form, "UNFORMATTED"); }, 104, 560},
      {"STATUS=NEW again", true, [](specifiers& s, auto& f) { s.text(s_file, f.c_str()).text(s_status, "NEW"); }, 104, 104},
  };
  // clang-format on
  for (const bool specific : {false, true}) {
    const std::uint64_t mode = specific ? f_specific : 0;
    for (const auto& r : rows) {
      const std::int32_t unit = 31;
      if (r.connected) {
        // The first OPEN uses its own list and the same mode as the second, so the faulty
        // specifier is the only new thing in the statement being tested.
        specifiers first;
        first.text(s_file, file.c_str());
        ASSERT_EQ(open_with(unit, f_iostat | mode, first), 0) << r.what;
      }
      char msg[120];
      // The filler shows whether IOMSG= was written at all: an untouched variable would come back
      // as 120 of these characters.
      std::memset(msg, '#', sizeof msg);
      specifiers s;
      s.var(s_iomsg, msg, sizeof msg);  // first: a walk error stops the walk
      r.specs(s, file);
      const std::int32_t want = specific ? r.specific : r.general;
      EXPECT_EQ(open_with(unit, f_iostat | mode, s), want)
          << r.what << (specific ? " (specific)" : "");
      EXPECT_NE(trimmed(msg, sizeof msg), std::string(sizeof msg, '#')) << r.what;
      EXPECT_EQ(msg[sizeof msg - 1], ' ') << r.what;  // the variable is blank-padded
      // Also done for rows that never connected the unit, so it relies on closing an unconnected
      // unit giving 0.
      EXPECT_EQ(close_unit(unit), 0) << r.what;
      // Closing may drop the block or keep it without a connection. Either will do; only a block
      // still marked connected would spoil the next row.
      for_lub* b = zrt::units::find_lub(unit);
      EXPECT_TRUE(b == nullptr || !(b->conn_flags & conn_connected)) << r.what;
    }
  }
}

// Trailing blanks are ignored, as Fortran texts are often padded, but a leading blank is not: "OLD
// " is accepted here, while " OLD" gives 45 in the table above.
TEST(Open, ValueTextsAreMatchedUpperCasedWithoutTrailingBlanks) {
  temp_dir dir;
  const std::string file = dir.file("old.txt");
  // The file has to exist beforehand, since STATUS='OLD' refuses to create one.
  write_file(file, "x\n");
  for (const char* status : {"old", "OLD  ", "Old"}) {
    specifiers s;
    s.text(s_file, file.c_str()).text(s_status, status);
    EXPECT_EQ(open_with(32, f_iostat, s), 0) << status;
    EXPECT_EQ(close_unit(32), 0);
  }
}

TEST(Open, UnknownValueBeforeIomsgStillFillsIt) {
  char msg[80];
  specifiers s;
  // The bad value stands before IOMSG= in the list, so the message variable has to be found
  // although the walk has already met its error.
  s.text(s_status, "ANCIENT").var(s_iomsg, msg, sizeof msg);
  EXPECT_EQ(open_with(33, f_iostat, s), 45);
  // Only the start is compared. These 46 characters fit in the 80 of the variable, and what
  // follows them may depend on the file.
  EXPECT_EQ(trimmed(msg, sizeof msg).rfind("keyword value error in OPEN statement, unit 33", 0), 0u)
      << trimmed(msg, sizeof msg);
  EXPECT_EQ(close_unit(33), 0);
}

TEST(Open, IntegerValuesAreStoredAsGiven) {
  temp_dir dir;
  const std::string file = dir.file("direct.bin");
  // RECL given as INTEGER(4) and as INTEGER(8); CONVERT=0 stands for NATIVE.
  specifiers s;
  s.text(s_file, file.c_str()).text(s_access, "DIRECT").i4(s_recl, 24).i8(s_convert, 0);
  ASSERT_EQ(open_with(34, f_iostat, s), 0);
  for_lub* b = zrt::units::find_lub(34);
  ASSERT_NE(b, nullptr);
  // RECL=24 arrives as a 4-byte integer and must be read with that width; reading 8 bytes could
  // pick up whatever lies next to it.
  EXPECT_EQ(b->recl, 24u);
  EXPECT_FALSE(b->io_flags & io_byte_swap);
  EXPECT_EQ(close_unit(34), 0);
}

TEST(Open, ConnectedUnitIsReleasedAndItsStatementStateCleared) {
  temp_dir dir;
  char msg[40];
  const std::string file = dir.file("a.txt");
  specifiers s;
  s.text(s_file, file.c_str()).var(s_iomsg, msg, sizeof msg);
  for_iocb iocb{};
  // Called directly instead of through open_with, because the test needs to look at the control
  // block after the statement.
  ASSERT_EQ(for_open(&iocb, 35, f_iostat, s.list(), s.values()), 0);
  EXPECT_EQ(iocb.lub, nullptr);
  for_lub* b = zrt::units::find_lub(35);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->conn_flags & conn_connected);
  // OPEN holds the block while it works and must give it back, or the next statement on unit 35
  // would find it busy.
  EXPECT_FALSE(b->busy & busy_held);
  EXPECT_FALSE(b->return_flags & ret_err);
  // The message variable belongs to the caller and may be gone by the next statement, so its
  // address and length must not stay in a block that lives on with the connection.
  EXPECT_EQ(b->stmt->iomsg, nullptr);
  EXPECT_EQ(b->stmt->iomsg_length, 0u);
  EXPECT_EQ(close_unit(35), 0);
}

// ---- NEWUNIT ------------------------------------------------------------------

class NewUnit : public ::testing::Test {
 protected:
  // Scratch files go into this test's own folder, and the number counters start afresh. Without
  // the reset, the exact numbers expected below would depend on which tests ran before.
  void SetUp() override {
    env_.set("FORT_TMPDIR", dir_.path().string().c_str());
    zrt::units::reset_newunit_state();
  }
  // The type code has to match T, because the runtime stores the number through the bare address:
  // the tests pass 5 for 1 byte, 7 for 2, 9 for 4 and 11 for 8. A code that is too wide would
  // write past the variable.
  template <typename T>
  std::int32_t open_new(T* var, int type, std::uint64_t flags = f_iostat,
                        const char* status = "SCRATCH", const char* file = nullptr) {
    specifiers s;
    s.address(s_newunit, type, var);
    if (status) s.text(s_status, status);
    if (file) s.text(s_file, file);
    // The 99 is just an argument the call needs; with NEWUNIT= present the unit gets the number
    // chosen by the runtime, as the tests below show.
    return open_with(99, flags, s);
  }
  temp_dir dir_;
  zrt::test::env_guard env_;
};

TEST_F(NewUnit, Integer1NumbersComeFromMinus7DownAndReturnAtClose) {
  std::int8_t a = 0, b = 0, c = 0;
  ASSERT_EQ(open_new(&a, 5), 0);
  ASSERT_EQ(open_new(&b, 5), 0);
  EXPECT_EQ(a, -7);
  EXPECT_EQ(b, -8);
  EXPECT_EQ(close_unit(a), 0);
  ASSERT_EQ(open_new(&c, 5), 0);
  // Numbers are taken from the top of the range, so the freed -7 is handed out again before -9 is
  // tried.
  EXPECT_EQ(c, -7);  // closed, so free again
  EXPECT_EQ(close_unit(b), 0);
  EXPECT_EQ(close_unit(c), 0);
}

// The three wider types draw on one sequence. It starts at -129, the first number a 1-byte
// variable cannot hold, which leaves -7 to -128 for INTEGER(1).
TEST_F(NewUnit, WiderVariablesGetNumbersBelowMinus128) {
  std::int32_t a = 0;
  std::int64_t b = 0;
  std::int16_t c = 0;
  ASSERT_EQ(open_new(&a, 9), 0);
  ASSERT_EQ(open_new(&b, 11), 0);
  ASSERT_EQ(open_new(&c, 7), 0);
  EXPECT_EQ(a, -129);
  EXPECT_EQ(b, -130);
  EXPECT_EQ(c, -131);
  for (std::int32_t u : {a, static_cast<std::int32_t>(b), static_cast<std::int32_t>(c)})
    EXPECT_EQ(close_unit(u), 0);
}

TEST_F(NewUnit, FileOrScratchIsRequiredAndTheNumberGoesBack) {
  std::int8_t a = 99, b = 0;
  // STATUS='OLD' without FILE= names nothing to connect, so the OPEN fails with 117. The variable
  // keeps its 99: a program must not see a unit number that was never connected.
  EXPECT_EQ(open_new(&a, 5, f_iostat, "OLD"), 117);
  EXPECT_EQ(a, 99);  // not written
  ASSERT_EQ(open_new(&b, 5), 0);
  EXPECT_EQ(b, -7);  // the failed OPEN gave its number back
  EXPECT_EQ(close_unit(b), 0);
}

TEST_F(NewUnit, FailedConnectionGivesTheNumberBack) {
  std::int8_t a = 99, b = 0;
  const std::string missing = dir_.file("no/such/file.txt");
  EXPECT_NE(open_new(&a, 5, f_iostat, "OLD", missing.c_str()), 0);
  EXPECT_EQ(a, 99);
  // The failure comes later here, after a number was chosen, so the block made for -7 has to be
  // dropped along with the number.
  EXPECT_EQ(zrt::units::find_lub(-7), nullptr);  // no block left behind
  ASSERT_EQ(open_new(&b, 5), 0);
  EXPECT_EQ(b, -7);
  EXPECT_EQ(close_unit(b), 0);
}

TEST_F(NewUnit, NumberOfAUnitThatStaysConnectedIsNotFreed) {
  std::int8_t a = 0, b = 0;
  ASSERT_EQ(open_new(&a, 5), 0);
  // The CLOSE itself is refused, so -7 stays in use. Freeing it at this point would let the next
  // OPEN take the number of a unit that is still connected, which is why b must get -8.
  EXPECT_EQ(close_unit(a, "KEEP"), 46);  // a scratch file cannot be kept: still connected
  ASSERT_EQ(open_new(&b, 5), 0);
  EXPECT_EQ(b, -8);
  EXPECT_EQ(close_unit(a), 0);
  EXPECT_EQ(close_unit(b), 0);
}

TEST_F(NewUnit, NoInteger1NumberLeftGives550) {
  std::int8_t v[122];
  int opened = 0;
  for (auto& x : v) {
    // Stops at the first failure, so that the loop at the end closes only units that were really
    // opened and never an unset element.
    if (open_new(&x, 5) != 0) break;
    ++opened;
  }
  // 128 - 7 + 1 = 122, which fills the array exactly. The next request has nothing left to take
  // and gives 550 instead of moving on to -129.
  EXPECT_EQ(opened, 122);  // -7 .. -128
  std::int8_t extra = 0;
  EXPECT_EQ(open_new(&extra, 5), 550);
  for (int i = 0; i < opened; ++i) EXPECT_EQ(close_unit(v[i]), 0);
}

// ---- reports without IOSTAT= --------------------------------------------------

ZRT_CHILD(open_bad_value_no_iostat) {
  specifiers s;
  s.text(s_status, "ANCIENT");
  // Without f_iostat the error has to end the process inside this call. If it came back, the child
  // would return 0 and the parent's status check would fail.
  open_with(21, 0, s);
  return 0;
}

ZRT_CHILD(open_character_readonly) {
  specifiers s;
  s.text(s_readonly, "YES");
  // IOSTAT= is requested here, yet the program still ends: a failed internal check is not an I/O
  // error that the caller may handle.
  open_with(22, f_iostat, s);
  return 0;
}

TEST(OpenReports, BadValueWithoutIostatEndsTheProgramWith45) {
  const auto r = run_child("open_bad_value_no_iostat");
  EXPECT_EQ(r.status, visible_status(45));
  EXPECT_NE(r.err.find("forrtl: severe (45): keyword value error in OPEN statement, unit 21"),
            std::string::npos)
      << r.err;
}

TEST(OpenReports, CharacterValueWithoutValueTableIsAnInternalFailure) {
  const auto r = run_child("open_character_readonly");
  EXPECT_EQ(r.status, visible_status(8));
  EXPECT_NE(r.err.find("internal consistency check failure, file for_open"), std::string::npos)
      << r.err;
}

// ---- errors without a unit, DEFINE FILE, ASYNCHRONOUS= ----------------------------

TEST(Open, ErrorWithoutAUnitReachesIomsgThroughACarrier) {
  char msg[80];
  std::memset(msg, '#', sizeof msg);
  specifiers with;
  with.var(s_iomsg, msg, sizeof msg);
  // -200 is refused at once, so there is no unit block to carry the message. It has to reach the
  // variable another way, and the number must not show up in the unit table afterwards.
  EXPECT_EQ(open_with(-200, f_iostat, with), 32);  // no such unit without NEWUNIT=
  EXPECT_EQ(trimmed(msg, sizeof msg).rfind("invalid logical unit number, unit -200", 0), 0u)
      << trimmed(msg, sizeof msg);
  EXPECT_EQ(zrt::units::find_lub(-200), nullptr);  // the carrier is not filed
  specifiers without;
  // The same error with no variable to fill must give the same code.
  EXPECT_EQ(open_with(-200, f_iostat, without), 32);
}

ZRT_CHILD(open_invalid_unit_no_iostat) {
  specifiers s;
  open_with(-200, 0, s);
  return 0;
}

TEST(OpenReports, InvalidUnitWithoutIostatNamesTheFileUnknown) {
  const auto r = run_child("open_invalid_unit_no_iostat");
  EXPECT_EQ(r.status, visible_status(32));
  EXPECT_NE(r.err.find("forrtl: severe (32): invalid logical unit number, unit -200, file unknown"),
            std::string::npos)
      << r.err;
}

// Sets by hand the mark that DEFINE FILE would leave, then releases the block, because OPEN has to
// acquire it itself. The refused OPEN must leave the unit unconnected and free, and b may be read
// until the block is deallocated.
TEST(Open, UnitNamedInDefineFileGives21) {
  for_lub* b = nullptr;
  ASSERT_EQ(for__acquire_lub(36, &b, nullptr, for_kind_query), 0);
  b->return_flags |= ret_define_file;
  ASSERT_EQ(for__release_lub(36), 0);
  temp_dir dir;
  const std::string file = dir.file("df.txt");
  specifiers s;
  s.text(s_file, file.c_str());
  EXPECT_EQ(open_with(36, f_iostat, s), 21);
  EXPECT_FALSE(b->conn_flags & conn_connected);
  EXPECT_FALSE(b->busy & busy_held);
  EXPECT_EQ(for__deallocate_lub(36), 0);
}

// Starts from an ordinary block without a connection. The asynchronous OPEN needs one with a lock
// record, so b must not be used after the OPEN; the new block is fetched through for__acquire_lub.
TEST(Open, AsynchronousOpenOfAUnitWithAnOrdinaryBlockTakesItAfresh) {
  for_lub* b = nullptr;
  ASSERT_EQ(for__acquire_lub(37, &b, nullptr, for_kind_query), 0);  // as INQUIRE leaves it
  ASSERT_EQ(for__release_lub(37), 0);
  temp_dir dir;
  const std::string file = dir.file("async.bin");
  specifiers s;
  s.text(s_file, file.c_str()).text(s_asynchronous, "YES").text(s_form, "UNFORMATTED");
  EXPECT_EQ(open_with(37, f_iostat, s), 0);
  // A block with a lock record is filed in the thread index only.
  EXPECT_EQ(zrt::units::find_lub(37), nullptr);
  for_lub* now = nullptr;
  ASSERT_EQ(for__acquire_lub(37, &now, nullptr, for_kind_query), 0);
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now->lock, nullptr);
  EXPECT_TRUE(now->conn_flags & conn_connected);
  // Has to come before the CLOSE, which acquires the unit itself.
  ASSERT_EQ(for__release_lub(37), 0);
  EXPECT_EQ(close_unit(37), 0);
  EXPECT_EQ(for__unit_number_free(37), 1);
}

#if defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
#include <sanitizer/lsan_interface.h>
// Defined only where the address sanitizer is in use and the platform has its leak detector. The
// child and its test both depend on it.
#define ZRT_LEAK_CHECK 1
#endif

ZRT_CHILD(open_blank_name_fails) {
  // A blank FILE= names no file: each attempt fails, and gives back all it took.
  for (int i = 0; i < 4; ++i) {
    specifiers s;
    s.text(s_file, "   ").text(s_status, "OLD");
    // The exit status tells the outcomes apart: 2 if an OPEN unexpectedly succeeds, 1 if memory
    // was leaked, 0 if all four attempts failed and nothing was lost.
    if (run_statement(for_open, 60, f_iostat, s) == 0) return 2;
  }
#ifdef ZRT_LEAK_CHECK
  // This form of the check reports leaks without ending the process, so the child can choose its
  // own status. In a separate process, leaks from other tests cannot be counted.
  return __lsan_do_recoverable_leak_check() != 0 ? 1 : 0;
#else
  return 0;
#endif
}

TEST(Open, FailedOpenOfABlankNameLeavesNothingAllocated) {
#ifndef ZRT_LEAK_CHECK
  // Without the detector the child would return 0 whether or not memory was lost, so a pass would
  // prove nothing.
  GTEST_SKIP() << "the leak check needs the address sanitizer's leak detector";
#else
  const auto r = run_child("open_blank_name_fails");
  EXPECT_EQ(r.status, 0) << r.err;
#endif
}

TEST(Open, DotDotAfterASymbolicLinkIsTheSystemsFile) {
  if (under_wine()) GTEST_SKIP() << "symbolic links of the host are not Windows'";
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links are not made by this test on Windows";
#else
  // link -> real/sub, so link/.. is real for the system, not the folder that holds link.
  temp_dir dir;
  fs::create_directories(dir.path() / "real" / "sub");
  fs::create_directory_symlink(dir.path() / "real" / "sub", dir.path() / "link");
  // The two files have different contents, so the end of the test can tell which one was opened.
  // Reducing "link/../x" by its text alone would give the x beside link.
  write_file(dir.file("real/x"), "theirs");
  write_file(dir.file("x"), "mine");
  const std::string name = dir.file("link/../x");
  specifiers s;
  // REPLACE leaves the opened file empty, which marks it: real/x must end up with no contents
  // while the other x still reads "mine".
  s.text(s_file, name.c_str()).text(s_status, "REPLACE");
  ASSERT_EQ(run_statement(for_open, 63, f_iostat, s), 0);
  const for_lub* b = zrt::units::find_lub(63);
  ASSERT_NE(b, nullptr);
  // The recorded name is the resolved one. The expected value goes through canonical because the
  // temporary folder may itself lie behind a symbolic link.
  EXPECT_EQ(std::string(b->file_name), (fs::canonical(dir.path() / "real") / "x").string());
  specifiers none;
  // Closed before the files are read, so that nothing is still pending on the unit.
  EXPECT_EQ(run_statement(for_close, 63, f_iostat, none), 0);
  EXPECT_EQ(read_file(dir.file("real/x")), "");
  EXPECT_EQ(read_file(dir.file("x")), "mine");
#endif
}
