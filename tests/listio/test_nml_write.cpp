// Namelist WRITE: whole outputs of groups on external units and internal files, derived
// types, repeat counts, the options, user-defined output and the error exits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "listio/nml.h"
#include "nml_support.h"
#include "support/child.h"
#include "units/keyword_list.h"
#include "units/units.h"
#include "zorbelrt/units.h"
#include "zorbelrt/dope_vector.h"

using namespace zrt::test;

namespace {

// The expected texts come in at compile time as key and text pairs from the included file. Tests
// look them up with at(), which throws on an unknown key, so a renamed fixture fails the test
// instead of comparing against an empty string.
const std::map<std::string, std::string> k_fixtures = {
#include "nml_fixtures.inc"
};

// Passing 0 in its place gives the "$" form, which starts with "$G" and ends with "$END".
constexpr for_stmt_flags amp = FOR_SF_PAD_ALLOWED;  // the '&' form on a new connection

// Counts up from 70 and does not repeat a number within one process. Connections remember choices
// made by their first statement, such as compact numbers, so a test that wants a clean start takes
// a new unit here.
int next_unit() {
  static int n = 70;
  return n++;
}

// One namelist WRITE to a new file unit; the file's text.
std::string external(for_stmt_flags flags, nml_group& g, keywords* kw = nullptr,
                     std::int32_t* rc = nullptr) {
  // The directory is declared before the unit so that it is destroyed after it, in C++'s reverse
  // order of destruction.
  temp_dir dir;
  const int unit = next_unit();
  file_unit f(dir, unit);
  const std::int32_t r = write_nml(unit, flags, g, kw);
  // A caller that passes rc judges the error itself, and without rc a nonzero result is a test
  // failure. It is EXPECT because the fatal ASSERT macros cannot be used in a function that
  // returns a value.
  if (rc)
    *rc = r;
  else
    EXPECT_EQ(r, 0);
  return f.contents();
}

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// Eight bytes, with k at offset 0 and r at 4. The literal 8s in the derived-type descriptions
// below depend on this layout.
struct inner {
  std::int32_t k;
  float r;
};
// Sixteen bytes: id at 0, in at 4, tag at 12. A change of members must be matched in the sizes
// passed to derived() and in the fixture text.
struct outer {
  std::int32_t id;
  inner in;
  char tag[4];
};

// The group of the fixture that gfortran's namelist READ read back.
struct fixture_values {
  std::int32_t n = 42;
  // The run of three equal values should come out as 3*1, with 2 and -3 written singly.
  std::int32_t a[5] = {1, 1, 1, 2, -3};
  float x = 2.5f;
  double d = -1.25e10;
  std::int32_t l = -1;
  // The apostrophe must be doubled inside a delimited value, and the two trailing blanks belong to
  // the value.
  char s[6] = {'i', 't', '\'', 's', ' ', ' '};
  float z[2] = {1.5f, -2.0f};
  // Fortran order, first subscript fastest: the element (i,j) holds 10*j+i. M(2,3) lies at byte
  // 1*4 + 2*8 = 20, which is index 5 and holds 32.
  std::int32_t m[6] = {11, 12, 21, 22, 31, 32};
  outer t{7, {8, 0.5f}, {'a', 'b', ' ', ' '}};
  inner arr[2] = {{1, 1.0f}, {2, 2.0f}};
  double seven[7] = {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1};

  // Builds the item list in the order a namelist statement needs: the group name, then a name
  // followed by its object. derived() and derived_section() open a component list that stays open
  // until the matching close().
  void group(nml_group& g) {
    // A dimension is given as lower bound, upper bound and stride in bytes, so {1, 5, 4} is A(1:5)
    // over adjacent 4-byte elements.
    g.name("grp").name("n").scalar(9, &n).name("a").section(9, a, {{1, 5, 4}});
    g.name("x").scalar(26, &x).name("d").scalar(48, &d).name("l").scalar(16, &l);
    g.name("s").text(s, 6).name("z").scalar(28, z);
    g.name("m").section(9, m, {{1, 2, 4}, {1, 3, 8}});
    // The component lists nest here: the close() after r ends IN, and the one after TAG ends T.
    // Dropping one would make the objects that follow components of T.
    g.name("t").derived(&t, 16, 16).name("id").scalar(9, &t.id);
    g.name("in").derived(&t.in, 8, 8).name("k").scalar(9, &t.in.k);
    g.name("r").scalar(26, &t.in.r).close().name("tag").text(t.tag, 4).close();
    // The components are described once, with the addresses they have in the first element. The
    // writer reaches ARR(2) by moving them on by the stride of 8 bytes.
    g.name("arr").derived_section(arr, {{1, 2, 8}}, 8).name("k").scalar(9, &arr[0].k);
    g.name("r").scalar(26, &arr[0].r).close();
    g.name("seven").section(48, seven, {{1, 7, 8}});
  }
};

TEST(NmlWrite, OutputThatGfortranReadsBack) {
  // tests/fixtures/namelist/read_zrt_group.f90 read both files with gfortran and printed
  // every value as written here (read_zrt_group.out).
  fixture_values v;
  nml_group g;
  v.group(g);
  keywords kw;
  // S contains an apostrophe and trailing blanks, so it needs delimiters for a READ to get it back
  // whole. The "$" form below gets no DELIM= because it writes apostrophes by itself.
  kw.text(FOR_KW_DELIM, "APOSTROPHE").done();
  EXPECT_EQ(external(amp, g, &kw), k_fixtures.at("zrt_group"));
  nml_group d;
  d.name("grp").name("n").scalar(9, &v.n).name("s").text(v.s, 6).name("z").scalar(28, v.z);
  EXPECT_EQ(external(0, d), k_fixtures.at("zrt_dollar"));
}

TEST(NmlWrite, WholeOutputs) {
  std::int32_t three = 3, five = 5;
  std::int32_t a4[4] = {1, 1, 1, 2};
  float x = 2.5f;
  float z[2] = {1.5f, -2.0f};
  double seven[7] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  char abc[3] = {'a', 'b', 'c'};
  char cs[2][3] = {{'a', 'b', 'c'}, {'d', 'e', 'f'}};
  char quote[4] = {'i', 't', '\'', 's'};
  // Described below as {1, 3, 8}: three elements 8 bytes apart, which picks indexes 0, 2 and 4 and
  // prints 1, 3, 5.
  std::int32_t strided[5] = {1, 2, 3, 4, 5};
  // Gives the zero-size objects an address. Their bounds are 1 to 0, so the 9 must not show up in
  // an output.
  std::int32_t none[1] = {9};
  struct row {
    const char* name;
    for_stmt_flags flags;
    // The lambdas capture the test's local variables by reference, so the rows may not outlive
    // this function.
    std::function<void(nml_group&)> build;
    const char* keyword;  // DECIMAL= or DELIM= of the statement
    const char* value;
    std::string want;
  };
  // The name is padded to 8 columns before "=", and the integer is right-justified in 12 columns,
  // here 11 blanks and the 3. A name that already has 8 characters is padded to 16. There is no
  // separator at the end, so this text fits only where N is the last object.
  const std::string n3 = " N       =           3\n";
  // clang-format off
  const row rows[] = {
      {"a group without objects", amp, [](nml_group& g) { g.name("g"); }, nullptr, nullptr,
       " &G\n /\n"},
      {"one INTEGER", amp, [&](nml_group& g) { g.name("g").name("n").scalar(9, &three); },
       nullptr, nullptr, " &G\n" + n3 + " /\n"},
      {"the $ form", 0, [&](nml_group& g) { g.name("g").name("n").scalar(9, &three); },
       nullptr, nullptr, " $G\n" + n3 + " $END\n"},
      {"names kept as given", FOR_SF_NML_EXACT,
       [&](nml_group& g) { g.name("Grp").name("nA").scalar(9, &three); }, nullptr, nullptr,
       " $Grp\n nA      =           3\n $end\n"},
      {"two objects and a separator", amp,
       [&](nml_group& g) { g.name("g").name("n").scalar(9, &three).name("x").scalar(26, &x); },
       nullptr, nullptr, " &G\n N       =           3,\n X       =   2.500000    \n /\n"},
      {"DECIMAL=COMMA separates by ;", amp,
       [&](nml_group& g) { g.name("g").name("n").scalar(9, &three).name("x").scalar(26, &x); },
       "DECIMAL", "COMMA", " &G\n N       =           3;\n X       =   2,500000    \n /\n"},
      {"alternate defaults separate by blanks", amp | FOR_SF_ALT_DEFAULTS,
       [&](nml_group& g) { g.name("g").name("a").section(9, a4, {{1, 4, 4}}).name("n").scalar(9, &three); },
       nullptr, nullptr, " &G\n A       = 3*1            2 \n" + n3 + " /\n"},
      {"names only", amp | FOR_SF_NML_NAMES_ONLY,
       [&](nml_group& g) { g.name("g").name("n").scalar(9, &three).name("a").section(9, a4, {{1, 4, 4}}); },
       nullptr, nullptr, " &G\n N,\n A\n /\n"},
      {"repeat counts in a shaped array", amp,
       [&](nml_group& g) { g.name("g").name("a").section(9, a4, {{1, 4, 4}}); }, nullptr, nullptr,
       " &G\n A       = 3*1,           2\n /\n"},
      {"no repeat counts without a shape", amp,
       [&](nml_group& g) { g.name("g").name("a").array(9, a4, 16, 4); }, nullptr, nullptr,
       " &G\n A       =           1,           1,           1,           2\n /\n"},
      {"seven equal REAL(8)", amp,
       [&](nml_group& g) { g.name("g").name("r").section(48, seven, {{1, 7, 8}}); }, nullptr,
       nullptr, " &G\n R       = 7*0.500000000000000\n /\n"},
      {"a strided section", amp,
       [&](nml_group& g) { g.name("g").name("s").section(9, strided, {{1, 3, 8}}); }, nullptr,
       nullptr, " &G\n S       =           1,           3,           5\n /\n"},
      {"COMPLEX(4)", amp, [&](nml_group& g) { g.name("g").name("z").scalar(28, z); }, nullptr,
       nullptr, " &G\n Z       = (1.500000,-2.000000)\n /\n"},
      {"COMPLEX(4) under DECIMAL=COMMA", amp,
       [&](nml_group& g) { g.name("g").name("z").scalar(28, z); }, "DECIMAL", "COMMA",
       " &G\n Z       = (1,500000;-2,000000)\n /\n"},
      {"CHARACTER delimited by apostrophes", amp,
       [&](nml_group& g) { g.name("g").name("c").text(abc, 3); }, "DELIM", "APOSTROPHE",
       " &G\n C       = 'abc'\n /\n"},
      {"a delimiter inside the value doubles", amp,
       [&](nml_group& g) { g.name("g").name("c").text(quote, 4); }, "DELIM", "APOSTROPHE",
       " &G\n C       = 'it''s'\n /\n"},
      {"the $ form always takes apostrophes", 0,
       [&](nml_group& g) { g.name("g").name("c").text(quote, 4); }, "DELIM", "QUOTE",
       " $G\n C       = 'it''s'\n $END\n"},
      {"quotation marks", amp, [&](nml_group& g) { g.name("g").name("c").text(abc, 3); },
       "DELIM", "QUOTE", " &G\n C       = \"abc\"\n /\n"},
      {"an undelimited CHARACTER array runs on", amp,
       [&](nml_group& g) { g.name("g").name("c").section(56, cs, {{1, 2, 3}}, 3); }, nullptr,
       nullptr, " &G\n C       = abcdef\n /\n"},
      {"a name of 8 characters", amp,
       [&](nml_group& g) { g.name("g").name("abcdefgh").scalar(9, &three); }, nullptr, nullptr,
       " &G\n ABCDEFGH        =           3\n /\n"},
      {"a zero-size array in the & form", amp,
       [&](nml_group& g) { g.name("g").name("e").section(9, none, {{1, 0, 4}}).name("n").scalar(9, &three); },
       nullptr, nullptr, " &G\n" + n3 + " /\n"},
      {"a zero-size array in the $ form", 0,
       [&](nml_group& g) { g.name("g").name("e").section(9, none, {{1, 0, 4}}); }, nullptr,
       nullptr, " $G\n E       =\n $END\n"},
      {"compact numbers", amp | FOR_SF_UPPER_VALID | FOR_SF_LIST_G_ALT,
       [&](nml_group& g) { g.name("g").name("n").scalar(9, &five); }, nullptr, nullptr,
       " &G\n N       = 5\n /\n"},
  };
  // clang-format on
  for (const row& r : rows) {
    nml_group g;
    r.build(g);
    keywords kw;
    if (r.keyword) {
      // Any keyword name other than "DECIMAL" is passed as DELIM=, so a row for a third keyword
      // needs a new branch here.
      kw.text(std::string(r.keyword) == "DECIMAL" ? FOR_KW_DECIMAL : FOR_KW_DELIM, r.value);
      kw.done();
    }
    // external() opens a new unit for the row, so the number form chosen by one row cannot carry
    // over into the next. Rows without a keyword pass a null list, which tests the defaults.
    EXPECT_EQ(external(r.flags, g, r.keyword ? &kw : nullptr), r.want) << r.name;
  }
}

TEST(NmlWrite, DerivedTypesWalkTheirComponents) {
  struct ab {
    std::int32_t a;
    std::int32_t b;
  };
  ab t2[2] = {{1, 2}, {3, 4}};
  struct nest {
    std::int32_t id;
    ab in[2];
  };
  // An element takes 20 bytes: 4 for id and 16 for the two pairs. The values are all different, so
  // a component read from the wrong element shows up in the text.
  nest ns[2] = {{10, {{11, 12}, {13, 14}}}, {20, {{21, 22}, {23, 24}}}};
  std::int32_t after = 5;
  ab empty[1] = {{0, 0}};
  // Right-justifies a value in the 12 columns of a default integer. An int has at most 11
  // characters with its sign, so the unsigned subtraction cannot wrap.
  auto i12 = [](int v) {
    std::string s = std::to_string(v);
    return blanks(12 - s.size()) + s;
  };
  {
    nml_group g;
    // Both components carry addresses in t2[0]. T(2)%A is found 8 bytes further on, at t2[1].a,
    // and gives 3.
    g.name("g").name("t").derived_section(t2, {{1, 2, 8}}, 8).name("a").scalar(9, &t2[0].a);
    g.name("b").scalar(9, &t2[0].b).close();
    EXPECT_EQ(external(amp, g), " &G\n T(1)%A       =" + i12(1) + ",\n T(1)%B       =" + i12(2) +
                                    ",\n T(2)%A       =" + i12(3) + ",\n T(2)%B       =" +
                                    i12(4) + "\n /\n");
  }
  {
    // Nested arrays of derived type: each level's element moves its components.
    nml_group g;
    // The two strides add up. NS(2)%IN(1)%A is 20 + 8 bytes past ns[0].in[0].a, which is
    // ns[1].in[1].a with the value 23.
    g.name("g").name("ns").derived_section(ns, {{1, 2, sizeof(nest)}}, sizeof(nest));
    g.name("id").scalar(9, &ns[0].id);
    // The lower bound is 0, so the designators must read IN(0) and IN(1). A writer that numbered
    // from 1 regardless would fail here.
    g.name("in").derived_section(ns[0].in, {{0, 1, 8}}, 8).name("a").scalar(9, &ns[0].in[0].a);
    g.name("b").scalar(9, &ns[0].in[0].b).close().close();
    std::string want = " &G\n";
    for (int i = 0; i < 2; ++i) {
      const std::string p = "NS(" + std::to_string(i + 1) + ")%";
      want += " " + p + "ID      =" + i12(ns[i].id) + ",\n";
      for (int j = 0; j < 2; ++j) {
        const std::string q = p + "IN(" + std::to_string(j) + ")%";
        want += " " + q + "A       =" + i12(ns[i].in[j].a) + ",\n";
        // The separator follows every value but the last of the whole group. ID is always followed
        // by the components of IN, so its comma above needs no test.
        want += " " + q + "B       =" + i12(ns[i].in[j].b) + (i == 1 && j == 1 ? "\n" : ",\n");
      }
    }
    EXPECT_EQ(external(amp, g), want + " /\n");
  }
  {
    // A zero-size derived-type object is passed over with its components, in both forms.
    for (for_stmt_flags f : {amp, for_stmt_flags{0}}) {
      nml_group g;
      // Bounds 1 to 0 make the array empty. The writer has to pass over A and B up to the close
      // and go on with N. Unlike an empty array of intrinsic type, the "$" form prints no "E ="
      // line for it.
      g.name("g").name("e").derived_section(empty, {{1, 0, 8}}, 8).name("a").scalar(9, &empty[0].a);
      g.name("b").scalar(9, &empty[0].b).close().name("n").scalar(9, &after);
      // The flags double as the choice of the expected text: amp is nonzero, and 0 means the "$"
      // form.
      EXPECT_EQ(external(f, g), f ? " &G\n N       =           5\n /\n"
                                  : " $G\n N       =           5\n $END\n");
    }
  }
  {
    // Names only: component names keep their designator.
    nml_group g;
    g.name("g").name("t").derived_section(t2, {{1, 2, 8}}, 8).name("a").scalar(9, &t2[0].a);
    g.name("b").scalar(9, &t2[0].b).close();
    // Without values the names are not padded to 8 columns, and the comma follows the name
    // directly.
    EXPECT_EQ(external(amp | FOR_SF_NML_NAMES_ONLY, g),
              " &G\n T(1)%A,\n T(1)%B,\n T(2)%A,\n T(2)%B\n /\n");
  }
}

// Takes an explicit length because the record buffers have no terminating null. The length may run
// over several adjacent records of one array.
std::string record(const char* p, std::size_t n) { return std::string(p, n); }

TEST(NmlWrite, InternalFilesOfSeveralRecords) {
  std::int32_t n = 42;
  std::int32_t a[5] = {1, 1, 1, 2, -3};
  char s[6] = {'i', 't', '\'', 's', ' ', ' '};
  {
    char buf[3][30];
    // The dots make it visible which bytes the statement wrote: a record that it reaches is filled
    // up with blanks.
    std::memset(buf, '.', sizeof buf);
    nml_group g;
    // The internal file comes before the group name: the whole array of 90 bytes, cut into records
    // of 30.
    g.array(56, buf, sizeof buf, 30).name("grp").name("n").scalar(9, &n);
    g.name("a").section(9, a, {{1, 5, 4}}).name("s").text(s, 6);
    ASSERT_EQ(write_nml_internal(amp, g), 0);
    // A's text goes on to the next record whole; its last value does not fit there too.
    EXPECT_EQ(record(buf[0], 30), "&GRP N=          42,          ");
    // "A= 3*1," takes 7 columns and the 2 with its comma 13, together 20. The -3 needs 12 more,
    // which would make 32, so it opens the third record.
    EXPECT_EQ(record(buf[1], 30), "A= 3*1,           2,          ");
    EXPECT_EQ(record(buf[2], 30), "          -3,S= it's  /       ");
  }
  {
    // A group without objects; records the statement never reaches keep their contents.
    char buf[2][10];
    std::memset(buf, '.', sizeof buf);
    nml_group g;
    g.array(56, buf, sizeof buf, 10).name("g");
    ASSERT_EQ(write_nml_internal(amp, g), 0);
    // Reads both records at once: 10 columns of the first, then the 10 dots of the second.
    EXPECT_EQ(record(buf[0], 20), "&G /      ..........");
  }
  {
    // The $ form, DELIM from the statement, the ENCODE form (one record of the whole item).
    std::uint8_t bytes[24];
    std::memset(bytes, '.', sizeof bytes);
    nml_group g;
    // The element length is 1, yet the text runs across elements because the 24 bytes form a
    // single record. S is passed with length 4, which leaves its two trailing blanks out.
    g.array(5, bytes, sizeof bytes, 1).name("g").name("s").text(s, 4);
    ASSERT_EQ(write_nml_internal(0, g), 0);
    EXPECT_EQ(record(reinterpret_cast<char*>(bytes), 24), "$G S= 'it''s'$END       ");
  }
  {
    // The group name goes on in the next record, the '&' stays.
    char buf[2][4];
    nml_group g;
    g.array(56, buf, sizeof buf, 4).name("abcd");
    // "&ABCD" needs 5 columns and a record has 4, so "&" and the name take one record apiece.
    // Nothing is left for the closing "/", hence 66. The third record below makes room for it.
    EXPECT_EQ(write_nml_internal(amp | FOR_SF_ERR, g), 66);
    char three[3][4];
    nml_group h;
    h.array(56, three, sizeof three, 4).name("abcd");
    ASSERT_EQ(write_nml_internal(amp, h), 0);
    EXPECT_EQ(record(three[0], 12), "&   ABCD /  ");
  }
}

TEST(NmlWrite, InternalFilesNeverOverflow) {
  std::int32_t a[5] = {1, 2, 3, 4, 5};
  // Two records of 20 columns inside a guarded area: the text needs more.
  char area[60];
  std::memset(area, '#', sizeof area);
  nml_group g;
  // The file is bytes 10 to 49 of the area, with 10 guard bytes on either side. A value with its
  // comma takes 13 columns, so a record of 20 holds one value, and five values cannot fit in two
  // records.
  g.array(56, area + 10, 40, 20).name("g").name("a").section(9, a, {{1, 5, 4}});
  char msg[80];
  keywords kw;
  kw.iomsg(msg, sizeof msg).done();
  EXPECT_EQ(write_nml_internal(amp | FOR_SF_ERR | FOR_SF_IOMSG, g, &kw), 66);
  EXPECT_EQ(std::string(area, 10), std::string(10, '#'));
  EXPECT_EQ(std::string(area + 50, 10), std::string(10, '#'));
  // Compares just the first 46 characters. They show that the message names an internal file as
  // unit -5.
  EXPECT_EQ(std::string(msg, 46), "output statement overflows record, unit -5, fi");
  // A zero-size internal array: 27, nothing touched.
  char none[4] = {'x', 'x', 'x', 'x'};
  nml_group z;
  z.section(56, none, {{1, 0, 4}}, 4).name("g");
  EXPECT_EQ(write_nml_internal(amp | FOR_SF_ERR, z), 27);
  EXPECT_EQ(std::string(none, 4), "xxxx");
}

// An internal file given as a section that skips elements is no run of records: both
// directions refuse it with 48 and leave it as it was.
TEST(NmlWrite, InternalSectionsMustBeOneRun) {
  char area[4][12];
  std::memset(area, '#', sizeof area);
  // A valid group in the first record: if the section were accepted, the READ further down would
  // set n to 7.
  std::memcpy(area[0], "&G N=7 /    ", 12);
  std::int32_t n = 0;
  nml_group w;
  // The stride of 24 bytes is two records, so the section means area[0] and area[2] and skips
  // area[1].
  w.section(56, area, {{1, 2, 24}}, 12).name("g").name("n").scalar(9, &n);
  EXPECT_EQ(write_nml_internal(amp | FOR_SF_ERR, w), 48);
  EXPECT_EQ(std::string(area[0], 12), "&G N=7 /    ");
  EXPECT_EQ(std::string(area[1], 12), std::string(12, '#'));
  nml_group r;
  r.section(56, area, {{1, 2, 24}}, 12).name("g").name("n").scalar(9, &n);
  EXPECT_EQ(read_nml_internal(amp | FOR_SF_ERR, r), 48);
  // Still 0, which shows that the READ was refused before it stored a value.
  EXPECT_EQ(n, 0);
}

TEST(NmlWrite, ExternalRecordsTooNarrow) {
  temp_dir dir;
  const std::string name = dir.file("narrow.txt");
  specifiers s;
  s.text(s_file, name.c_str());
  // Records of 6 columns set the limits below: " &GROUP" needs 7 columns and fails at the header,
  // while " &G" fits and the statement fails later, at the 9 columns of " ABCDEFGH".
  s.i4(s_recl, 6);
  ASSERT_EQ(run_statement(for_open, 90, f_iostat | amp, s), 0);
  std::int32_t n = 1;
  nml_group g;
  g.name("group").name("n").scalar(9, &n);
  EXPECT_EQ(write_nml(90, amp | FOR_SF_ERR, g), 66);
  nml_group h;
  h.name("g").name("abcdefgh").scalar(9, &n);
  EXPECT_EQ(write_nml(90, amp | FOR_SF_ERR, h), 66);
  // Each value starts a record when it does not fit; the name and '=' always fit here.
  char text[10] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
  nml_group c;
  c.name("g").name("c").text(text, 10);
  keywords kw;
  kw.text(FOR_KW_DELIM, "APOSTROPHE").done();
  EXPECT_EQ(write_nml(90, amp | FOR_SF_ERR, c, &kw), 0);
  specifiers cl;
  EXPECT_EQ(run_statement(for_close, 90, f_iostat, cl), 0);
  const std::string got = lf_lines(read_file(name));
  // The second statement's header record went out before its object failed.  The padding
  // stops before '=' at the record end; the string goes on in column 1 of later records.
  EXPECT_EQ(got, " &G\n &G\n C   =\n  'abc\ndefghi\nj'\n /\n");
}

// A failing converter for one value: the output conversion error waits for the end.
int fails_on_minus_one(const for_io_item* item, for_fmt_state* st, char* field) {
  if (item->type_code == 9 && *static_cast<const std::int32_t*>(item->address) == -1) {
    std::memset(field, '*', static_cast<std::size_t>(st->width));
    return 63;
  }
  return for__format_output_item(item, st, field);
}

TEST(NmlWrite, ConversionErrorIsReportedAtTheEnd) {
  temp_dir dir;
  const int unit = next_unit();
  file_unit f(dir, unit);
  std::int32_t bad = -1, good = 7;
  // The converter is a global shared by later tests, so it must be put back. The checks up to that
  // point are EXPECT and not ASSERT, since an ASSERT that failed would leave the function with the
  // replacement still in place.
  auto* saved = zrt::listio::nml::output_converter;
  zrt::listio::nml::output_converter = fails_on_minus_one;
  nml_group g;
  g.name("g").name("b").scalar(9, &bad).name("c").scalar(9, &good);
  // The error does not stop the statement: the asterisks for B, the value of C and the closing "/"
  // are in the file before 63 is returned.
  EXPECT_EQ(write_nml(unit, amp | FOR_SF_ERR, g), 63);
  // With IOMSG= the error is dropped.
  nml_group h;
  h.name("g").name("b").scalar(9, &bad);
  char msg[40];
  keywords kw;
  kw.iomsg(msg, sizeof msg).done();
  EXPECT_EQ(write_nml(unit, amp | FOR_SF_ERR | FOR_SF_IOMSG, h, &kw), 0);
  zrt::listio::nml::output_converter = saved;
  // The unit is free again: another statement runs on it.
  nml_group k;
  k.name("g").name("c").scalar(9, &good);
  EXPECT_EQ(write_nml(unit, amp, k), 0);
  const std::string stars = blanks(0) + "************";
  EXPECT_EQ(f.contents(), " &G\n B       =" + stars + ",\n C       =           7\n /\n &G\n B       =" +
                              stars + "\n /\n &G\n C       =           7\n /\n");
}

TEST(NmlWrite, DesignatorBufferIsReleasedByEveryStatement) {
  struct ab {
    std::int32_t a, b;
  } t{1, 2};
  for (for_stmt_flags f : {amp, for_stmt_flags{0}}) {
    temp_dir dir;
    const int unit = next_unit();
    file_unit file(dir, unit);
    nml_group g;
    // A derived-type object is needed here because its components are written with designators
    // such as T%A, which is what the buffer is for.
    g.name("g").name("t").derived(&t, 8, 8).name("a").scalar(9, &t.a).name("b").scalar(9, &t.b).close();
    ASSERT_EQ(write_nml(unit, f, g), 0);
    for_lub* u = nullptr;
    // Takes the unit just to look at its statement data. ASSERT stops the test before the null
    // pointer could be followed, and the unit has to be released before the next statement runs on
    // it.
    ASSERT_EQ(for__acquire_lub(unit, &u, nullptr, for_kind_query), 0);
    EXPECT_EQ(u->stmt->nml_designators, nullptr);
    EXPECT_EQ(u->stmt->nml_designator_capacity, 0u);
    for__release_lub(unit);
    // And after an error inside the object loop.
    nml_group bad;
    bad.name("g").name("t").derived(&t, 8, 8).name("a").scalar(9, &t.a);
    // The component list is left without its close(), so the statement meets the end code too
    // early and returns 48. By then A has been handled, which makes this the path where a buffer
    // could be left behind.
    bad.desc.push_back({2, 0});  // an end code inside the component list
    EXPECT_EQ(write_nml(unit, f | FOR_SF_ERR, bad), 48);
    ASSERT_EQ(for__acquire_lub(unit, &u, nullptr, for_kind_query), 0);
    EXPECT_EQ(u->stmt->nml_designators, nullptr);
    for__release_lub(unit);
  }
}

TEST(NmlWrite, CompactNumbersStayWithTheConnection) {
  temp_dir dir;
  const int unit = next_unit();
  file_unit f(dir, unit);
  std::int32_t five = 5;
  const for_stmt_flags compact = FOR_SF_UPPER_VALID | FOR_SF_LIST_G_ALT;
  nml_group a, b, c;
  a.name("g").name("n").scalar(9, &five);
  b.name("g").name("n").scalar(9, &five);
  // The first statement on the unit settles the number form for the connection. The second asks
  // for compact numbers and still gets the wide field.
  ASSERT_EQ(write_nml(unit, amp, a), 0);
  // A later statement with the option does not change the connection.
  ASSERT_EQ(write_nml(unit, amp | compact, b), 0);
  const int unit2 = next_unit();
  file_unit f2(dir, unit2);
  c.name("g").name("n").scalar(9, &five);
  // The opposite order on a second unit: the compact form is set first and holds for a later
  // statement that does not ask for it.
  ASSERT_EQ(write_nml(unit2, amp | compact, c), 0);
  nml_group d;
  d.name("g").name("n").scalar(9, &five);
  ASSERT_EQ(write_nml(unit2, amp, d), 0);
  const std::string wide = " &G\n N       =           5\n /\n";
  const std::string narrow = " &G\n N       = 5\n /\n";
  EXPECT_EQ(f.contents(), wide + wide);
  EXPECT_EQ(f2.contents(), narrow + narrow);
}

TEST(NmlWrite, KeywordsAndAcquireFailures) {
  std::int32_t n = 1;
  // IOMSG= of a unit that cannot be taken receives the message (and its carrier goes).
  char msg[60];
  // The dots are the value before the statement, so a different first character proves that a
  // message was stored. The exact error is left open, and just a nonzero result is required.
  std::memset(msg, '.', sizeof msg);
  keywords kw;
  kw.iomsg(msg, sizeof msg).done();
  nml_group g;
  g.name("g").name("n").scalar(9, &n);
  const std::int32_t r = write_nml(-9, amp | FOR_SF_ERR | FOR_SF_IOMSG, g, &kw);
  EXPECT_NE(r, 0);
  EXPECT_NE(msg[0], '.');
  // A value not in its table: 116.
  temp_dir dir;
  const int unit = next_unit();
  file_unit f(dir, unit);
  keywords bad;
  // The keyword itself is valid and its value is not, so the statement fails even though the group
  // and the unit are in order.
  bad.text(FOR_KW_DELIM, "SIDEWAYS").done();
  nml_group h;
  h.name("g").name("n").scalar(9, &n);
  EXPECT_EQ(write_nml(unit, amp | FOR_SF_ERR, h, &bad), 116);
}

// Runs in a child process because the statement is expected to end the program. The name must
// match the string given to run_child().
ZRT_CHILD(nml_keywords_out_of_order) {
  std::int32_t n = 1;
  keywords kw;
  // SIGN= before ROUND= is the wrong order for the keyword list.
  kw.text(FOR_KW_SIGN, "PLUS").text(FOR_KW_ROUND, "UP").done();
  nml_group g;
  g.name("g").name("n").scalar(9, &n);
  write_nml(6, amp, g, &kw);
  // Reached only if the order goes unnoticed. The status 0 then fails the parent's check.
  return 0;
}

TEST(NmlWrite, KeywordsOutOfOrderStop) {
  const child_result r = run_child("nml_keywords_out_of_order");
  EXPECT_EQ(r.status, visible_status(8));
  EXPECT_NE(r.err.find("internal consistency check failure, file for_wseq_nml"),
            std::string::npos)
      << r.err;
}

ZRT_CHILD(nml_query_answer) {
  std::int32_t n = 3;
  float x = 2.5f;
  // Two answers in one run: first the names alone, then the names with their values. The parent
  // expects them in this order.
  for (for_stmt_flags f : {FOR_SF_NML_QUERY | FOR_SF_NML_NAMES_ONLY, FOR_SF_NML_QUERY}) {
    nml_group g;
    g.name("grp").name("n").scalar(9, &n).name("x").scalar(26, &x);
    // Unit -2 is where a query is answered. The text arrives on the child's standard output, which
    // the parent captures.
    write_nml(-2, amp | f, g);
  }
  return 0;
}

TEST(NmlWrite, QueryAnswersGoToTheTypeUnit) {
  const child_result r = run_child("nml_query_answer");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lf_lines(r.out),
            " &GRP\n N,\n X\n /\n &GRP\n N       =           3,\n X       =   2.500000    \n /\n");
}

// User-defined output: the procedure writes list-directed into the parent's record.
void write_pair(void* object, std::int32_t* unit, const char* iotype, void*, std::int32_t* iostat,
                char*, std::int64_t iotype_len, std::int64_t) {
  // The object arrives as the bare address given to udio(), so the pair is read as two adjacent
  // integers. An iotype other than "NAMELIST" gives 99, which makes the parent statement fail
  // visibly.
  const auto* v = static_cast<const std::int32_t*>(object);
  *iostat = std::string(iotype, static_cast<std::size_t>(iotype_len)) == "NAMELIST" ? 0 : 99;
  if (*iostat) return;
  call_items it;
  // Both integers are passed by address and the list is closed explicitly. The result of this
  // inner WRITE becomes the procedure's IOSTAT.
  it.by_address(9, &v[0]).by_address(9, &v[1]).end_list();
  for_iocb cb{};
  *iostat = for_write_seq_lis(&cb, *unit, 0, it.desc.data(), it.slots.data());
}

// Reports a failure without writing a value. The 5 set here is what the parent statement returns.
void failing_pair(void*, std::int32_t*, const char*, void*, std::int32_t* iostat, char* msg,
                  std::int64_t, std::int64_t msg_len) {
  *iostat = 5;
  // snprintf stays within msg_len and counts the terminating null in it.
  std::snprintf(msg, static_cast<std::size_t>(msg_len), "no pair");
}

TEST(NmlWrite, UserDefinedOutputRunsAsAChild) {
  std::int32_t pair[2] = {4, 5};
  std::int32_t n = 1;
  {
    nml_group g;
    // After user-defined output the name is not padded: "P=" and a blank, then the two 12-column
    // fields of the inner WRITE.
    g.name("g").name("p").udio(pair, reinterpret_cast<void*>(&write_pair)).name("n").scalar(9, &n);
    EXPECT_EQ(external(amp, g),
              " &G\n P= " + blanks(11) + "4" + blanks(11) + "5,\n N       =           1\n /\n");
  }
  {
    // An internal file: the procedure is given unit -6.
    char buf[40];
    nml_group g;
    g.text(buf, sizeof buf).name("g").name("p").udio(pair, reinterpret_cast<void*>(&write_pair));
    ASSERT_EQ(write_nml_internal(amp, g), 0);
    // The columns add up to the record: 6 for "&G P= ", 24 for the two values, 1 for "/" and 9
    // blanks make 40.
    EXPECT_EQ(record(buf, 40), "&G P= " + blanks(11) + "4" + blanks(11) + "5/" + blanks(9));
  }
  {
    // The $ form has no user-defined output: the item has no edit descriptor.
    nml_group g;
    g.name("g").name("p").udio(pair, reinterpret_cast<void*>(&write_pair));
    std::int32_t rc = 0;
    // Passing rc keeps external() from treating the expected error as a failure. The file's text
    // is of no interest here and is dropped.
    external(FOR_SF_ERR, g, nullptr, &rc);
    EXPECT_EQ(rc, 48);
  }
  {
    // A failing procedure: 127 with its IOSTAT, its message in IOMSG=.
    nml_group g;
    g.name("g").name("p").udio(pair, reinterpret_cast<void*>(&failing_pair));
    std::int32_t rc = 0;
    external(amp | FOR_SF_ERR, g, nullptr, &rc);
    EXPECT_EQ(rc, 5);
  }
}

// User-defined output that writes a namelist group of its own on the unit it is given.
void write_inner_group(void* object, std::int32_t* unit, const char*, void*, std::int32_t* iostat,
                       char*, std::int64_t, std::int64_t) {
  nml_group g;
  // Hands the object's address on as the component K of its own group. The same external call
  // serves when the parent writes to an internal file, since the unit number it was given tells
  // the runtime where the text goes.
  g.name("in").name("k").scalar(9, object);
  *iostat = write_nml(*unit, amp, g);
}

TEST(NmlWrite, ChildNamelistWritesIntoTheParentRecord) {
  std::int32_t k = 4, n = 1;
  {
    nml_group g;
    g.name("g").name("p").udio(&k, reinterpret_cast<void*>(&write_inner_group)).name("n").scalar(9, &n);
    // A line feed parts the child's group from the parent's text; the child's records are
    // the parent's, its last one stays for the parent to finish.
    EXPECT_EQ(external(amp, g), " &G\n P= \n&IN\n K       =           4\n /,\n N       =           1\n /\n");
  }
  {
    char buf[2][30];
    std::memset(buf, '.', sizeof buf);
    nml_group g;
    // The first record is full to column 26 after "4/,". "N=" and its value need 14 more, which
    // exceeds 30, so N starts the second record.
    g.array(56, buf, sizeof buf, 30).name("g").name("p").udio(&k, reinterpret_cast<void*>(&write_inner_group));
    g.name("n").scalar(9, &n);
    ASSERT_EQ(write_nml_internal(amp, g), 0);
    // On an internal file (unit -6 for the child) everything runs on in the records.
    EXPECT_EQ(record(&buf[0][0], 60),
              "&G P= &IN K=           4/,    N=           1/               ");
  }
}
}  // namespace
