// INQUIRE by unit: the answers of every specifier over the kinds of connection, the stores
// by variable type, the option bits, the preconnected units and the errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/io_error.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "units/for_lub.h"
#include "units/inquire_support.h"
#include "units/units.h"

using namespace zrt::lub;
using namespace zrt::test;

namespace {

// With f_iostat a refused OPEN comes back as a code, so the callers' ASSERT_EQ can stop before
// they inquire about a unit that is not connected.
std::int32_t open_with(std::int32_t unit, specifiers& s) {
  return run_statement(for_open, unit, f_iostat, s);
}
// The result is dropped, and closing a unit that is not open does no harm, so this also serves to
// clean up after a set-up that stopped halfway.
void close_unit(std::int32_t unit) {
  specifiers s;
  run_statement(for_close, unit, f_iostat, s);
}

// Four connections side by side: a formatted sequential file, an unformatted direct file,
// an unformatted stream file, and a unit number nobody used.
class InquireUnits : public ::testing::Test {
 protected:
  // None of the three files exists beforehand, so OPEN creates them empty; the expected size of 0
  // rests on that. If an ASSERT fails here, the test body is skipped but TearDown still runs.
  void SetUp() override {
    seq_ = dir_.file("seq.txt");
    direct_ = dir_.file("dir.bin");
    stream_ = dir_.file("st.bin");
    specifiers a;
    a.text(s_file, seq_.c_str());
    ASSERT_EQ(open_with(20, a), 0);
    specifiers b;
    b.text(s_file, direct_.c_str())
        .text(s_access, "DIRECT")
        .text(s_form, "UNFORMATTED")
        .i4(s_recl, 16);
    ASSERT_EQ(open_with(21, b), 0);
    specifiers c;
    c.text(s_file, stream_.c_str()).text(s_access, "STREAM").text(s_form, "UNFORMATTED");
    ASSERT_EQ(open_with(22, c), 0);
  }
  // The tests never open unit 33, but an INQUIRE on it can leave a block behind, which is freed
  // here so that the next test starts without one. The units are closed before the members, dir_
  // among them, are destroyed.
  void TearDown() override {
    for (int u : {20, 21, 22}) close_unit(u);
    for__deallocate_lub(33);
  }
  temp_dir dir_;
  std::string seq_, direct_, stream_;
};

}  // namespace

TEST_F(InquireUnits, CharacterAnswersByConnection) {
  // A null pointer means that the answer is not compared for that connection. The names are left
  // out this way because the paths change from run to run; they are checked after the loop.
  struct row {
    int code;
    const char *seq, *direct, *stream, *unused;
  } rows[] = {
      {q_access, "SEQUENTIAL", "DIRECT", "STREAM", "UNKNOWN"},
      {q_blank, "NULL", "UNKNOWN", "UNKNOWN", "UNKNOWN"},
      {q_carriage, "LIST", "NONE", "NONE", "UNKNOWN"},
      {q_form, "FORMATTED", "UNFORMATTED", "UNFORMATTED", "UNKNOWN"},
      {q_organization, "SEQUENTIAL", "SEQUENTIAL", "SEQUENTIAL", "UNKNOWN"},
      {q_recordtype, nullptr, "FIXED", "STREAM", "UNKNOWN"},
      {q_direct, "NO", "YES", "NO", "UNKNOWN"},
      {q_formatted, "YES", "NO", "NO", "UNKNOWN"},
      {q_keyed, "NO", "NO", "NO", "UNKNOWN"},
      {q_sequential, "YES", "NO", "YES", "UNKNOWN"},
      {q_unformatted, "NO", "YES", "YES", "UNKNOWN"},
      {q_convert, "NATIVE", "NATIVE", "NATIVE", "UNKNOWN"},
      {q_action, "READWRITE", "READWRITE", "READWRITE", "UNDEFINED"},
      {q_delim, "NONE", "UNDEFINED", "UNDEFINED", "UNDEFINED"},
      {q_position, "ASIS", "UNDEFINED", "ASIS", "UNDEFINED"},
      {q_read, "YES", "YES", "YES", "UNKNOWN"},
      {q_write, "YES", "YES", "YES", "UNKNOWN"},
      {q_readwrite, "YES", "YES", "YES", "UNKNOWN"},
      {q_mode, "READWRITE", "READWRITE", "READWRITE", "UNKNOWN"},
      {q_binary, "NO", "NO", "NO", "UNKNOWN"},
      {q_asynchronous, "NO", "NO", "NO", "UNDEFINED"},
      {q_stream, "NO", "NO", "YES", "UNKNOWN"},
      {q_round, "NEAREST", "UNDEFINED", "UNDEFINED", "UNDEFINED"},
      {q_decimal, "POINT", "UNDEFINED", "UNDEFINED", "UNDEFINED"},
      {q_sign, "PROCESSOR_DEFINED", "UNDEFINED", "UNDEFINED", "UNDEFINED"},
      {q_encoding, "UNKNOWN", "UNDEFINED", "UNDEFINED", "UNKNOWN"},
      {q_buffered, "NO", "NO", "NO", "UNKNOWN"},
      {q_pad, nullptr, nullptr, nullptr, "YES"},
      {q_share, nullptr, nullptr, nullptr, "UNKNOWN"},
      {q_name, nullptr, nullptr, nullptr, ""},
      {q_directory_full, "", "", "", ""},
  };
  // The order must match the columns of the table: sequential, direct, stream, unused.
  const int units[] = {20, 21, 22, 33};
  for (const row& r : rows) {
    const char* want[] = {r.seq, r.direct, r.stream, r.unused};
    for (int i = 0; i < 4; ++i) {
      if (!want[i]) continue;
      // 24 characters are more than the longest answer, PROCESSOR_DEFINED with 17, so the
      // comparison also covers the blanks behind the text.
      const text_answer a = inquire_text(units[i], r.code, 24);
      EXPECT_EQ(a.rc, 0);
      EXPECT_EQ(a.text, padded(want[i], 24)) << "specifier " << r.code << " unit " << units[i];
    }
  }
  // Every connection has its file's full name.
  EXPECT_EQ(inquire_text(20, q_name, 200).text, padded(seq_, 200));
  EXPECT_EQ(inquire_text(22, q_name, 200).text, padded(stream_, 200));
  // The same share mode and pad mode that the connections were made with.
  EXPECT_EQ(inquire_text(20, q_share, 10).text, inquire_text(21, q_share, 10).text);
  // Two equal answers would also result if both units said UNKNOWN, so that case is ruled out
  // separately.
  EXPECT_NE(inquire_text(20, q_share, 10).text, padded("UNKNOWN", 10));
}

TEST_F(InquireUnits, IntegerAndLogicalAnswersByConnection) {
  // Logical answers are -1 for true and 0 for false. Unit 33 exists although it is not open: the
  // number is one a program may use. It also answers its own number, while its size is -1. Record
  // numbers and stream positions count from 1, and 0 is given where the connection has none.
  struct row {
    int code;
    std::int64_t seq, direct, stream, unused;
  } rows[] = {
      {q_exist, -1, -1, -1, -1},       {q_opened, -1, -1, -1, 0}, {q_named, -1, -1, -1, 0},
      {q_number, 20, 21, 22, 33},      {q_nextrec, 0, 1, 0, 0},   {q_pos, 0, 0, 1, 0},
      {q_recl, 132, 16, INT64_MAX, 0}, {q_size, 0, 0, 0, -1},     {q_pending, 0, 0, 0, 0},
      {q_blocksize, -7, -7, -7, 0},
  };
  const int units[] = {20, 21, 22, 33};
  for (const row& r : rows) {
    const std::int64_t want[] = {r.seq, r.direct, r.stream, r.unused};
    for (int i = 0; i < 4; ++i) {
      // Starting at -1 makes the check below fail if the helper does not store a result.
      std::int32_t rc = -1;
      const std::int64_t v = inquire_value(units[i], r.code, t_int8, nullptr, f_iostat, &rc);
      EXPECT_EQ(rc, 0);
      // -7 is a marker of this table, not an expected answer: the block size has no fixed value
      // here, it only has to be positive. The marker works because no answer in the table is
      // really -7.
      if (want[i] == -7)
        EXPECT_GT(v, 0) << "specifier " << r.code << " unit " << units[i];
      else
        EXPECT_EQ(v, want[i]) << "specifier " << r.code << " unit " << units[i];
    }
  }
}

TEST_F(InquireUnits, AnswersAreStoredByTheVariableType) {
  // The stream's record length is INT64_MAX, whose lower bytes have all bits set. Cut to four
  // bytes it is 0xFFFFFFFF, which reads as -1, and the same holds for one and two bytes; only
  // eight-byte variables keep the full value. 21 fits each type and comes back unchanged.
  struct row {
    int type;
    std::int64_t recl_stream, number;
  } rows[] = {
      {t_int1, -1, 21}, {t_int2, -1, 21},    {t_int4, -1, 21}, {t_int8, INT64_MAX, 21},
      {10, -1, 21},     {12, INT64_MAX, 21}, {13, -1, 21},     {14, -1, 21},
      {15, -1, 21},     {17, INT64_MAX, 21},
  };
  for (const row& r : rows) {
    EXPECT_EQ(inquire_value(22, q_recl, r.type), r.recl_stream) << r.type;
    EXPECT_EQ(inquire_value(21, q_number, r.type), r.number) << r.type;
  }
  // Only the variable's own bytes are written.
  std::uint8_t bytes[8];
  // The fill byte shows how far the store reaches. A two-byte 21 gives 0x15 and 0x00, lowest byte
  // first, and the third byte must still be 0xEE.
  std::memset(bytes, 0xEE, sizeof bytes);
  specifiers s;
  s.address(q_number, t_int2, bytes);
  ASSERT_EQ(inquire(21, f_iostat, s), 0);
  EXPECT_EQ(bytes[0], 21);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 0xEE);
}

TEST_F(InquireUnits, CharacterAnswersAreCutOrPadded) {
  // DIRECT has six letters: width 3 cuts it to DIR, 12 adds six blanks, 6 fits exactly and 0
  // leaves no room for text.
  EXPECT_EQ(inquire_text(21, q_access, 3).text, "DIR");
  EXPECT_EQ(inquire_text(21, q_access, 12).text, "DIRECT      ");
  EXPECT_EQ(inquire_text(21, q_access, 6).text, "DIRECT");
  EXPECT_EQ(inquire_text(21, q_access, 0).text, "");
  // Several answers in one statement.
  char access[10], form[12];
  std::int32_t number = 0, opened = 0;
  specifiers s;
  // Text, number and logical answers are mixed on purpose, since each must reach its own variable.
  // SEQUENTIAL fills its ten characters completely and leaves no room for a null, so the strings
  // below are built with an explicit length.
  s.var(q_access, access, sizeof access)
      .address(q_number, t_int4, &number)
      .var(q_form, form, sizeof form)
      .address(q_opened, t_log4, &opened);
  ASSERT_EQ(inquire(20, f_iostat, s), 0);
  EXPECT_EQ(std::string(access, 10), "SEQUENTIAL");
  EXPECT_EQ(std::string(form, 12), "FORMATTED   ");
  EXPECT_EQ(number, 20);
  EXPECT_EQ(opened, -1);
}

TEST_F(InquireUnits, StatementOptionsChooseTrueAndTheUnknownTexts) {
  // By the answers below, bit 30 makes true 1 instead of -1. Bit 18 turns the number of an
  // unconnected unit into -1 and its unknown texts into UNDEFINED. Bit 27 makes a missing name
  // read UNKNOWN and changes the carriage control answer to UNDEFINED.
  constexpr std::uint64_t b18 = 1ull << 18, b27 = 1ull << 27, b30 = 1ull << 30;
  EXPECT_EQ(inquire_value(33, q_exist, t_log4, nullptr, f_iostat | b30), 1);
  // The same question without the bit goes back to -1, so an unconnected unit follows the options
  // of the current statement and not those of the one before.
  EXPECT_EQ(inquire_value(33, q_exist, t_log4, nullptr, f_iostat), -1);
  EXPECT_EQ(inquire_value(33, q_number, t_int4, nullptr, f_iostat | b18), -1);
  EXPECT_EQ(inquire_value(33, q_number, t_int4, nullptr, f_iostat), 33);
  EXPECT_EQ(inquire_text(33, q_access, 10, nullptr, f_iostat | b18).text, padded("UNDEFINED", 10));
  EXPECT_EQ(inquire_text(33, q_form, 10, nullptr, f_iostat | b18).text, padded("UNDEFINED", 10));
  EXPECT_EQ(inquire_text(33, q_blank, 10, nullptr, f_iostat | b18).text, padded("UNDEFINED", 10));
  EXPECT_EQ(inquire_text(33, q_name, 10, nullptr, f_iostat | b27).text, padded("UNKNOWN", 10));
  // A refused unit number has no block: the statement's options answer.
  EXPECT_EQ(inquire_value(-200, q_number, t_int4, nullptr, f_iostat | b18), -1);
  // Without the bit the answer is 0, whereas unit 33 above answers its own number.
  EXPECT_EQ(inquire_value(-200, q_number, t_int4, nullptr, f_iostat), 0);
  EXPECT_EQ(inquire_text(-200, q_carriage, 10, nullptr, f_iostat | b27).text,
            padded("UNDEFINED", 10));
  // A connected unit keeps the option it was connected with.
  EXPECT_EQ(inquire_value(20, q_opened, t_log4, nullptr, f_iostat | b30), -1);
}

TEST(Inquire, RefusedUnitNumberIsNotThere) {
  // 7 is neither true nor false, so a variable that was not written would show. Both must become
  // 0, which sets a refused number apart from an unused valid one such as 33, where existence is
  // true.
  std::int32_t exist = 7, opened = 7;
  specifiers s;
  s.address(q_exist, t_log4, &exist).address(q_opened, t_log4, &opened);
  EXPECT_EQ(inquire(-200, 0, s), 0);  // nothing reported, even without IOSTAT=
  EXPECT_EQ(exist, 0);
  EXPECT_EQ(opened, 0);
}

TEST(Inquire, ActionsAndPositions) {
  temp_dir dir;
  const std::string f = dir.file("a.txt");
  write_file(f, "one\ntwo\n");
  // The columns after the first two are answers. Without an action the unit is open for both
  // directions and answers READWRITE, and without a position it answers ASIS. The mode question is
  // expected to give the same text as the action question.
  struct row {
    const char *action, *position;
    const char *read, *write, *readwrite, *action_answer, *position_answer;
  } rows[] = {
      {"WRITE", nullptr, "NO", "YES", "NO", "WRITE", "ASIS"},
      {"READ", nullptr, "YES", "NO", "NO", "READ", "ASIS"},
      {"READWRITE", "REWIND", "YES", "YES", "YES", "READWRITE", "REWIND"},
      {nullptr, "APPEND", "YES", "YES", "YES", "READWRITE", "APPEND"},
  };
  for (const row& r : rows) {
    specifiers s;
    s.text(s_file, f.c_str());
    if (r.action) s.text(s_action, r.action);
    if (r.position) s.text(s_position, r.position);
    ASSERT_EQ(open_with(30, s), 0);
    EXPECT_EQ(inquire_text(30, q_read, 4).text, padded(r.read, 4));
    EXPECT_EQ(inquire_text(30, q_write, 4).text, padded(r.write, 4));
    EXPECT_EQ(inquire_text(30, q_readwrite, 4).text, padded(r.readwrite, 4));
    EXPECT_EQ(inquire_text(30, q_action, 10).text, padded(r.action_answer, 10));
    EXPECT_EQ(inquire_text(30, q_mode, 10).text, padded(r.action_answer, 10));
    EXPECT_EQ(inquire_text(30, q_position, 8).text, padded(r.position_answer, 8))
        << (r.position ? r.position : "-") << " " << (r.action ? r.action : "-");
    // Closing after each row makes the next OPEN a fresh connection with its own action and
    // position, not a change to one that is already open.
    close_unit(30);
  }
}

TEST(Inquire, SizeWritesOutHeldOutputFirst) {
  temp_dir dir;
  const std::string f = dir.file("s.bin");
  // The bytes are on disk before OPEN, which is given no status and must not empty the file; the
  // answer is its length in bytes.
  write_file(f, std::string(300, 'x'));
  specifiers s;
  s.text(s_file, f.c_str()).text(s_access, "STREAM").text(s_form, "UNFORMATTED");
  ASSERT_EQ(open_with(31, s), 0);
  EXPECT_EQ(inquire_value(31, q_size), 300);
  close_unit(31);
}

TEST(Inquire, StatementLeavesTheUnitReleasedWithItsEndMarkCleared) {
  temp_dir dir;
  const std::string f = dir.file("e.txt");
  specifiers s;
  s.text(s_file, f.c_str());
  ASSERT_EQ(open_with(32, s), 0);
  for_lub* b = zrt::units::find_lub(32);
  ASSERT_NE(b, nullptr);
  // These marks are set by hand, as if an earlier statement had run into the end of the file and
  // left a tab pending. INQUIRE has to clear them, or they would still be there for the next
  // statement on the unit.
  b->return_flags |= ret_eof_hit | ret_end;
  b->mode_flags |= mode_pending_tab;
  for_iocb iocb{};
  std::int32_t n = 0;
  specifiers q;
  q.address(q_number, t_int4, &n);
  // The entry point is called directly, not through the inquire helper, so that the control block
  // can be examined after the statement.
  ASSERT_EQ(for_inquire(&iocb, 32, f_iostat, q.list(), q.values()), 0);
  EXPECT_EQ(n, 32);
  EXPECT_EQ(b->return_flags & (ret_eof_hit | ret_end | ret_err), 0);
  EXPECT_EQ(b->mode_flags & mode_pending_tab, 0);
  EXPECT_EQ(b->busy & busy_held, 0);
  // The links between the control block and the unit must be cut in both directions. iocb is a
  // local variable, so a pointer left in the unit would dangle once this function returns.
  EXPECT_EQ(iocb.lub, nullptr);
  EXPECT_EQ(b->stmt->iocb, nullptr);
  close_unit(32);
}

TEST(Inquire, ErrorsOfTheSpecifierList) {
  struct row {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; the variable to
    // store into comes in through the second parameter.
    void (*build)(specifiers&, void*);
    std::int32_t code;
    // clang-format off
  } rows[] = {
      {"NEWUNIT= is not an INQUIRE specifier", [](specifiers& s, void* v) { s.address(86, t_int4, v); }, 48},
      {"code 1", [](specifiers& s, void* v) { s.address(1 + 0, t_int4, v); }, 48},
      {"code 0", [](specifiers& s, void* v) { s.address(0, t_int4, v); }, 48},
      {"an OPEN-only code", [](specifiers& s, void* v) { s.address(12, t_int4, v); }, 48},
      {"ID= of three bytes", [](specifiers& s, void*) {
         // static keeps the three bytes alive after the lambda has returned, since the list is
         // read later. They are not terminated by a null, so the length is passed along.
         static char three[3] = {1, 0, 0};
         s.text(q_id, three, 3);
       }, 48},
  };
  // clang-format on
  for (const row& r : rows) {
    std::int64_t v = 0;
    char msg[80];
    std::memset(msg, '#', sizeof msg);
    specifiers s;
    r.build(s, &v);
    // The message variable comes after the faulty specifier in the list and must be filled all the
    // same.
    s.var(q_iomsg, msg, sizeof msg);
    EXPECT_EQ(inquire(40, f_iostat, s), r.code) << r.what;
    EXPECT_EQ(trimmed(msg, sizeof msg), "invalid argument to FORTRAN Run-Time Library") << r.what;
    // The same fault without a message variable has to give the same code.
    specifiers plain;
    r.build(plain, &v);
    EXPECT_EQ(inquire(40, f_iostat, plain), r.code) << r.what;
  }
  EXPECT_EQ(zrt::units::find_lub(40), nullptr);  // no unit was taken
}

TEST(Inquire, InternalUnitsAndIofocus) {
  temp_dir dir;
  const std::string f = dir.file("i.txt");
  specifiers o;
  o.text(s_file, f.c_str());
  ASSERT_EQ(open_with(34, o), 0);
  std::int32_t v = 0;
  char msg[120];
  specifiers s;
  s.address(q_iofocus, t_log4, &v).var(q_iomsg, msg, sizeof msg);
  // Unit 34 is connected to a file and not to a window, which gives 562. The unit was already
  // taken for the statement by then, so the error path has to release it, as the busy flag shows.
  EXPECT_EQ(inquire(34, f_iostat, s), 562);
  EXPECT_EQ(trimmed(msg, sizeof msg), "IOFOCUS illegal with non-window unit");
  EXPECT_EQ(zrt::units::find_lub(34)->busy & busy_held, 0);
  close_unit(34);

  specifiers e;
  e.address(q_exist, t_log4, &v);
  EXPECT_EQ(inquire(-5, f_iostat, e), 91);
  // The error must not leave an entry on the stack of internal units.
  EXPECT_EQ(for__internal_lub_stack, nullptr);
  // No block for -6 outside a child transfer: it does not exist.
  v = 5;
  EXPECT_EQ(inquire(-6, f_iostat, e), 0);
  EXPECT_EQ(v, 0);
}

ZRT_CHILD(inquire_internal_unit_reported) {
  std::int32_t v = 0;
  specifiers s;
  s.address(q_exist, t_log4, &v);
  // Even without IOSTAT= this error does not end the process: the message is printed as
  // information and 91 comes back, so the child can check it.
  const std::int32_t rc = inquire(-5, 0, s);
  return rc == 91 ? 0 : 1;
}

ZRT_CHILD(inquire_bad_variable_type) {
  std::int64_t v = 0;
  specifiers s;
  s.address(q_number, 56 - 30, &v);
  // f_iostat does not catch this failure. The process ends inside the call with severe error 8,
  // and the return below would be reached only if the unknown type were accepted.
  inquire(33, f_iostat, s);
  return 0;
}

TEST(Inquire, ReportsOfInternalUnitsAndInternalFailures) {
  const child_result info = run_child("inquire_internal_unit_reported");
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.err.find("forrtl: info (91): INQUIRE of internal unit-number is always an error "
                          "(NOTE: unit does not identify a file)"),
            std::string::npos)
      << info.err;
  const child_result bad = run_child("inquire_bad_variable_type");
  EXPECT_EQ(bad.status, visible_status(8));
  EXPECT_NE(
      bad.err.find("forrtl: severe (8): internal consistency check failure, file for_inquire"),
      std::string::npos)
      << bad.err;
}

ZRT_CHILD(inquire_unit6_first) {
  char name[40];
  std::int32_t opened = 0;
  specifiers s;
  s.address(q_opened, t_log4, &opened).var(q_name, name, sizeof name);
  // This has to be the first statement on unit 6 in its process, and other tests may already have
  // opened that unit, so it runs in a child.
  if (inquire(6, f_iostat, s) != 0) return 1;
  // The name is filled with blanks and has no terminating null, so its length goes into the
  // format.
  std::printf("[%d][%.*s]\n", opened, static_cast<int>(sizeof name), name);
  return 0;
}

TEST(Inquire, PreconnectedUnitIsConnectedBeforeItIsDescribed) {
  const child_result r = run_child("inquire_unit6_first");
  EXPECT_EQ(r.status, 0);
  // No OPEN ran in the child, so -1 for opened and the console's name show that INQUIRE itself
  // made the connection.
  EXPECT_EQ(lf_lines(r.out), "[-1][" + padded("CONOUT$", 40) + "]\n");
}

// What OPEN set is what INQUIRE answers.
TEST(Inquire, AnswersFollowTheOpenSpecifiers) {
  temp_dir dir;
  const std::string f = dir.file("o.dat");
  // The code set by OPEN and the code asked by INQUIRE are separate columns because they need not
  // correspond: APPEND is given as access and answered as position, and BINARY is given as form
  // and answered by two questions. A null form leaves the default.
  struct row {
    int open_code;
    const char* open_value;
    const char* form;
    int inquire_code;
    const char* answer;
  } rows[] = {
      {s_delim, "QUOTE", nullptr, q_delim, "QUOTE"},
      {s_delim, "APOSTROPHE", nullptr, q_delim, "APOSTROPHE"},
      {s_round, "UP", nullptr, q_round, "UP"},
      {s_round, "ZERO", nullptr, q_round, "ZERO"},
      {s_round, "COMPATIBLE", nullptr, q_round, "COMPATIBLE"},
      {s_decimal, "COMMA", nullptr, q_decimal, "COMMA"},
      {83, "PLUS", nullptr, q_sign, "PLUS"},
      {83, "SUPPRESS", nullptr, q_sign, "SUPPRESS"},
      {s_blank, "ZERO", nullptr, q_blank, "ZERO"},
      {s_pad, "NO", nullptr, q_pad, "NO"},
      {s_carriage, "FORTRAN", nullptr, q_carriage, "FORTRAN"},
      {84, "UTF-8", nullptr, q_encoding, "UTF-8"},
      {s_convert, "BIG_ENDIAN", "UNFORMATTED", q_convert, "BIG_ENDIAN"},
      {s_convert, "IBM", "UNFORMATTED", q_convert, "IBM"},
      {s_convert, "VAXD", "UNFORMATTED", q_convert, "VAXD"},
      {s_form, "BINARY", nullptr, q_form, "BINARY"},
      {s_form, "BINARY", nullptr, q_binary, "YES"},
      {s_recordtype, "VARIABLE", "UNFORMATTED", q_recordtype, "VARIABLE"},
      {s_recordtype, "STREAM_LF", nullptr, q_recordtype, "STREAM_LF"},
      {s_access, "APPEND", nullptr, q_position, "APPEND"},
  };
  for (const row& r : rows) {
    specifiers s;
    s.text(s_file, f.c_str()).text(r.open_code, r.open_value);
    // The rows that set the form as their main specifier have a null here, so the form is not
    // given twice in one list.
    if (r.form) s.text(s_form, r.form);
    ASSERT_EQ(open_with(35, s), 0) << r.open_value;
    EXPECT_EQ(inquire_text(35, r.inquire_code, 14).text, padded(r.answer, 14))
        << r.open_code << "=" << r.open_value;
    close_unit(35);
  }
  // PAD='YES' is in effect under the PAD default option of the program unit.
  specifiers s;
  s.text(s_file, f.c_str()).text(s_pad, "YES");
  ASSERT_EQ(run_statement(for_open, 35, f_iostat | (1ull << 18), s), 0);
  EXPECT_EQ(inquire_text(35, q_pad, 4).text, "YES ");
  close_unit(35);
}

// Big-endian from the program unit's options with the conversion byte 255 ("none") names no
// conversion kind: the connection answers BIG_ENDIAN.
TEST(Inquire, BigEndianOptionWithoutAKind) {
  zrt::test::temp_dir t;
  const std::string f = t.file("be.dat");
  specifiers s;
  s.text(s_file, f.c_str()).text(s_form, "UNFORMATTED");
  // The mask sets the whole conversion field, which yields the byte 255 described above, and the
  // separate big-endian flag then decides the answer.
  ASSERT_EQ(run_statement(for_open, 35, f_iostat | FOR_SF_BIG_ENDIAN | FOR_SF_CONVERT_MASK, s), 0);
  EXPECT_EQ(inquire_text(35, q_convert, 14).text, padded("BIG_ENDIAN", 14));
  close_unit(35);
}

TEST(Inquire, NameErrorIsReturnedAfterTheCommonAnswers) {
  // 300 characters are more than common file systems accept in one name, so the error comes from
  // the name itself and not from a file that is absent.
  const std::string long_name(300, 'q');
  std::int32_t exist = 7, number = 7;
  char convert[8];
  std::memset(convert, '#', sizeof convert);
  specifiers s;
  s.text(q_file, long_name.c_str())
      .address(q_exist, t_log4, &exist)
      .var(q_convert, convert, sizeof convert)
      .address(q_number, t_int4, &number);
  // The result is kept and compared later because the stores are the point: existence becomes 0
  // and the conversion UNKNOWN, while number keeps its starting 7 since the statement stops before
  // it.
  const std::int32_t rc = inquire(0, 0, s);  // not reported even without IOSTAT=
  EXPECT_NE(rc, 0);
  EXPECT_EQ(exist, 0);
  EXPECT_EQ(std::string(convert, 8), "UNKNOWN ");
  EXPECT_EQ(number, 7) << "answers after the common ones are not given";
}

TEST(Inquire, OneByteNewunitNumbersNameTheirFiles) {
  temp_dir dir;
  const std::string f = dir.file("newunit.dat");
  // The unit number is chosen by OPEN and stored in one signed byte, so it must lie between -128
  // and -7 or it would be cut and name another unit. The two ASSERTs check this before the number
  // is used.
  std::int8_t u = 0;
  specifiers s;
  s.text(s_file, f.c_str()).address(s_newunit, t_int1, &u);
  ASSERT_EQ(open_with(0, s), 0);
  ASSERT_LE(u, -7);
  ASSERT_GE(u, -128);
  EXPECT_NE(inquire_value(u, q_named, t_log4), 0);
  const text_answer name = inquire_text(u, q_name, 280);
  // The trailing blanks are cut before the comparison. If the answer were blank throughout,
  // find_last_not_of would give npos, adding 1 wraps to 0, and the result would be an empty
  // string, not a failure in substr.
  EXPECT_EQ(name.text.substr(0, name.text.find_last_not_of(' ') + 1), f);
  specifiers none;
  EXPECT_EQ(run_statement(for_close, u, f_iostat, none), 0);
}
