// Formatted READ with REC= on direct-access connections, READ from internal files and
// DECODE, and REWRITE of the record just read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "read_support.h"
#include "zorbelrt/fmt_read_dir_int.h"
#include "units/for_nt_open_proc.h"
#include "units/open_block.h"
#include "write_support.h"

using namespace zrt::test;

namespace {

// An ASSERT that fails returns from this helper alone, so the calling test goes on and its first
// transfer on the unit shows the failure. The open block points at path's own characters, so path
// must outlive for__open_proc. The block that acquire hands back is what gets opened, and it is
// released afterwards so that later statements can take the unit by number.
void open_direct(std::int32_t unit, const std::string& path, std::int64_t recl) {
  for_open_block b{};
  b.file = path.c_str();
  b.file_len = path.size();
  b.form = 1;
  b.access = 2;
  b.status = 4;
  b.recl = recl;
  for_lub* u = nullptr;
  ASSERT_EQ(for__acquire_lub(unit, &u, nullptr, for_kind_open), 0);
  ASSERT_EQ(for__open_proc(&b, u), 0);
  for__release_lub(unit);
}

// The list is terminated here, so callers pass one without end_list. The format goes in as pointer
// and length and must stay alive through the call. The status comes back to the caller, which
// decides what it should be.
std::int32_t write_rec(std::int32_t unit, std::int64_t rec, const std::string& fmt, write_list& l) {
  for_iocb cb{};
  l.end_list();
  const for_fmt_text t{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  return for_write_dir_fmt(&cb, unit, FOR_SF_ERR | FOR_SF_FMT_TEXT, l.desc.data(), l.slots.data(),
                           rec, &t);
}

// The status is returned rather than asserted, because some calls are meant to fail. The values
// land in the storage of items, which the caller then compares through shown().
std::int32_t read_rec(std::int32_t unit, std::int64_t rec, const std::string& fmt,
                      read_items& items) {
  for_iocb cb{};
  const for_fmt_text t{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  return for_read_dir_fmt(&cb, unit, iostat_flags | FOR_SF_FMT_TEXT, items.desc(), items.slots(),
                          rec, &t);
}

// READ (internal, fmt) items: the internal file's entry, then the items.
std::int32_t read_int(const for_item_desc& file_desc, const std::vector<std::uint64_t>& file_slots,
                      const std::string& fmt, read_items& items,
                      for_stmt_flags flags = iostat_flags) {
  // Descriptors and slots are walked side by side, so the file's entry must come first in both
  // lists. Appending the items' descriptors and slots in their own order keeps the two in step.
  std::vector<for_item_desc> d{file_desc};
  std::vector<std::uint64_t> s(file_slots);
  for (const for_item_desc* p = items.desc();; ++p) {
    // The entry is copied before its type is tested, so the END_LIST terminator is carried over
    // too. The loop relies on items ending with one; without it the pointer would run past the
    // array.
    d.push_back(*p);
    if (p->type_code == FOR_TYPE_END_LIST) break;
  }
  s.insert(s.end(), items.slots(), items.slots() + items.slot_count());
  for_iocb cb{};
  const for_fmt_text t{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  return for_read_int_fmt(&cb, flags | FOR_SF_FMT_TEXT, d.data(), s.data(), &t);
}

// Length first, then address. Only the address is stored, so the characters must stay alive until
// the statement has run.
std::vector<std::uint64_t> text_slots(const char* p, std::size_t n) {
  return {n, reinterpret_cast<std::uintptr_t>(p)};
}

}  // namespace

TEST(FmtReadDirect, RecordsReadBackAndRewritten) {
  temp_dir dir;
  const std::string path = dir.file("d.txt");
  open_direct(60, path, 6);
  // Record n holds n * 11 and the records are written in the order 3, 1, 2, so a value shows which
  // record it came from and a transfer that ignored the record number would be noticed.
  for (int rec : {3, 1, 2}) {
    write_list l;
    l.i4(rec * 11);
    ASSERT_EQ(write_rec(60, rec, "(I5)", l), 0);
  }
  read_items a("i4");
  ASSERT_EQ(read_rec(60, 2, "(I5)", a), 0);
  EXPECT_EQ(a.shown(), "22");
  read_items b("i4 i4");
  // The slash moves from record 1 to record 2 within one statement, so the second item gets 22.
  ASSERT_EQ(read_rec(60, 1, "(I5,/,I5)", b), 0);
  EXPECT_EQ(b.shown(), "11|22");
  read_items c("i4 i4 i4");
  ASSERT_EQ(read_rec(60, 1, "(I5)", c), 0);  // reversion reads on
  EXPECT_EQ(c.shown(), "11|22|33");
  read_items d("i4");
  // Records start at 1, so 0 is refused with 25. Record 9 lies past the three that were written
  // and gives 36.
  EXPECT_EQ(read_rec(60, 0, "(I5)", d), 25);
  EXPECT_EQ(read_rec(60, 9, "(I5)", d), 36);
  // After READ of record 2, REWRITE replaces record 2.
  read_items e("i4");
  // for_rewrite_fmt takes no record number; it replaces the record this READ left current. Another
  // READ in between would send the 99 elsewhere.
  ASSERT_EQ(read_rec(60, 2, "(I5)", e), 0);
  {
    for_iocb cb{};
    write_list l;
    // The list is ended by hand because this call does not go through write_rec.
    l.i4(99).end_list();
    const std::string fmt = "(I5)";
    const for_fmt_text t{static_cast<std::int32_t>(fmt.size()), fmt.data()};
    ASSERT_EQ(
        for_rewrite_fmt(&cb, 60, FOR_SF_ERR | FOR_SF_FMT_TEXT, l.desc.data(), l.slots.data(), &t),
        0);
  }
  read_items f("i4 i4 i4");
  // One item per record and reversion walk through records 1 to 3, so the neighbours of the
  // rewritten record are checked as well.
  ASSERT_EQ(read_rec(60, 1, "(I5)", f), 0);
  EXPECT_EQ(f.shown(), "11|99|33");
  close_write_unit(60);
}

TEST(FmtReadInternal, PaddingBlankModesAndRecords) {
  const char digits[] = "123";
  const for_item_desc scalar{FOR_TYPE_CHARACTER, 4};
  struct row {
    for_stmt_flags flags;
    const char* want;
  } rows[] = {
      {0, "123"},
      {FOR_SF_PAD_ALLOWED, "123"},                            // padded, blanks ignored
      {FOR_SF_PAD_ALLOWED | FOR_SF_CC_FORTRAN_TTY, "12300"},  // padded, blanks are zeros
  };
  for (const row& r : rows) {
    read_items it("i4");
    // (I5) asks for five columns of a three-character record. The two missing ones either add
    // nothing, leaving 123, or count as zeros, giving 12300. Without the padding flag the three
    // columns present still give 123.
    ASSERT_EQ(read_int(scalar, text_slots(digits, 3), "(I5)", it, iostat_flags | r.flags), 0);
    EXPECT_EQ(it.shown(), r.want) << r.flags;
  }
  // Three records of an array; a slash past the last one is the end of the file.
  char recs[] = "  1  2  3";
  const for_item_desc array{FOR_TYPE_CHARACTER, 6};
  // Total size, address, element length: 9 characters in elements of 3 make three records.
  const std::vector<std::uint64_t> array_slots{9, reinterpret_cast<std::uintptr_t>(recs), 3};
  read_items three("i4 i4 i4");
  // The format takes one item per record, and each reversion moves to the next array element,
  // giving 1, 2 and 3.
  ASSERT_EQ(read_int(array, array_slots, "(I3)", three), 0);
  EXPECT_EQ(three.shown(), "1|2|3");
  read_items end_eq("i4");
  // I3 reads element 1, two slashes reach elements 2 and 3, and the third slash finds no element,
  // so the statement ends with -1 before the second I3. The default flags are replaced by
  // FOR_SF_END here.
  EXPECT_EQ(read_int(array, array_slots, "(I3,/,/,/,I3)", end_eq, FOR_SF_END), -1);
  // An array section that is not one run of storage is refused.
  const for_item_desc section{FOR_TYPE_CHARACTER, 8};
  // Elements of three characters that start 6 apart leave a gap of three between them, so they
  // cannot be treated as consecutive records.
  const std::vector<std::uint64_t> section_slots{1, reinterpret_cast<std::uintptr_t>(recs), 3, 1, 2,
                                                 6};
  read_items one("i4");
  EXPECT_EQ(read_int(section, section_slots, "(I3)", one), 48);
  // A zero-size internal file has no record.
  const std::vector<std::uint64_t> empty_slots{0, reinterpret_cast<std::uintptr_t>(recs), 3};
  // Even with no items and an empty format the statement needs a first record, so a size of 0 is
  // already the end of the file.
  read_items none("");
  EXPECT_EQ(read_int(array, empty_slots, "()", none), -1);
}

TEST(FmtReadInternal, DecodeAndTheFileItself) {
  // DECODE (4, '(I4)', buf) n: at most the counted characters.
  const char buf[] = "00421234";
  const for_item_desc counted{FOR_TYPE_INT1, 5};
  read_items n("i4");
  // I8 asks for eight columns but the count is 4, so just "0042" is read. Reading on through the
  // buffer would give 421234.
  ASSERT_EQ(read_int(counted, text_slots(buf, 4), "(I8)", n), 0);
  EXPECT_EQ(n.shown(), "42");
  // Reading into the internal file itself: the record as it was at the statement's start,
  // and the READ writes nothing else into it.
  read_items self("a4 a4");
  std::memcpy(self.address(0), "abcd", 4);
  // The second item starts with different letters, so a value that was never stored cannot pass
  // for "abcd".
  std::memcpy(self.address(1), "wxyz", 4);
  const for_item_desc scalar{FOR_TYPE_CHARACTER, 4};
  // The file's address is the first item's storage, so storing that item overwrites the very
  // characters being read.
  auto* file = static_cast<char*>(self.address(0));
  // A2 stores "ab" blank-padded as "ab  " over the file, then T1 goes back to column 1. A4 must
  // still deliver "abcd"; reading the live storage would give "ab  " again.
  ASSERT_EQ(read_int(scalar, text_slots(file, 4), "(A2,T1,A4)", self), 0);
  EXPECT_EQ(self.shown(), "ab  |abcd");
}

TEST(FmtReadInternal, AFileOfNoCharactersEndsAtItsFirstField) {
  // The array holds a 9 although the file's length is 0, so a read that ignored the length would
  // show 9 instead of the expected result.
  const char none[1] = {'9'};
  const for_item_desc scalar{FOR_TYPE_CHARACTER, 4};
  struct row {
    for_stmt_flags flags;
    const char* format;
    std::int32_t result;
    const char* want;
  } rows[] = {
      {0, "(I5)", -1, "-"},                  // no padding: the end of the file
      {FOR_SF_PAD_ALLOWED, "(I5)", 0, "0"},  // padding supplies the whole field
      {0, "(5X)", 0, ""},                    // no field, no end
  };
  for (const row& r : rows) {
    // 5X takes no item, so that row needs an empty list; with an item left over the format would
    // be used differently.
    read_items it(std::strcmp(r.format, "(5X)") == 0 ? "" : "i4");
    EXPECT_EQ(read_int(scalar, text_slots(none, 0), r.format, it, iostat_flags | r.flags), r.result)
        << r.format << " " << r.flags;
    EXPECT_EQ(it.shown(), r.want) << r.format << " " << r.flags;
  }
}

namespace {
// The object that the input procedure below fills, one field from each side of a record end.
struct two_ints {
  std::int32_t x, y;
};
// A user-defined input procedure whose format moves to the next record between its items.
void read_over_a_record_end(void* object, std::int32_t* unit, const char*, void*,
                            std::int32_t* iostat, char*, std::int64_t, std::int64_t) {
  auto* o = static_cast<two_ints*>(object);
  // The child lists the object's fields with the same descriptor pair as the parent uses for its
  // own integers, and reads them through the unit number it was handed. Its status goes back
  // through iostat, which is how a child failure would reach the parent.
  const for_item_desc desc[] = {{9, 3}, {9, 3}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t slots[] = {reinterpret_cast<std::uintptr_t>(&o->x),
                                 reinterpret_cast<std::uintptr_t>(&o->y)};
  const std::string fmt = "(I1,/,I1)";
  for_fmt_text text{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  for_iocb cb{};
  *iostat = for_read_seq_fmt(&cb, *unit, FOR_SF_FMT_TEXT | iostat_flags, desc, slots, &text);
}
}  // namespace

TEST(FmtReadInternal, DerivedTypeInputMovesThroughTheParentsRecords) {
  char recs[] = "12  34  ";
  std::int32_t a = -1, b = -1;
  two_ints o{-1, -1};
  // The object's entry takes two slots, procedure and object address. Its components x and y
  // follow with one slot each, then a closing entry with a slot of 0, and the parent's b after
  // that. A slot missing here would shift the addresses that follow it.
  const for_item_desc desc[] = {
      {FOR_TYPE_CHARACTER, 6}, {9, 3}, {64, 11}, {9, 3}, {9, 3}, {65, 3}, {9, 3},
      {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t slots[] = {8,
                                 reinterpret_cast<std::uintptr_t>(recs),
                                 4,
                                 reinterpret_cast<std::uintptr_t>(&a),
                                 reinterpret_cast<std::uintptr_t>(&read_over_a_record_end),
                                 reinterpret_cast<std::uintptr_t>(&o),
                                 reinterpret_cast<std::uintptr_t>(&o.x),
                                 reinterpret_cast<std::uintptr_t>(&o.y),
                                 0,
                                 reinterpret_cast<std::uintptr_t>(&b)};
  const std::string fmt = "(I1,DT,I1)";
  for_fmt_text text{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  for_iocb cb{};
  // The child's slash takes the parent's second element; the parent reads on after the child.
  ASSERT_EQ(for_read_int_fmt(&cb, FOR_SF_FMT_TEXT | iostat_flags, desc, slots, &text), 0);
  // The elements are "12  " and "34  ". The parent reads 1, the child reads 2 from the next
  // column, its slash moves to the second element for 3, and the parent goes on behind it with 4.
  EXPECT_EQ(a, 1);
  EXPECT_EQ(o.x, 2);
  EXPECT_EQ(o.y, 3);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(std::string(recs), "12  34  ");
}

namespace {

// Neighbouring letters are 7 apart and each block of 26 starts one letter later: index 0 is a, 1
// is h, 26 is b. The pattern starts over after 676 characters, so text that was cut or moved a
// little does not compare equal.
std::string long_text(std::size_t n) {
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

// A combined list is built with the file's entry first, then the items, then the terminator, so l
// must arrive without end_list. l itself is left unchanged.
std::int32_t write_int_fmt(char* file, std::size_t len, const std::string& fmt, write_list& l) {
  const std::vector<std::uint64_t> file_slots = text_slots(file, len);
  write_list all;
  all.desc.push_back({FOR_TYPE_CHARACTER, 4});
  all.slots.insert(all.slots.end(), file_slots.begin(), file_slots.end());
  all.desc.insert(all.desc.end(), l.desc.begin(), l.desc.end());
  all.slots.insert(all.slots.end(), l.slots.begin(), l.slots.end());
  all.end_list();
  for_iocb cb{};
  const for_fmt_text t{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  return for_write_int_fmt(&cb, FOR_SF_ERR | FOR_SF_FMT_TEXT, all.desc.data(), all.slots.data(),
                           &t);
}

}  // namespace

// A data edit descriptor without a width reads a CHARACTER element's whole length, as output
// writes it, however long.
TEST(FmtReadInternal, WidthOfACharacterElementIsItsLength) {
  struct row {
    const char* format;
    std::string file;
    std::size_t length;
    std::string want;
  } rows[] = {
      {"(A)", long_text(200000), 200000, long_text(200000)},
      {"(G)", long_text(40000), 40000, long_text(40000)},
      {"(Z)", std::string(20000, '0') + [] {
         std::string s;
         for (int i = 0; i < 20000; ++i) s += "41";
         return s;
       }(),
       20000, std::string(20000, 'A')},
      {"(B)", [] {
         // B takes eight columns per character, so 5000 characters need 40000 digits; 01000010 is
         // B.
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "01000010";
         return s;
       }(),
       5000, std::string(5000, 'B')},
  };
  const for_item_desc scalar{FOR_TYPE_CHARACTER, 4};
  for (const row& r : rows) {
    read_items it("a" + std::to_string(r.length));
    ASSERT_EQ(read_int(scalar, text_slots(r.file.data(), r.file.size()), r.format, it), 0)
        << r.format;
    // Comparing inside EXPECT_TRUE keeps a failure from printing both long texts.
    EXPECT_TRUE(it.shown() == r.want) << r.format;
  }
}

TEST(FmtReadDirect, LongRecordsReadBackWhole) {
  temp_dir dir;
  const std::string text = long_text(200000);
  // Sequential: the record (A) wrote, read back with (A) and with A200000.
  {
    output_file out(dir, 90);
    write_list l;
    l.text(text);
    ASSERT_EQ(write_fmt(90, FOR_SF_ERR, "(A)", l), 0);
    const std::string written = out.contents();
    ASSERT_EQ(written, text + "\n");
    for (const char* fmt : {"(A)", "(A200000)"}) {
      // The input unit is opened anew for each format, so both read the record from its beginning.
      input_file in(dir, 91, written);
      read_items it("a200000");
      ASSERT_EQ(read_fmt(91, iostat_flags, fmt, it), 0) << fmt;
      EXPECT_TRUE(it.shown() == text) << fmt;
    }
  }
  // Direct access.
  const std::string path = dir.file("long.dat");
  // The record length equals the text length, so the single record has neither padding nor room to
  // spare.
  open_direct(92, path, 200000);
  write_list l;
  l.text(text);
  ASSERT_EQ(write_rec(92, 1, "(A)", l), 0);
  read_items it("a200000");
  ASSERT_EQ(read_rec(92, 1, "(A)", it), 0);
  EXPECT_TRUE(it.shown() == text);
  close_read_unit(92);
}

// Widths and tab positions of run-time formats are 32-bit, as in compiled formats.
TEST(FmtReadInternal, WidthsAndPositionsPast16Bits) {
  const std::string text = long_text(40000);
  const for_item_desc scalar{FOR_TYPE_CHARACTER, 4};
  {
    read_items it("a40000");
    ASSERT_EQ(read_int(scalar, text_slots(text.data(), text.size()), "(A40000)", it), 0);
    EXPECT_TRUE(it.shown() == text);
  }
  {
    read_items it("a1 a3");
    // Both columns lie beyond 32767, the largest signed 16-bit value, and the second T moves
    // backwards. Columns count from 1, so column 40000 is index 39999 and column 32768 is index
    // 32767.
    ASSERT_EQ(read_int(scalar, text_slots(text.data(), text.size()), "(T40000,A1,T32768,A3)", it),
              0);
    EXPECT_EQ(it.shown(), text.substr(39999, 1) + "|" + text.substr(32767, 3));
  }
  {
    // The dots make a column that the WRITE failed to fill visible; skipped and padded columns
    // must come out as blanks.
    std::vector<char> file(40000, '.');
    write_list l;
    l.text("xy");
    ASSERT_EQ(write_int_fmt(file.data(), file.size(), "(A40000)", l), 0);
    EXPECT_EQ(std::string(file.begin(), file.end()), std::string(39998, ' ') + "xy");
  }
  {
    std::vector<char> file(40000, '.');
    write_list l;
    l.text("z");
    ASSERT_EQ(write_int_fmt(file.data(), file.size(), "(T40000,A1)", l), 0);
    EXPECT_EQ(std::string(file.begin(), file.end()), std::string(39999, ' ') + "z");
  }
}

// A group count of 2147483647 is a count: its passes of 1X overflow a record of 16.
TEST(FmtWriteInternal, GroupCountOfTheLargestIntegerIsACount) {
  char file[16];
  std::memset(file, '.', sizeof file);
  write_list l;
  l.i4(5);
  // I1 follows the group, so the group's passes must run first, and they leave the 16 columns long
  // before the integer is reached.
  EXPECT_EQ(write_int_fmt(file, sizeof file, "(2147483647(1X),I1)", l), 66);
  temp_dir dir;
  output_file out(dir, 93);
  write_list m;
  m.i4(5);
  EXPECT_EQ(write_fmt(93, FOR_SF_ERR, "(2147483647(1X),I1)", m), 66);
  // "*(" repeats as long as items come.
  std::memset(file, '.', sizeof file);
  write_list n;
  n.i4(1).i4(2).i4(3);
  // Each pass writes a digit and a blank. When the items run out the statement ends, and the rest
  // of the 16 characters is blank-filled.
  EXPECT_EQ(write_int_fmt(file, sizeof file, "(*(I1,1X))", n), 0);
  EXPECT_EQ(std::string(file, sizeof file), "1 2 3           ");
}

// O, Z and B edit a CHARACTER element's own bytes: none at all for a length of 0.
TEST(FmtReadInternal, RadixEditingOfAnEmptyCharacterElement) {
  for (const char* fmt : {"(Z8)", "(O8)", "(B8)", "(Z)"}) {
    // With a length of 0 the address must not matter, so a null one and a real one have to give
    // the same results.
    for (bool null_address : {false, true}) {
      // This is the address given for the empty element; a single byte stored through it would
      // change the q's.
      char guard[8];
      std::memset(guard, 'q', sizeof guard);
      char file[16];
      std::memset(file, '.', sizeof file);
      write_list l;
      l.desc.push_back({FOR_TYPE_CHARACTER, 4});
      l.slots.push_back(0);
      l.slots.push_back(null_address ? 0 : reinterpret_cast<std::uintptr_t>(guard));
      EXPECT_EQ(write_int_fmt(file, sizeof file, fmt, l), 63) << fmt << null_address;
      // Input: nothing is stored.
      const char digits[] = "00000041";
      std::vector<for_item_desc> d{{FOR_TYPE_CHARACTER, 4}, {FOR_TYPE_CHARACTER, 4},
                                   {FOR_TYPE_END_LIST, 0}};
      std::vector<std::uint64_t> s{8, reinterpret_cast<std::uintptr_t>(digits), 0,
                                   null_address ? 0 : reinterpret_cast<std::uintptr_t>(guard), 0};
      for_iocb cb{};
      const std::string f = fmt;
      const for_fmt_text t{static_cast<std::int32_t>(f.size()), f.data()};
      // Eight digits are there to be read, but an element of length 0 has no room for them, so
      // input ends with 64 where output ended with 63.
      EXPECT_EQ(for_read_int_fmt(&cb, FOR_SF_ERR | FOR_SF_FMT_TEXT, d.data(), s.data(), &t), 64)
          << fmt << null_address;
      EXPECT_EQ(std::string(guard, sizeof guard), "qqqqqqqq") << fmt << null_address;
    }
  }
}
