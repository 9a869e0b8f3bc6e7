// The I/O error exit: returns, IOMSG= texts, the last-error record, cleanup modes and
// the severe report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/diagnostics.h"
#include "core/io_error.h"
#include "records/io_stmt.h"
#include "core/runtime.h"
#include "platform/files.h"
#include "support/child.h"
#include "units/units.h"

using namespace zrt::lub;
using zrt::test::run_child;
using zrt::test::visible_status;

namespace {

// Texts that a cleanup will free must come from the runtime's own allocator, so a literal or a
// local array cannot take their place. The copy of n + 1 bytes includes the terminator, and a
// failed allocation gives null.
char* heap_text(const char* s) {
  const std::size_t n = std::strlen(s);
  void* mem = nullptr;
  if (for__vm_get(n + 10, 0, &mem) != 0) return nullptr;
  std::memcpy(mem, s, n + 1);
  return static_cast<char*>(mem);
}

// A carrier block as a statement builds it: not in the unit table.
struct carrier {
  for_lub* b = nullptr;
  char name[64] = "data.txt";
  // The file name points into this object, so a carrier must stay where it was built and must not
  // go through a cleanup that frees the name. The tests use it with mode 0, or where the cleanup
  // keeps the name and the block.
  explicit carrier(std::int32_t unit, std::uint8_t returns = 0) {
    for__allocate_lub(unit, &b);
    b->file_name = name;
    b->name_length = static_cast<std::int16_t>(std::strlen(name));
    b->return_flags = returns;
  }
  // Only the block is freed. A cleanup that closes the unit would have freed it already, which is
  // why the tests of mode 3 acquire a filed unit instead.
  ~carrier() { for__vm_free(b); }
};

// This gives the contents of a fixed-length character variable: "ab" at length 4 becomes "ab" and
// two blanks, and a text longer than n is cut.
std::string padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

std::string without_cr(std::string s) {
  std::erase(s, '\r');
  return s;
}

// The expected text comes from the runtime's own message table, used as a format that takes the
// unit and then the file. Message 39 with 10 and data.txt gives "error during read, unit 10, file
// data.txt".
std::string text_of(int n, int unit, const char* file) {
  char buf[300];
  std::snprintf(buf, sizeof buf, for__get_msg(static_cast<std::uint32_t>(n), 0), unit, file);
  return buf;
}

}  // namespace

// ---- the returns ------------------------------------------------------------------

ZRT_CHILD(report) {
  // The first argument packs the case: the low three bits are the return modes and 8 adds IOMSG=.
  // With 9 the child has return bit 1 and a message variable.
  const int returns = std::atoi(argv[0]);
  const int message = std::atoi(argv[1]);
  carrier c(10, static_cast<std::uint8_t>(returns & 7));
  char iomsg[40];
  if (returns & 8) {
    c.b->stmt->iomsg = iomsg;
    c.b->stmt->iomsg_length = sizeof iomsg;
  }
  for__io_error(0, message, message, c.b);
  return 0;  // not reached for a severe message
}

TEST(IoError, ReturnsOverReturnModesAndConditions) {
  // Each condition is caught by one return mode only; IOSTAT= alone catches neither end
  // of file nor end of record (compiled code sets END= and EOR= for IOSTAT=).
  struct condition {
    int message;
    std::uint8_t catcher;
    // A caught end of file returns -1 and a caught end of record -2, while an ordinary error
    // returns its own number.
    int handled_result;
  } conditions[] = {{24, ret_end, -1}, {268, ret_eor, -2}, {39, ret_err, 39}};
  for (const auto& cond : conditions) {
    for (int combo = 0; combo < 16; ++combo) {
      const std::uint8_t returns = static_cast<std::uint8_t>(combo & 7);  // ERR=, END=, EOR=
      const bool with_iomsg = combo & 8;
      SCOPED_TRACE("message " + std::to_string(cond.message) + " returns " +
                   std::to_string(returns) + (with_iomsg ? " IOMSG" : ""));
      // Only a caught condition comes back to the caller. The others end the process, so they have
      // to run in a child.
      if (returns & cond.catcher) {
        carrier c(10, returns);
        char iomsg[60];
        std::memset(iomsg, '#', sizeof iomsg);
        if (with_iomsg) {
          c.b->stmt->iomsg = iomsg;
          c.b->stmt->iomsg_length = sizeof iomsg;
        }
        // A nonzero system error is planted so that the zero expected after the call proves the
        // handled return clears it.
        c.b->os_error = 5;
        EXPECT_EQ(for__io_error(0, cond.message, cond.message, c.b), cond.handled_result);
        EXPECT_EQ(c.b->os_error, 0u);
        const std::string got(iomsg, sizeof iomsg);
        if (with_iomsg) {
          EXPECT_EQ(got, padded(text_of(cond.message, 10, "data.txt"), sizeof iomsg));
        } else {
          EXPECT_EQ(got, std::string(sizeof iomsg, '#'));
        }
      } else {
        zrt::test::child_options o;
        o.args = {std::to_string(combo), std::to_string(cond.message)};
        o.env_set = {"FOR_DISABLE_STACK_TRACE=true"};
        const auto res = run_child("report", o);
        EXPECT_EQ(res.status, visible_status(cond.message));
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(
            without_cr(res.err).rfind("forrtl: severe (" + std::to_string(cond.message) + "): ", 0),
            0u)
            << res.err;
      }
    }
  }
}

// The mode that catches a message also decides the result: 27 gives -1 through END= but 27 through
// ERR=. Message 40 with all three modes set stays 40, since it is neither an end of file nor an
// end of record.
TEST(IoError, OtherHandledReturns) {
  struct row {
    int message;
    std::uint8_t returns;
    std::uint8_t status;
    bool iomsg;
    int result;
  } rows[] = {
      {27, ret_end, 0, false, -1},  // too many records counts as end of file
      {27, ret_err, 0, false, 27},
      {613, ret_end, 0, false, -1},
      {758, ret_eor, 0, false, -2},
      {63, 0, st_iomsg_present, true, 63},  // output conversion error into IOMSG= silently
      {63, ret_err, 0, true, 63},
      {40, ret_err | ret_end | ret_eor, 0, true, 40},
  };
  for (const auto& r : rows) {
    carrier c(10, r.returns);
    // For the row with 63 and no return mode, this flag alone makes the error come back. Without
    // it the same message is reported first, as the error_report child shows.
    c.b->status_flags = r.status;
    char iomsg[50] = {};
    if (r.iomsg) {
      c.b->stmt->iomsg = iomsg;
      c.b->stmt->iomsg_length = sizeof iomsg;
    }
    EXPECT_EQ(for__io_error(0, r.message, r.message, c.b), r.result) << r.message;
    if (r.iomsg) {
      EXPECT_EQ(std::string(iomsg, sizeof iomsg),
                padded(text_of(r.message, 10, "data.txt"), sizeof iomsg));
    }
  }
}

TEST(IoError, EndOfFileMarkAtEndOfFileAndEndOfRecord) {
  // For message 24 the mark ends up set when the second mark is present or the option is off. For
  // 268 it needs both the second mark and the option off.
  struct row {
    int message;
    bool second_mark;
    bool option0;
    bool mark_after;
    // clang-format off
  } rows[] = {
      {24, false, false, true}, {24, false, true, false}, {24, true, false, true}, {24, true, true, true},
      {268, false, false, false}, {268, false, true, false}, {268, true, false, true}, {268, true, true, false},
  };
  // clang-format on
  for (const auto& r : rows) {
    carrier c(10, ret_end | ret_eor);
    // The mark starts as the opposite of what the row expects, so each row passes only if the call
    // really sets or clears it.
    c.b->return_flags |= (r.second_mark ? ret_endfile_last : 0) | (r.mark_after ? 0 : ret_eof_hit);
    c.b->option_flags = r.option0 ? opt_cc_fortran_tty : 0;
    for__io_error(0, r.message, r.message, c.b);
    EXPECT_EQ((c.b->return_flags & ret_eof_hit) != 0, r.mark_after)
        << r.message << " " << r.second_mark << " " << r.option0;
  }
}

TEST(IoError, IomsgIsCutOrPadded) {
  carrier c(10, ret_err);
  char iomsg[20];
  c.b->stmt->iomsg = iomsg;
  c.b->stmt->iomsg_length = sizeof iomsg;
  EXPECT_EQ(for__io_error(0, 39, 39, c.b), 39);
  // Exactly 20 characters fit, and the text stops inside the word "unit". The variable has no
  // terminator and is compared by its size.
  EXPECT_EQ(std::string(iomsg, sizeof iomsg), "error during read, u");
}

TEST(IoError, FileTextForms) {
  struct row {
    const char* name;  // null: no name
    bool report_position;
    const char* expected;
  } rows[] = {
      {"f.txt", false, "error during read, unit 10, file f.txt"},
      {"f.txt", true, "error during read, unit 10, file f.txt, line 2, position 4"},
      {nullptr, true, "error during read, unit 10, file \"Unknown\""},
  };
  for (const auto& r : rows) {
    carrier c(10, ret_err);
    // The name length still says 8 from data.txt while f.txt has 5 characters, so the expected
    // text holds only if the name is read up to its terminator.
    c.b->file_name = r.name ? std::strcpy(c.name, r.name) : nullptr;
    char record[16] = "abcdefgh";
    c.b->record_start = record;
    c.b->cursor = record + 4;
    c.b->record_number = 3;
    if (r.report_position) c.b->stmt_flags |= stmt_report_position;
    char iomsg[80];
    c.b->stmt->iomsg = iomsg;
    c.b->stmt->iomsg_length = sizeof iomsg;
    EXPECT_EQ(for__io_error(0, 39, 39, c.b), 39);
    EXPECT_EQ(std::string(iomsg, sizeof iomsg), padded(r.expected, sizeof iomsg));
    // Only a named unit has its position appended, and only then is the bit used up.
    EXPECT_EQ((c.b->stmt_flags & stmt_report_position) != 0, r.report_position && !r.name);
  }
}

TEST(IoError, LongFileNameWithPositionStaysInItsArea) {
  // A name of 316 characters does not fit the carrier's 64-byte array, so this test builds its
  // block by hand and frees it at the end.
  const std::string name(316, 'n');
  for_lub* b = nullptr;
  ASSERT_EQ(for__allocate_lub(10, &b), 0);
  b->file_name = heap_text(name.c_str());
  b->name_length = 316;
  b->return_flags = ret_err;
  b->stmt_flags = stmt_report_position;
  b->record_number = 7;
  char iomsg[300];
  b->stmt->iomsg = iomsg;
  b->stmt->iomsg_length = sizeof iomsg;
  EXPECT_EQ(for__io_error(0, 39, 39, b), 39);
  const std::string full = "error during read, unit 10, file " + name;
  // The text before the name takes 33 characters, so the whole would be 349. The message is
  // limited to 255 before it reaches the variable, which leaves 222 characters of the name and 45
  // trailing blanks.
  EXPECT_EQ(std::string(iomsg, sizeof iomsg), padded(full.substr(0, 255), sizeof iomsg));
  // Mode 0 leaves the name and the block to the caller. The name goes first because its pointer is
  // kept in the block.
  for__vm_free(b->file_name);
  for__vm_free(b);
}

TEST(IoError, LastErrorRecord) {
  carrier c(10, ret_err);
  c.b->os_error = 2;
  std::memcpy(for__errsns.specifier_name, "previous", 9);
  // The two numbers differ on purpose: 39 selects the message and 38 is what is returned and
  // recorded. The system error has to be copied into the record before the block's field is
  // cleared.
  EXPECT_EQ(for__io_error(0, 39, 38, c.b), 38);
  EXPECT_EQ(for__errsns.error_number, 38u);
  EXPECT_EQ(for__errsns.system_error, 2u);
  EXPECT_EQ(for__errsns.status, 0u);
  EXPECT_EQ(for__errsns.unit, 10);
  EXPECT_EQ(for__errsns.condition, 0u);
  EXPECT_STREQ(for__errsns.specifier_name, "previous");  // only 103 and 104 set it
  EXPECT_EQ(c.b->os_error, 0u);

  char spec[] = "STATUS";
  // Message 103 has an extra place for the name of the conflicting specifier, which is taken from
  // the block both for the text and for the last-error record.
  c.b->conflict_name = spec;
  char iomsg[80];
  c.b->stmt->iomsg = iomsg;
  c.b->stmt->iomsg_length = sizeof iomsg;
  EXPECT_EQ(for__io_error(0, 103, 103, c.b), 103);
  EXPECT_STREQ(for__errsns.specifier_name, "STATUS");
  EXPECT_EQ(std::string(iomsg, sizeof iomsg),
            padded("incorrect STATUS specifier for connected file, unit 10, file data.txt",
                   sizeof iomsg));
}

// On entry the message variable holds the procedure's own message, and the result is written over
// the same storage, so the old text has to be read first. The full result takes 75 characters: it
// fits in 90, while at 40 not even the fixed part fits.
TEST(IoError, UserDefinedProcedureMessage) {
  struct row {
    std::size_t length;
    std::string expected;
  } rows[] = {
      {90, "User Defined I/O procedure returned error 5, message: 'my procedure failed'"},
      {40, "User Defined I/O procedure returned erro"},  // no room: the bare text, cut
  };
  for (const auto& r : rows) {
    carrier c(10, ret_err);
    std::string var = padded("my procedure failed", r.length);
    c.b->stmt->iomsg = var.data();
    c.b->stmt->iomsg_length = r.length;
    EXPECT_EQ(for__io_error(0, 127, 5, c.b), 5);
    EXPECT_EQ(var, padded(r.expected, r.length));
  }
}

// The notice about the cut goes to standard output, so a child is used to capture it. The result
// is printed on standard error to leave the notice alone on its stream.
ZRT_CHILD(udio_cut) {
  carrier c(10, ret_err);
  std::string var = padded("my procedure failed", 60);
  c.b->stmt->iomsg = var.data();
  c.b->stmt->iomsg_length = 60;
  const int r = for__io_error(0, 127, 5, c.b);
  std::fflush(stdout);
  std::fprintf(stderr, "%d|%s|", r, var.c_str());
  return 0;
}

TEST(IoError, UserDefinedProcedureMessageCutToFit) {
  const auto res = run_child("udio_cut");
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(without_cr(res.out),
            "User Defined I/O procedure's IOMSG was truncated to fit IOMSG variable.\n");
  // The fixed text up to the opening quote takes 55 characters. Three characters of the message
  // and the closing quote make 59, and the last of the 60 places stays blank.
  EXPECT_EQ(res.err,
            "5|" + padded("User Defined I/O procedure returned error 5, message: 'my '", 60) + "|");
}

// ---- cleanup modes -----------------------------------------------------------------

TEST(IoError, CleanupReleaseAndClose) {
  for_iocb iocb{};
  for_lub* b = nullptr;
  ASSERT_EQ(for__acquire_lub(12, &b, &iocb, for_kind_read), 0);
  b->return_flags = ret_err;
  // Mode 1 gives the unit back without closing it: the hold and the link from the control block
  // are gone, but the block is still in the table. The test then removes it with
  // for__deallocate_lub.
  EXPECT_EQ(for__io_error(1, 39, 39, b), 39);
  EXPECT_FALSE(b->busy & busy_held);
  EXPECT_EQ(iocb.lub, nullptr);
  EXPECT_EQ(zrt::units::find_lub(12), b);
  EXPECT_EQ(for__deallocate_lub(12), 0);

  ASSERT_EQ(for__acquire_lub(14, &b, &iocb, for_kind_read), 0);
  b->file_name = heap_text("closed.dat");
  b->name_length = 10;
  b->return_flags = ret_err;
  char iomsg[60];
  b->stmt->iomsg = iomsg;
  b->stmt->iomsg_length = sizeof iomsg;
  // Mode 3 frees the block, so b must not be read after this call. The checks go through the unit
  // number, the control block and the local variable.
  EXPECT_EQ(for__io_error(3, 39, 39, b), 39);
  EXPECT_EQ(zrt::units::find_lub(14), nullptr);  // closed and freed
  EXPECT_EQ(iocb.lub, nullptr);
  EXPECT_EQ(std::string(iomsg, sizeof iomsg), padded(text_of(39, 14, "closed.dat"), sizeof iomsg));
}

TEST(IoError, CleanupDisconnectsAnImplicitConnectionButNotAStandardHandle) {
  // The type of the standard handle is taken before and after, because a handle closed by mistake
  // would no longer answer the same. That proves something only if the first answer was not
  // "unknown", which is checked too.
  const int type_before = zrt::plat::handle_file_type(zrt::plat::std_handle(1));
  for_iocb iocb{};
  for_lub* b = nullptr;
  ASSERT_EQ(for__acquire_lub(13, &b, &iocb, for_kind_write_seq), 0);
  b->handle = zrt::plat::std_handle(1);
  b->file_name = heap_text("CONOUT$");
  b->name_length = 7;
  void* mem = nullptr;
  ASSERT_EQ(for__vm_get(64, 0, &mem), 0);
  b->buffer = b->cursor = static_cast<char*>(mem);
  ASSERT_EQ(for__vm_get(64, 0, &mem), 0);
  // Two fields share one block here, as buffer and cursor do above, so the cleanup has to free
  // each allocation once and clear the pointers.
  b->fmt_state = b->lis_state = mem;
  b->conn_flags = conn_connected;
  b->open_flags = open_formatted;
  b->decimal = 2;
  b->record_size = 133;
  b->return_flags = ret_err;
  // Registering fills in the shared file entry, which the cleanup must drop again when it
  // disconnects the unit.
  ASSERT_EQ(for__register_open_file(b), 0);
  EXPECT_EQ(for__io_error(2, 39, 39, b), 39);
  EXPECT_EQ(zrt::units::find_lub(13), b);  // still filed, now unconnected
  EXPECT_EQ(b->unit, 13);
  EXPECT_EQ(b->handle, nullptr);
  EXPECT_EQ(b->file_name, nullptr);
  EXPECT_EQ(b->buffer, nullptr);
  EXPECT_EQ(b->fmt_state, nullptr);
  EXPECT_EQ(b->shared_file, nullptr);
  EXPECT_EQ(b->conn_flags, 0);
  EXPECT_EQ(b->decimal, 0);
  EXPECT_EQ(b->record_size, 0u);
  EXPECT_FALSE(b->busy & busy_held);
  EXPECT_EQ(iocb.lub, nullptr);
  EXPECT_EQ(for__open_file_table[514].head, nullptr);
  EXPECT_EQ(zrt::plat::handle_file_type(zrt::plat::std_handle(1)), type_before);
  EXPECT_NE(type_before, zrt::plat::file_type_unknown);
  EXPECT_EQ(for__deallocate_lub(13), 0);

  // A preconnected block comes back in its default state, still linked in the thread index.
  for_lub* const stat = for__unit_table[for__unit_key(-4)].first;
  zrt::lub::local_lub behind_block;
  for_lub& behind = behind_block.lub;
  // Another block is chained behind the preconnected one, so a reset that overwrote the whole
  // block would lose the rest of the chain.
  stat->thread_next = &behind;
  ASSERT_EQ(for__acquire_lub(-4, &b, &iocb, for_kind_read), 0);
  ASSERT_EQ(b, stat);
  set_precon_state(b, 2);
  b->conn_flags |= conn_connected;
  b->return_flags = ret_err;
  EXPECT_EQ(for__io_error(2, 39, 39, b), 39);
  EXPECT_EQ(stat->thread_next, &behind);
  EXPECT_EQ(stat->thread_key, -4);
  EXPECT_EQ(precon_state(stat), 1);
  EXPECT_FALSE(stat->conn_flags & conn_connected);
  EXPECT_FALSE(stat->busy & busy_held);
  // The block behind is a local, so it must be unlinked before it goes out of scope, or the thread
  // index would keep a pointer to dead storage.
  stat->thread_next = nullptr;
}

ZRT_CHILD(bad_mode) {
  // ERR= would catch message 39 itself, so it is the cleanup mode 5 that ends the process, with
  // status 8.
  carrier c(10, ret_err);
  for__io_error(5, 39, 39, c.b);
  return 0;
}

TEST(IoError, UnknownCleanupModeIsAnInternalFailure) {
  zrt::test::child_options o;
  o.env_set = {"FOR_DISABLE_STACK_TRACE=true"};
  const auto res = run_child("bad_mode", o);
  EXPECT_EQ(res.status, visible_status(8));
  const std::string err = without_cr(res.err);
  EXPECT_EQ(err.rfind("forrtl: severe (8): ", 0), 0u) << err;
  EXPECT_EQ(
      err.substr(0, err.find('\n') + 1),
      "forrtl: severe (8): internal consistency check failure, file for_diags_ostra, line 2304\n");
}

// ---- the severe report -------------------------------------------------------------

ZRT_CHILD(eof_console) {
  for_lub* b = for__unit_table[for__unit_key(5)].first;
  // The table's block keeps this pointer until the process ends, so the name is static and not a
  // local array.
  static char name[] = "CONIN$";
  b->file_name = name;
  b->return_flags = ret_err;  // IOSTAT= without the END= bit
  for__io_error(1, 24, 24, b);
  return 0;
}

TEST(IoError, SevereReportNamesUnitAndFile) {
  zrt::test::child_options o;
  o.env_set = {"FOR_DISABLE_STACK_TRACE=true"};
  const auto res = run_child("eof_console", o);
  EXPECT_EQ(res.status, visible_status(24));
  // If the output has no line end, find gives npos, and npos + 1 wraps to 0. The compared part is
  // then empty and the check fails rather than matching by chance.
  const std::string err = without_cr(res.err);
  EXPECT_EQ(err.substr(0, err.find('\n') + 1),
            "forrtl: severe (24): end-of-file during read, unit 5, file CONIN$\n");
}

ZRT_CHILD(report_after_close) {
  for_lub* b = nullptr;
  // A status of 90 marks a failed setup, which the parent can tell apart from the expected end
  // with 39.
  if (for__acquire_lub(14, &b, nullptr, for_kind_read) != 0) return 90;
  b->file_name = heap_text("data.txt");
  b->name_length = 8;
  // No return mode is set, so the error ends the run. The 30 characters of this variable do not
  // shorten the report, which shows the whole text with the file name.
  char iomsg[30];
  b->stmt->iomsg = iomsg;
  b->stmt->iomsg_length = sizeof iomsg;
  for__io_error(3, 39, 39, b);  // frees the block, then reports
  return 0;
}

TEST(IoError, ReportAfterCloseUsesWhatWasTakenBefore) {
  zrt::test::child_options o;
  o.env_set = {"FOR_DISABLE_STACK_TRACE=true"};
  const auto res = run_child("report_after_close", o);
  EXPECT_EQ(res.status, visible_status(39));
  const std::string err = without_cr(res.err);
  EXPECT_EQ(err.rfind("forrtl: severe (39): ", 0), 0u) << err;
  EXPECT_EQ(err.substr(0, err.find('\n') + 1),
            "forrtl: severe (39): error during read, unit 14, file data.txt\n");
}

ZRT_CHILD(os_error) {
  carrier c(10);
  c.b->os_error = static_cast<std::uint32_t>(std::strtoul(argv[0], nullptr, 10));
  for__io_error(0, 39, 39, c.b);
  return 0;
}

TEST(IoError, OperatingSystemErrorLineComesFirst) {
  zrt::test::child_options o;
  o.env_set = {"FOR_DISABLE_STACK_TRACE=true"};
  // A code the system has no text for: the line still ends.
  o.args = {"536870913"};
  auto res = run_child("os_error", o);
  EXPECT_EQ(res.status, visible_status(39));
  std::string err = without_cr(res.err);
  EXPECT_EQ(err.rfind("forrtl: FormatMessage failed for system message number 536870913.\nforrtl: "
                      "severe (39): ",
                      0),
            0u)
      << err;
  // A code with a system text: the prefix word, the text and its own line end.
  o.args = {"2"};
  res = run_child("os_error", o);
  err = without_cr(res.err);
  EXPECT_EQ(err.rfind("forrtl: ", 0), 0u) << err;
  const auto first_end = err.find('\n');
  // The position has to be valid before it is used below, since npos + 1 would point back at the
  // first line.
  ASSERT_NE(first_end, std::string::npos);
  // The prefix takes 8 characters, so a line end beyond index 9 leaves at least two characters for
  // the system's text. The comparison below then finds the severe line right after it, with no
  // empty line between.
  EXPECT_GT(first_end, 9u);
  EXPECT_EQ(err.compare(first_end + 1, 21, "forrtl: severe (39): "), 0) << err;
}

ZRT_CHILD(unfinished_line) {
  for_lub* zero = for__unit_table[for__unit_key(0)].first;
  // On the heap, as a connection owns it: the end of run closes the unit and frees it.
  zero->file_name = heap_text("stderr");
  // The registration must come first, because it provides the shared file entry that the mark
  // below is stored in.
  if (for__register_open_file(zero) != 0) return 90;
  zero->conn_flags |= conn_connected;
  zero->handle = zrt::plat::std_handle(2);
  zero->shared_file->marks[1] = 1;
  zrt::plat::write_handle(zero->handle, "partial", 7);
  // The error is raised on unit 10, not on unit 0, so the report has to consult the mark of
  // standard error on its own account before it writes.
  carrier c(10);
  for__io_error(0, 39, 39, c.b);
  return 0;
}

TEST(IoError, UnfinishedLineOnStandardErrorIsEndedFirst) {
  zrt::test::child_options o;
  o.env_set = {"FOR_DISABLE_STACK_TRACE=true"};
  const auto res = run_child("unfinished_line", o);
  EXPECT_EQ(res.status, visible_status(39));
  EXPECT_EQ(without_cr(res.err).rfind("partial\nforrtl: severe (39): ", 0), 0u) << res.err;
}

ZRT_CHILD(error_report) {
  carrier c(10);
  char iomsg[50];
  std::memset(iomsg, '#', sizeof iomsg);
  c.b->stmt->iomsg = iomsg;
  c.b->stmt->iomsg_length = sizeof iomsg;
  // No return mode and no status flag is set, yet the call comes back because the severity is only
  // "error". It prints the report, fills the variable and returns 63.
  const int r = for__io_error(1, 63, 63, c.b);  // severity error: reported, then returned
  // The variable is not terminated, so the precision limits the print to its 50 characters.
  std::printf("%d|%.*s|", r, static_cast<int>(sizeof iomsg), iomsg);
  return 0;
}

TEST(IoError, ReportThatReturnsFillsIomsgThroughTheHandOver) {
  zrt::test::child_options o;
  o.env_set = {"FOR_DISABLE_STACK_TRACE=true"};
  const auto res = run_child("error_report", o);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(without_cr(res.err),
            "forrtl: error (63): output conversion error, unit 10, file data.txt\n");
  EXPECT_EQ(res.out, "63|" + padded("output conversion error, unit 10, file data.txt", 50) + "|");
  EXPECT_EQ(for__iomsg_handover.length, 0u);
}
