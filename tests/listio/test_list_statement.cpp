// List-directed WRITE statements: line splitting, several calls, internal files, PRINT on
// standard output, user-defined derived-type output and the error exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "format/format.h"
#include "list_support.h"
#include "listio/listio.h"
#include "platform/platform.h"
#include "zorbelrt/dope_vector.h"
#include "zorbelrt/fmt_write.h"
#include "zorbelrt/units.h"
#include "support/child.h"

using namespace zrt::test;

namespace {

// Runs list-directed WRITE statements on files, internal files and standard output and compares
// the records character by character. A test collects its items in a call_items list, passes it to
// a helper that closes the list and makes the library call, and then reads the text back. Items
// hold addresses, so the values must live until the call has run. Tests that need standard output,
// or that end the program, run their statements in a child process and examine its output and
// status. Several tests write to the unit again after an error, to see that it was released.
std::string rep(char c, std::size_t n) { return std::string(n, c); }
// Right-aligns the value in 12 columns, the field list-directed output gives an INTEGER(4). The
// longest int, -2147483648, has 11 characters, so the unsigned subtraction cannot wrap.
std::string i12(int v) {
  std::string s = std::to_string(v);
  return std::string(12 - s.size(), ' ') + s;
}

// Internal WRITE of one call; the internal file is the first item.
std::int32_t write_internal(for_stmt_flags flags, call_items& items, keywords* kw = nullptr) {
  for_iocb cb{};
  items.end_list();
  // The keyword arrays are passed only together with kw_flags, which tells the library that the
  // two extra arguments are there.
  if (kw)
    return for_write_int_lis(&cb, flags | kw_flags, items.desc.data(), items.slots.data(),
                             kw->list.data(), kw->values.data());
  return for_write_int_lis(&cb, flags, items.desc.data(), items.slots.data());
}

// Lines are 80 columns wide. At a record start the text gets a leading blank and 79 characters,
// and the other 21 follow on the next line. After an integer it starts on a new line, unless the
// alternate widths are on: then it fills the 68 columns behind the 12, and 32 characters remain.
TEST(ListStatement, LinesSplitAtTheLineWidth) {
  temp_dir dir;
  const std::string long_text = rep('x', 100);
  struct split_case {
    const char* name;
    for_stmt_flags flags;
    bool integer_first;
    std::string expected;
  };
  // clang-format off
  const split_case cases[] = {
      {"text at a record start", 0, false, " " + rep('x', 79) + "\n " + rep('x', 21) + "\n"},
      {"text after an integer", 0, true, i12(1) + "\n " + rep('x', 79) + "\n " + rep('x', 21) + "\n"},
      {"alternate widths fill the line", FOR_SF_ALT_LIST, true,
       i12(1) + rep('x', 68) + "\n " + rep('x', 32) + "\n"},
  };
  // clang-format on
  for (const split_case& c : cases) {
    // Constructed inside the loop, so each case starts with a file of its own and contents() shows
    // one statement's output.
    file_unit f(dir, 50);
    call_items it;
    std::int32_t one = 1;
    if (c.integer_first) it.by_address(9, &one);
    it.text(long_text.data(), long_text.size());
    ASSERT_EQ(write_list(50, c.flags, it), 0) << c.name;
    EXPECT_EQ(f.contents(), c.expected) << c.name;
  }
  // Seven INTEGER(4) values: six fill 72 columns, the seventh does not fit in the 8 left.
  file_unit f(dir, 51);
  std::int32_t v[7] = {1, 2, 3, 4, 5, 6, 7};
  call_items it;
  it.array(9, v, sizeof v, 4);
  ASSERT_EQ(write_list(51, 0, it), 0);
  EXPECT_EQ(f.contents(),
            i12(1) + i12(2) + i12(3) + i12(4) + i12(5) + i12(6) + "\n" + i12(7) + "\n");
}

// One pair takes 37 columns, so two use 74 of the 80. The third is not broken at its comma but
// goes to the next line as a whole.
TEST(ListStatement, ComplexPairsMoveWholeToTheNextLine) {
  temp_dir dir;
  file_unit f(dir, 52);
  double z[6] = {1.5, -2.25, 1.5, -2.25, 1.5, -2.25};
  call_items it;
  it.array(40, z, sizeof z, 8);
  ASSERT_EQ(write_list(52, 0, it), 0);
  const std::string pair = " (1.50000000000000,-2.25000000000000)";
  EXPECT_EQ(f.contents(), pair + pair + "\n" + pair + "\n");
}

TEST(ListStatement, TypicalRequestInTwoCalls) {
  temp_dir dir;
  file_unit f(dir, 53);
  for_iocb cb{};
  std::int32_t n = 5;
  float x = 2.5f;
  call_items first, second;
  // end_call leaves the statement open for more items, while end_list on the second list finishes
  // it. The same for_iocb must be passed to both calls: its lub is set between them and null once
  // the statement is complete.
  first.by_address(9, &n).end_call();
  second.by_address(26, &x).end_list();
  ASSERT_EQ(for_write_seq_lis(&cb, 53, 0, first.desc.data(), first.slots.data()), 0);
  EXPECT_NE(cb.lub, nullptr);
  ASSERT_EQ(for_write_seq_lis_xmit(&cb, second.desc.data(), second.slots.data()), 0);
  EXPECT_EQ(cb.lub, nullptr);
  EXPECT_EQ(f.contents(), "           5   2.500000    \n");
}

TEST(ListStatement, EmptyListWritesOneBlank) {
  temp_dir dir;
  file_unit f(dir, 54);
  call_items it;
  ASSERT_EQ(write_list(54, 0, it), 0);
  EXPECT_EQ(f.contents(), " \n");
}

// The flag puts a blank between a number and the text after it. The second block adds one more bit
// and the blank is gone again. The third block asks for quotes, which also doubles the quote
// inside the text: a"b becomes "a""b".
TEST(ListStatement, StandardListOutputSeparatesAndDelimits) {
  temp_dir dir;
  const for_stmt_flags std_list = FOR_SF_PAD_ALLOWED;
  std::int32_t one = 1;
  {
    file_unit f(dir, 55);
    call_items it;
    it.by_address(9, &one).text("abc", 3);
    ASSERT_EQ(write_list(55, std_list, it), 0);
    EXPECT_EQ(f.contents(), i12(1) + " abc\n");
  }
  {
    file_unit f(dir, 56);
    call_items it;
    it.by_address(9, &one).text("abc", 3);
    ASSERT_EQ(write_list(56, std_list | FOR_SF_UPPER_VALID | (std::uint64_t{1} << 26), it), 0);
    EXPECT_EQ(f.contents(), i12(1) + "abc\n");
  }
  {
    file_unit f(dir, 57);
    call_items it;
    it.by_address(9, &one).text("a\"b", 3);
    keywords kw;
    kw.text(FOR_KW_DELIM, "QUOTE").done();
    ASSERT_EQ(write_list(57, std_list, it, &kw), 0);
    EXPECT_EQ(f.contents(), i12(1) + " \"a\"\"b\"\n");
  }
}

TEST(ListStatement, DelimitedTextLongerThanTheRecordFails) {
  temp_dir dir;
  file_unit f(dir, 58);
  // Every quote doubles: the built value would pass the record size long before the buffer.
  const std::string quotes = rep('"', 100);
  // With each of the 100 quotes doubled and a delimiter at both ends, the value would need 202
  // characters.
  call_items it;
  it.text(quotes.data(), quotes.size());
  keywords kw;
  kw.text(FOR_KW_DELIM, "QUOTE").done();
  EXPECT_EQ(write_list(58, FOR_SF_ERR | FOR_SF_PAD_ALLOWED, it, &kw), 97);
  // The unit was released: the next statement runs.
  call_items again;
  std::int32_t two = 2;
  again.by_address(9, &two);
  EXPECT_EQ(write_list(58, 0, again), 0);
  // Only the second statement's line is in the file: the failed one left nothing of its text
  // behind.
  EXPECT_EQ(f.contents(), i12(2) + "\n");
}

TEST(ListStatement, CompactNumbers) {
  temp_dir dir;
  file_unit f(dir, 59);
  // The room set aside decides where the line breaks, not the printed length. The first line ends
  // after 38 columns, though a further value prints in only nine.
  const for_stmt_flags compact = FOR_SF_UPPER_VALID | FOR_SF_LIST_G_ALT;
  float x[6] = {1, 2, 3, 4, 5, 6};
  std::int32_t n = 7;
  call_items it;
  it.by_address(9, &n).array(26, x, sizeof x, 4);
  ASSERT_EQ(write_list(59, compact, it), 0);
  // Each REAL takes a blank and its field's w columns of room: four more fit after the
  // integer's twelve, the rest go on.
  EXPECT_EQ(f.contents(), " 7 1.000000 2.000000 3.000000 4.000000\n 5.000000 6.000000\n");
}

TEST(ListStatement, LongTextUnderFortranCarriageControlStartsNoEmptyRecord) {
  temp_dir dir;
  file_unit f(dir, 6);
  const std::string long_text = rep('x', 100);
  call_items it;
  it.text(long_text.data(), long_text.size());
  // The flags carry the value 1 in the default carriage-control field. Under it the first column
  // of a record is a control character, so the leading blank does not appear in the file and the
  // text starts with its 79 x's.
  ASSERT_EQ(write_list(6, FOR_SF_UPPER_VALID | (std::uint64_t{1} << FOR_SF_DEFAULT_CC_SHIFT), it),
            0);
  const std::string out = f.contents();
  ASSERT_FALSE(out.empty());
  EXPECT_NE(out[0], '\n');
  EXPECT_NE(out[0], '\r');
  EXPECT_EQ(out.substr(0, 79), rep('x', 79));
  EXPECT_NE(out.find(rep('x', 21)), std::string::npos);
}

TEST(ListStatement, ComplexConversionFailureLeavesOnce) {
  temp_dir dir;
  file_unit f(dir, 60);
  float c[2] = {1, 2};
  call_items it;
  it.by_address(31, c);  // VAX F form: the G conversion refuses it
  EXPECT_EQ(write_list(60, FOR_SF_ERR, it), 61);
  call_items again;
  std::int32_t three = 3;
  again.by_address(9, &three);
  EXPECT_EQ(write_list(60, 0, again), 0);
  EXPECT_EQ(f.contents(), i12(3) + "\n");
}

// The first WRITE connects the unit for sequential access, and the POS= in the second is then
// refused with 31.
TEST(ListStatement, PositionOnASequentialUnitFails) {
  temp_dir dir;
  file_unit f(dir, 61);
  call_items first;
  std::int32_t one = 1;
  first.by_address(9, &one);
  ASSERT_EQ(write_list(61, 0, first), 0);
  keywords kw;
  std::int64_t pos = 1;
  // The entry is built by hand because POS= takes a number, where text() adds a character value.
  // The descriptor and its value go into parallel arrays, so each push needs its partner.
  kw.list.push_back({11, 1, FOR_KW_POS, 0});
  kw.values.push_back(static_cast<std::uint64_t>(pos));
  kw.done();
  call_items it;
  it.by_address(9, &one);
  EXPECT_EQ(write_list(61, FOR_SF_ERR, it, &kw), 31);
}

TEST(ListStatement, FailedAcquisitionFillsIomsg) {
  char msg[80];
  // The fill of z's shows what the library writes: the message must start at the first character,
  // and the last one must have become a blank, so the field is padded to its full length.
  std::memset(msg, 'z', sizeof msg);
  keywords kw;
  kw.iomsg(msg, sizeof msg).done();
  call_items it;
  std::int32_t one = 1;
  it.by_address(9, &one);
  EXPECT_EQ(write_list(-7, FOR_SF_ERR, it, &kw), 32);
  const std::string text(msg, sizeof msg);
  EXPECT_EQ(text.find("invalid logical unit number"), 0u) << text;
  EXPECT_EQ(text.back(), ' ');
}

// A derived type whose output procedure writes its field as a child transfer.
struct point {
  std::int32_t value;
};
// The v-list descriptor is handed to the procedure by the library, so write_point copies what the
// test wants to see and the test does not keep a pointer to it. The first dimension is kept in a
// variable of its own.
dope_vector g_seen_vlist;
dope_vector_dim g_seen_vlist_dim;
// Writes the field with its own for_iocb, because the parent's statement is still in progress on
// the same unit. An iotype other than LISTDIRECTED gives 99, which makes the parent statement fail
// and so shows up in the test.
void write_point(void* object, std::int32_t* unit, const char* iotype, void* vlist,
                 std::int32_t* iostat, char*, std::int64_t iotype_len, std::int64_t) {
  g_seen_vlist = *static_cast<dope_vector*>(vlist);
  g_seen_vlist_dim = static_cast<dope_vector*>(vlist)->dim[0];
  for_iocb cb{};
  call_items it;
  it.by_address(9, &static_cast<point*>(object)->value).end_list();
  *iostat = std::string(iotype, static_cast<std::size_t>(iotype_len)) == "LISTDIRECTED"
                ? for_write_seq_lis(&cb, *unit, FOR_SF_ERR, it.desc.data(), it.slots.data())
                : 99;
}
// strcpy also stores the terminating null, so the message field must have room for nine
// characters.
void failing_point(void*, std::int32_t*, const char*, void*, std::int32_t* iostat, char* msg,
                   std::int64_t, std::int64_t) {
  *iostat = 5;
  std::strcpy(msg, "no point");
}

// The child's statement ends without ending the record, so 1, 42 and 2 stand in one line of 36
// columns.
TEST(ListStatement, UserDefinedOutputWritesIntoTheParentRecord) {
  temp_dir dir;
  file_unit f(dir, 62);
  point p{42};
  std::int32_t one = 1, two = 2;
  call_items it;
  it.by_address(9, &one).udio(&p, reinterpret_cast<void*>(&write_point)).by_address(9, &two);
  ASSERT_EQ(write_list(62, 0, it), 0);
  EXPECT_EQ(f.contents(), i12(1) + i12(42) + i12(2) + "\n");
  // No v-list: an empty rank-1 descriptor whose base is all ones.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_seen_vlist.base), ~std::uintptr_t{0});
  EXPECT_EQ(g_seen_vlist.element_length, 0u);
  EXPECT_EQ(g_seen_vlist.flags, 0u);
  EXPECT_EQ(g_seen_vlist.rank, 1);
  EXPECT_EQ(g_seen_vlist_dim.extent, 0);
}

// The result is the procedure's own 5, not a number of the library's.
TEST(ListStatement, UserDefinedOutputErrorReturnsItsIostat) {
  temp_dir dir;
  file_unit f(dir, 63);
  point p{1};
  call_items it;
  it.udio(&p, reinterpret_cast<void*>(&failing_point));
  EXPECT_EQ(write_list(63, FOR_SF_ERR, it), 5);
}

// A formatted WRITE of one call, the format given as text.
std::int32_t write_formatted(std::int32_t unit, const char* format, call_items& items) {
  items.end_list();
  // The format is passed as a length and a pointer. Nothing is copied here, so the format text
  // must stay valid during the call, which a string literal does.
  const for_fmt_text t{static_cast<std::int32_t>(std::strlen(format)), format};
  for_iocb cb{};
  return for_write_seq_fmt(&cb, unit, FOR_SF_ERR | FOR_SF_FMT_TEXT, items.desc.data(),
                           items.slots.data(), &t);
}

// An output procedure whose child transfer leaves columns to the record's blanks.
void write_point_skipping(void* object, std::int32_t* unit, const char*, void*,
                          std::int32_t* iostat, char*, std::int64_t, std::int64_t) {
  call_items it;
  it.by_address(9, &static_cast<point*>(object)->value);
  *iostat = write_formatted(*unit, "(20X,I3)", it);
}

// On a buffered file the record after a list-directed WRITE lies where earlier records of the
// buffer stood; whatever skips columns in it (X editing, a child transfer) finds them blank.
TEST(ListStatement, TheRecordAfterReadsBlankToWritersThatSkipColumns) {
  // The function pointer takes lambdas without captures, so each case gets the unit as an
  // argument. last is the text of the one record that the case writes after the filler records.
  struct skip_case {
    const char* name;
    std::int32_t (*write)(std::int32_t unit);
    std::string last;
  };
  const skip_case cases[] = {
      {"formatted WRITE", [](std::int32_t unit) {
         // 70X skips 70 columns without writing them, so the z stands in column 71, beyond the 61
         // columns of an earlier record.
         call_items it;
         it.text("z", 1);
         return write_formatted(unit, "(70X,A)", it);
       }, rep(' ', 70) + "z\n"},
      {"child transfer", [](std::int32_t unit) {
         static point p{42};
         call_items it;
         it.udio(&p, reinterpret_cast<void*>(&write_point_skipping));
         return write_list(unit, 0, it);
       }, " " + rep(' ', 20) + " 42\n"},
  };
  // The records hold A's, so old buffer contents would show up as A's in the skipped columns. Each
  // takes 62 bytes with its blank and newline, 310,000 bytes in all.
  const std::string text = rep('A', 60);
  constexpr int k_records = 5000;  // some buffers full
  // Must be set before the first WRITE connects the unit, and is cleared after the loop so that
  // later tests run with the default buffering.
  zrt::plat::env_set("FORT_BUFFERED", "TRUE");
  for (const skip_case& c : cases) {
    temp_dir dir;
    file_unit f(dir, 64);
    for (int i = 0; i < k_records; ++i) {
      call_items it;
      it.text(text.data(), text.size());
      ASSERT_EQ(write_list(64, 0, it), 0) << c.name;
    }
    EXPECT_EQ(c.write(64), 0) << c.name;
    const std::string file = f.contents();
    const std::string line = " " + text + "\n";
    EXPECT_EQ(file.size(), k_records * line.size() + c.last.size()) << c.name;
    EXPECT_EQ(file.substr(0, line.size()), line) << c.name;
    // The minimum keeps the start position from wrapping when the file is shorter than the
    // expected record. Without it substr would throw where the comparison should report the
    // difference.
    EXPECT_EQ(file.substr(file.size() - std::min(file.size(), c.last.size())), c.last) << c.name;
  }
  zrt::plat::env_set("FORT_BUFFERED", nullptr);
}

// Each file starts as dots, which show what was not written. Two integers take 24 of 30 columns,
// so a third goes to the next record and blanks fill the six left over. A fourth value for three
// records of 12 returns 66, and the first three stay. An empty list blanks the first record and
// leaves the others alone.
TEST(InternalWrite, RecordsOfAVariableAndOfAnArray) {
  struct internal_case {
    const char* name;
    std::size_t length;
    std::size_t records;
    for_stmt_flags flags;
    std::vector<std::int32_t> integers;
    const char* text;
    std::int32_t result;
    std::string expected;
  };
  // clang-format off
  const internal_case cases[] = {
      {"integer into CHARACTER(20)", 20, 1, 0, {5}, nullptr, 0, i12(5) + rep(' ', 8)},
      {"text into CHARACTER(10)", 10, 1, 0, {}, "abc", 0, "abc       "},
      {"text, standard list output", 10, 1, FOR_SF_PAD_ALLOWED, {}, "abc", 0, " abc      "},
      {"text, terminal carriage control", 10, 1, FOR_SF_CC_FORTRAN_TTY, {}, "abc", 0, " abc      "},
      {"three records", 12, 3, 0, {1, 2, 3}, nullptr, 0, i12(1) + i12(2) + i12(3)},
      {"four values, three records", 12, 3, FOR_SF_ERR, {1, 2, 3, 4}, nullptr, 66, i12(1) + i12(2) + i12(3)},
      {"empty list", 4, 3, 0, {}, nullptr, 0, "    ....."},
      {"two per record", 30, 2, 0, {1, 2, 3}, nullptr, 0, i12(1) + i12(2) + "      " + i12(3) + rep(' ', 18)},
  };
  // clang-format on
  for (const internal_case& c : cases) {
    std::string file(c.length * c.records, '.');
    call_items it;
    // One record is passed as a CHARACTER variable, several as an array whose elements are the
    // records.
    if (c.records > 1)
      it.array(56, file.data(), file.size(), c.length);
    else
      it.text(file.data(), file.size());
    // The items keep the addresses of these elements, so v may not grow or go away before the
    // statement has run.
    std::vector<std::int32_t> v = c.integers;
    for (std::int32_t& x : v) it.by_address(9, &x);
    if (c.text) it.text(c.text, std::strlen(c.text));
    EXPECT_EQ(write_internal(c.flags, it), c.result) << c.name;
    // An expected text shorter than the file is completed with the file's own tail, so only the
    // leading part is compared, as in the case of the empty list.
    EXPECT_EQ(file, c.expected.size() == file.size() ? c.expected
                                                     : c.expected + file.substr(c.expected.size()))
        << c.name;
  }
}

// DELIM= does not act on an internal file: the text gets its separating blank but no quotes, and
// blanks fill the rest of the record.
TEST(InternalWrite, DelimiterModeWritesNoQuotes) {
  std::string file(8, '.');
  call_items it;
  it.text(file.data(), file.size()).text("ab", 2);
  keywords kw;
  kw.text(FOR_KW_DELIM, "QUOTE").done();
  ASSERT_EQ(write_internal(FOR_SF_PAD_ALLOWED, it, &kw), 0);
  EXPECT_EQ(file, " ab     ");
}

// A pair takes 20 columns. In a record of 25 with 12 used it does not fit in the 13 left and moves
// whole to the next one. A record of 12 can never hold it, so it is split after the comma: 11
// columns in the first record, 10 in the second, and blanks for the rest.
TEST(InternalWrite, ComplexMovesOrSplits) {
  float c[2] = {1.0f, 2.0f};
  {
    std::string file(2 * 25, '.');
    std::int32_t n = 7;
    call_items it;
    it.array(56, file.data(), file.size(), 25).by_address(9, &n).by_address(29, c);
    ASSERT_EQ(write_internal(0, it), 0);
    EXPECT_EQ(file, i12(7) + rep(' ', 13) + " (1.000000,2.000000)" + rep(' ', 5));
  }
  {
    std::string file(2 * 12, '.');
    call_items it;
    it.array(56, file.data(), file.size(), 12).by_address(29, c);
    ASSERT_EQ(write_internal(0, it), 0);
    EXPECT_EQ(file, " (1.000000," + rep(' ', 1) + " 2.000000)" + rep(' ', 2));
  }
}

TEST(InternalWrite, AFileOfNoRecordsEndsAtTheFirstValue) {
  // A zero-length array has no record at all: the first value meets the end of the file
  // (message 24, which END= takes); with no values the statement succeeds.
  char none[1] = {'.'};
  std::int32_t n = 1;
  call_items it;
  // No record and no length: the array gives the item a valid address, and its dot shows that
  // nothing was written through it.
  it.array(56, none, 0, 0).by_address(9, &n);
  EXPECT_EQ(write_internal(FOR_SF_ERR | FOR_SF_END, it), -1);
  EXPECT_EQ(none[0], '.');
  call_items empty;
  empty.array(56, none, 0, 0);
  EXPECT_EQ(write_internal(FOR_SF_ERR, empty), 0);
}

// The integer's record keeps its text. The second record keeps its dots, so the failed item did
// not even clear it.
TEST(InternalWrite, ConversionFailureKeepsWhatWasWritten) {
  std::string file(2 * 12, '.');
  std::int32_t n = 9;
  float c[2] = {1, 2};
  call_items it;
  it.array(56, file.data(), file.size(), 12).by_address(9, &n).by_address(31, c);
  EXPECT_EQ(write_internal(FOR_SF_ERR, it), 61);
  EXPECT_EQ(file, i12(9) + rep('.', 12));
}

// The child uses the unit number it is given and still lands in the parent's internal file, at
// column 13. Blanks fill the last 12 of the 36 columns.
TEST(InternalWrite, UserDefinedOutputWritesIntoTheParentFile) {
  std::string file(36, '.');
  point p{42};
  std::int32_t one = 1;
  call_items it;
  it.text(file.data(), file.size())
      .by_address(9, &one)
      .udio(&p, reinterpret_cast<void*>(&write_point));
  ASSERT_EQ(write_internal(0, it), 0);
  EXPECT_EQ(file, i12(1) + i12(42) + rep(' ', 12));
}

// Runs in a child process so that its standard output can be captured. Each step has its own exit
// code, 3, 4 or 5, which tells the test where a failure happened. The output is one record from
// two calls, one blank record and one of text.
ZRT_CHILD(print_n_x) {
  for_iocb cb{};
  std::int32_t n = 5;
  float x = 2.5f;
  call_items first, second;
  first.by_address(9, &n).end_call();
  second.by_address(26, &x).end_list();
  if (for_write_seq_lis(&cb, -1, 0, first.desc.data(), first.slots.data()) != 0) return 3;
  if (for_write_seq_lis_xmit(&cb, second.desc.data(), second.slots.data()) != 0) return 4;
  call_items empty;
  if (write_list(-1, 0, empty) != 0) return 5;
  call_items text;
  text.text("done", 4);
  return write_list(-1, 0, text);
}

TEST(ListStatement, PrintOnStandardOutput) {
  const child_result r = run_child("print_n_x");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lf_lines(r.out), "           5   2.500000    \n \n done\n");
}

ZRT_CHILD(keywords_out_of_order) {
  keywords kw;
  // DELIM before DECIMAL is the wrong order. The statement then ends the program with status 8,
  // which is why it runs in a child process.
  kw.text(FOR_KW_DELIM, "QUOTE").text(FOR_KW_DECIMAL, "COMMA").done();
  call_items it;
  std::int32_t n = 1;
  it.by_address(9, &n);
  return write_list(-1, 0, it, &kw);
}

TEST(ListStatement, KeywordsOutOfOrderEndTheProgram) {
  const child_result r = run_child("keywords_out_of_order");
  EXPECT_EQ(r.status, visible_status(8));
  EXPECT_NE(r.err.find("(8)"), std::string::npos) << r.err;
}

// The internal failure names the statement's own source, not the keyword decoder's.
TEST(ListStatement, KeywordsOutOfOrderNameTheStatement) {
  const child_result r = run_child("keywords_out_of_order");
  EXPECT_NE(r.err.find("for_wseq_lis"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("for_desc_item"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// Unit 6 leaves a prompt record open on the console; a PRINT on the same console writes it
// first, its blank carriage-control character turned into '$' (no line end after it).
ZRT_CHILD(console_hand_over) {
  const for_stmt_flags fortran = FOR_SF_UPPER_VALID | (std::uint64_t{1} << FOR_SF_DEFAULT_CC_SHIFT);
  call_items first;
  std::int32_t one = 1, two = 2;
  first.by_address(9, &one);
  if (write_list(6, fortran, first) != 0) return 3;
  // The unit block can be looked up only because the WRITE above has connected unit 6.
  for_lub* u6 = zrt::units::find_lub(6);
  if (!u6 || !u6->shared_file) return 4;
  // The new record begins behind the records still held in the buffer, or at the buffer's start if
  // there are none.
  char* area = u6->buffered_end ? u6->buffered_end : u6->buffer;
  // Builds the open prompt by hand. The first of the six characters is the blank control
  // character, the one the next PRINT has to change, and the cursor must stand just behind the
  // text so that the record's length is right.
  std::memcpy(area, " hello", 6);
  u6->cursor = area + 6;
  // The prompt is recorded in three places: a flag on the unit, a mark on the shared file and a
  // pointer from the shared file back to the unit. Unit -1 reaches unit 6 through the shared file,
  // so all three have to agree.
  u6->io_flags |= zrt::lub::io_pending_prompt;
  u6->shared_file->marks[zrt::lub::sf_nonadv_pending] = 1;
  u6->shared_file->prompt_unit = u6;
  call_items second;
  second.by_address(9, &two);
  if (write_list(-1, fortran, second) != 0) return 5;
  std::printf("|%d", u6->shared_file == zrt::units::find_lub(-1)->shared_file ? 1 : 0);
  std::fflush(stdout);
  return 0;
}

TEST(ListStatement, ConsoleHandOverRewritesTheCurrentRecordsControlCharacter) {
  const child_result r = run_child("console_hand_over");
  ASSERT_EQ(r.status, 0) << r.err;
  // Holds the output with CR and LF spelled out, so that a failure message shows which line ends
  // were written.
  std::string shown;
  for (char ch : r.out)
    shown += ch == '\r' ? std::string("\\r") : ch == '\n' ? std::string("\\n") : std::string(1, ch);
  EXPECT_NE(r.out.find("hello\n"), std::string::npos) << shown;
  EXPECT_EQ(r.out.find("hello\r"), std::string::npos) << shown;
}

}  // namespace

namespace {

// Returns the lines that end in a newline. A last piece without one is dropped, so a record only
// partly on the file does not count: "a\nb" gives just a.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) break;
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

}  // namespace

// An unbuffered unit writes a statement's records together, but every one of them is on the
// file when the statement returns, after an error as well.
TEST(ListStatement, UnbufferedRecordsAreOnTheFileWhenTheStatementReturns) {
  temp_dir dir;
  file_unit f(dir, 62);
  const std::string path = dir.file("unit62.txt");
  double x[10];
  for (int i = 0; i < 10; ++i) x[i] = 1.25 * (i + 1) - 7;
  call_items it;
  it.array(48, x, sizeof x, 8);
  ASSERT_EQ(write_list(62, 0, it), 0);
  // The file is read while the unit is still connected, so no CLOSE has helped the records onto
  // it. Ten values at three to a line make four lines.
  const std::vector<std::string> first = lines_of(lf_lines(read_file(path)));
  ASSERT_EQ(first.size(), 4u);  // three values a line

  // The same values, then an item the statement cannot take: the records completed before it
  // are on the file when the statement returns its error.
  call_items bad;
  bad.array(48, x, sizeof x, 8);
  // Type 70 is an item the statement refuses with 48. Descriptor and slot are added together
  // because the two lists are read side by side.
  bad.desc.push_back({70, 1});
  bad.slots.push_back(0);
  EXPECT_EQ(write_list(62, FOR_SF_ERR, bad), 48);
  const std::vector<std::string> after = lines_of(lf_lines(read_file(path)));
  // Four lines come from the first statement and three full lines from the second. The tenth
  // value's line was not yet complete at the error, so the count is only a lower bound.
  ASSERT_GE(after.size(), 7u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(after[4 + i], first[i]);

  // The unit goes on writing, one statement after the other.
  std::int32_t k = 7;
  call_items next;
  next.by_address(9, &k);
  ASSERT_EQ(write_list(62, 0, next), 0);
  const std::vector<std::string> last = lines_of(lf_lines(read_file(path)));
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.back(), i12(7));
  EXPECT_EQ(lines_of(f.contents()), last);
}

TEST(ListStatement, AFailedCloseLeavesNothingOfTheConnectionBehind) {
  if (zrt::test::under_wine()) GTEST_SKIP() << "no /dev/full under Wine";
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/full on Windows";
#endif
  // Output held by a buffered unit cannot reach a full device: CLOSE fails, and the unit
  // is disconnected with nothing of the old buffer left for its next connection.
  temp_dir dir;
  const std::string later = dir.file("later.txt");
  zrt::plat::env_set("FORT_BUFFERED", "TRUE");
  zrt::plat::env_set("FORT71", "/dev/full");
  // The 300 characters stay in the buffer, so the WRITE succeeds. The full device is noticed only
  // when CLOSE writes them out and returns 28.
  const std::string held = rep('h', 300);
  call_items first;
  first.text(held.data(), held.size());
  ASSERT_EQ(write_list(71, FOR_SF_ERR, first), 0);
  for_iocb cb{};
  EXPECT_EQ(for_close(&cb, 71, FOR_SF_ERR, nullptr, nullptr), 28);
  const for_lub* b = zrt::units::find_lub(71);
  // The unit block may be gone after the CLOSE or may remain. If it remains, it must hold no
  // connection and no pointer into the old buffer, as the next WRITE on unit 71 could otherwise
  // use them.
  if (b) {
    EXPECT_FALSE(b->conn_flags & zrt::lub::conn_connected);
    EXPECT_EQ(b->buffer, nullptr);
    EXPECT_EQ(b->cursor, nullptr);
    EXPECT_EQ(b->data_end, nullptr);
  }
  // The second connection is unbuffered and goes to an ordinary file. That file must hold the new
  // record alone, without any of the h's that could not be written.
  zrt::plat::env_set("FORT_BUFFERED", nullptr);
  zrt::plat::env_set("FORT71", later.c_str());
  call_items second;
  second.text("new", 3);
  ASSERT_EQ(write_list(71, FOR_SF_ERR, second), 0);
  EXPECT_EQ(for_close(&cb, 71, FOR_SF_ERR, nullptr, nullptr), 0);
  zrt::plat::env_set("FORT71", nullptr);
  EXPECT_EQ(lf_lines(read_file(later)), " new\n");
}
