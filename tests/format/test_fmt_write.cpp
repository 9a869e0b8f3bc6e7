// Formatted sequential WRITE: whole records against what gfortran writes for the same
// formats, reversion, positioning past the record, nonadvancing output, user-defined
// derived-type output and the error exits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "records/child_io.h"
#include "write_support.h"
#include "units/for_nt_open_proc.h"
#include "units/keyword_list.h"
#include "units/open_block.h"
#include "zorbelrt/dope_vector.h"
#include "zorbelrt/core.h"
#include "zorbelrt/fmt_read.h"
#include "zorbelrt/termination.h"
#include "zorbelrt/transfer.h"
#include "zorbelrt/units.h"

using namespace zrt::test;

namespace {

// Expected outputs by name, pulled in as initializers from the include file and looked up by
// fixture().
const std::pair<const char*, std::string> k_fixtures[] = {
#include "fmt_fixtures.inc"
};

// An unknown name gives an empty string instead of an error, so a caller has to check for that
// before comparing.
std::string fixture(const char* name) {
  for (const auto& f : k_fixtures)
    if (std::strcmp(f.first, name) == 0) return lf_lines(f.second);
  return {};
}

// A final newline does not add an extra line, but an empty record does count: "  7\n\n" gives "
// 7" and "". The record counts in the case table depend on this.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// records is the number of lines the statement writes, including empty ones. The comparison steps
// through the file by these counts, so a wrong one misaligns the cases after it.
struct fmt_case {
  const char* format;
  std::function<void(write_list&)> items;
  int records;
};

// The array items hand over this array's address when the lambdas run, after standard_cases() has
// returned, so the array cannot be local to it.
double g_a[10];

// The cases of tests/fixtures/formatted/make_fmt_write.f90, in its order.
std::vector<fmt_case> standard_cases() {
  // The values run from -1.75 and -0.5 up to 9.5, so both signs and magnitudes below 1 are
  // covered.
  for (int i = 0; i < 10; ++i) g_a[i] = (i + 1) * 1.25 - 3.0;
  return {
      {"(I5)", [](write_list& l) { l.i4(42); }, 1},
      {"(I0)", [](write_list& l) { l.i4(-45); }, 1},
      {"(I5.3)", [](write_list& l) { l.i4(7); }, 1},
      {"(I0.15)", [](write_list& l) { l.i4(5); }, 1},
      {"(F8.3)", [](write_list& l) { l.r8(3.14159); }, 1},
      {"(F0.2)", [](write_list& l) { l.r8(3.14159); }, 1},
      {"(E12.4)", [](write_list& l) { l.r8(12345.678); }, 1},
      {"(ES12.4)", [](write_list& l) { l.r8(12345.678); }, 1},
      {"(EN12.4)", [](write_list& l) { l.r8(12345.678); }, 1},
      {"(D12.4)", [](write_list& l) { l.r8(0.5); }, 1},
      {"(G12.4)", [](write_list& l) { l.r8(0.5); }, 1},
      {"(G12.4)", [](write_list& l) { l.r8(123456.0); }, 1},
      {"(1P,E12.4)", [](write_list& l) { l.r8(12345.678); }, 1},
      {"(F10.3)", [](write_list& l) { l.r8(-2.5); }, 1},
      {"(ES24.15E3)", [](write_list& l) { l.r8(1.0 / 3.0); }, 1},
      {"(E10.3E1)", [](write_list& l) { l.r8(1.0e5); }, 1},
      {"(F6.1)", [](write_list& l) { l.r8(1.0e10); }, 1},
      {"(F7.2)", [](write_list& l) { l.r4(2.5f); }, 1},
      {"(A)", [](write_list& l) { l.text("hello"); }, 1},
      {"(A3)", [](write_list& l) { l.text("hello"); }, 1},
      {"(A8)", [](write_list& l) { l.text("hi"); }, 1},
      {"(L3)", [](write_list& l) { l.l4(true); }, 1},
      {"(L1,L2)", [](write_list& l) { l.l4(false).l4(true); }, 1},
      {"(O6)", [](write_list& l) { l.i4(8); }, 1},
      {"(Z4)", [](write_list& l) { l.i4(255); }, 1},
      {"(B8)", [](write_list& l) { l.i4(5); }, 1},
      {"(Z0)", [](write_list& l) { l.i4(48879); }, 1},
      {"('A',I2,'B')", [](write_list& l) { l.i4(5); }, 1},
      {"(I2,:,'B')", [](write_list& l) { l.i4(5); }, 1},
      {"(A5,T2,A1)", [](write_list& l) { l.text("HELLO").text("X"); }, 1},
      {"(I3,2X)", [](write_list& l) { l.i4(1); }, 1},
      {"(I3)", [](write_list& l) { l.i4(1).i4(2).i4(3); }, 3},
      {"(2I3,/,I3)", [](write_list& l) { l.i4(1).i4(2).i4(3); }, 2},
      {"(SP,I4,SS,I4)", [](write_list& l) { l.i4(5).i4(5); }, 1},
      {"(SP,F6.2)", [](write_list& l) { l.r8(1.5); }, 1},
      {"(3X,I2,TL4,I1)", [](write_list& l) { l.i4(42).i4(7); }, 1},
      {"(I3,(I2,I3))", [](write_list& l) { l.i4(1).i4(2).i4(3).i4(4).i4(5); }, 2},
      {"(TR3,I2)", [](write_list& l) { l.i4(42); }, 1},
      {"(T5,I2,T1,I2)", [](write_list& l) { l.i4(42).i4(13); }, 1},
      {"(I3,/)", [](write_list& l) { l.i4(7); }, 2},
      {"(10F10.3)", [](write_list& l) { l.array(FOR_TYPE_REAL8, g_a, sizeof g_a, 8); }, 1},
      {"(3F6.2)", [](write_list& l) { l.array(FOR_TYPE_REAL8, g_a, 5 * 8, 8); }, 2},
      {"(DC,F6.2)", [](write_list& l) { l.r8(1.5); }, 1},
      {"(RU,F5.1)", [](write_list& l) { l.r8(1.21); }, 1},
      {"(RD,F5.1)", [](write_list& l) { l.r8(1.29); }, 1},
      {"(RZ,F5.1)", [](write_list& l) { l.r8(-1.29); }, 1},
      {"(RN,F5.1)", [](write_list& l) { l.r8(0.25); }, 1},
      {"(I3)", [](write_list& l) { l.i4(-1000); }, 1},
      {"(F5.2)", [](write_list& l) { l.r8(123.0); }, 1},
      {"(A,I0,A)", [](write_list& l) { l.text("[").i4(0).text("]"); }, 1},
      {"(2(I2,1X),I2)", [](write_list& l) { l.i4(1).i4(2).i4(3); }, 1},
      {"(F0.3)", [](write_list& l) { l.r8(-0.5); }, 1},
      {"(ES10.3)", [](write_list& l) { l.r8(0.0); }, 1},
      {"(E12.4)", [](write_list& l) { l.r8(-1.0e-100); }, 1},
  };
}

// Where this library and gfortran differ on purpose, by case index: the record this
// library writes.
std::string differs(std::size_t index) {
  (void)index;
  // An empty string tells the comparison to expect gfortran's line. No index has an entry of its
  // own, so gfortran's text applies throughout.
  return {};
}

}  // namespace

TEST(FmtWrite, StandardDescriptorsAsGfortranWritesThem) {
  const std::vector<std::string> want = lines(fixture("fmt_write"));
  // A missing fixture would otherwise show up as a long run of mismatches.
  ASSERT_FALSE(want.empty());
  temp_dir dir;
  output_file f(dir, 30);
  const std::vector<fmt_case> cases = standard_cases();
  std::size_t line = 0;
  for (const fmt_case& c : cases) {
    write_list l;
    c.items(l);
    // A field filled with '*' is the deferred conversion error, after the record is written.
    bool starred = false;
    // The expected lines of this case are searched ahead of the write, since a star in them means
    // the statement must return 63. The bound on line + r guards against a fixture that is shorter
    // than the table.
    for (int r = 0; r < c.records && line + r < want.size(); ++r)
      starred = starred || want[line + r].find('*') != std::string::npos;
    line += static_cast<std::size_t>(c.records);
    EXPECT_EQ(write_fmt(30, FOR_SF_ERR, c.format, l), starred ? 63 : 0) << c.format;
  }
  // The cases share one unit, so the contents are one sequence of records, compared only after the
  // last statement.
  const std::vector<std::string> got = lines(f.contents());
  std::size_t at = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // at runs on across cases, while r counts the records within one case. The assertions stop the
    // test before an index passes the end of either list.
    for (int r = 0; r < cases[i].records; ++r, ++at) {
      ASSERT_LT(at, got.size()) << cases[i].format;
      ASSERT_LT(at, want.size()) << cases[i].format;
      const std::string own = differs(i);
      EXPECT_EQ(got[at], own.empty() ? want[at] : own) << "case " << i << " " << cases[i].format;
    }
  }
  // The loop looks only at records the table announces; this catches extra ones at the end of the
  // file.
  EXPECT_EQ(got.size(), want.size());
}

namespace {

// One statement's records on a fresh unit, with its result.
struct one_write {
  std::int32_t result;
  std::string text;
};
// Each call opens its own file in its own directory, so the text returned comes from this
// statement alone. It is read before the unit and directory objects go out of scope.
one_write write_one(const std::string& format, write_list& l, for_stmt_flags flags = FOR_SF_ERR) {
  temp_dir dir;
  output_file f(dir, 31);
  const std::int32_t r = write_fmt(31, flags, format, l);
  return {r, f.contents()};
}

}  // namespace

TEST(FmtWrite, MinimalWidthsAndDefaultWidths) {
  // Division by zero gives infinity in IEEE arithmetic; F0.3 must then write Inf or -Inf with no
  // surrounding blanks.
  const double inf = 1.0 / 0.0;
  const char ch10[] = "ABCDEFGHIJ";
  struct row {
    const char* format;
    std::function<void(write_list&)> items;
    const char* want;
  } rows[] = {
      {"(I0)", [](write_list& l) { l.i4(-45); }, "-45\n"},
      {"(F0.2)", [](write_list& l) { l.r8(3.14159); }, "3.14\n"},
      {"(I0.0)", [](write_list& l) { l.i4(0); }, " \n"},
      {"(F0.3)", [&](write_list& l) { l.r8(inf); }, "Inf\n"},
      {"(F0.3)", [&](write_list& l) { l.r8(-inf); }, "-Inf\n"},
      {"(O0)", [](write_list& l) { l.i4(8); }, "10\n"},
      {"(I0.15)", [](write_list& l) { l.i4(5); }, "000000000000005\n"},
      {"(O3.5)", [](write_list& l) { l.i4(8); }, "00010\n"},
      {"(G)", [](write_list& l) { l.text("ABCDEFG"); }, "ABCDEFG\n"},
      {"(L)", [](write_list& l) { l.l4(true); }, " T\n"},
      {"(I)", [](write_list& l) { l.i4(7); }, "           7\n"},
      {"(O)", [&](write_list& l) { l.text(ch10); }, std::string(30 - 0, ' ').c_str()},
      {"(A)", [](write_list& l) { l.text(""); }, "\n"},
      {"(I5)", [](write_list&) {}, "\n"},
  };
  for (const row& r : rows) {
    write_list l;
    r.items(l);
    const one_write w = write_one(r.format, l);
    EXPECT_EQ(w.result, 0) << r.format;
    if (std::strcmp(r.format, "(O)") == 0) {
      EXPECT_EQ(w.text.size(), 31u) << r.format;  // 30 columns and the line end
      continue;
    }
    EXPECT_EQ(w.text, r.want) << r.format;
  }
  // D without width on an INTEGER item: the type does not fit the descriptor.
  write_list l;
  l.i4(1);
  EXPECT_EQ(write_one("(D)", l).result, 61);
}

TEST(FmtWrite, ListEndsAndReversion) {
  struct row {
    const char* format;
    std::function<void(write_list&)> items;
    const char* want;
  } rows[] = {
      {"('A',I2,'B')", [](write_list& l) { l.i4(5); }, "A 5B\n"},
      {"(I2,:,'B')", [](write_list& l) { l.i4(5); }, " 5\n"},
      {"(I3)", [](write_list& l) { l.i4(1).i4(2).i4(3); }, "  1\n  2\n  3\n"},
      {"(I3,2X)", [](write_list& l) { l.i4(1); }, "  1\n"},
      {"(A5,T2,A1)", [](write_list& l) { l.text("HELLO").text("X"); }, "HXLLO\n"},
      {"('x',(I2),'y')", [](write_list& l) { l.i4(1).i4(2); }, "x 1y\n 2y\n"},
      {"(I1,2(I1,'-'))", [](write_list& l) { l.i4(1).i4(2).i4(3).i4(4); }, "12-3-\n4-\n"},
      {"(/)", [](write_list&) {}, "\n\n"},
  };
  // Reversion goes back to the last group, not to the start of the format: in ('x',(I2),'y') the
  // second record lacks the x. A repeated group comes back with its count, so (I1,2(I1,'-')) puts
  // 1, 2 and 3 in the first record and 4 in the next, where output stops at the I1 that finds no
  // item.
  for (const row& r : rows) {
    write_list l;
    r.items(l);
    const one_write w = write_one(r.format, l);
    EXPECT_EQ(w.result, 0) << r.format;
    EXPECT_EQ(w.text, r.want) << r.format;
  }
  // An empty array section takes no descriptor.
  std::int32_t v[2] = {11, 22};
  write_list l;
  l.desc.push_back({FOR_TYPE_INT4, 7});  // rank 1, lower 1 > upper 0
  for (std::uint64_t s : {std::uint64_t{1}, reinterpret_cast<std::uintptr_t>(v), std::uint64_t{1},
                          std::uint64_t{0}, std::uint64_t{4}})
    l.slots.push_back(s);
  l.i4(1).i4(2);
  // Since the section uses up nothing, I3 still goes to 1 and I4 to 2. Had it taken a descriptor,
  // the widths would be the other way round.
  const one_write w = write_one("(I3,I4)", l);
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(w.text, "  1   2\n");
}

TEST(FmtWrite, ItemsOverSeveralCalls) {
  temp_dir dir;
  output_file f(dir, 32);
  for_iocb cb{};
  write_list a, b;
  // end_call closes this call's list but not the statement; end_list in the second list does that.
  a.i4(1).i4(2).end_call();
  b.i4(3).end_list();
  const std::string fmt = "(2I3)";
  for_fmt_text t{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  ASSERT_EQ(for_write_seq_fmt(&cb, 32, FOR_SF_FMT_TEXT, a.desc.data(), a.slots.data(), &t), 0);
  // The control block keeps the unit between the calls, which is how the next call finds the
  // statement it continues.
  ASSERT_NE(cb.lub, nullptr);
  // The format position carries over as well: 1 and 2 have used up 2I3, so 3 starts a new record
  // by reversion.
  ASSERT_EQ(for_write_seq_fmt_xmit(&cb, b.desc.data(), b.slots.data()), 0);
  EXPECT_EQ(cb.lub, nullptr);
  EXPECT_EQ(for_write_seq_fmt_xmit(&cb, b.desc.data(), b.slots.data()), 0);  // no unit: nothing
  EXPECT_EQ(f.contents(), "  1  2\n  3\n");
}

TEST(FmtWrite, NonadvancingThenAdvancing) {
  temp_dir dir;
  output_file f(dir, 33);
  // The ADVANCE= text has to be the first entry, ahead of the output items, and the returned flag
  // tells the statement that it is there. Calling this after adding an item would make that item
  // the specifier.
  auto advance = [](write_list& l, const char* v) {
    l.text(v);
    return FOR_SF_ADVANCE;
  };
  write_list a;
  for_stmt_flags fl = advance(a, "no ");
  a.text("Name: ");
  ASSERT_EQ(write_fmt(33, fl, "(A)", a), 0);
  write_list b;
  b.text("Ann");
  // The record already holds "Name: ". T2 means the second column of this statement's own part, so
  // x replaces the first n of Ann and the line reads "Name: Axn".
  ASSERT_EQ(write_fmt(33, 0, "(A,T2,'x')", b), 0);  // T counts from where the record went on
  write_list c;
  fl = advance(c, "YES");
  c.i4(7);
  ASSERT_EQ(write_fmt(33, fl, "(I2)", c), 0);
  write_list d;
  fl = advance(d, "maybe");
  d.i4(1);
  // A value that is neither YES nor NO is refused with 48, and the file check below shows that the
  // 1 was not written.
  EXPECT_EQ(write_fmt(33, fl | FOR_SF_ERR, "(I2)", d), 48);
  EXPECT_EQ(f.contents(), "Name: Axn\n 7\n");
}

TEST(FmtWrite, PositionsPastTheRecordEnd) {
  // A growable record grows blank-filled; positions never move before the record start.
  {
    write_list l;
    l.i4(1).i4(2);
    // 1 goes to column 1 and 2 to column 300. TL1000 stops at column 1, so '<' replaces the 1, and
    // columns 2 to 299 are the 298 blanks.
    const one_write w = write_one("(I1,T300,I1,TL1000,'<')", l);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.text, "<" + std::string(298, ' ') + "2\n");
  }
  {
    write_list l;
    l.i4(1);
    // TR2000 moves to column 2001 before anything is written. T1 then returns to place the a,
    // leaving 1999 blanks between the two.
    const one_write w = write_one("(TR2000,I1,T1,'a')", l);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.text, "a" + std::string(1999, ' ') + "1\n");
  }
  // A record of fixed length: a field ending at the record end fits, one more column fails,
  // and so does a T or TR past the end.
  struct fixed_row {
    const char* format;
    std::int32_t result;
  } fixed_rows[] = {{"(A8)", 0}, {"(A9)", 66}, {"(T10,A1)", 66}, {"(TR9,A1)", 66}};
  // Each row gets a new file with records of 8. A8 ends exactly at column 8 and A9 needs a ninth.
  // T10 and TR9 both lead to column 10, which does not exist.
  for (const fixed_row& r : fixed_rows) {
    temp_dir dir;
    const std::string path = dir.file("fixed.txt");
    for_open_block b{};
    b.file = path.c_str();
    b.file_len = path.size();
    b.form = 1;
    b.access = 1;
    b.status = 4;
    b.recl = 8;
    b.record_type = 1;
    b.carriage_control = 3;
    for_lub* u = nullptr;
    ASSERT_EQ(for__acquire_lub(42, &u, nullptr, for_kind_open), 0);
    ASSERT_EQ(for__open_proc(&b, u), 0) << r.format;
    for__release_lub(42);
    write_list l;
    // Nine characters, so A8 has to keep the leftmost eight.
    l.text("ABCDEFGHI");
    EXPECT_EQ(write_fmt(42, FOR_SF_ERR, r.format, l), r.result) << r.format;
    close_write_unit(42);
    if (r.result == 0) {
      // The comparison is exact: the eight characters are the whole file, with no line end after
      // them.
      EXPECT_EQ(read_file(path), "ABCDEFGH") << r.format;
    }
  }
}

namespace {

// The object that the derived-type output procedures write, one as a pair and one as two lines.
struct point {
  std::int32_t x, y;
};
using vlist_desc = DOPE_VECTOR_N(1);
// write_point stores what it was called with in these globals, and the tests read them after the
// statement. Each call overwrites them, so they describe the latest child.
std::string g_iotype;
std::vector<std::int64_t> g_vlist;
// This applies to every later call, across tests too, until it is set back, so a test that changes
// it must restore 0.
std::int32_t g_child_iostat = 0;
// IOSTATs for the next calls, one a call, before g_child_iostat applies.
std::vector<std::int32_t> g_child_iostats;

// A user-defined WRITE(FORMATTED) procedure: writes "(x,y)" as a child transfer.
void write_point(void* obj, std::int32_t* unit, const char* iotype, void* v_list,
                 std::int32_t* iostat, char* iomsg, std::int64_t iotype_len,
                 std::int64_t iomsg_len) {
  // The text comes with a separate length argument, so its end is taken from there and not from a
  // terminating null.
  g_iotype.assign(iotype, static_cast<std::size_t>(iotype_len));
  auto* dv = static_cast<vlist_desc*>(v_list);
  g_vlist.clear();
  for (std::uint64_t i = 0; i < dv->element_length; ++i)
    g_vlist.push_back(static_cast<const std::int64_t*>(dv->base)[i]);
  std::int32_t want = g_child_iostat;
  // Queued values win and are removed as they are used, which lets two objects in one statement
  // end differently.
  if (!g_child_iostats.empty()) {
    want = g_child_iostats.front();
    g_child_iostats.erase(g_child_iostats.begin());
  }
  if (want != 0) {
    *iostat = want;
    // The failing path leaves a message and writes no output, so what the record shows afterwards
    // comes from the parent.
    std::snprintf(iomsg, static_cast<std::size_t>(iomsg_len), "bad point");
    return;
  }
  // The child writes through the unit number it was given, so its output lands in the parent's
  // open record and its status becomes the procedure's IOSTAT.
  const auto* p = static_cast<point*>(obj);
  write_list l;
  l.i4(p->x).i4(p->y);
  *iostat = write_fmt(*unit, FOR_SF_ERR, "('(',I0,',',I0,')')", l);
}

}  // namespace

TEST(FmtWrite, DerivedTypeOutputRunsAChildTransfer) {
  point p{3, -4};
  {
    g_child_iostat = 0;
    write_list l;
    // The 1 between object and object_end stands for the object's component. DT hands the whole
    // object to the procedure, so the 1 must not appear in the record, and I2 goes to the 9.
    l.text("p=").object(&p, reinterpret_cast<void*>(&write_point)).i4(1).object_end(&p).i4(9);
    const one_write w = write_one("(A,DT'pt'(5,-2),I2)", l);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.text, "p=(3,-4) 9\n");
    // The procedure sees DT joined with the quoted text of the descriptor, and the numbers in
    // parentheses as its value list.
    EXPECT_EQ(g_iotype, "DTpt");
    EXPECT_EQ(g_vlist, (std::vector<std::int64_t>{5, -2}));
  }
  {
    // Moving left in the record before the object keeps what lies further right.
    write_list l;
    // T2 goes back under the text already written. "(3,-4)" covers columns 2 to 7, so the a and
    // the h remain.
    l.text("abcdefgh").object(&p, reinterpret_cast<void*>(&write_point)).object_end(&p);
    const one_write w = write_one("(A,T2,DT)", l);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.text, "a(3,-4)h\n");
    EXPECT_EQ(g_iotype, "DT");
    EXPECT_TRUE(g_vlist.empty());
  }
  {
    g_child_iostat = 5;
    write_list l;
    l.object(&p, reinterpret_cast<void*>(&write_point)).object_end(&p);
    const one_write w = write_one("(DT)", l);
    EXPECT_EQ(w.result, 5);  // 127 with the procedure's IOSTAT
    g_child_iostat = -3;     // ignored
    write_list m;
    m.object(&p, reinterpret_cast<void*>(&write_point)).object_end(&p).i4(1);
    EXPECT_EQ(write_one("(DT,I2)", m).text, " 1\n");
    g_child_iostat = 0;
    // The message copy the ignored failure left is the parent's: the next child leaves it.
    g_child_iostats = {-3, 0};
    write_list n;
    n.object(&p, reinterpret_cast<void*>(&write_point)).object_end(&p);
    n.object(&p, reinterpret_cast<void*>(&write_point)).object_end(&p).i4(1);
    EXPECT_EQ(write_one("(DT,DT,I2)", n).text, "(3,-4) 1\n");
  }
  // DT with another item, and an object that needs DT under another descriptor.
  write_list a;
  a.i4(1);
  EXPECT_EQ(write_one("(DT)", a).result, 61);
  write_list b;
  // The third argument marks an object that can be transferred by DT alone, so I3 is refused
  // instead of being applied to its components.
  b.object(&p, reinterpret_cast<void*>(&write_point), true).object_end(&p);
  EXPECT_EQ(write_one("(I3)", b).result, 125);
}

TEST(FmtWrite, ErrorExits) {
  write_list a;
  a.i4(1).i4(2);
  // The format has no data descriptor, so repeating it could never use up the two items; the
  // statement fails instead of looping.
  EXPECT_EQ(write_one("('x')", a).result, 105);
  write_list b;
  b.i4(1);
  // The missing closing parenthesis is a format error, reported when the run-time text is
  // compiled.
  EXPECT_EQ(write_one("(I3", b).result, 62);
  // With IOMSG= a field that overflows is dropped from the result.
  temp_dir dir;
  output_file f(dir, 34);
  char msg[80];
  std::memset(msg, 'z', sizeof msg);
  write_keywords kw;
  // One keyword entry takes two values, the buffer's length and then its address, in that order.
  kw.list.push_back({56, 4, FOR_KW_IOMSG, 0});
  kw.values.push_back(sizeof msg);
  kw.values.push_back(reinterpret_cast<std::uintptr_t>(msg));
  kw.done();
  write_list c;
  c.i4(1000);
  // 1000 does not fit three columns, so the field is starred. Without IOMSG= a starred field gives
  // 63, as the gfortran comparison expects; here the result is 0 and the record is still written.
  EXPECT_EQ(write_fmt(34, FOR_SF_ERR | FOR_SF_IOMSG, "(I3)", c, &kw), 0);
  EXPECT_EQ(f.contents(), "***\n");
}

TEST(FmtWrite, DollarLeavesTheLineOpen) {
  temp_dir dir;
  output_file f(dir, 35);
  write_list a;
  a.text("Name? ");
  // The dollar sign has the effect of ADVANCE='NO' without the specifier, so the next WRITE goes
  // on behind the blank.
  ASSERT_EQ(write_fmt(35, 0, "(A,$)", a), 0);
  write_list b;
  b.text("Ann");
  ASSERT_EQ(write_fmt(35, 0, "(A)", b), 0);
  EXPECT_EQ(f.contents(), "Name? Ann\n");
}

namespace {

// A user-defined WRITE(FORMATTED) procedure whose child ends a record between its values.
void write_point_lines(void* obj, std::int32_t* unit, const char*, void*, std::int32_t* iostat,
                       char*, std::int64_t, std::int64_t) {
  const auto* p = static_cast<point*>(obj);
  write_list l;
  // The slash in the child's format ends the parent's record, so x closes one line and y begins
  // the next, where the parent goes on.
  l.i4(p->x).i4(p->y);
  *iostat = write_fmt(*unit, FOR_SF_ERR, "(I0,/,I0)", l);
}

// One READ of CHARACTER items into the list's texts.
std::int32_t read_into(std::int32_t unit, for_stmt_flags flags, const std::string& fmt,
                       write_list& items) {
  // An empty list is tested first because back() needs at least one entry. A list closed with
  // end_call is left as it is; others get their terminator here.
  if (items.desc.empty() || items.desc.back().type_code != FOR_TYPE_END_CALL) items.end_list();
  for_fmt_text t{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  for_iocb cb{};
  return for_read_seq_fmt(&cb, unit, flags | FOR_SF_FMT_TEXT, items.desc.data(), items.slots.data(),
                          &t);
}

// One statement of a sequence. With advance set, its text is put before the items and the matching
// flag is added when the statement is run.
struct open_record_stmt {
  bool read;
  const char* format;
  const char* advance;  // null: no ADVANCE=
  std::function<void(write_list&)> items;
};

// The statements run in order on one connection, so each begins with whatever record the one
// before it left open.
struct open_record_case {
  const char* name;
  const char* file;  // the file's text before the statements
  std::vector<open_record_stmt> stmts;
  const char* expected;
  // On an unbuffered connection, the file's text after the first statement (null: not checked).
  const char* first_on_file = nullptr;
};

}  // namespace

// Records that a nonadvancing statement leaves open, on buffered and unbuffered connections:
// what a "/", a reversion or a child's "/" finished is written, the record kept open goes on
// in the next statement, and a WRITE after a nonadvancing READ goes on in the record read.
TEST(FmtWrite, RecordsLeftOpenByNonadvancingStatements) {
  // The object lambda captures nothing and the list stores the address of p, both of which need
  // static storage.
  static point p{3, -4};
  auto ints = [](std::int32_t a, std::int32_t b) {
    return [a, b](write_list& l) { l.i4(a).i4(b); };
  };
  auto text = [](const char* s) { return [s](write_list& l) { l.text(s); }; };
  auto object = [](write_list& l) {
    l.text("x").object(&p, reinterpret_cast<void*>(&write_point_lines)).object_end(&p).text("y");
  };
  // The question marks provide n characters of storage for the READ to fill.
  auto chars = [](std::size_t n) { return [n](write_list& l) { l.text(std::string(n, '?')); }; };
  // In two_open the first statement leaves " 2" open, the second adds " 3" to it, ends that record
  // and leaves " 4", and z completes it. After a nonadvancing READ of "ab" the WRITE continues at
  // column 3, replaces "cdef" and ends the file, so xyz is gone. After an advancing READ the first
  // record stays whole and XY takes the place of the second.
  const open_record_case cases[] = {
      {"slash",
       "",
       {{false, "(I2,/,I2)", "NO", ints(1, 2)}, {false, "(A)", nullptr, text("z")}},
       " 1\n 2z\n",
       " 1\n"},
      {"reversion",
       "",
       {{false, "(I2)", "NO", ints(1, 2)}, {false, "(A)", nullptr, text("z")}},
       " 1\n 2z\n",
       " 1\n"},
      {"two_open",
       "",
       {{false, "(I2,/,I2)", "NO", ints(1, 2)},
        {false, "(I2,/,I2)", "NO", ints(3, 4)},
        {false, "(A)", nullptr, text("z")}},
       " 1\n 2 3\n 4z\n"},
      {"slash_advancing",
       "",
       {{false, "(I2,/,I2)", nullptr, ints(1, 2)}, {false, "(A)", nullptr, text("z")}},
       " 1\n 2\nz\n"},
      {"reversion_advancing",
       "",
       {{false, "(I2)", "YES", ints(1, 2)}, {false, "(A)", nullptr, text("z")}},
       " 1\n 2\nz\n"},
      {"child_slash", "", {{false, "(A,DT,A)", nullptr, object}}, "x3\n-4y\n"},
      {"child_slash_open",
       "",
       {{false, "(A,DT,A)", "NO", object}, {false, "(A)", nullptr, text("z")}},
       "x3\n-4yz\n",
       "x3\n"},
      {"write_after_nonadvancing_read",
       "abcdef\nxyz\n",
       {{true, "(A2)", "NO", chars(2)}, {false, "(A)", nullptr, text("XY")}},
       "abXY\n"},
      {"write_after_two_nonadvancing_reads",
       "abcdef\nxyz\n",
       {{true, "(A2)", "NO", chars(2)},
        {true, "(A1)", "NO", chars(1)},
        {false, "(A)", nullptr, text("XY")}},
       "abcXY\n"},
      {"write_after_read",
       "abcdef\nxyz\n",
       {{true, "(A2)", nullptr, chars(2)}, {false, "(A)", nullptr, text("XY")}},
       "abcdef\nXY\n"},
  };
  for (const bool buffered : {false, true}) {
    for (const open_record_case& c : cases) {
      const std::string what = std::string(c.name) + (buffered ? " buffered" : " unbuffered");
      temp_dir dir;
      const std::string path = dir.file("open.txt");
      // The file is created before the open even when its text is empty, so the read and write
      // cases connect to a file in the same way.
      write_file(path, c.file);
      for_open_block b{};
      b.file = path.c_str();
      b.file_len = path.size();
      b.form = 1;
      b.access = 1;
      b.status = 1;
      b.buffered = buffered ? 2 : 1;
      for_lub* u = nullptr;
      ASSERT_EQ(for__acquire_lub(44, &u, nullptr, for_kind_open), 0);
      ASSERT_EQ(for__open_proc(&b, u), 0) << what;
      for__release_lub(44);
      for (const open_record_stmt& s : c.stmts) {
        write_list l;
        for_stmt_flags fl = FOR_SF_ERR;
        // The specifier must precede the items in the list, so it is added before s.items runs.
        if (s.advance) {
          l.text(s.advance);
          fl |= FOR_SF_ADVANCE;
        }
        s.items(l);
        // A READ also gets the END and EOR flags, so that reaching either condition comes back as
        // a status and fails the check below.
        const std::int32_t r = s.read ? read_into(44, fl | FOR_SF_END | FOR_SF_EOR, s.format, l)
                                      : write_fmt(44, fl, s.format, l);
        EXPECT_EQ(r, 0) << what << " " << s.format;
        // The address comparison picks out the first statement. Its finished records must already
        // be on file, but that is asked only of unbuffered connections, since a buffer may still
        // hold them.
        if (&s == &c.stmts.front() && c.first_on_file && !buffered)
          EXPECT_EQ(lf_lines(read_file(path)), c.first_on_file) << what;
      }
      // Closing ends a record that is still open and empties the buffer, so the final text can be
      // compared for both kinds of connection.
      close_write_unit(44);
      EXPECT_EQ(lf_lines(read_file(path)), c.expected) << what;
    }
  }
}

namespace {

// A step of a statement sequence on a connection: a WRITE, a FLUSH, or a look at the file.
struct open_end_step {
  // format has two uses: for a write it is the format, for a look it is the text the file must
  // hold. A flush uses neither.
  enum kind_t { write, flush, look } kind;
  const char* format = nullptr;  // write: the format; look: the file's text
  bool nonadvancing = false;
  std::vector<const char*> texts = {};
};

// Steps run in order on one open unit; at_close is compared after CLOSE, when a record left open
// must have received its line end.
struct open_end_case {
  const char* name;
  std::vector<open_end_step> steps;
  const char* at_close;  // the file's text after CLOSE
};

open_end_step nonadv(const char* format, std::vector<const char*> texts) {
  return {open_end_step::write, format, true, std::move(texts)};
}
open_end_step advancing(const char* format, std::vector<const char*> texts) {
  return {open_end_step::write, format, false, std::move(texts)};
}
open_end_step flush_unit() { return {open_end_step::flush}; }
open_end_step on_file(const char* text) { return {open_end_step::look, text}; }

// The connections the tables run on.
enum class connection { unbuffered, buffered, asynchronous };
// The names serve in failure messages and also as the argument that tells the child process which
// connection to open, so they must match the strings it compares with.
const char* connection_name(connection c) {
  return c == connection::unbuffered ? "unbuffered"
         : c == connection::buffered ? "buffered"
                                     : "asynchronous";
}

// OPEN (unit, FILE=path, STATUS='REPLACE', BUFFERED= or ASYNCHRONOUS='YES').
std::int32_t open_text_file(std::int32_t unit, const std::string& path, connection c) {
  // An asynchronous connection is opened without a BUFFERED= specifier; the other two state YES or
  // NO explicitly. REPLACE makes each run start with an empty file.
  specifiers s;
  s.text(s_file, path.c_str()).text(s_status, "REPLACE");
  if (c == connection::asynchronous)
    s.text(s_asynchronous, "YES");
  else
    s.text(FOR_SPEC_BUFFERED, c == connection::buffered ? "YES" : "NO");
  return run_statement(for_open, unit, f_iostat, s);
}

std::int32_t write_texts(std::int32_t unit, const open_end_step& s) {
  write_list l;
  for_stmt_flags fl = FOR_SF_ERR;
  // The ADVANCE= text goes in ahead of the output texts and only together with its flag; otherwise
  // NO would be written as data.
  if (s.nonadvancing) {
    l.text("NO");
    fl |= FOR_SF_ADVANCE;
  }
  for (const char* t : s.texts) l.text(t);
  return write_fmt(unit, fl, s.format, l);
}

std::int32_t close_statement(std::int32_t unit) {
  // A list with no entries still needs its terminator, given here as raw descriptor bytes. The
  // one-element slot array provides a valid address for the second pointer.
  const std::uint8_t end[4] = {FOR_TYPE_END_LIST, 0, 0, 0};
  const std::uint64_t none[1] = {0};
  for_iocb cb{};
  return for_close(&cb, unit, FOR_SF_ERR, end, none);
}

}  // namespace

// A record a nonadvancing WRITE left open is output: FLUSH writes what it holds so far and
// leaves it open for the next WRITE, CLOSE ends it, on unbuffered, buffered and asynchronous
// connections, with or without finished records before it in the buffer.
TEST(FmtWrite, OpenRecordsAtFlushAndClose) {
  // In flush_after_records the file reads "r1\nabc" after the flush, with no line end behind abc.
  // The next two writes extend that same record to abcdefghi, and CLOSE ends the tail. In
  // two_flushes the record continued after the first flush is finished by a slash, and the new one
  // is flushed in turn.
  const open_end_case cases[] = {
      {"close", {nonadv("(A)", {"abc"})}, "abc\n"},
      {"close_after_records", {advancing("(A)", {"r1"}), nonadv("(A)", {"abc"})}, "r1\nabc\n"},
      {"close_after_slash", {nonadv("(A,/,A)", {"r1", "abc"})}, "r1\nabc\n"},
      {"flush", {nonadv("(A)", {"abc"}), flush_unit(), on_file("abc")}, "abc\n"},
      {"flush_continue",
       {nonadv("(A)", {"abc"}), flush_unit(), on_file("abc"), advancing("(A)", {"def"})},
       "abcdef\n"},
      {"flush_after_records",
       {advancing("(A)", {"r1"}), nonadv("(A)", {"abc"}), flush_unit(), on_file("r1\nabc"),
        nonadv("(A)", {"def"}), advancing("(A)", {"ghi"}), nonadv("(A)", {"tail"})},
       "r1\nabcdefghi\ntail\n"},
      {"flush_after_slash",
       {nonadv("(A,/,A)", {"r1", "abc"}), flush_unit(), on_file("r1\nabc"),
        advancing("(A)", {"def"})},
       "r1\nabcdef\n"},
      {"two_flushes",
       {advancing("(A)", {"r1"}), nonadv("(A)", {"a"}), flush_unit(),
        nonadv("(A,/,A)", {"b", "r3"}), flush_unit(), on_file("r1\nab\nr3")},
       "r1\nab\nr3\n"},
      {"flush_then_close",
       {advancing("(A)", {"r1"}), nonadv("(A)", {"abc"}), flush_unit(), on_file("r1\nabc")},
       "r1\nabc\n"},
  };
  for (const connection conn :
       {connection::unbuffered, connection::buffered, connection::asynchronous}) {
    for (const open_end_case& c : cases) {
      const std::string what = std::string(c.name) + " " + connection_name(conn);
      temp_dir dir;
      const std::string path = dir.file("open.txt");
      ASSERT_EQ(open_text_file(45, path, conn), 0) << what;
      for (const open_end_step& s : c.steps) {
        switch (s.kind) {
          case open_end_step::write:
            EXPECT_EQ(write_texts(45, s), 0) << what << " " << s.format;
            break;
          case open_end_step::flush: {
            for_iocb cb{};
            EXPECT_EQ(for_flush(&cb, 45, FOR_SF_ERR, nullptr, nullptr), 0) << what;
            break;
          }
          case open_end_step::look:
            // A look reads the file while the unit is still connected, so it shows what the flush
            // before it delivered, including the missing line end of the open record.
            EXPECT_EQ(lf_lines(read_file(path)), s.format) << what;
            break;
        }
      }
      // The CLOSE statement itself is run here because its status is part of the test; it may have
      // to write the end of the open record.
      EXPECT_EQ(close_statement(45), 0) << what;
      EXPECT_EQ(lf_lines(read_file(path)), c.at_close) << what;
    }
  }
}

// The end of the run closes the units: the record a nonadvancing WRITE left open ends there.
// argv: "stop" or "exit", the connection, the file, then the texts, the last one written
// nonadvancing.
ZRT_CHILD(open_record_at_end) {
  // argv[0] is already the first argument, not a program name. Each failure has its own exit
  // status, so the parent can tell which step went wrong.
  if (argc < 4) return 79;
  const connection conn = std::strcmp(argv[1], "asynchronous") == 0 ? connection::asynchronous
                          : std::strcmp(argv[1], "buffered") == 0   ? connection::buffered
                                                                    : connection::unbuffered;
  if (open_text_file(46, argv[2], conn) != 0) return 78;
  // Only the last text is written nonadvancing, so earlier ones are finished records that may
  // still be in the buffer when the run ends. The unit is deliberately not closed.
  for (int i = 3; i < argc; ++i)
    if (write_texts(46, {open_end_step::write, "(A)", i == argc - 1, {argv[i]}}) != 0) return 80;
  if (std::strcmp(argv[0], "stop") == 0) {
    // Neither this call nor for_exit should return, so 81 and 82 mean that the run did not end
    // there.
    for_stop_core("", 0, 0, 0, 0);
    return 81;
  }
  const std::int32_t s = 0;
  for_exit(&s);
  return 82;
}

TEST(FmtWrite, OpenRecordAtTheEndOfTheRun) {
  struct end_case {
    std::vector<std::string> texts;
    const char* expected;
  };
  // One case has just the open record, the other has two finished records before it, so the order
  // in which they reach the file is checked too.
  const end_case cases[] = {{{"abc"}, "abc\n"}, {{"r1", "r2", "abc"}, "r1\nr2\nabc\n"}};
  for (const char* how : {"stop", "exit"}) {
    for (const connection conn :
         {connection::unbuffered, connection::buffered, connection::asynchronous}) {
      for (const end_case& c : cases) {
        const std::string what =
            std::string(how) + " " + connection_name(conn) + " " + std::to_string(c.texts.size());
        temp_dir dir;
        const std::string file = dir.file("out46.txt");
        child_options o;
        // The order must match what the child reads: way of ending, connection, file, and then the
        // texts.
        o.args = {how, connection_name(conn), file};
        o.args.insert(o.args.end(), c.texts.begin(), c.texts.end());
        const child_result res = run_child("open_record_at_end", o);
        EXPECT_EQ(res.status, 0) << what << ": " << res.err;
        // The child has ended by now, so what the file holds was written by the end of its run and
        // not by a CLOSE statement.
        EXPECT_EQ(lf_lines(read_file(file)), c.expected) << what;
      }
    }
  }
}

TEST(FmtWrite, StreamWriteAtAPositionEndsTheFile) {
  temp_dir dir;
  const std::string path = dir.file("stream.txt");
  for_open_block b{};
  b.file = path.c_str();
  b.file_len = path.size();
  b.form = 1;
  b.access = 5;
  b.status = 4;
  for_lub* u = nullptr;
  ASSERT_EQ(for__acquire_lub(43, &u, nullptr, for_kind_open), 0);
  ASSERT_EQ(for__open_proc(&b, u), 0);
  for__release_lub(43);
  write_list a;
  a.text("first line").text("second line");
  ASSERT_EQ(write_fmt(43, FOR_SF_ERR, "(A,/,A)", a), 0);
  write_keywords kw;
  kw.list.push_back({FOR_TYPE_INT8, 1, FOR_KW_POS, 0});
  // POS= counts from 1, so the WRITE starts at the third character and "fi" is kept. The X and its
  // line end follow, and the rest of the first line and the whole second line are dropped.
  kw.values.push_back(3);
  kw.done();
  write_list c;
  c.text("X");
  ASSERT_EQ(write_fmt(43, FOR_SF_ERR, "(A)", c, &kw), 0);
  close_write_unit(43);
  EXPECT_EQ(lf_lines(read_file(path)), "fiX\n");
}

TEST(FmtWrite, MinusOnZeroRoundingFromTheStatementFlags) {
  write_list a;
  // -0.01 rounds to 0.0 in F5.1. By default the sign goes with the digits; with the two extra
  // flags the same value keeps its minus. The flags travel with the statement, so the second
  // result does not depend on the first.
  a.r8(-0.01);
  EXPECT_EQ(write_one("(F5.1)", a).text, "  0.0\n");
  write_list b;
  b.r8(-0.01);
  EXPECT_EQ(
      write_one("(F5.1)", b, FOR_SF_ERR | FOR_SF_UPPER_VALID | FOR_SF_MINUS_ON_ZERO_ROUND).text,
      " -0.0\n");
}
