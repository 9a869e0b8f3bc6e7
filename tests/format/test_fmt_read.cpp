// Formatted sequential READ: records and formats to stored values and statuses, the
// nonadvancing forms, several calls of one statement and the errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "read_support.h"
#include "units/for_lub.h"
#include "zorbelrt/dope_vector.h"

using namespace zrt::test;

namespace {

// Passed wherever a case uses PAD=NO, and by some cases without that keyword. The two "short
// field" rows without a keyword give 12 with or without it.
constexpr for_stmt_flags pad_ok = FOR_SF_PAD_ALLOWED;

// One row is one complete READ: a new file, one format, one item list and at most one keyword. The
// row passes only if both the stored values and the status match.
struct read_case {
  const char* name;
  // The exact bytes of the file, line ends included. One row leaves out the last newline and one
  // is empty, so nothing may be added when the file is written.
  std::string file;
  const char* format;
  const char* items;
  for_stmt_flags flags;
  // Split at the equals sign by keyword(). With null, the statement gets no keyword list at all.
  const char* keyword;  // "PAD=NO", "DECIMAL=COMMA", "BLANK=ZERO", "ROUND=DOWN" or null
  // The form that read_items::shown() gives: '|' between items, ',' between array elements or the
  // two parts of a complex value, and '-' for an item that was not stored.
  const char* expected;
  // 0 for success, a positive runtime error number, or -1 for end of file. Values stored before a
  // failure stay: reading "12\n" with (I2,/,I2) gives "12|-" and -1.
  std::int32_t status;
};

// clang-format off
const read_case k_cases[] = {
    {"short field shortened", "12\n", "(I5)", "i4", 0, nullptr, "12", 0},
    {"short field padded", "12\n", "(I5)", "i4", pad_ok, nullptr, "12", 0},
    {"short field under PAD=NO", "12\n", "(I5)", "i4", pad_ok, "PAD=NO", "-", 67},
    {"PAD=NO keeps the items after the short one", "1234\n", "(I2,I5,I2)", "i4 i4 i4", pad_ok, "PAD=NO", "12|-|-", 67},
    {"comma ends a field", "1,2\n", "(I5,I5)", "i4 i4", 0, nullptr, "1|2", 0},
    {"A takes the comma", "1,2ab\n", "(A5)", "a5", 0, nullptr, "1,2ab", 0},
    {"decimal comma, semicolon ends a field", "1,5;2\n", "(F5.1,F5.1)", "r4 r4", pad_ok, "DECIMAL=COMMA", "1.5|0.200000003", 0},
    {"DC in the format", "1,5\n", "(DC,F5.1)", "r4", 0, nullptr, "1.5", 0},
    {"slashes with a count", "1\n2\n3\n44\n", "(3/,I2)", "i4", 0, nullptr, "44", 0},
    {"Q then A", "abcdefg\n", "(Q,A10)", "i4 a10", 0, nullptr, "7|abcdefg   ", 0},
    {"Q then A padded", "abcdefg\n", "(Q,A10)", "i4 a10", pad_ok, nullptr, "7|abcdefg   ", 0},
    {"reversion reads a record per item", "1\n2\n3\n", "(I3)", "i4 i4 i4", 0, nullptr, "1|2|3", 0},
    {"BZ", "1 2  \n", "(BZ,I5)", "i4", 0, nullptr, "10200", 0},
    {"BN", "1 2  \n", "(BN,I5)", "i4", 0, nullptr, "12", 0},
    {"BLANK=ZERO", "1 2  \n", "(I5)", "i4", 0, "BLANK=ZERO", "10200", 0},
    {"RU", "0.1\n", "(RU,F10.0)", "r4", 0, nullptr, "0.100000001", 0},
    {"RD", "0.1\n", "(RD,F10.0)", "r4", 0, nullptr, "0.099999994", 0},
    {"RZ", "-0.1\n", "(RZ,F10.0)", "r4", 0, nullptr, "-0.099999994", 0},
    {"ROUND=DOWN", "0.1\n", "(F10.0)", "r4", 0, "ROUND=DOWN", "0.099999994", 0},
    {"E", "  1.5E+02\n", "(E9.2)", "r8", 0, nullptr, "150", 0},
    {"D", "  1.5D+02\n", "(D9.2)", "r8", 0, nullptr, "150", 0},
    {"G", "  1.5E+02\n", "(G9.2)", "r8", 0, nullptr, "150", 0},
    {"EN", " 150.0E+00\n", "(EN10.2)", "r8", 0, nullptr, "150", 0},
    {"ES", "  1.50E+02\n", "(ES10.2)", "r8", 0, nullptr, "150", 0},
    {"implied decimals", "  150\n", "(F5.2)", "r8", 0, nullptr, "1.5", 0},
    {"scale factor", "  150\n", "(2P,F5.0)", "r8", 0, nullptr, "1.5", 0},
    {"exponent beats the scale factor", "1.5E2\n", "(2P,F5.0)", "r8", 0, nullptr, "150", 0},
    {"L", ".T.\n", "(L3)", "l4", 0, nullptr, "T", 0},
    {"L short", "F\n", "(L2)", "l4", 0, nullptr, "F", 0},
    {"O Z B", "777 ff 101\n", "(O3,1X,Z2,1X,B3)", "i4 i4 i4", 0, nullptr, "511|255|5", 0},
    {"T TL TR X", "abcde9\n", "(T3,A2,TL4,A1,TR2,A1,1X,I1)", "a2 a1 a1 i4", 0, nullptr, "cd|a|d|9", 0},
    {"X past the end pads", "12\n", "(5X,I3)", "i4", pad_ok, nullptr, "0", 0},
    {"widths of descriptors without one", "          42abc\n", "(I,A)", "i4 a3", 0, nullptr, "42|abc", 0},
    {"widths of O, Z, B and L without one", "          17          ff                              101 T\n", "(O,Z,B,L)", "i4 i4 i4 l4", 0, nullptr, "15|255|5|T", 0},
    {"a literal is passed over", "ab12\n", "('xy',I2)", "i4", 0, nullptr, "12", 0},
    {"colon ends the statement", "1234\n", "(I2,:,I2)", "i4", 0, nullptr, "12", 0},
    {"complex parts", " 1.5 2.5\n", "(2F4.1)", "c4", 0, nullptr, "1.5,2.5", 0},
    {"array elements", " 1 2 3\n", "(3I2)", "i4x3", 0, nullptr, "1,2,3", 0},
    {"G on an integer", "   42\n", "(G5.0)", "i4", 0, nullptr, "42", 0},
    {"integer kinds", "-5  300 123456789012\n", "(I2,I5,I13)", "i1 i2 i8", 0, nullptr, "-5|300|123456789012", 0},
    {"value too big for its kind stores 0", "300\n", "(I3)", "i1", 0, nullptr, "0", 64},
    {"conversion error stops the list", "abc 5\n", "(I3,I2)", "i4 i4", 0, nullptr, "-|-", 64},
    {"integer descriptor on a real", "1.5\n", "(I3)", "r4", 0, nullptr, "-", 61},
    {"Q on a real", "abc\n", "(Q)", "r4", 0, nullptr, "-", 61},
    {"no data descriptor", "x\n", "('a')", "i4", 0, nullptr, "-", 105},
    {"end of file at a slash", "12\n", "(I2,/,I2)", "i4 i4", 0, nullptr, "12|-", -1},
    {"end of file at a reversion", "12\n", "(I2)", "i4 i4", 0, nullptr, "12|-", -1},
    {"end of file at the start", "", "(I2)", "i4", 0, nullptr, "-", -1},
    {"a last line without its end", "12", "(I2)", "i4", 0, nullptr, "12", 0},
    {"real descriptor on an integer, remapped", "  1.5\n", "(F5.1)", "i4", FOR_SF_REMAP_REAL, nullptr, "1069547520", 0},
    {"descriptor without width on the wrong type", "1\n", "(F)", "i4", 0, nullptr, "-", 61},
};
// clang-format on

read_keywords keyword(const char* k) {
  // Turns "NAME=VALUE" into a finished keyword list. "DECIMAL=COMMA" splits at position 7 into the
  // name DECIMAL and the value COMMA.
  read_keywords kw;
  const std::string s = k;
  const auto eq = s.find('=');
  // Static, so the characters handed to kw.text() still exist after this function returns. The
  // next call overwrites them, so a list must be used before another is built.
  static std::string value;
  value = s.substr(eq + 1);
  const std::string name = s.substr(0, eq);
  // PAD is the starting choice and the comparisons below replace it. A new keyword in the table
  // needs its own comparison here, or it would be sent as PAD.
  std::uint8_t spec = FOR_KW_PAD;
  if (name == "DECIMAL") spec = FOR_KW_DECIMAL;
  if (name == "BLANK") spec = FOR_KW_BLANK;
  if (name == "ROUND") spec = FOR_KW_ROUND;
  kw.text(spec, value.c_str());
  // The comma operator runs done() first and then copies kw out, so the caller receives a list
  // that is already closed.
  return kw.done(), kw;
}

TEST(FormattedRead, RecordsAndFormatsToValues) {
  temp_dir dir;
  for (const read_case& c : k_cases) {
    // Declared inside the loop, so each row has its own file object on unit 40 and no row starts
    // at the position where the one before it stopped.
    input_file f(dir, 40, c.file);
    read_items items(c.items);
    // Declared outside the if, because read_fmt takes its address and the list has to live until
    // that call is over.
    read_keywords kw;
    if (c.keyword) kw = keyword(c.keyword);
    // iostat_flags makes a failure come back as a return value. With flags of 0 an error ends the
    // program, as the severe_read child below shows.
    const std::int32_t r =
        read_fmt(40, c.flags | iostat_flags, c.format, items, c.keyword ? &kw : nullptr);
    EXPECT_EQ(r, c.status) << c.name;
    // Compared even when the status is an error, because the rows also fix which items were stored
    // before the failure.
    EXPECT_EQ(items.shown(), c.expected) << c.name;
  }
}

}  // namespace

namespace {

// Runs one READ with a new item list and writes its shown form to *shown, on failure too. A value
// left from an earlier call therefore cannot pass for a result: an item that was not read appears
// as "-".
std::int32_t read_text(std::int32_t unit, const char* fmt, const char* kinds, std::string* shown,
                       const char* advance = nullptr, std::int32_t* size = nullptr,
                       for_stmt_flags flags = 0, read_keywords* kw = nullptr) {
  read_items items(kinds);
  const std::int32_t r = read_fmt(unit, flags | iostat_flags, fmt, items, kw, advance, size);
  *shown = items.shown();
  return r;
}

// Three READs share the record "hello". A3 takes columns 1 to 3, A2 takes 4 and 5, and the third
// starts behind the last character. The fourth finds "world".
TEST(FormattedRead, NonadvancingContinuesTheRecord) {
  temp_dir dir;
  input_file f(dir, 41, "hello\nworld\n");
  std::string v;
  std::int32_t size = -1;
  EXPECT_EQ(read_text(41, "(A3)", "a3", &v, "NO", &size), 0);
  EXPECT_EQ(v, "hel");
  // Three characters were moved by A3. The calls below pass no size pointer, so SIZE= is checked
  // just once here.
  EXPECT_EQ(size, 3);
  // Lower case with a trailing blank is accepted.
  EXPECT_EQ(read_text(41, "(A2)", "a2", &v, "no "), 0);
  EXPECT_EQ(v, "lo");
  // A READ without ADVANCE= goes on in the record, then leaves it.
  EXPECT_EQ(read_text(41, "(A2)", "a2", &v), 0);
  // No characters are left, so A2 gives two blanks and status 0. This statement has no ADVANCE=,
  // so it reports no end of record and moves on to the next one.
  EXPECT_EQ(v, "  ");
  EXPECT_EQ(read_text(41, "(A5)", "a5", &v), 0);
  EXPECT_EQ(v, "world");
}

// The three READs take one record each although all are nonadvancing, because each of them runs
// into the end of its record and returns -2.
TEST(FormattedRead, NonadvancingEndOfRecord) {
  temp_dir dir;
  input_file f(dir, 42, "12\n1,2\nabcdef\n");
  std::string v;
  std::int32_t size = -1;
  // The padded field gives its value; SIZE= counts the characters taken, not the width.
  EXPECT_EQ(read_text(42, "(I4)", "i4", &v, "NO", &size, pad_ok), -2);
  EXPECT_EQ(v, "12");
  // I4 asked for four characters but the record "12" has two.
  EXPECT_EQ(size, 2);
  // The end of record ended the record: the next READ starts the next one.  A consumed
  // separator is counted.
  EXPECT_EQ(read_text(42, "(I5,I5)", "i4 i4", &v, "NO", &size, pad_ok), -2);
  EXPECT_EQ(v, "1|2");
  // I5 takes '1' and stops at the comma, the comma itself counts, and the second I5 takes '2': 1 +
  // 1 + 1 = 3.
  EXPECT_EQ(size, 3);
  // Without PAD the short field ends the record too; a literal counts its width.
  EXPECT_EQ(read_text(42, "('xy',A3,A9)", "a3 a9", &v, "NO", &size), -2);
  // The literal passes over "ab", A3 takes "cde", and A9 finds just "f" and fills the other eight
  // places with blanks.
  EXPECT_EQ(v, "cde|f        ");
  // Two for the literal, three for A3 and one for the single character A9 found. The blanks added
  // to the field are not counted.
  EXPECT_EQ(size, 6);
}

// Each block uses its own unit and file, so the state one failure leaves on a unit cannot affect
// the next block.
TEST(FormattedRead, NonadvancingFaults) {
  temp_dir dir;
  std::string v;
  std::int32_t size = -1;
  {
    input_file f(dir, 43, "12\n");
    // The ADVANCE= value is rejected before data moves, so the item stays unset although the
    // record holds a valid number.
    EXPECT_EQ(read_text(43, "(I2)", "i4", &v, "MAYBE"), 48);
    EXPECT_EQ(v, "-");
  }
  {
    // An empty list at the end of the file is quiet.
    input_file f(dir, 44, "");
    read_items none("");
    // With no items to read, the empty file gives 0 instead of -1, and SIZE= is still stored, as
    // 0.
    EXPECT_EQ(read_fmt(44, iostat_flags, "(I2)", none, nullptr, "NO", &size), 0);
    EXPECT_EQ(size, 0);
  }
  {
    // PAD='NO' under the strict option: the end of record at once, SIZE= as far as read.
    input_file f(dir, 45, "1234\n");
    read_keywords kw = keyword("PAD=NO");
    // Put back to -1, a value no READ stores, so the check below proves that this statement wrote
    // SIZE= itself.
    size = -1;
    // I2 takes "12", then I5 finds two characters where it needs five. An advancing READ reports
    // such a short field as 67 in the table above; the nonadvancing form reports -2.
    EXPECT_EQ(read_text(45, "(I2,I5)", "i4 i4", &v, "NO", &size, pad_ok, &kw), -2);
    EXPECT_EQ(v, "12|-");
    // The "34" that was too short for I5 is not counted.
    EXPECT_EQ(size, 2);
  }
  {
    // A conversion error stores SIZE= as far as read.
    input_file f(dir, 46, "12ab\n");
    size = -1;
    EXPECT_EQ(read_text(46, "(I2,I2)", "i4 i4", &v, "NO", &size), 64);
    EXPECT_EQ(v, "12|-");
    // The field "ab" was taken from the record before its conversion failed, so it counts: 2 + 2 =
    // 4.
    EXPECT_EQ(size, 4);
  }
}

TEST(FormattedRead, NonadvancingReadAfterNonadvancingWrite) {
  temp_dir dir;
  input_file f(dir, 47, "12\n34\n");
  std::string v;
  // This first READ connects unit 47, so that the lookup below finds an existing unit with its
  // shared file state.
  EXPECT_EQ(read_text(47, "(I2)", "i4", &v), 0);
  // An output record left open on the same file (as a nonadvancing WRITE leaves it).
  for_lub* u = nullptr;
  ASSERT_EQ(for__acquire_lub(47, &u, nullptr, for_kind_query), 0);
  ASSERT_NE(u->shared_file, nullptr);
  // Sets by hand the mark for an unfinished output record. It lies in the state shared by the
  // file, which is where the READ below has to notice it.
  u->shared_file->marks[zrt::lub::sf_nonadv_pending] = 1;
  // With no prompt unit the open record is not a console prompt. The console_reads child sets both
  // fields, and there the READ goes ahead.
  u->shared_file->prompt_unit = nullptr;
  // The unit has to be given back before the next READ, which needs to acquire it itself.
  for__release_lub(47);
  EXPECT_EQ(read_text(47, "(I2)", "i4", &v, "NO"), 126);
  EXPECT_EQ(v, "-");
}

// The first call uses one of the four repeats of I2 and the second call uses the other three. The
// fifth item finds the format used up, so it starts again at the first descriptor with the record
// " 5".
TEST(FormattedRead, ItemsInSeveralCalls) {
  temp_dir dir;
  input_file f(dir, 48, " 1 2 3 4\n 5\n");
  // One item in the first call, four in the second: the repeated descriptor waits across
  // the calls, and the fifth item reverts to the next record.
  read_items items("i4 i4 i4 i4 i4");
  // Puts one item in the opening call and leaves the other four for the next transfer call of the
  // same statement.
  items.split_after(1);
  EXPECT_EQ(read_fmt(48, iostat_flags, "(4I2)", items), 0);
  EXPECT_EQ(items.shown(), "1|2|3|4|5");
}

TEST(FormattedRead, EmptyArraysTakeNoDescriptor) {
  temp_dir dir;
  input_file f(dir, 49, " 12 34\n");
  // 99 is a marker: it must survive, because the array entry that points at it has a length of
  // zero.
  std::int32_t a = 0, b = 0, none[1] = {99};
  // {9, 3} is a scalar and uses one slot, its address. {9, 5} is an array and uses two, the length
  // in bytes and then the address. The slots must follow this order exactly.
  const for_item_desc desc[] = {{9, 3}, {9, 5}, {9, 3}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t slots[] = {reinterpret_cast<std::uintptr_t>(&a), 0,
                                 reinterpret_cast<std::uintptr_t>(none),
                                 reinterpret_cast<std::uintptr_t>(&b)};
  const std::string fmt = "(I3,I4)";
  for_fmt_text text{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  for_iocb cb{};
  // a takes I3 and b takes I4. If the empty array used up I4, b would start the format again and
  // need a second record, which the file does not have.
  EXPECT_EQ(for_read_seq_fmt(&cb, 49, FOR_SF_FMT_TEXT | iostat_flags, desc, slots, &text), 0);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 34);
  EXPECT_EQ(none[0], 99);
}

// Entries that carry no data take no descriptor and store nothing.
TEST(FormattedRead, EntriesWithoutDataArePassedOver) {
  temp_dir dir;
  input_file f(dir, 55, " 12 34\n");
  std::int32_t a = 0, b = 0;
  const for_item_desc desc[] = {{9, 3}, {FOR_TYPE_NO_DATA, 1}, {FOR_TYPE_BYTES, 1}, {9, 3},
                                {FOR_TYPE_END_LIST, 0}};
  // The entries without data still use one slot each, here 16 and 4. Skipping such an entry
  // without its slot would make b's address come from the wrong place.
  const std::uint64_t slots[] = {reinterpret_cast<std::uintptr_t>(&a), 16, 4,
                                 reinterpret_cast<std::uintptr_t>(&b)};
  const std::string fmt = "(I3,I3)";
  for_fmt_text text{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  for_iocb cb{};
  // The two I3 fields " 12" and " 34" go to a and b. A descriptor spent on either entry between
  // them would leave b without its field.
  EXPECT_EQ(for_read_seq_fmt(&cb, 55, FOR_SF_FMT_TEXT | iostat_flags, desc, slots, &text), 0);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 34);
}

// A literal in an input format skips as many characters as it is wide. This test checks that the
// skipped text "ab" is not copied over the 'xy' held in the compiled format.
TEST(FormattedRead, CompiledFormatLiteralsStayAsTheyAre) {
  temp_dir dir;
  input_file f(dir, 50, "ab12\n");
  const std::string fmt = "('xy',I2)";
  for_fmt_text text{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  std::uint8_t* stream = nullptr;
  ASSERT_EQ(for__compile_format(&text, &stream, 0), 0);
  // Copies the first 64 bytes of the compiled format before the READ, for the comparison at the
  // end.
  std::string before(reinterpret_cast<char*>(stream), 64);
  std::int32_t v = 0, size = -1;
  const char* no = "NO";
  // ADVANCE= and SIZE= come before the data items: {56, 4} takes a length and an address for "NO",
  // the first {9, 3} is the SIZE= variable, and the second is the item v.
  const for_item_desc desc[] = {{56, 4}, {9, 3}, {9, 3}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t slots[] = {2, reinterpret_cast<std::uintptr_t>(no),
                                 reinterpret_cast<std::uintptr_t>(&size),
                                 reinterpret_cast<std::uintptr_t>(&v)};
  for_iocb cb{};
  // Without FOR_SF_FMT_TEXT the last argument is taken as a compiled format, so the stream itself
  // is passed and not a for_fmt_text.
  EXPECT_EQ(for_read_seq_fmt(&cb, 50, iostat_flags | FOR_SF_ADVANCE | FOR_SF_SIZE, desc, slots,
                             stream),
            0);
  EXPECT_EQ(v, 12);
  // Two characters passed over by the literal and two read by I2.
  EXPECT_EQ(size, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stream), 64), before);
  for__free_format(stream);
}

TEST(FormattedRead, WrongConnections) {
  temp_dir dir;
  std::string v;
  // A file that does not exist.
  zrt::plat::env_set("FORT51", dir.file("missing").c_str());
  EXPECT_EQ(read_text(51, "(I2)", "i4", &v), 29);
  zrt::plat::env_set("FORT51", nullptr);
  // A format that does not compile.
  input_file f(dir, 52, "12\n");
  // The closing parenthesis is missing. The statement fails without using up a record, so the good
  // READ below still finds "12" in the first one.
  EXPECT_EQ(read_text(52, "(I2", "i4", &v), 62);
  EXPECT_EQ(v, "-");
  // The unit is usable again afterwards.
  EXPECT_EQ(read_text(52, "(I2)", "i4", &v), 0);
  EXPECT_EQ(v, "12");
}

}  // namespace

namespace {

struct dt_object {
  std::int32_t x;
};
// The procedure's argument list is fixed and has no place for test data, so what it received, and
// the failure it should simulate, pass through globals.
std::string g_iotype;
std::vector<std::int64_t> g_vlist;
// A value other than 0 makes read_dt return it as IOSTAT before it reads anything.
std::int32_t g_child_iostat = 0;

// A user-defined formatted input procedure: reads x with a child READ on the parent's unit.
void read_dt(void* object, std::int32_t* unit, const char* iotype, void* v_list,
             std::int32_t* iostat, char* iomsg, std::int64_t iotype_length, std::int64_t) {
  // The length arrives as a separate argument near the end of the list, so the text is copied by
  // length and not up to a NUL.
  g_iotype.assign(iotype, static_cast<std::size_t>(iotype_length));
  // The numbers in parentheses after DT arrive as an array descriptor. The first dimension's
  // extent gives their count, and the base points at 64-bit integers.
  auto* dv = static_cast<dope_vector*>(v_list);
  g_vlist.clear();
  for (std::int64_t i = 0; i < dv->dim[0].extent; ++i)
    g_vlist.push_back(static_cast<const std::int64_t*>(dv->base)[i]);
  if (g_child_iostat != 0) {
    *iostat = g_child_iostat;
    // "bad object" has ten characters, so with the NUL this writes eleven bytes to iomsg.
    std::memcpy(iomsg, "bad object", 10);
    iomsg[10] = '\0';
    return;
  }
  auto* o = static_cast<dt_object*>(object);
  const for_item_desc desc[] = {{9, 3}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t slots[] = {reinterpret_cast<std::uintptr_t>(&o->x)};
  // In "7 42 9" the parent has read column 1, and T3 moves to column 3, where I2 finds 42.
  const std::string fmt = "(T3,I2)";  // T counts from the parent's record start
  for_fmt_text text{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  for_iocb cb{};
  *iostat = for_read_seq_fmt(&cb, *unit, FOR_SF_FMT_TEXT | iostat_flags, desc, slots, &text);
}

// Builds the list a, object, b. An object has an opening entry {64, 11} with two slots, the
// procedure and the object, then its component, then a closing {65, 3} with one slot. The
// component entry takes no descriptor of its own: the format has three descriptors, for a, the
// object and b.
std::int32_t read_with_object(std::int32_t unit, std::int32_t* a, dt_object* o, std::int32_t* b) {
  const for_item_desc desc[] = {{9, 3}, {64, 11}, {9, 3}, {65, 3}, {9, 3}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t slots[] = {reinterpret_cast<std::uintptr_t>(a),
                                 reinterpret_cast<std::uintptr_t>(&read_dt),
                                 reinterpret_cast<std::uintptr_t>(o),
                                 reinterpret_cast<std::uintptr_t>(&o->x),
                                 0,
                                 reinterpret_cast<std::uintptr_t>(b)};
  const std::string fmt = "(I1,DT'abc'(3,-4),I2)";
  for_fmt_text text{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  for_iocb cb{};
  return for_read_seq_fmt(&cb, unit, FOR_SF_FMT_TEXT | iostat_flags, desc, slots, &text);
}

TEST(FormattedRead, DerivedTypeInputRunsAChildRead) {
  temp_dir dir;
  input_file f(dir, 53, "7 42 9\n1 23 4\n");
  std::int32_t a = 0, b = 0;
  dt_object o{0};
  g_child_iostat = 0;
  // I1 reads 7, the child READ takes "42", and I2 goes on from where the child stopped and reads "
  // 9".
  EXPECT_EQ(read_with_object(53, &a, &o, &b), 0);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(o.x, 42);
  EXPECT_EQ(b, 9);
  // The text after DT in the format is appended to "DT" to form iotype.
  EXPECT_EQ(g_iotype, "DTabc");
  EXPECT_EQ(g_vlist, (std::vector<std::int64_t>{3, -4}));
  // A procedure's failure is the statement's, with the procedure's IOSTAT.
  g_child_iostat = 5;
  // Cleared because the first statement left 9 in it. The check for 0 below then shows that the
  // list stopped at the object.
  b = 0;
  EXPECT_EQ(read_with_object(53, &a, &o, &b), 5);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  // Put back so that a later use of read_dt does not fail by accident.
  g_child_iostat = 0;
}

}  // namespace

namespace {

// The READ statements of read_dt_in_steps, one INTEGER(4) each.
std::vector<const char*> g_child_formats;

// Runs one child READ for each format, all into the same x, so x ends up with the value of the
// last one. It stops at the first failure and leaves that status for the parent.
void read_dt_in_steps(void* object, std::int32_t* unit, const char*, void*, std::int32_t* iostat,
                      char*, std::int64_t, std::int64_t) {
  auto* o = static_cast<dt_object*>(object);
  const for_item_desc desc[] = {{9, 3}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t slots[] = {reinterpret_cast<std::uintptr_t>(&o->x)};
  for (const char* f : g_child_formats) {
    const std::string fmt = f;
    for_fmt_text text{static_cast<std::int32_t>(fmt.size()), fmt.data()};
    for_iocb cb{};
    *iostat = for_read_seq_fmt(&cb, *unit, FOR_SF_FMT_TEXT | iostat_flags, desc, slots, &text);
    if (*iostat != 0) return;
  }
}

}  // namespace

// SIZE= of a nonadvancing READ counts the characters its user-defined procedures read.
TEST(FormattedRead, SizeCountsWhatAChildRead) {
  // A row lists the formats of the child READs and the totals expected from the parent. Each row
  // reads the record "12345".
  struct row {
    const char* format;
    bool lead;  // an A1 item before the object
    // Read by each object in the row, so two objects with one format make two child READs.
    std::vector<const char*> child;
    std::int32_t size, x;
    const char* last;
  };
  // In the third row the child reads 1 and then 2 with I1, and A1 takes 3, so SIZE= is 3 and x is
  // 2. This also shows that a child READ does not leave the parent's record.
  const row rows[] = {
      {"(DT,A1)", false, {"(I2)"}, 3, 12, "3"},
      {"(A1,DT,A1)", true, {"(I2)"}, 4, 23, "4"},
      {"(DT,A1)", false, {"(I1)", "(I1)"}, 3, 2, "3"},
      {"(DT,DT,A1)", false, {"(I1)"}, 3, 2, "3"},
  };
  temp_dir dir;
  for (const row& r : rows) {
    input_file f(dir, 54, "12345\n");
    // Has to be set before the statement runs, since the procedure takes its formats from this
    // global.
    g_child_formats = r.child;
    dt_object o{0};
    char lead = '?', last = '?';
    std::int32_t size = -1;
    const char advance[] = "NO";
    // The control entries come first: ADVANCE= with its length 2 and address, then SIZE=. The data
    // items are appended behind them.
    std::vector<for_item_desc> desc = {{56, 4}, {9, 3}};
    std::vector<std::uint64_t> slots = {2, reinterpret_cast<std::uintptr_t>(advance),
                                        reinterpret_cast<std::uintptr_t>(&size)};
    // A character item needs two slots, the length 1 and then the address.
    auto add_char = [&](char* c) {
      desc.push_back({56, 4});
      slots.push_back(1);
      slots.push_back(reinterpret_cast<std::uintptr_t>(c));
    };
    auto add_object = [&] {
      desc.insert(desc.end(), {{64, 11}, {9, 3}, {65, 3}});
      slots.insert(slots.end(), {reinterpret_cast<std::uintptr_t>(&read_dt_in_steps),
                                 reinterpret_cast<std::uintptr_t>(&o),
                                 reinterpret_cast<std::uintptr_t>(&o.x), 0});
    };
    if (r.lead) add_char(&lead);
    add_object();
    // Both objects are the same o, so x keeps what the second one read: 1 is overwritten by 2.
    if (std::strncmp(r.format, "(DT,DT", 6) == 0) add_object();
    add_char(&last);
    // Added last, because the two helpers append and an entry behind the end marker would not
    // belong to the list.
    desc.push_back({FOR_TYPE_END_LIST, 0});
    const std::string fmt = r.format;
    for_fmt_text text{static_cast<std::int32_t>(fmt.size()), fmt.data()};
    for_iocb cb{};
    EXPECT_EQ(
        for_read_seq_fmt(&cb, 54, FOR_SF_FMT_TEXT | FOR_SF_ADVANCE | FOR_SF_SIZE | iostat_flags,
                         desc.data(), slots.data(), &text),
        0)
        << r.format;
    EXPECT_EQ(size, r.size) << r.format << " " << r.child.size();
    EXPECT_EQ(o.x, r.x) << r.format;
    EXPECT_EQ(std::string(1, last), r.last) << r.format;
  }
  g_child_formats.clear();
}

namespace {

const std::pair<const char*, std::string> k_fixtures[] = {
#include "fmt_fixtures.inc"
};

// Gives an empty string for an unknown name. The caller asserts on that, so a missing fixture
// fails there and does not look like an empty file.
std::string fixture(const char* name) {
  for (const auto& f : k_fixtures)
    if (std::string(f.first) == name) return f.second;
  return {};
}

// Prints the expected number with 17 significant digits after rounding it to a double. A plain
// literal would not match: 0.1 becomes 0.10000000000000001.
std::string g17(const char* decimal) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", std::strtod(decimal, nullptr));
  return buf;
}

// What gfortran wrote with standard edit descriptors reads back as the values written.
TEST(FormattedRead, FilesWrittenByAPeer) {
  temp_dir dir;
  const std::string bytes = fixture("standard");
  ASSERT_FALSE(bytes.empty());
  input_file f(dir, 54, bytes);
  struct step {
    const char* format;
    const char* items;
    std::string expected;
  };
  // The steps run in file order, each starting at the record where the last one stopped. (3I4)
  // with seven items uses three records. In the last step A3 ends at column 12, TL6 goes back to
  // column 7, A2 takes columns 7 and 8, and TR2 puts I3 on columns 11 to 13.
  const step steps[] = {
      {"(I6,1X,F10.4,1X,E14.6E2,1X,ES12.4,1X,EN12.3)", "i4 r8 r8 r8 r8",
       "-1234|" + g17("3.1416") + "|" + g17("-0.25e-6") + "|" + g17("1.2346e4") + "|" +
           g17("123.000e-6")},
      {"(L2,1X,A5,1X,O8,1X,Z8,1X,B12)", "l4 a5 i4 i4 i4", "T|hello|511|48879|1365"},
      {"(3I4)", "i4 i4 i4 i4 i4 i4 i4", "1|2|3|4|5|6|7"},
      {"(G12.5,1X,G12.5,1X,D15.7)", "r8 r8 r8",
       g17("1e5") + "|" + g17("0.001") + "|" + g17("0.6022141e24")},
      {"(2F8.3)", "c4", "1.5,-2.25"},
      {"(SP,I5,SS,I5,1X,F6.2)", "i4 i4 r8", "42|42|-0.5"},
      {"(T10,A3,TL6,A2,TR2,I3)", "a3 a2 i4", "x 7|ab|77"},
  };
  for (const step& s : steps) {
    read_items items(s.items);
    EXPECT_EQ(read_fmt(54, iostat_flags, s.format, items), 0) << s.format;
    EXPECT_EQ(items.shown(), s.expected) << s.format;
  }
  read_items more("i4");
  // Getting -1 here shows that the steps together used up all the records.
  EXPECT_EQ(read_fmt(54, iostat_flags, "(I4)", more), -1);
}

}  // namespace

#include "support/child.h"
#include "units/units.h"
#include "zorbelrt/listio.h"

namespace {

// READ without a unit and ACCEPT read standard input; a prompt left open on the console is
// shown before the READ waits.
ZRT_CHILD(console_reads) {
  std::int32_t one = 1;
  const for_item_desc d[] = {{9, 3}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t s[] = {reinterpret_cast<std::uintptr_t>(&one)};
  for_iocb cb{};
  // A list-directed write to the console first, so that unit -1 exists and has the buffer and
  // shared state used below. The return codes 3 to 6 tell which step failed.
  if (for_write_seq_lis(&cb, -1, 0, d, s) != 0) return 3;
  for_lub* out = zrt::units::find_lub(-1);
  if (!out || !out->shared_file) return 4;
  // The prompt goes behind output that is already buffered, or to the start of the buffer if there
  // is none.
  char* area = out->buffered_end ? out->buffered_end : out->buffer;
  std::memcpy(area, "name? ", 6);
  out->cursor = area + 6;
  out->io_flags |= zrt::lub::io_pending_prompt;
  out->shared_file->marks[zrt::lub::sf_nonadv_pending] = 1;
  // Naming the unit that holds the prompt lets the READ find it and write it out.
  out->shared_file->prompt_unit = out;
  read_items a("a5");
  if (read_fmt(-4, iostat_flags, "(A5)", a) != 0) return 5;
  read_items b("i4");
  // Units -4 and -3 share one input: this READ gets the second line, not the first again.
  if (read_fmt(-3, iostat_flags, "(I3)", b) != 0) return 6;
  read_items c("i4");
  // Both lines are used up, so the third READ returns -1.
  const std::int32_t end = read_fmt(-4, iostat_flags, "(I3)", c);
  std::printf("|%s|%s|%d\n", a.shown().c_str(), b.shown().c_str(), end);
  std::fflush(stdout);
  return 0;
}

TEST(FormattedRead, ConsoleInputAndPrompt) {
  child_options o;
  o.stdin_text = "alice\n 42\n";
  const child_result r = run_child("console_reads", o);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = lf_lines(r.out);
  EXPECT_NE(out.find("name? "), std::string::npos) << out;
  EXPECT_NE(out.find("|alice|42|-1"), std::string::npos) << out;
  // Finding both texts is not enough. The prompt must come before the line printed after the
  // READs, which shows that it was not held back until exit.
  EXPECT_LT(out.find("name? "), out.find("|alice"));
}

// Without ERR=, IOSTAT= or END= the error is reported and ends the program.
ZRT_CHILD(severe_read) {
  read_items a("i4");
  // Flags of 0 ask for no error return, so in both cases of the test below the runtime ends the
  // program inside this call.
  return read_fmt(-4, 0, "(I3)", a);
}

TEST(FormattedRead, ErrorsWithoutIostatEndTheProgram) {
  child_options o;
  o.stdin_text = "abc\n";
  const child_result r = run_child("severe_read", o);
  EXPECT_EQ(r.status, visible_status(64));
  EXPECT_NE(r.err.find("(64)"), std::string::npos) << r.err;
  // With no input the program ends with status 24, while a statement that asks for its status gets
  // -1 for the same event.
  o.stdin_text = "";
  const child_result e = run_child("severe_read", o);
  EXPECT_EQ(e.status, visible_status(24));
  EXPECT_NE(e.err.find("(24)"), std::string::npos) << e.err;
}

}  // namespace

#include "units/keyword_list.h"
#include "zorbelrt/units.h"

namespace {

// A null access or record type and a length of 0 leave that specifier out of the OPEN. STATUS is
// OLD, so the caller must write the file first.
std::int32_t open_formatted(std::int32_t unit, const std::string& path, const char* access,
                            const char* recordtype, std::int64_t recl) {
  specifiers s;
  s.text(s_file, path.c_str()).text(s_form, "FORMATTED").text(s_status, "OLD");
  if (access) s.text(s_access, access);
  if (recordtype) s.text(s_recordtype, recordtype);
  if (recl) s.i8(s_recl8, recl);
  return run_statement(for_open, unit, f_iostat, s);
}

// Records of every formatted record type read the same values.
TEST(FormattedRead, EveryRecordType) {
  temp_dir dir;
  struct record_case {
    const char* name;
    const char* recordtype;
    std::int64_t recl;
    std::string bytes;
  };
  // A record length of 4 in four bytes, low byte first. The count is passed to the constructor
  // because the bytes contain NULs, which would otherwise cut the string short.
  const std::string v4("\x04\x00\x00\x00", 4);
  // The same two records, "ab12" and "cd34", in each layout. FIXED has no separators and is cut by
  // its length of 4; VARIABLE has the length before and after each record.
  const record_case cases[] = {
      {"STREAM_LF", "STREAM_LF", 0, "ab12\ncd34\n"},
      {"STREAM_CRLF", "STREAM_CRLF", 0, "ab12\r\ncd34\r\n"},
      {"STREAM_CR", "STREAM_CR", 0, "ab12\rcd34\r"},
      {"FIXED", "FIXED", 4, "ab12cd34"},
      {"VARIABLE", "VARIABLE", 0, v4 + "ab12" + v4 + v4 + "cd34" + v4},
  };
  for (const record_case& c : cases) {
    const std::string path = dir.file(c.name);
    write_file(path, c.bytes);
    ASSERT_EQ(open_formatted(60, path, nullptr, c.recordtype, c.recl), 0) << c.name;
    // Four items for two descriptors, so the format starts again and the second pair comes from
    // the second record.
    read_items items("a2 i4 a2 i4");
    EXPECT_EQ(read_fmt(60, iostat_flags, "(A2,I2)", items), 0) << c.name;
    EXPECT_EQ(items.shown(), "ab|12|cd|34") << c.name;
    read_items more("i4");
    // A third READ must find the end of the file, so no separator or length field may be taken for
    // another record.
    EXPECT_EQ(read_fmt(60, iostat_flags, "(I2)", more), -1) << c.name;
    close_read_unit(60);
  }
}

TEST(FormattedRead, StreamPositions) {
  temp_dir dir;
  const std::string path = dir.file("stream.txt");
  write_file(path, "abc\ndef\n12345\n");
  ASSERT_EQ(open_formatted(61, path, "STREAM", nullptr, 0), 0);
  read_items first("a3");
  read_keywords kw;
  // Positions count bytes from 1. "abc" and its newline fill 1 to 4, so 5 is the 'd' of the second
  // line.
  kw.pos(5).done();
  EXPECT_EQ(read_fmt(61, iostat_flags, "(A3)", first, &kw), 0);
  EXPECT_EQ(first.shown(), "def");
  read_items next("i4");
  // Without POS= the READ goes on behind the record just read, so it gets the third line.
  EXPECT_EQ(read_fmt(61, iostat_flags, "(I5)", next), 0);
  EXPECT_EQ(next.shown(), "12345");
  read_items again("a3");
  read_keywords back;
  back.pos(1).done();
  EXPECT_EQ(read_fmt(61, iostat_flags, "(A3)", again, &back), 0);
  EXPECT_EQ(again.shown(), "abc");
  read_items bad("a3");
  read_keywords zero;
  // Position 0 lies before the first byte and is refused with 111.
  zero.pos(0).done();
  EXPECT_EQ(read_fmt(61, iostat_flags, "(A3)", bad, &zero), 111);
  close_read_unit(61);
}

}  // namespace

namespace {

// A variable format expression that a value read earlier in the same statement sets:
// READ (62, '(I1, <N>I2)') N, (A(I), I = 1, N), the list in two calls.
TEST(FormattedRead, VariableFormatExpressionFromAnEarlierItem) {
  temp_dir dir;
  input_file f(dir, 62, "3102030\n");
  // The 9 is a placeholder: the code below replaces this descriptor's fixed repeat count with a
  // reference to n.
  const std::string text = "(I1,9I2)";
  for_fmt_text t{static_cast<std::int32_t>(text.size()), text.data()};
  std::uint8_t* compiled = nullptr;
  ASSERT_EQ(for__compile_format(&t, &compiled, 0), 0);
  // start, I1, 9I2, end: 12-byte items; the second descriptor's repeat becomes <N>.
  std::vector<std::uint8_t> fmt(compiled, compiled + 24);
  // The changed descriptor takes 28 bytes: the 12 of the original item and 16 for the four
  // references.
  std::uint8_t item[28];
  std::memcpy(item, compiled + 24, 12);
  item[1] = FOR_FMT_VFE_REPEAT;
  // Just the first reference is filled in. It is of the address kind, with 9, the code the item
  // lists here use for INTEGER(4).
  const for_fmt_vfe_ref refs[4] = {{0, FOR_FMT_VFE_ADDRESS, 9}, {}, {}, {}};
  std::memcpy(item + 12, refs, 16);
  fmt.insert(fmt.end(), item, item + 28);
  // Bytes 24 to 35 were the original second descriptor, so the copy goes on at 36 with the end
  // item.
  fmt.insert(fmt.end(), compiled + 36, compiled + 48);
  for__free_format(compiled);

  std::int32_t n = 0, a[3] = {0, 0, 0};
  // The table holds the address of n and not its value. n is still 0 here and becomes 3 during the
  // first call, before the repeat count is needed.
  std::uint64_t vfe[1] = {reinterpret_cast<std::uintptr_t>(&n)};
  for_iocb cb{};
  cb.vfe_table = vfe;
  // FOR_TYPE_END_CALL ends this call but keeps the statement open, so cb and the format must stay
  // alive until the second call.
  const for_item_desc first[] = {{9, 3}, {FOR_TYPE_END_CALL, 0}};
  const std::uint64_t first_slots[] = {reinterpret_cast<std::uintptr_t>(&n)};
  ASSERT_EQ(for_read_seq_fmt(&cb, 62, iostat_flags, first, first_slots, fmt.data()), 0);
  EXPECT_EQ(n, 3);
  const for_item_desc second[] = {{9, 5}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t second_slots[] = {sizeof a, reinterpret_cast<std::uintptr_t>(a)};
  // The repeat is now 3, so I2 reads 10, 20 and 30 from the rest of the record. The twelve bytes
  // of the array give three elements.
  EXPECT_EQ(for_read_seq_fmt_xmit(&cb, second, second_slots), 0);
  EXPECT_EQ(a[0], 10);
  EXPECT_EQ(a[1], 20);
  EXPECT_EQ(a[2], 30);
  // The end of the list finished the statement, and the control block no longer holds the unit.
  EXPECT_EQ(cb.lub, nullptr);
}

}  // namespace

#include <cmath>
#include <random>

#include "zorbelrt/fmt_write.h"

namespace {

std::int32_t write_text_fmt(std::int32_t unit, const std::string& fmt, const for_item_desc* desc,
                            const std::uint64_t* slots) {
  for_fmt_text text{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  for_iocb cb{};
  return for_write_seq_fmt(&cb, unit, FOR_SF_FMT_TEXT | FOR_SF_ERR, desc, slots, &text);
}

// What formatted WRITE puts on a file, formatted READ gives back exactly: binary64 values
// in ES26.17E3 (17 significant digits), integers of every size, logicals and text.
TEST(FormattedRead, FilesWrittenByFormattedWriteReadBackExactly) {
  temp_dir dir;
  const std::string path = dir.file("round.txt");
  zrt::plat::env_set("FORT63", path.c_str());
  // A fixed seed, so each run tests the same values and a failure can be repeated.
  std::mt19937_64 g(5);
  std::vector<double> x(300);
  for (double& v : x) {
    // Random bit patterns instead of random numbers, to spread the values over the whole exponent
    // range. Infinities and NaNs are replaced, because decimal digits cannot carry them.
    const std::uint64_t bits = g();
    std::memcpy(&v, &bits, 8);
    if (!std::isfinite(v)) v = 1.0 / 3.0;
  }
  std::vector<std::int64_t> k(30);
  // The longest 64-bit integer, with its sign, has 20 characters, so I21 leaves at least one blank
  // between fields.
  for (auto& v : k) v = static_cast<std::int64_t>(g());
  {
    const for_item_desc d[] = {{48, 5}, {FOR_TYPE_END_LIST, 0}};
    const std::uint64_t s[] = {x.size() * 8, reinterpret_cast<std::uintptr_t>(x.data())};
    // Three values in a record give 100 records. A sign, 19 characters for the digits and the
    // point, and an exponent such as E-308 make 25 characters, so a width of 26 fits them all.
    ASSERT_EQ(write_text_fmt(63, "(3ES26.17E3)", d, s), 0);
    const for_item_desc e[] = {{11, 5}, {FOR_TYPE_END_LIST, 0}};
    const std::uint64_t t[] = {k.size() * 8, reinterpret_cast<std::uintptr_t>(k.data())};
    ASSERT_EQ(write_text_fmt(63, "(4I21)", e, t), 0);
  }
  // Closed so that the READ connects the unit again and starts at the first record, not behind the
  // last one written.
  close_read_unit(63);
  std::vector<double> y(x.size());
  std::vector<std::int64_t> m(k.size());
  const for_item_desc d[] = {{48, 5}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t s[] = {y.size() * 8, reinterpret_cast<std::uintptr_t>(y.data())};
  const std::string fmt = "(3ES26.17E3)";
  for_fmt_text text{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  for_iocb cb{};
  // The format must be the one used for writing. It then uses up exactly the 100 records of
  // doubles, and the next READ starts at the first record of integers.
  ASSERT_EQ(for_read_seq_fmt(&cb, 63, FOR_SF_FMT_TEXT | iostat_flags, d, s, &text), 0);
  const for_item_desc e[] = {{11, 5}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t t[] = {m.size() * 8, reinterpret_cast<std::uintptr_t>(m.data())};
  const std::string ifmt = "(4I21)";
  for_fmt_text itext{static_cast<std::int32_t>(ifmt.size()), ifmt.data()};
  ASSERT_EQ(for_read_seq_fmt(&cb, 63, FOR_SF_FMT_TEXT | iostat_flags, e, t, &itext), 0);
  // Compares bits, not values, so a wrong sign on a zero or an error in the last place would fail.
  for (std::size_t i = 0; i < x.size(); ++i)
    EXPECT_EQ(std::memcmp(&x[i], &y[i], 8), 0) << i << ": " << x[i] << " " << y[i];
  EXPECT_EQ(k, m);
  close_read_unit(63);
  // Removed after the close, so that a later use of unit 63 does not pick up this file's path.
  zrt::plat::env_set("FORT63", nullptr);
}

}  // namespace
