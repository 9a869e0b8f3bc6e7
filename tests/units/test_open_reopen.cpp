// OPEN of a connected unit: the same file under other spellings, the changeable modes,
// conflicting specifiers named in the message, and another file closing the unit first.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "support/tmpdir.h"
#include "units/env_guard.h"
#include "support/child.h"
#include "units/for_open.h"
#include "units/inquire_support.h"
#include "units/keyword_list.h"
#include "units/units.h"
#include "zorbelrt/units.h"

using namespace zrt::lub;
using namespace zrt::test;
namespace fs = std::filesystem;

namespace {

// The TEST_F cases here all open this one unit. The expected messages spell it out as "unit 60",
// so a change here needs the same change in those strings.
constexpr std::int32_t k_unit = 60;

// Runs one OPEN on k_unit. f_iostat is added to the caller's flags, so a failed OPEN hands back
// its error number for the tests to compare. add is called before the statement runs, which is why
// callers may pass lambdas that capture locals by reference.
std::int32_t open_specs(std::uint64_t flags, const std::function<void(specifiers&)>& add) {
  specifiers s;
  add(s);
  return run_statement(for_open, k_unit, f_iostat | flags, s);
}
// Gives the CLOSE status, which most callers ignore. TearDown calls it even after a test has
// closed the unit itself.
std::int32_t close_unit(std::int32_t unit = k_unit) {
  specifiers s;
  return run_statement(for_close, unit, f_iostat, s);
}
// Looks the block up afresh at each call, so a test sees the state after the last statement. After
// a failed OPEN the result may be null.
for_lub* unit_block() { return zrt::units::find_lub(k_unit); }

// Fixture with one empty file that exists before the first OPEN. The first connect() of a test
// connects k_unit to it, and each later connect() is a re-OPEN of the same file, because FILE= is
// the same. Tests that need another file call open_specs directly.
class Reopen : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.file("conn.txt");
    write_file(file_, "");
  }
  // Runs before the members are destroyed, so the unit has let go of its file before dir_ goes.
  void TearDown() override { close_unit(); }
  // FILE= is put in first and the caller's specifiers follow. The default for more is an empty
  // std::function, which tests false and is skipped, so a plain connect() gives FILE= alone.
  std::int32_t connect(const std::function<void(specifiers&)>& more = {}, std::uint64_t flags = 0) {
    return open_specs(flags, [&](specifiers& s) {
      s.text(s_file, file_.c_str());
      if (more) more(s);
    });
  }
  temp_dir dir_;
  std::string file_;
};

}  // namespace

TEST_F(Reopen, OtherSpellingsOfTheConnectedFileAreTheSameFile) {
  ASSERT_EQ(connect(), 0);
  for_lub* b = unit_block();
  ASSERT_NE(b, nullptr);
  // Kept to show that the refused OPENs below neither close the file nor open it a second time:
  // either would be likely to give another handle.
  const void* handle = b->handle;
  const std::string dotted = (dir_.path() / "." / "conn.txt").string();
  std::error_code ec;
  // With the error_code overload a file system without hard links does not throw. The third
  // spelling is then left out and the test goes on with two.
  fs::create_hard_link(file_, dir_.file("link.txt"), ec);
  std::vector<std::string> names = {file_, dotted};
  if (!ec) names.push_back(dir_.file("link.txt"));
  for (const auto& n : names) {
    char msg[120];
    EXPECT_EQ(
        open_specs(0,
                   [&](specifiers& s) {
                     // STATUS='NEW' serves as a probe. It conflicts with a connection that exists,
                     // so error 104 with the "connected file" text shows that the spelling was
                     // recognised as the file already on the unit.
                     s.text(s_file, n.c_str()).text(s_status, "NEW").var(s_iomsg, msg, sizeof msg);
                   }),
        104)
        << n;
    // rfind with start position 0 can match only at the front, so a result of 0 means "begins
    // with". The rest of the message is left open here.
    EXPECT_EQ(trimmed(msg, sizeof msg)
                  .rfind("incorrect STATUS= specifier value for connected file, unit 60", 0),
              0u)
        << trimmed(msg, sizeof msg);
    EXPECT_EQ(unit_block()->handle, handle) << "the connection stays as it was";
    EXPECT_TRUE(unit_block()->conn_flags & conn_connected);
  }
}

TEST_F(Reopen, ConflictingSpecifiersNameTheirKeyword) {
  struct row {
    std::function<void(specifiers&)> add;
    // 104 goes with a keyword whose value conflicts. READONLY takes no value in the message, so
    // its row has 103 and the text says "specifier" without "value".
    std::int32_t error;
    const char* keyword;
  } rows[] = {
      {[](specifiers& s) { s.text(s_action, "READ"); }, 104, "ACTION="},
      {[](specifiers& s) { s.text(s_form, "UNFORMATTED"); }, 104, "FORM="},
      {[](specifiers& s) { s.text(s_access, "DIRECT"); }, 104, "ACCESS="},
      {[](specifiers& s) { s.text(s_access, "STREAM"); }, 104, "ACCESS="},
      {[](specifiers& s) { s.i8(s_readonly, 1); }, 103, "READONLY"},
      {[](specifiers& s) { s.i8(s_recl, 50); }, 104, "RECL="},
      {[](specifiers& s) { s.text(s_recordtype, "FIXED"); }, 104, "RECORDTYPE="},
      {[](specifiers& s) { s.text(s_asynchronous, "YES"); }, 104, "ASYNCHRONOUS="},
      {[](specifiers& s) { s.text(s_status, "REPLACE"); }, 104, "STATUS="},
      {[](specifiers& s) { s.text(s_status, "SCRATCH"); }, 104, "STATUS="},
      {[](specifiers& s) { s.text(s_dispose, "DELETE"); }, 104, "DISPOSE="},
  };
  // RECL=100 gives the RECL=50 row something to conflict with, and the same 100 is used again at
  // the end as a value that passes.
  ASSERT_EQ(connect([](specifiers& s) { s.i8(s_recl, 100); }), 0);
  // The rows share one connection. Each refused OPEN has to leave it connected, or the next row
  // would test a first OPEN instead of a re-OPEN.
  for (const auto& r : rows) {
    char msg[120];
    EXPECT_EQ(connect([&](specifiers& s) {
                r.add(s);
                s.var(s_iomsg, msg, sizeof msg);
              }),
              r.error)
        << r.keyword;
    // The whole message is compared, so it has to fit in msg together with the path. The longest
    // row, ASYNCHRONOUS=, takes 74 characters ahead of the path, which leaves 46 of the 120 bytes
    // for file_.
    const std::string want = std::string("incorrect ") + r.keyword +
                             (r.error == 104 ? " specifier value" : " specifier") +
                             " for connected file, unit 60, file " + file_;
    EXPECT_EQ(trimmed(msg, sizeof msg), want);
    EXPECT_TRUE(unit_block()->conn_flags & conn_connected);
  }
  // The values the connection has pass.
  EXPECT_EQ(connect([](specifiers& s) {
              // The first OPEN gave only FILE= and RECL=, so passing here also shows that
              // READWRITE, FORMATTED, SEQUENTIAL and KEEP agree with the defaults it took.
              s.i8(s_recl, 100).text(s_action, "READWRITE").text(s_form, "FORMATTED");
              s.text(s_access, "SEQUENTIAL").text(s_status, "OLD").text(s_dispose, "KEEP");
            }),
            0);
}

TEST_F(Reopen, ChangeableModesChangeAndAbsentOnesGoBackToDefault) {
  ASSERT_EQ(connect(), 0);
  ASSERT_EQ(connect([](specifiers& s) {
              s.text(s_blank, "NULL").text(s_pad, "NO").text(s_delim, "QUOTE").text(s_round, "UP");
              s.text(s_decimal, "COMMA");
            }),
            0);
  // Fetched once and read again after the later OPENs: a re-OPEN of the same file works on the
  // block in place.
  for_lub* b = unit_block();
  EXPECT_TRUE(b->access_flags & acc_blank_null);
  EXPECT_FALSE(b->mode_flags & mode_pad_yes);
  EXPECT_EQ(b->delim, '"');
  EXPECT_EQ(b->round, 1);
  EXPECT_EQ(b->decimal, 2);
  // Without DELIM= and ROUND= those go back; BLANK and PAD stay as they are.
  ASSERT_EQ(connect(), 0);
  EXPECT_TRUE(b->access_flags & acc_blank_null);
  EXPECT_EQ(b->delim, 0);
  EXPECT_EQ(b->round, 0);
  EXPECT_EQ(b->decimal, 0);
  ASSERT_EQ(connect([](specifiers& s) { s.text(s_carriage, "NONE"); }), 0);
  EXPECT_EQ(b->carriage_control, 3);
  EXPECT_EQ(b->record_type, 5);
}

TEST_F(Reopen, PositionAndAppendCompareWithTheFile) {
  // Two records make the start and the end of the file different places. With the fixture's empty
  // file REWIND and APPEND would mean the same position.
  write_file(file_, "first\nsecond\n");
  ASSERT_EQ(connect([](specifiers& s) { s.text(s_position, "APPEND"); }), 0);
  // At the end: APPEND passes, REWIND does not and the position stays.
  EXPECT_EQ(connect([](specifiers& s) { s.text(s_position, "APPEND"); }), 0);
  char msg[120];
  EXPECT_EQ(
      connect([&](specifiers& s) { s.text(s_position, "REWIND").var(s_iomsg, msg, sizeof msg); }),
      104);
  EXPECT_NE(trimmed(msg, sizeof msg).find("POSITION="), std::string::npos);
  // Passes only if the refused REWIND left the file at its end.
  EXPECT_EQ(connect([](specifiers& s) { s.text(s_position, "APPEND"); }), 0);
  // ACCESS='APPEND' needs an empty file.
  EXPECT_EQ(connect([](specifiers& s) { s.text(s_access, "APPEND"); }), 104);
  // Closed first, so that the file is emptied while no unit is connected to it.
  close_unit();
  write_file(file_, "");
  ASSERT_EQ(connect(), 0);
  EXPECT_EQ(connect([](specifiers& s) { s.text(s_access, "APPEND"); }), 0);
}

TEST_F(Reopen, ByteOrderIsKeptUnlessConvertIsGiven) {
  // Added to each OPEN of this test, so that CONVERT= is the only thing that differs between them.
  const auto unformatted = [](specifiers& s) { s.text(s_form, "UNFORMATTED"); };
  ASSERT_EQ(connect([&](specifiers& s) {
              unformatted(s);
              s.text(s_convert, "BIG_ENDIAN");
            }),
            0);
  for_lub* b = unit_block();
  ASSERT_TRUE(b->io_flags & io_byte_swap);
  ASSERT_EQ(connect(unformatted), 0);
  EXPECT_TRUE(b->io_flags & io_byte_swap) << "no CONVERT=: the connection keeps its byte order";
  ASSERT_EQ(connect([&](specifiers& s) {
              unformatted(s);
              s.text(s_convert, "LITTLE_ENDIAN");
            }),
            0);
  EXPECT_FALSE(b->io_flags & io_byte_swap);
  // Goes back to big-endian to show that a re-OPEN can set the swap flag as well as clear it.
  ASSERT_EQ(connect([&](specifiers& s) {
              unformatted(s);
              s.text(s_convert, "BIG_ENDIAN");
            }),
            0);
  EXPECT_TRUE(b->io_flags & io_byte_swap);
}

TEST_F(Reopen, StatementOptionsOnlyReachUnitsThatAreNotConnected) {
  ASSERT_EQ(connect(), 0);
  for_lub* b = unit_block();
  const std::uint8_t options = b->option_flags;
  // The specific-message option of this statement does not change the connection's.
  EXPECT_EQ(connect([](specifiers& s) { s.i8(s_blank, 5); }, f_specific | (1ull << 18)), 48);
  EXPECT_EQ(b->option_flags, options);
  close_unit();
  // The unit is closed at this point, so f_specific now reaches the block and the next statement
  // gets the specific number without asking for it.
  ASSERT_EQ(connect({}, f_specific), 0);
  EXPECT_EQ(connect([](specifiers& s) { s.i8(s_blank, 5); }), 573);
}

TEST_F(Reopen, AnotherFileClosesTheUnitFirst) {
  const std::string other = dir_.file("other.txt");
  // DISPOSE='DELETE' makes the implied close visible: the first file can vanish only if the second
  // OPEN really closed the old connection with its own disposition.
  ASSERT_EQ(connect([](specifiers& s) { s.text(s_dispose, "DELETE"); }), 0);
  for_lub* b = unit_block();
  ASSERT_EQ(open_specs(0, [&](specifiers& s) { s.text(s_file, other.c_str()); }), 0);
  EXPECT_EQ(unit_block(), b) << "the same block is connected again";
  EXPECT_EQ(b->unit, k_unit);
  EXPECT_TRUE(b->conn_flags & conn_connected);
  EXPECT_EQ(fs::path(b->file_name).filename().string(), "other.txt");
  EXPECT_FALSE(fs::exists(file_)) << "the old connection's disposition applied";
  EXPECT_TRUE(fs::exists(other));
  // The mark for a close made on behalf of a re-OPEN must not outlast the statement.
  EXPECT_FALSE(b->naming_flags & name_reopen_close);
}

TEST_F(Reopen, AnotherFileThatCannotBeOpenedLeavesTheUnitClosed) {
  ASSERT_EQ(connect(), 0);
  const std::string missing = dir_.file("missing.txt");
  // STATUS='OLD' with a file that does not exist makes the second OPEN fail after the old
  // connection has been given up.
  EXPECT_NE(
      open_specs(0, [&](specifiers& s) { s.text(s_file, missing.c_str()).text(s_status, "OLD"); }),
      0);
  const for_lub* b = unit_block();
  // Both outcomes count as closed: the block may be gone, or still be there without
  // conn_connected.
  EXPECT_TRUE(b == nullptr || !(b->conn_flags & conn_connected));
  EXPECT_TRUE(fs::exists(file_));
}

TEST_F(Reopen, ReopenProcTellsSameFromOther) {
  ASSERT_EQ(connect(), 0);
  for_open_block blk;
  std::memset(&blk, 0, sizeof blk);
  blk.file = file_.c_str();
  blk.file_len = file_.size();
  for_lub* b = unit_block();
  // for__reopen_proc is called directly here, not through run_statement, so the test marks the
  // block as held itself and takes the mark off before TearDown closes the unit.
  b->busy |= busy_held;
  EXPECT_EQ(for__reopen_proc(&blk, b), 0);
  // A bad field is reported although the file name matches. access is put back to 0 before title
  // is set, so each error has a single cause.
  blk.access = 6;
  EXPECT_EQ(for__reopen_proc(&blk, b), 48);
  blk.access = 0;
  blk.title = "t";
  EXPECT_EQ(for__reopen_proc(&blk, b), 564);
  b->busy &= static_cast<std::uint8_t>(~busy_held);
}

// FORM code 3 is BINARY in OPEN, and so in the re-OPEN class test and the FORM= check.
TEST_F(Reopen, FormCodeThreeIsBinaryInTheReopenChecks) {
  struct row {
    const char* connected;
    // Form code for the second OPEN. On a BINARY connection 3 and 4 both pass, while 2, which is
    // UNFORMATTED, gives 560 from the first function and 104 from the second.
    std::int64_t form;
    int proc;   // for__reopen_proc under the strict-OPEN option
    int check;  // for__check_reopen_specifiers
  };
  const row rows[] = {
      {"BINARY", 3, 0, 0},          {"BINARY", 4, 0, 0},      {"BINARY", 2, 560, 104},
      {"UNFORMATTED", 3, 560, 104}, {"UNFORMATTED", 2, 0, 0},
  };
  for (const row& r : rows) {
    ASSERT_EQ(connect([&](specifiers& s) { s.text(s_form, r.connected); }), 0) << r.connected;
    for_lub* b = unit_block();
    ASSERT_NE(b, nullptr);
    for_open_block blk;
    std::memset(&blk, 0, sizeof blk);
    blk.file = file_.c_str();
    blk.file_len = file_.size();
    blk.form = r.form;
    b->busy |= busy_held;
    const std::uint8_t options = b->option_flags;
    // The option is on only for the for__reopen_proc call and is restored before the specifier
    // check, whose expected result is for the connection's own options.
    b->option_flags |= opt_alt_defaults;
    EXPECT_EQ(for__reopen_proc(&blk, b), r.proc) << r.connected << " form " << r.form;
    b->option_flags = options;
    EXPECT_EQ(for__check_reopen_specifiers(&blk, b), r.check) << r.connected << " form " << r.form;
    b->busy &= static_cast<std::uint8_t>(~busy_held);
    // Asserted because the next row may connect with another FORM=. A unit left open would turn
    // that first OPEN into a re-OPEN and fail on the conflict.
    ASSERT_EQ(close_unit(), 0);
  }
}

TEST(ReopenPreconnected, ConsoleUnitMovesToAFileAndBackToItsDefault) {
  temp_dir dir;
  const std::string f = dir.file("six.txt");
  specifiers console;
  // No FILE= is given, so unit 6 gets its default connection. This does not use the fixture, so
  // the test has to close the unit itself.
  ASSERT_EQ(run_statement(for_open, 6, f_iostat, console), 0);
  for_lub* b = zrt::units::find_lub(6);
  ASSERT_TRUE(b && (b->conn_flags & conn_connected));
  specifiers s;
  s.text(s_file, f.c_str());
  ASSERT_EQ(run_statement(for_open, 6, f_iostat, s), 0);
  EXPECT_EQ(zrt::units::find_lub(6), b);
  EXPECT_TRUE(b->conn_flags & conn_connected);
  EXPECT_EQ(fs::path(b->file_name).filename().string(), "six.txt");
  EXPECT_TRUE(fs::exists(f));
  EXPECT_EQ(close_unit(6), 0);
  EXPECT_FALSE(b->conn_flags & conn_connected);
  // After the CLOSE the block stays, but the unit is back in its preconnected state and no longer
  // tied to six.txt.
  EXPECT_EQ(precon_state(b), 1);
  EXPECT_TRUE(fs::exists(f));
}

TEST_F(Reopen, NamesThatDifferOnlyInCaseAreOtherFilesOnPosix) {
  // Checked at run time, since a build may be run under Wine; the #ifdef below covers Windows
  // builds.
  if (zrt::test::under_wine()) GTEST_SKIP() << "Windows file names are case-blind";
#ifdef _WIN32
  GTEST_SKIP() << "Windows file names are case-blind";
#endif
  ASSERT_EQ(connect(), 0);
  const std::string upper = dir_.file("CONN.TXT");
  // INQUIRE by the other spelling finds no unit.
  EXPECT_EQ(inquire_value(0, q_number, t_int4, upper.c_str()), 0);
  // The upper-case name counts as another file, so this closes conn.txt and connects the unit to
  // CONN.TXT. The two INQUIREs at the end confirm it: 0, no unit, for the old name and 60 for the
  // new one.
  EXPECT_EQ(open_specs(0, [&](specifiers& s) { s.text(s_file, upper.c_str()); }), 0);
  ASSERT_NE(unit_block(), nullptr);
  EXPECT_STREQ(unit_block()->file_name, upper.c_str());
  EXPECT_TRUE(fs::exists(upper));
  EXPECT_EQ(inquire_value(0, q_number, t_int4, file_.c_str()), 0);
  EXPECT_EQ(inquire_value(0, q_number, t_int4, upper.c_str()), k_unit);
}
