// CLOSE: dispositions with files on disk, refused dispositions, the commands of PRINT and
// SUBMIT, units that are not open, preconnected units and the failures of the close steps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "core/io_error.h"
#include "platform/files.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "units/env_guard.h"
#include "units/for_close.h"
#include "units/keyword_list.h"
#include "units/units.h"
#include "zorbelrt/units.h"

using namespace zrt::lub;
using namespace zrt::test;
namespace fs = std::filesystem;

namespace {

// A null pointer leaves its specifier out of the list, so the run-time library applies its default
// instead of reading an empty value. With f_iostat a refused OPEN comes back as the return value,
// which the tests compare with an error number.
std::int32_t open_file(std::int32_t unit, const std::string& file, const char* status = nullptr,
                       const char* dispose = nullptr, const char* action = nullptr) {
  specifiers s;
  s.text(s_file, file.c_str());
  if (status) s.text(s_status, status);
  if (dispose) s.text(s_dispose, dispose);
  if (action) s.text(s_action, action);
  return run_statement(for_open, unit, f_iostat, s);
}

// The status travels under s_dispose, the code that OPEN also uses. A null status sends an empty
// list, so a disposition given at OPEN decides. Passing flags replaces f_iostat instead of adding
// to it, as close_not_open_report does with f_report_not_open.
std::int32_t close_with(std::int32_t unit, const char* status, std::uint64_t flags = f_iostat) {
  specifiers s;
  if (status) s.text(s_dispose, status);
  return run_statement(for_close, unit, flags, s);
}

// A block can outlive its connection, for example after a failed close, so finding one is not
// enough: the flag decides. A unit without a block counts as not connected.
bool connected(std::int32_t unit) {
  const for_lub* b = zrt::units::find_lub(unit);
  return b && (b->conn_flags & conn_connected);
}

// Waits for a command that CLOSE does not wait for.
bool eventually(const std::function<bool()>& done) {
  // 500 rounds of 20 ms bound the wait at about ten seconds; a condition that holds sooner ends it
  // at once.
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A last look, so that a condition that came true during the final sleep still counts.
  return done();
}

}  // namespace

TEST(Close, DispositionsOnDisk) {
  // kept says whether the file must exist after CLOSE. A status on CLOSE beats the one from OPEN:
  // DELETE then KEEP keeps the file, KEEP then Delete removes it. Without a status on CLOSE the
  // one from OPEN applies, and without either the file stays. Letter case and trailing blanks do
  // not matter.
  struct row {
    const char* open_dispose;
    const char* close_status;
    bool kept;
  } rows[] = {
      {nullptr, nullptr, true},   {nullptr, "KEEP", true},      {nullptr, "SAVE", true},
      {nullptr, "DELETE", false}, {nullptr, "delete  ", false}, {"DELETE", nullptr, false},
      {"DELETE", "KEEP", true},   {"KEEP", "Delete", false},
  };
  temp_dir dir;
  for (const auto& r : rows) {
    // The rows share one path, and a row may have deleted the file, so it is written anew before
    // OPEN with status OLD, which needs an existing file.
    const std::string f = dir.file("d.txt");
    write_file(f, "data\n");
    ASSERT_EQ(open_file(40, f, "OLD", r.open_dispose), 0);
    EXPECT_EQ(close_with(40, r.close_status), 0);
    EXPECT_EQ(fs::exists(f), r.kept) << (r.open_dispose ? r.open_dispose : "-") << " / "
                                     << (r.close_status ? r.close_status : "-");
    EXPECT_FALSE(connected(40));
    EXPECT_EQ(zrt::units::find_lub(40), nullptr);  // the heap block is gone
    // Removing a file that is already gone is not an error here, so the rows that deleted it pass
    // through this line too.
    fs::remove(f);
  }
}

TEST(Close, RefusedDispositionsLeaveTheUnitConnected) {
  temp_dir dir;
  zrt::test::env_guard env;
  env.set("FORT_TMPDIR", dir.path().string().c_str());
  // Scratch: KEEP, SAVE, PRINT, SUBMIT and the combinations are refused.
  for (const char* status : {"KEEP", "SAVE", "PRINT", "SUBMIT", "PRINT/DELETE", "SUBMIT/DELETE"}) {
    specifiers s;
    s.text(s_status, "SCRATCH");
    ASSERT_EQ(run_statement(for_open, 41, f_iostat, s), 0);
    // The name is copied into a string because the block that owns file_name goes away with the
    // successful close below, and the name is still needed afterwards.
    const std::string name = zrt::units::find_lub(41)->file_name;
    EXPECT_EQ(close_with(41, status), 46) << status;
    EXPECT_TRUE(connected(41)) << status;
    // The refusal left unit 41 open, so a plain CLOSE has to free it before the next status can
    // open a new scratch file.
    EXPECT_EQ(close_with(41, nullptr), 0);
    EXPECT_FALSE(fs::exists(name)) << "the scratch file goes with its unit";
  }
  // READONLY: DELETE and the combinations are refused.
  const std::string f = dir.file("ro.txt");
  write_file(f, "x\n");
  for (const char* status : {"DELETE", "PRINT/DELETE", "SUBMIT/DELETE"}) {
    specifiers s;
    s.text(s_file, f.c_str()).i8(s_readonly, 1);
    ASSERT_EQ(run_statement(for_open, 42, f_iostat, s), 0);
    EXPECT_EQ(close_with(42, status), 46) << status;
    EXPECT_TRUE(connected(42));
    EXPECT_EQ(close_with(42, nullptr), 0);
    // The same file serves the next round and the OPEN of unit 43 further down, so it has to
    // survive both the refused and the plain CLOSE.
    EXPECT_TRUE(fs::exists(f));
  }
  // A code above 6 is an invalid argument.
  ASSERT_EQ(open_file(43, f), 0);
  specifiers s;
  // A disposition can also be given as a number. A number out of range gives 48, while a valid
  // disposition that does not suit the connection gives 46; in both cases nothing is closed.
  s.i8(s_dispose, 7);
  EXPECT_EQ(run_statement(for_close, 43, f_iostat, s), 48);
  EXPECT_TRUE(connected(43));
  EXPECT_EQ(close_with(43, nullptr), 0);
}

TEST(Close, UnknownStatusFillsIomsgEvenWhenItComesAfter) {
  temp_dir dir;
  const std::string f = dir.file("p.txt");
  write_file(f, "x\n");
  ASSERT_EQ(open_file(44, f), 0);
  char msg[80];
  specifiers s;
  // The bad keyword stands before the message variable in the list, so CLOSE has to find the
  // variable although the error comes up first.
  s.text(s_dispose, "PURGE").var(s_iomsg, msg, sizeof msg);
  EXPECT_EQ(run_statement(for_close, 44, f_iostat, s), 115);
  // rfind with start position 0 can only match at the beginning, so this is a prefix test: 0 means
  // the message starts with the text, and what follows is left open.
  EXPECT_EQ(trimmed(msg, sizeof msg).rfind("keyword value error in a CLOSE statement, unit 44", 0),
            0u)
      << trimmed(msg, sizeof msg);
  EXPECT_TRUE(connected(44));
  // On a unit that is not connected the same CLOSE succeeds.
  EXPECT_EQ(close_with(44, nullptr), 0);
  // The value that gave 115 on the open unit now gives 0: with nothing to close, the unknown
  // keyword is not held against the statement.
  specifiers again;
  again.text(s_dispose, "PURGE");
  EXPECT_EQ(run_statement(for_close, 44, f_iostat, again), 0);
}

TEST(Close, PrintCopiesToTheDeviceByArgumentVector) {
  temp_dir dir;
  zrt::test::env_guard env;
  // Names that a command interpreter would split or run: taken as they stand.
  const std::string f = dir.file("report;touch injected&x.txt");
  const std::string device = dir.file("printer out;touch injected2");
  write_file(f, "page 1\n");
  env.set("FOR_DEFAULT_PRINT_DEVICE", device.c_str());
  ASSERT_EQ(open_file(45, f), 0);
  EXPECT_EQ(close_with(45, "PRINT"), 0);  // waits for the copy
  EXPECT_EQ(read_file(device), "page 1\n");
  EXPECT_TRUE(fs::exists(f));
  // If a shell split the names at the semicolon or the ampersand, touch would run with a relative
  // name and leave its file in the current folder. The temporary folder is checked as well.
  EXPECT_FALSE(fs::exists(dir.file("injected")));
  EXPECT_FALSE(fs::exists(dir.file("injected2")));
  EXPECT_FALSE(fs::exists("injected"));
  EXPECT_FALSE(fs::exists("injected2"));

  // Without the old copy, the text read below can only come from the second PRINT.
  fs::remove(device);
  // Here the disposition comes from OPEN and CLOSE gives none. The source may go only after the
  // copy was made, so both the copy's text and the missing source are checked.
  ASSERT_EQ(open_file(45, f, nullptr, "PRINT/DELETE"), 0);
  EXPECT_EQ(close_with(45, nullptr), 0);
  EXPECT_EQ(read_file(device), "page 1\n");
  EXPECT_FALSE(fs::exists(f));
}

TEST(Close, FailedPrintCopyKeepsTheFile) {
  temp_dir dir;
  zrt::test::env_guard env;
  const std::string f = dir.file("keep me.txt");
  write_file(f, "page 1\n");
  // The printer is a folder that does not exist: the copy cannot be made.
  env.set("FOR_DEFAULT_PRINT_DEVICE", dir.file("no such folder/printer").c_str());
  // Both forms must keep the file when the copy fails, including the one that would delete it
  // after a successful copy.
  for (const char* how : {"PRINT/DELETE", "PRINT"}) {
    ASSERT_EQ(open_file(44, f), 0);
    EXPECT_EQ(close_with(44, how), 28) << how;
    EXPECT_EQ(for__errsns.error_number, 28u);
    EXPECT_NE(for__errsns.system_error, 0u) << how;
    // The error does not keep the unit open: it is disconnected although CLOSE returned 28. The
    // CLOSE at the end of the round therefore meets a unit that is no longer connected and gives
    // 0.
    EXPECT_FALSE(connected(44));
    EXPECT_EQ(read_file(f), "page 1\n") << how;
    EXPECT_EQ(close_with(44, nullptr), 0);
  }
}

TEST(Close, SubmitStartsTheFileAndDoesNotWait) {
  if (zrt::test::under_wine()) GTEST_SKIP() << "the submitted command is a shell script";
#ifdef _WIN32
  GTEST_SKIP() << "the submitted command is a shell script";
#endif
  temp_dir dir;
  const std::string marker = dir.file("ran");
  // The blanks, the $(x) and the semicolon would change the command if a shell read it, so the job
  // runs only when the path is handed over whole.
  const std::string script = dir.file("job $(x) ;.sh");
  write_file(script, "#!/bin/sh\necho ok > '" + marker + "'\n");
  // The script is started as a program, which needs the execute permission.
  fs::permissions(script, fs::perms::owner_all);
  ASSERT_EQ(open_file(46, script), 0);
  EXPECT_EQ(close_with(46, "SUBMIT"), 0);
  // The shell creates the marker before echo fills it, so the text is compared too; existence
  // alone could be seen while the file is still empty.
  EXPECT_TRUE(eventually([&] { return fs::exists(marker) && read_file(marker) == "ok\n"; }));
  EXPECT_TRUE(fs::exists(script));

  fs::remove(marker);
  ASSERT_EQ(open_file(46, script), 0);
  EXPECT_EQ(close_with(46, "SUBMIT/DELETE"), 0);
  // The deletion is polled like the marker, because CLOSE may return before either has happened.
  EXPECT_TRUE(eventually([&] { return fs::exists(marker) && !fs::exists(script); }));
}

TEST(Close, SubmitOfAFileThatCannotRunGives28) {
  if (zrt::test::under_wine()) GTEST_SKIP() << "Windows starts documents through their program";
#ifdef _WIN32
  GTEST_SKIP() << "Windows starts documents through their program";
#endif
  temp_dir dir;
  const std::string f = dir.file("not-a-program.txt");
  // Plain text with no interpreter line and, unlike the script above, no execute permission set,
  // so the system refuses to start it.
  write_file(f, "just text\n");
  ASSERT_EQ(open_file(47, f), 0);
  char msg[100];
  specifiers s;
  s.text(s_dispose, "SUBMIT").var(s_iomsg, msg, sizeof msg);
  // SUBMIT does not wait for the command to end, but a command that cannot be started is still
  // noticed and returned by this same CLOSE.
  EXPECT_EQ(run_statement(for_close, 47, f_iostat, s), 28);
  EXPECT_EQ(trimmed(msg, sizeof msg).rfind("CLOSE error, unit 47", 0), 0u)
      << trimmed(msg, sizeof msg);
  EXPECT_FALSE(connected(47));  // the close went on without it
  EXPECT_TRUE(fs::exists(f));
  EXPECT_EQ(close_with(47, nullptr), 0);  // the block the failed close left goes
  EXPECT_EQ(zrt::units::find_lub(47), nullptr);
}

TEST(Close, FailedCloseOfTheHandleGives28WithTheSystemError) {
  temp_dir dir;
  const std::string f = dir.file("h.txt");
  ASSERT_EQ(open_file(48, f), 0);
  for_lub* b = zrt::units::find_lub(48);
  ASSERT_NE(b, nullptr);
  // The block still holds the old handle value, so the library's own attempt to close it fails.
  // This gives a real system error without a faulty disk.
  ASSERT_TRUE(zrt::plat::close_handle(b->handle));  // gone behind the unit's back
  EXPECT_EQ(close_with(48, nullptr), 28);
  EXPECT_EQ(for__errsns.error_number, 28u);
  EXPECT_NE(for__errsns.system_error, 0u);  // the system's code reaches the error record
  EXPECT_FALSE(connected(48));
  EXPECT_EQ(close_with(48, nullptr), 0);
  EXPECT_EQ(zrt::units::find_lub(48), nullptr);
}

TEST(Close, NotOpenUnitsGiveZero) {
  EXPECT_EQ(close_with(49, nullptr), 0);
  // There is no connection and so no file name for DELETE to act on; the result is the same as
  // without a status.
  EXPECT_EQ(close_with(49, "DELETE"), 0);
  EXPECT_EQ(zrt::units::find_lub(49), nullptr);  // the block the CLOSE made is gone again
  EXPECT_EQ(close_with(-200, nullptr), 0);       // a number no block can have
}

// The report goes to standard error, which the parent can read only from a separate process. The
// exit status is the sum of both results, so 0 shows that the message does not turn the CLOSE into
// a failure.
ZRT_CHILD(close_not_open_report) {
  return close_with(17, nullptr, f_report_not_open) + close_with(-300, nullptr, f_report_not_open);
}

TEST(Close, NotOpenIsReportedWhenAsked) {
  const auto r = run_child("close_not_open_report");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("forrtl: info (529): Attempt to close unit 17, which was not open."),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("forrtl: info (529): Attempt to close unit -300, which was not open."),
            std::string::npos)
      << r.err;
}

TEST(Close, PreconnectedUnitReturnsToItsDefaultState) {
  specifiers s;
  // An empty list is enough to connect unit 6, which needs no file name.
  ASSERT_EQ(run_statement(for_open, 6, f_iostat, s), 0);
  for_lub* b = zrt::units::find_lub(6);
  ASSERT_TRUE(b && (b->conn_flags & conn_connected));
  // A disposition that acts on a file by its name is not applied to a console.
  EXPECT_EQ(close_with(6, "DELETE"), 0);
  // Unlike a heap block, this one may still be read through the old pointer after the close, as
  // the next lines do.
  EXPECT_EQ(zrt::units::find_lub(6), b);  // the static block stays
  EXPECT_FALSE(b->conn_flags & conn_connected);
  EXPECT_EQ(precon_state(b), 1);
  EXPECT_EQ(b->unit, 6);
}

ZRT_CHILD(close_device_keeps_files) {
  // A file in the current folder under the console's name must survive DELETE of unit 6.
  const fs::path dir = argv[0];
  // The current folder belongs to the whole process, so changing it in a child leaves the relative
  // paths of the other tests alone.
  fs::current_path(dir);
  write_file("CONOUT$", "keep");
  specifiers s;
  if (run_statement(for_open, 6, f_iostat, s) != 0) return 3;
  if (close_with(6, "DELETE") != 0) return 4;
  // The exit status names the step that failed: 3 for OPEN, 4 for CLOSE, 5 for a file that was
  // deleted.
  return fs::exists("CONOUT$") ? 0 : 5;
}

TEST(Close, DeviceConnectionsKeepNamesakeFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "the console's name cannot name a file on Windows";
#endif
  temp_dir dir;
  child_options o;
  // The child receives this folder as argv[0], which is its first argument and not a program name.
  o.args = {dir.path().string()};
  const auto r = run_child("close_device_keeps_files", o);
  EXPECT_EQ(r.status, 0) << r.err;
}

ZRT_CHILD(close_stdin_read_ahead) {
  specifiers s;
  if (run_statement(for_open, 5, f_iostat, s) != 0) return 3;
  for_lub* b = zrt::units::find_lub(5);
  // Status 4 tells a wrong set-up from a failing close: the unit has to read from the process's
  // standard input, which the parent supplies.
  if (!b || b->handle != zrt::plat::std_handle(0)) return 4;
  // Set by hand, so the block looks as if input had been read ahead although no READ ran.
  b->record_length = 7;  // bytes read ahead from a pipe
  return close_with(5, nullptr);
}

TEST(Close, ReadAheadFromAPipeIsDroppedQuietly) {
  child_options o;
  o.stdin_text = "some input\n";
  const auto r = run_child("close_stdin_read_ahead", o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST(Close, CloseLubResetsOrRemovesTheBlock) {
  temp_dir dir;
  const std::string f = dir.file("lub.txt");
  ASSERT_EQ(open_file(50, f, nullptr, "DELETE"), 0);
  for_lub* b = zrt::units::find_lub(50);
  ASSERT_NE(b, nullptr);
  // The second argument chooses what happens to the block: 0 resets it and keeps it filed under
  // its number, 1 removes it, as unit 51 shows below.
  EXPECT_EQ(for__close_lub(b, 0), 0);
  EXPECT_EQ(zrt::units::find_lub(50), b);  // reset in place, still filed
  EXPECT_FALSE(b->conn_flags & conn_connected);
  EXPECT_FALSE(fs::exists(f));  // the disposition OPEN gave applies
  EXPECT_EQ(close_with(50, nullptr), 0);

  // The first half deleted the file, so this OPEN creates it again. No disposition is given this
  // time, and the file must stay.
  ASSERT_EQ(open_file(51, f), 0);
  EXPECT_EQ(for__close_lub(zrt::units::find_lub(51), 1), 0);
  EXPECT_EQ(zrt::units::find_lub(51), nullptr);
  EXPECT_TRUE(fs::exists(f));
}

TEST(Close, ClosedBlockShowsUnknownName) {
  temp_dir dir;
  ASSERT_EQ(open_file(52, dir.file("n.txt")), 0);
  for_lub* b = zrt::units::find_lub(52);
  b->io_flags |= io_teardown;
  std::uint64_t disposition = 0;
  // This level closes the connection but leaves the block in place, so its fields can be read
  // afterwards and the block has to be freed separately at the end.
  EXPECT_EQ(for__close_unit(&disposition, b), 0);
  // The quotation marks are part of the stored text. The length is still 0, so code that goes by
  // name_length sees no name.
  EXPECT_STREQ(b->file_name, "\"Unknown\"");
  EXPECT_EQ(b->name_length, 0);
  EXPECT_EQ(b->buffer, nullptr);
  EXPECT_EQ(for__deallocate_lub(52), 0);
}
