// Formatted WRITE on direct-access connections and internal files, ENCODE, and formatted
// REWRITE of the current record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/runtime.h"
#include "units/for_nt_open_proc.h"
#include "units/open_block.h"
#include "write_support.h"

using namespace zrt::test;

namespace {

// OPEN (unit, FILE=path, ACCESS='DIRECT', FORM='FORMATTED', RECL=recl).
void open_direct(std::int32_t unit, const std::string& path, std::int64_t recl,
                 bool buffered = false) {
  for_open_block b{};
  b.file = path.c_str();
  b.file_len = path.size();
  b.form = 1;
  b.access = 2;
  b.status = 4;
  b.recl = recl;
  if (buffered) b.buffered = 2;
  for_lub* u = nullptr;
  // The unit is acquired, opened and then released, in that order. The release lets the statements
  // that follow, and close_write_unit at the end, acquire the same unit again.
  ASSERT_EQ(for__acquire_lub(unit, &u, nullptr, for_kind_open), 0);
  ASSERT_EQ(for__open_proc(&b, u), 0);
  for__release_lub(unit);
}

// The list is closed in place with an end entry, so each write_list serves one call; passing it
// again would append a second end entry.
std::int32_t write_dir(std::int32_t unit, std::int64_t rec, const std::string& fmt, write_list& l,
                       for_stmt_flags flags = FOR_SF_ERR) {
  for_iocb cb{};
  l.end_list();
  const for_fmt_text t{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  return for_write_dir_fmt(&cb, unit, flags | FOR_SF_FMT_TEXT, l.desc.data(), l.slots.data(), rec,
                           &t);
}

std::int32_t rewrite(std::int32_t unit, const std::string& fmt, write_list& l,
                     for_stmt_flags flags = FOR_SF_ERR) {
  for_iocb cb{};
  l.end_list();
  const for_fmt_text t{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  return for_rewrite_fmt(&cb, unit, flags | FOR_SF_FMT_TEXT, l.desc.data(), l.slots.data(), &t);
}

// There is no unit argument: the first entry of the list describes the internal file itself, and
// the data items come after it. A caller must add them in that order.
std::int32_t write_int(write_list& l, const std::string& fmt, for_stmt_flags flags = FOR_SF_ERR) {
  for_iocb cb{};
  l.end_list();
  const for_fmt_text t{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  return for_write_int_fmt(&cb, flags | FOR_SF_FMT_TEXT, l.desc.data(), l.slots.data(), &t);
}

}  // namespace

TEST(FmtWriteDirect, RecordsOutOfOrderAndThroughReversion) {
  for (bool buffered : {false, true}) {
    temp_dir dir;
    const std::string path = dir.file("d.txt");
    // With RECL 6, an I5 field fills five characters and the sixth is a blank pad, so record n
    // starts at offset (n - 1) * 6 and the file has no line ends.
    open_direct(50, path, 6, buffered);
    write_list a;
    a.i4(3);
    ASSERT_EQ(write_dir(50, 3, "(I5)", a), 0);
    write_list b;
    b.i4(1).i4(2);
    ASSERT_EQ(write_dir(50, 1, "(I5)", b), 0);  // reversion: records 1 and 2
    write_list c;
    c.text("HELLO").text("X");
    // T2 moves back to column 2 and A1 overwrites the E there, turning HELLO into HXLLO.
    ASSERT_EQ(write_dir(50, 5, "(A5,T2,A1)", c), 0);
    write_list e;
    ASSERT_EQ(write_dir(50, 4, "()", e), 0);  // a blank record
    close_write_unit(50);
    EXPECT_EQ(read_file(path), "    1     2     3       HXLLO ") << buffered;
  }
}

TEST(FmtWriteDirect, RangeOverflowAndNoUserOutput) {
  temp_dir dir;
  const std::string path = dir.file("d.txt");
  open_direct(51, path, 10);
  write_list a;
  a.i4(1);
  // Record numbers start at 1, so 0 is refused with status 25.
  EXPECT_EQ(write_dir(51, 0, "(I5)", a), 25);
  write_list b;
  b.i4(1).i4(2);
  // I5 and I6 need 11 characters, one more than the record length of 10.
  EXPECT_EQ(write_dir(51, 1, "(I5,I6)", b), 66);  // the record is never grown
  write_list c;
  c.i4(1);
  EXPECT_EQ(write_dir(51, 1, "(DT)", c), 48);
  write_list d;
  d.i4(7).i4(8);
  // The slash moves on to record 8, so one statement fills records 7 and 8.
  ASSERT_EQ(write_dir(51, 7, "(I5,/,I5)", d), 0);
  close_write_unit(51);
  // Record 7 starts at offset (7 - 1) * 10 = 60; what the skipped records hold is not checked.
  EXPECT_EQ(read_file(path).substr(60), "    7         8     ");
}

TEST(FmtRewrite, ReplacesTheCurrentRecord) {
  temp_dir dir;
  const std::string path = dir.file("r.txt");
  open_direct(52, path, 6);
  for (int rec = 1; rec <= 3; ++rec) {
    write_list l;
    l.i4(rec * 11);
    ASSERT_EQ(write_dir(52, rec, "(I5)", l), 0);
  }
  write_list a;
  a.text("abc");
  ASSERT_EQ(rewrite(52, "(A)", a), 0);  // replaces record 3, the last one written
  write_list b;
  b.text("xyz");
  // A rewrite leaves the current record where it is, so this one hits record 3 again. The three
  // letters are padded to six characters, and nothing of the earlier 33 remains.
  ASSERT_EQ(rewrite(52, "(A)", b), 0);  // and again
  close_write_unit(52);
  EXPECT_EQ(read_file(path), "   11    22 xyz   ");
  // Never opened: no current record, and nothing is opened.
  write_list c;
  c.i4(1);
  // The expected 53 is the status returned; that it equals the unit number is a coincidence.
  EXPECT_EQ(rewrite(53, "(I2)", c), 53);
}

TEST(FmtRewrite, SequentialConnectionIsRefused) {
  temp_dir dir;
  output_file f(dir, 54);
  write_list a;
  a.i4(1);
  // This write connects unit 54 through the FORT54 variable set by output_file, so the rewrite
  // below meets an open sequential unit rather than an unopened one.
  ASSERT_EQ(write_fmt(54, 0, "(I2)", a), 0);
  write_list b;
  b.i4(2);
  EXPECT_EQ(rewrite(54, "(I2)", b), 31);
}

TEST(FmtWriteInternal, RecordsOfACharacterArray) {
  struct row {
    const char* format;
    int items;
    std::int32_t result;
    const char* want;  // three records of 6
  } rows[] = {
      {"(I3)", 1, 0, "  1   ......------"},    {"(I3)", 3, 0, "  1     2     3   "},
      {"(I3)", 4, 27, "  1     2     3   "},   {"(I3,/)", 3, 27, "  1           2   "},
      {"(I7)", 1, 66, "      ......------"},   {"(I3,T9,I1)", 2, 66, "  1   ......------"},
      {"(I3,T9)", 1, 0, "  1   ......------"}, {"(I2,$,I2)", 2, 0, " 1 2  ......------"},
  };
  // Each record starts with its own fill character, which shows how far a statement got. With
  // (I3,/) and three items, 1 goes to record 1, the slash and reversion put 2 in record 3, and the
  // next slash runs past the end, giving 27. T9 alone is accepted in a record of 6; only writing a
  // character there gives 66.
  for (const row& r : rows) {
    char file[19] = "ZZZZZZ......------";
    write_list l;
    l.array(FOR_TYPE_CHARACTER, file, 18, 6);
    for (int i = 1; i <= r.items; ++i) l.i4(i);
    EXPECT_EQ(write_int(l, r.format), r.result) << r.format;
    EXPECT_EQ(std::string(file, 18), r.want) << r.format;
  }
}

TEST(FmtWriteInternal, ScalarsEncodeAndSections) {
  {
    char text[8];
    std::memset(text, 'q', sizeof text);
    write_list l;
    l.text(std::string());  // placeholder, replaced below
    // The entry is built by hand because text() points at its own copy of the string, while the
    // output must land in the local buffer checked below.
    l.desc.clear();
    l.slots.clear();
    l.desc.push_back({FOR_TYPE_CHARACTER, 4});
    l.slots.push_back(8);
    l.slots.push_back(reinterpret_cast<std::uintptr_t>(text));
    l.r8(2.5).text("!");
    ASSERT_EQ(write_int(l, "(F5.2,A)"), 0);
    EXPECT_EQ(std::string(text, 8), " 2.50!  ");
  }
  {
    // ENCODE (5, '(I5)', buf) 42: only the counted characters change.
    char buf[9] = "########";
    write_list l;
    l.desc.push_back({FOR_TYPE_INT1, 5});
    // This slot is the character count, followed by the buffer address. I5 fills those five
    // characters and the last three # stay.
    l.slots.push_back(5);
    l.slots.push_back(reinterpret_cast<std::uintptr_t>(buf));
    l.i4(42);
    ASSERT_EQ(write_int(l, "(I5)"), 0);
    EXPECT_EQ(std::string(buf, 8), "   42###");
  }
  {
    // A section that is not one run of storage is refused.
    char cells[4][3];
    std::memset(cells, 'z', sizeof cells);
    write_list l;
    l.desc.push_back({FOR_TYPE_CHARACTER, 8});
    for (std::uint64_t s : {std::uint64_t{1}, reinterpret_cast<std::uintptr_t>(cells),
                            std::uint64_t{3}, std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{6}})
      l.slots.push_back(s);
    l.i4(1);
    EXPECT_EQ(write_int(l, "(I3)"), 48);
    // The refusal comes before the storage is touched, unlike the overflow cases above, where the
    // record is already blanked.
    EXPECT_EQ(cells[0][0], 'z');
  }
  {
    // A zero-size internal file: nothing is written.
    char none[1] = {'k'};
    write_list l;
    l.array(FOR_TYPE_CHARACTER, none, 0, 1);
    l.i4(1);
    // An item is waiting and there is no record to take it, yet the result is 0 and not the 27 of
    // a file that runs out of records.
    EXPECT_EQ(write_int(l, "(I3)"), 0);
    EXPECT_EQ(none[0], 'k');
  }
}

namespace {
struct pair2 {
  std::int32_t a, b;
};
std::int32_t g_seen_unit = 0;
// Called back in the middle of the parent's WRITE. It starts a WRITE of its own on the unit it is
// handed and passes that status back through iostat.
void write_pair(void* obj, std::int32_t* unit, const char*, void*, std::int32_t* iostat, char*,
                std::int64_t, std::int64_t) {
  g_seen_unit = *unit;
  const auto* p = static_cast<pair2*>(obj);
  write_list l;
  l.i4(p->a).i4(p->b);
  *iostat = write_fmt(*unit, FOR_SF_ERR, "(I1,'+',I1)", l);
}
}  // namespace

TEST(FmtWriteInternal, DerivedTypeOutputGoesOnInTheParentsRecord) {
  char file[13] = "############";
  pair2 p{3, 4};
  write_list l;
  l.array(FOR_TYPE_CHARACTER, file, 12, 6);
  l.text("<").object(&p, reinterpret_cast<void*>(&write_pair)).object_end(&p).text(">");
  ASSERT_EQ(write_int(l, "(A,DT,A)"), 0);
  // An internal file has no unit number of its own, so the child receives the negative value -6
  // and must pass it on unchanged to reach the parent's record.
  EXPECT_EQ(g_seen_unit, -6);
  // The child's statement does not end the record: the closing > follows 3+4 directly, one blank
  // pads the record to six, and the second record is untouched.
  EXPECT_EQ(std::string(file, 12), "<3+4> ######");
}

TEST(FmtWriteDirect, AssociateVariableNamesTheNextRecord) {
  temp_dir dir;
  const std::string path = dir.file("a.txt");
  std::int32_t next = 0;
  for_open_block b{};
  b.file = path.c_str();
  b.file_len = path.size();
  b.form = 1;
  b.access = 2;
  b.status = 4;
  b.recl = 6;
  // The open block keeps the address of next, not its value, so the variable has to outlive the
  // connection; the unit is closed before the test returns.
  b.associate_var = reinterpret_cast<std::uintptr_t>(&next);
  b.associate_type = FOR_TYPE_INT4;
  for_lub* u = nullptr;
  ASSERT_EQ(for__acquire_lub(55, &u, nullptr, for_kind_open), 0);
  ASSERT_EQ(for__open_proc(&b, u), 0);
  for__release_lub(55);
  write_list l;
  l.i4(7).i4(8);
  ASSERT_EQ(write_dir(55, 7, "(I5,/,I5)", l), 0);
  // Records 7 and 8 were written, so the variable holds the last record plus one, 9.
  EXPECT_EQ(next, 9);
  close_write_unit(55);
}
