// Namelist READ: group texts to stored values, error texts to error numbers, queries, the
// round trip with namelist WRITE and files that gfortran wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "nml_support.h"
#include "platform/platform.h"
#include "support/child.h"
#include "zorbelrt/fmt_read.h"
#include "format/format.h"

using namespace zrt::test;

namespace {

constexpr for_stmt_flags amp = FOR_SF_PAD_ALLOWED;

int next_unit() {
  static int n = 120;
  return n++;
}

// Reads the group from a file holding `text`.
std::int32_t read_text(const std::string& text, for_stmt_flags flags, nml_group& g) {
  temp_dir dir;
  const int unit = next_unit();
  const std::string path = dir.file("in" + std::to_string(unit) + ".nml");
  write_file(path, text);
  const std::string var = "FORT" + std::to_string(unit);
  zrt::plat::env_set(var.c_str(), path.c_str());
  const std::int32_t r = read_nml(unit, flags | FOR_SF_ERR | FOR_SF_END, g);
  close_unit(unit);
  zrt::plat::env_set(var.c_str(), nullptr);
  return r;
}

const std::map<std::string, std::string> k_fixtures = {
#include "nml_fixtures.inc"
};

struct inner {
  std::int32_t k;
  float r;
};
struct outer {
  std::int32_t id;
  inner in;
  char tag[4];
};

// The group of the gfortran fixtures (make_gf_nml.f90).
struct gf_values {
  std::int32_t n = 0;
  std::int32_t a[5] = {};
  float x = 0;
  double d = 0;
  std::int32_t l = 0;
  char s[6] = {};
  float z[2] = {};
  double zz[4] = {};
  std::int32_t m[6] = {};
  outer t{};
  inner arr[2] = {};
  double seven[7] = {};

  void group(nml_group& g) {
    g.name("grp").name("n").scalar(9, &n).name("a").section(9, a, {{1, 5, 4}});
    g.name("x").scalar(26, &x).name("d").scalar(48, &d).name("l").scalar(16, &l);
    g.name("s").text(s, 6).name("z").scalar(28, z).name("zz").section(40, zz, {{1, 2, 16}});
    g.name("m").section(9, m, {{1, 2, 4}, {1, 3, 8}});
    g.name("t").derived(&t, 16, 16).name("id").scalar(9, &t.id);
    g.name("in").derived(&t.in, 8, 8).name("k").scalar(9, &t.in.k);
    g.name("r").scalar(26, &t.in.r).close().name("tag").text(t.tag, 4).close();
    g.name("arr").derived_section(arr, {{1, 2, 8}}, 8).name("k").scalar(9, &arr[0].k);
    g.name("r").scalar(26, &arr[0].r).close();
    g.name("seven").section(48, seven, {{1, 7, 8}});
  }
  void expect_fixture_values(const char* what) const {
    const std::int32_t want_a[5] = {1, 1, 1, 2, -3};
    EXPECT_EQ(n, 42) << what;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], want_a[i]) << what << " a" << i;
    EXPECT_EQ(x, 2.5f) << what;
    EXPECT_EQ(d, -1.25e10) << what;
    EXPECT_EQ(l, -1) << what;
    EXPECT_EQ(std::string(s, 6), "it's  ") << what;
    EXPECT_EQ(z[0], 1.5f) << what;
    EXPECT_EQ(z[1], -2.0f) << what;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m[i], (i % 2 + 1) + 10 * (i / 2 + 1)) << what;
    EXPECT_EQ(t.id, 7) << what;
    EXPECT_EQ(t.in.k, 8) << what;
    EXPECT_EQ(t.in.r, 0.5f) << what;
    EXPECT_EQ(std::string(t.tag, 4), "ab  ") << what;
    EXPECT_EQ(arr[0].k, 1) << what;
    EXPECT_EQ(arr[1].k, 2) << what;
    EXPECT_EQ(arr[1].r, 2.0f) << what;
    for (double v : seven) EXPECT_EQ(v, 0.1) << what;
  }
};

TEST(NmlRead, FilesThatGfortranWrote) {
  for (const char* name : {"gf_group", "gf_quote"}) {
    gf_values v;
    nml_group g;
    v.group(g);
    ASSERT_EQ(read_text(k_fixtures.at(name), amp, g), 0) << name;
    v.expect_fixture_values(name);
    EXPECT_EQ(v.zz[0], 0.25);
    EXPECT_EQ(v.zz[1], 1.0);
    EXPECT_EQ(v.zz[2], -3.0);
    EXPECT_EQ(v.zz[3], 0.5);
  }
  // The library's own output, the one gfortran read back, reads back here too.
  gf_values v;
  nml_group g;
  v.group(g);
  ASSERT_EQ(read_text(k_fixtures.at("zrt_group"), amp, g), 0);
  v.expect_fixture_values("zrt_group");
}

TEST(NmlRead, RoundTripWithNamelistWrite) {
  gf_values out;
  std::memset(&out, 0, sizeof out);
  out.n = -17;
  for (int i = 0; i < 5; ++i) out.a[i] = i * i - 3;
  out.x = 0.375f;
  out.d = 6.02214076e23;
  std::memcpy(out.s, "a'b\"c ", 6);
  out.z[0] = 0.0f;
  out.z[1] = 1e-30f;
  out.zz[0] = 1e300;
  out.zz[3] = -2.5;
  for (int i = 0; i < 6; ++i) out.m[i] = 1000 * i;
  out.t = {3, {4, -8.5f}, {'x', '"', '\'', 'y'}};
  out.arr[0] = {9, 0.125f};
  out.arr[1] = {9, 0.125f};
  for (double& v : out.seven) v = 3.5;
  for (const char* delim : {"APOSTROPHE", "QUOTE"}) {
    temp_dir dir;
    const int unit = next_unit();
    const std::string path = dir.file("rt.nml");
    const std::string var = "FORT" + std::to_string(unit);
    zrt::plat::env_set(var.c_str(), path.c_str());
    nml_group w;
    out.group(w);
    keywords kw;
    kw.text(FOR_KW_DELIM, delim).done();
    ASSERT_EQ(write_nml(unit, amp, w, &kw), 0);
    close_unit(unit);
    zrt::plat::env_set(var.c_str(), nullptr);
    gf_values in;
    std::memset(&in, 0, sizeof in);
    nml_group r;
    in.group(r);
    ASSERT_EQ(read_text(read_file(path), amp, r), 0) << delim << "\n" << read_file(path);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0) << delim << "\n" << read_file(path);
  }
}

// One INTEGER array A(5), an INTEGER B(3,2), a REAL(8) X, CHARACTER(5) S, C(4)*3,
// COMPLEX(4) Z(2), LOGICAL L.
struct table_values {
  std::int32_t a[5] = {-1, -1, -1, -1, -1};
  std::int32_t b[6] = {};
  double x = -1;
  char s[5] = {'.', '.', '.', '.', '.'};
  char c[4][3] = {};
  float z[4] = {};
  std::int32_t l = 0;
  std::int32_t i = -1;

  void group(nml_group& g, const char* name = "nml") {
    g.name(name).name("a").section(9, a, {{1, 5, 4}});
    g.name("b").section(9, b, {{1, 3, 4}, {1, 2, 12}});
    g.name("x").scalar(48, &x).name("s").text(s, 5);
    g.name("c").section(56, c, {{1, 4, 3}}, 3).name("z").section(28, z, {{1, 2, 8}});
    g.name("l").scalar(16, &l).name("i").scalar(9, &i);
  }
};

std::string ints(const std::int32_t* v, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += (k ? " " : "") + std::to_string(v[k]);
  return s;
}

TEST(NmlRead, GroupTextsToValues) {
  struct row {
    const char* text;
    for_stmt_flags flags;
    std::function<std::string(const table_values&)> got;
    std::string want;
  };
  auto A = [](const table_values& v) { return ints(v.a, 5); };
  auto B = [](const table_values& v) { return ints(v.b, 6); };
  auto X = [](const table_values& v) { return std::to_string(v.x); };
  auto S = [](const table_values& v) { return std::string(v.s, 5); };
  auto L = [](const table_values& v) { return std::to_string(v.l); };
  auto Z = [](const table_values& v) {
    return std::to_string(v.z[0]) + "," + std::to_string(v.z[1]) + " " + std::to_string(v.z[2]) +
           "," + std::to_string(v.z[3]);
  };
  // clang-format off
  const row rows[] = {
      {" &NML A=1, B=2 /\n", 0, A, "1 -1 -1 -1 -1"},
      {" $NML A=1 $END\n", 0, A, "1 -1 -1 -1 -1"},
      {" &NML A=1 &END\n", 0, A, "1 -1 -1 -1 -1"},
      {"&NML A=1 /\n &NML A=2 /\n", 0, A, "2 -1 -1 -1 -1"},
      {"&nml a=1/\n", amp, A, "1 -1 -1 -1 -1"},
      {" &OTHER A=5 /\n &NML A=1 /\n", 0, A, "1 -1 -1 -1 -1"},
      {" &NML A = 1, , 3 /\n", 0, A, "1 -1 3 -1 -1"},
      {" &NML A = , 5 /\n", 0, A, "-1 5 -1 -1 -1"},
      {" &NML A = 2*, 4 /\n", 0, A, "-1 -1 4 -1 -1"},
      {" &NML A = 3*7 /\n", 0, A, "7 7 7 -1 -1"},
      {" &NML A = 0*5 /\n", 0, A, "5 -1 -1 -1 -1"},
      {" &NML A(2) = 7, 8, 9 /\n", 0, A, "-1 7 8 9 -1"},
      {" &NML A(1:5:2) = 1, 2, 3 /\n", 0, A, "1 -1 2 -1 3"},
      {" &NML A(3:1:-1) = 1, 2, 3 /\n", 0, A, "3 2 1 -1 -1"},
      {" &NML A(:2) = 1, 2 /\n", 0, A, "1 2 -1 -1 -1"},
      {" &NML A(4:) = 1, 2 /\n", 0, A, "-1 -1 -1 1 2"},
      {" &NML A(2:99) = 1, 2, 3, 4 /\n", 0, A, "-1 1 2 3 4"},
      {" &NML A = 1 ! comment\n B = 2 /\n", 0, B, "2 0 0 0 0 0"},
      {" &NML B(2,1) = 1, 2, 3 /\n", 0, B, "0 1 2 3 0 0"},
      {" &NML A(2)\n = 5 /\n", 0, A, "-1 5 -1 -1 -1"},
      {"&NML\nA=1,\n2/\n", amp, A, "1 2 -1 -1 -1"},
      {" &NML\nXA=1,\n 2 /\n", 0, A, "1 2 -1 -1 -1"},
      {" &NML X = .5 /\n", 0, X, "0.500000"},
      {" &NML X = 1+3 /\n", 0, X, "1000.000000"},
      {" &NML X = 1.0E+3 /\n", 0, X, "1000.000000"},
      {" &NML X = 5 /\n", 0, X, "5.000000"},
      {" &NML X = /\n", 0, X, "-1.000000"},
      {" &NML X = -INF /\n", 0, X, "-inf"},
      {" &NML S = 'abc' /\n", 0, S, "abc  "},
      {" &NML S = 'it''s' /\n", 0, S, "it's "},
      {" &NML S = 'ab\n cd' /\n", 0, S, "abcd "},
      {"&NML S = 'ab\ncd' /\n", amp, S, "abcd "},
      {" &NML S = abc /\n", 0, S, "abc  "},
      {" &NML S = abc I = 1 /\n", 0, S, "abc  "},
      {" &NML S = T /\n", 0, S, "T    "},
      {" &NML S(2:3) = 'xyz' /\n", 0, S, ".xy.."},
      {" &NML S(:2) = 'xyz' /\n", 0, S, "xy..."},
      {" &NML L = .true. /\n", 0, L, "-1"},
      {" &NML L = T /\n", 0, L, "-1"},
      {" &NML L = Tuesday /\n", 0, L, "-1"},
      {" &NML L = .F. /\n", 0, L, "0"},
      {" &NML Z = (1.0, 2.0) /\n", 0, Z, "1.000000,2.000000 0.000000,0.000000"},
      {" &NML Z = ( 1.0 ,\n 2.0 ), (3,4) /\n", 0, Z, "1.000000,2.000000 3.000000,4.000000"},
      {" &NML Z = 2*1.5 /\n", 0, Z, "1.500000,0.000000 1.500000,0.000000"},
  };
  // clang-format on
  for (const row& r : rows) {
    table_values v;
    nml_group g;
    v.group(g);
    EXPECT_EQ(read_text(r.text, r.flags, g), 0) << r.text;
    EXPECT_EQ(r.got(v), r.want) << r.text;
  }
  // DECIMAL=COMMA: ';' separates, ',' is the decimal mark.
  table_values v;
  nml_group g;
  v.group(g);
  temp_dir dir;
  const int unit = next_unit();
  const std::string path = dir.file("comma.nml");
  write_file(path, " &NML X = 0,5; A = 1;2 /\n");
  const std::string var = "FORT" + std::to_string(unit);
  zrt::plat::env_set(var.c_str(), path.c_str());
  keywords kw;
  kw.text(FOR_KW_DECIMAL, "COMMA").done();
  EXPECT_EQ(read_nml(unit, FOR_SF_ERR, g, &kw), 0);
  close_unit(unit);
  zrt::plat::env_set(var.c_str(), nullptr);
  EXPECT_EQ(v.x, 0.5);
  EXPECT_EQ(ints(v.a, 2), "1 2");
}

TEST(NmlRead, CharacterArraysAndSubstrings) {
  table_values v;
  nml_group g;
  v.group(g);
  ASSERT_EQ(read_text(" &NML C = 3*x, 'abcd' /\n", 0, g), 0);
  EXPECT_EQ(std::string(&v.c[0][0], 12), "x  x  x  abc");
  table_values w;
  nml_group h;
  w.group(h);
  ASSERT_EQ(read_text(" &NML C(2)(1:2) = 'pq' /\n", 0, h), 0);
  EXPECT_EQ(std::string(&w.c[1][0], 2), "pq");
}

TEST(NmlRead, ComponentPaths) {
  struct ty {
    std::int32_t x;
    std::int32_t y[2];
  };
  struct holder {
    std::int32_t c;
    double r;
    char s[2];
  };
  ty t[3] = {};
  holder h{};
  holder hs[3] = {};
  auto group = [&](nml_group& g) {
    g.name("nml").name("t").derived_section(t, {{1, 3, sizeof(ty)}}, sizeof(ty));
    g.name("x").scalar(9, &t[0].x).name("y").section(9, t[0].y, {{1, 2, 4}}).close();
    g.name("h").derived(&h, sizeof h, sizeof h).name("c").scalar(9, &h.c);
    g.name("r").scalar(48, &h.r).name("s").text(h.s, 2).close();
    g.name("hs").derived_section(hs, {{1, 3, sizeof(holder)}}, sizeof(holder));
    g.name("c").scalar(9, &hs[0].c).name("r").scalar(48, &hs[0].r).name("s").text(hs[0].s, 2);
    g.close();
  };
  struct row {
    const char* text;
    std::int32_t rc;
  };
  const row rows[] = {
      {"&NML T(2)%X = 5, T(3).X = 6, T(1:3)%Y(1) = 1, 2, 3 /", 0},
      {"&NML H = 1, 2.5, 'x' /", 0},
      {"&NML HS(1:3)%C = 3*7 /", 0},
      {"&NML HS(2:3)%C = 1, 2, 3 /", 18},
      {"&NML H = 1, 2.5, 'x', 4 /", 18},
      {"&NML H = 1, 2.5, 'x', 'y' /", 18},
      {"&NML T(2)%Z = 1 /", 19},
      {"&NML T(2)%X.Y = 1 /", 17},
      {"&NML T(1:2)%Y = 1 /", 19},
  };
  for (const row& r : rows) {
    nml_group g;
    group(g);
    EXPECT_EQ(read_text(std::string(r.text) + "\n", amp, g), r.rc) << r.text;
  }
  EXPECT_EQ(t[1].x, 5);
  EXPECT_EQ(t[2].x, 6);
  EXPECT_EQ(t[0].y[0], 1);
  EXPECT_EQ(t[1].y[0], 2);
  EXPECT_EQ(t[2].y[0], 3);
  EXPECT_EQ(h.c, 1);
  EXPECT_EQ(h.r, 2.5);
  EXPECT_EQ(std::string(h.s, 2), "x ");
  EXPECT_EQ(hs[0].c, 7);
  EXPECT_EQ(hs[2].c, 2);  // the 18 came after HS(2) and HS(3)
  // Without the standard list-output option there are no component paths.
  nml_group g;
  group(g);
  EXPECT_EQ(read_text(" &NML T%X = 1 /\n", 0, g), 17);
}

TEST(NmlRead, ErrorTextsToErrorNumbers) {
  struct row {
    const char* text;
    std::int32_t rc;
  };
  // clang-format off
  const row rows[] = {
      {" &NML X = 1, 2 /", 18}, {" &NML X = 2*5 /", 18}, {" &NML X = 1, , /", 18},
      {" &NML A(2:3) = 7, 8, 9 /", 18}, {" &NML A(2:9) = 1, 2, 3, 4, 5 /", 18},
      {" &NML Q = 1 /", 19}, {" &NML A(0) = 1 /", 19}, {" &NML A(6) = 1 /", 19},
      {" &NML A(5:3) = 1 /", 19}, {" &NML A(3:5:-1) = 1 /", 19}, {" &NML A(2,3) = 1 /", 19},
      {" &NML S(5:3) = 'a' /", 19}, {" &NML S(3:9) = 'a' /", 19}, {" &NML I(1:2) = 1 /", 19},
      {" &NML A(3000000001) = 1 /", 19},
      {" &NML A(1:5:0) = 1 /", 17}, {" &NML A() = 1 /", 17}, {" &NML A(1,) = 1 /", 17},
      {" &NML A(+ 1) = 1 /", 17}, {" &NML S(0:2) = 'a' /", 17}, {" &NML S(2:0) = 'a' /", 17},
      {" &NML Z = (1.0 2.0) /", 17}, {" &NML A = 1 # /", 17}, {" &NML A = 1", 17},
      {" &NML A = 'abc' /", 64}, {" &NML S = (1,2) /", 64},
      {"", 24}, {" &NML A =", 24}, {" &OTHER A = 1 /", 24},
  };
  // clang-format on
  for (const row& r : rows) {
    table_values v;
    nml_group g;
    v.group(g);
    const std::int32_t want = r.rc == 24 ? -1 : r.rc;  // END= takes the end of file
    EXPECT_EQ(read_text(std::string(r.text) + "\n", 0, g), want) << r.text;
  }
}

TEST(NmlRead, TokensAreBoundedOrGrow) {
  // A character value longer than the token buffer grows it.
  std::string big(5000, 'q');
  std::vector<char> s(5000, '.');
  nml_group g;
  g.name("nml").name("s").text(s.data(), s.size());
  ASSERT_EQ(read_text(" &NML S = '" + big + "' /\n", 0, g), 0);
  EXPECT_EQ(std::string(s.data(), s.size()), big);
  // A name longer than the token buffer is a syntax error, and so is an undelimited value
  // longer than the ring can step back over.
  nml_group h;
  std::int32_t n = 0;
  h.name("nml").name("n").scalar(9, &n);
  EXPECT_EQ(read_text(" &NML " + std::string(2500, 'N') + " = 1 /\n", 0, h), 17);
  std::vector<char> u(3000, '.');
  nml_group k;
  k.name("nml").name("u").text(u.data(), u.size());
  EXPECT_EQ(read_text(" &NML U = " + std::string(2500, 'v') + " /\n", 0, k), 17);
}

// Hostile designators and values: a zero-size component of a structure takes no value (and
// never one past its storage), steps and subscripts at the ends of the 64-bit range neither
// overflow nor reach outside the array.
TEST(NmlRead, HostileDesignatorsStayInside) {
  // The structure's storage is a heap block of its exact size: a store past it is caught.
  struct two {
    std::int32_t a;
    std::int32_t b;
  };
  auto* t = static_cast<two*>(std::malloc(sizeof(two)));
  *t = {0, 0};
  nml_group g;
  g.name("nml").name("t").derived(t, sizeof *t, sizeof *t).name("a").scalar(9, &t->a);
  g.name("b").scalar(9, &t->b).name("e").section(9, t + 1, {{1, 0, 4}}).close();
  EXPECT_EQ(read_text("&NML T = 1, 2 /\n", amp, g), 0);
  EXPECT_EQ(t->a, 1);
  EXPECT_EQ(t->b, 2);
  nml_group h;
  h.name("nml").name("t").derived(t, sizeof *t, sizeof *t).name("a").scalar(9, &t->a);
  h.name("b").scalar(9, &t->b).name("e").section(9, t + 1, {{1, 0, 4}}).close();
  EXPECT_EQ(read_text("&NML T = 3, 4, 5 /\n", amp, h), 18);
  EXPECT_EQ(t->a, 3);
  EXPECT_EQ(t->b, 4);
  std::free(t);

  std::int32_t a[5] = {};
  struct row {
    const char* text;
    std::int32_t rc;
  };
  const row rows[] = {
      {"&NML A(1:5:9223372036854775797) = 1, 2 /", 18},
      {"&NML A(5:1:-9223372036854775797) = 3, 4 /", 18},
      {"&NML A(2:9223372036854775797) = 4*6 /", 0},
      {"&NML A(-9223372036854775797) = 1 /", 19},
      {"&NML A(9223372036854775797:1:-1) = 1 /", 19},
      {"&NML A = 9223372036854775797*0 /", 18},
  };
  for (const row& r : rows) {
    nml_group k;
    k.name("nml").name("a").section(9, a, {{1, 5, 4}});
    EXPECT_EQ(read_text(std::string(r.text) + "\n", amp, k), r.rc) << r.text;
  }
}

// However much input came before, names and values are still told apart by what follows
// them: undelimited CHARACTER values, logical values and INF after some thousand characters.
TEST(NmlRead, LongInputStillTellsNamesFromValues) {
  char s[4] = {'-', '-', '-', '-'};
  std::int32_t l = 0, i = 0;
  double x = 0;
  nml_group g;
  g.name("nml").name("s").text(s, 4).name("l").scalar(16, &l).name("i").scalar(9, &i);
  g.name("x").scalar(48, &x);
  std::string text = "&NML I = 1,";
  for (int k = 0; k < 60; ++k) text += "\n I = 2,                                                   ";
  text += "\n S = abc L = T X = INF I = 5 /\n";
  ASSERT_GT(text.size(), 3000u);
  ASSERT_EQ(read_text(text, amp, g), 0);
  EXPECT_EQ(std::string(s, 4), "abc ");
  EXPECT_NE(l, 0);
  EXPECT_TRUE(x > 1e308);
  EXPECT_EQ(i, 5);
}

TEST(NmlRead, StridesAndComplexKinds) {
  // A stride of 0 (every element the same storage) never divides.
  std::int32_t same = 0;
  nml_group g;
  g.name("nml").name("a").section(9, &same, {{1, 3, 0}});
  ASSERT_EQ(read_text(" &NML A = 1, 2, 3 /\n", 0, g), 0);
  EXPECT_EQ(same, 3);
  // COMPLEX codes map to their IEEE conversions.
  float z29[2] = {};
  double z44[2] = {};
  nml_group c;
  c.name("nml").name("p").scalar(29, z29).name("q").scalar(44, z44);
  ASSERT_EQ(read_text(" &NML P = (1.5, 2.5), Q = (0.25, -8) /\n", 0, c), 0);
  EXPECT_EQ(z29[0], 1.5f);
  EXPECT_EQ(z29[1], 2.5f);
  EXPECT_EQ(z44[0], 0.25);
  EXPECT_EQ(z44[1], -8.0);
}

TEST(NmlRead, InternalFiles) {
  char text[3][12];
  std::memcpy(text, "&NML A=1,   2, I=4 /x.. ...........", 36);
  table_values v;
  nml_group g;
  g.array(56, text, sizeof text, 12);
  v.group(g);
  ASSERT_EQ(read_nml_internal(amp | FOR_SF_ERR, g), 0);
  EXPECT_EQ(ints(v.a, 2), "1 2");
  EXPECT_EQ(v.i, 4);
  // Past the last element: the end of the file.
  char part[2][8];
  std::memcpy(part, "&NML A=1,   3   ", 16);
  table_values w;
  nml_group h;
  h.array(56, part, sizeof part, 8);
  w.group(h);
  EXPECT_EQ(read_nml_internal(amp | FOR_SF_ERR | FOR_SF_END, h), -1);
  EXPECT_EQ(ints(w.a, 2), "1 3");
  // Records of no characters hold nothing, however many bytes the item claims: the end of
  // the file at once, never an endless run of empty records.
  table_values z;
  nml_group k;
  k.array(56, text, sizeof text, 0);
  z.group(k);
  EXPECT_EQ(read_nml_internal(amp | FOR_SF_ERR | FOR_SF_END, k), -1);
}

// A value that ends exactly where the internal file ends is stored; the end of the file
// inside the group then ends the statement, as it does after a trailing blank.
TEST(NmlRead, ValueAtTheEndOfAnInternalFile) {
  struct c {
    const char* text;
    std::int32_t result, i, j;
  } cases[] = {
      {"&nml i=1", -1, 1, -1},         {"&nml i=1 ", -1, 1, -1},
      {"&nml i=1,j=2", -1, 1, 2},      {"&nml i=1,j=-23", -1, 1, -23},
      {"&nml i=1,j=2,", -1, 1, 2},     {"&nml i=1,j=", -1, 1, -1},
      {"&nml i=1,j=2/", 0, 1, 2},      {"&nml i=-4 j=5", -1, -4, 5},
  };
  for (const auto& k : cases) {
    const std::string text = k.text;
    std::vector<char> file(text.begin(), text.end());  // no byte past the file's end
    std::int32_t i = -1, j = -1;
    nml_group g;
    g.array(56, file.data(), file.size(), file.size());
    g.name("nml").name("i").scalar(9, &i).name("j").scalar(9, &j);
    EXPECT_EQ(read_nml_internal(amp | FOR_SF_ERR | FOR_SF_END, g), k.result) << k.text;
    EXPECT_EQ(i, k.i) << k.text;
    EXPECT_EQ(j, k.j) << k.text;
  }
}

ZRT_CHILD(nml_read_queries) {
  temp_dir dir;
  const std::string path = dir.file("q.nml");
  write_file(path, " ?\n =?\n &NML N = 5 /\n");
  zrt::plat::env_set("FORT130", path.c_str());
  std::int32_t n = 3;
  nml_group g;
  g.name("nml").name("n").scalar(9, &n);
  const std::int32_t r = read_nml(130, FOR_SF_ERR | amp, g);
  std::printf("rc %d n %d\n", r, n);
  return 0;
}

TEST(NmlRead, QueriesWriteTheGroupOnTheTypeUnit) {
  const child_result r = run_child("nml_read_queries");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lf_lines(r.out), " &NML\n N\n /\n &NML\n N       =           3\n /\nrc 0 n 5\n");
}

}  // namespace

namespace {

// User-defined input: the procedure reads its value text with a formatted READ on the unit.
void read_pair(void* object, std::int32_t* unit, const char* iotype, void*, std::int32_t* iostat,
               char*, std::int64_t iotype_len, std::int64_t) {
  if (std::string(iotype, static_cast<std::size_t>(iotype_len)) != "NAMELIST") {
    *iostat = 99;
    return;
  }
  auto* v = static_cast<std::int32_t*>(object);
  const std::string fmt = "(1X,I2,1X,I2)";
  for_fmt_text text{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  call_items it;
  it.by_address(9, &v[0]).by_address(9, &v[1]).end_list();
  for_iocb cb{};
  *iostat = for_read_seq_fmt(&cb, *unit, FOR_SF_ERR | FOR_SF_FMT_TEXT, it.desc.data(),
                             it.slots.data(), &text);
}

void failing_read(void*, std::int32_t*, const char*, void*, std::int32_t* iostat, char*,
                  std::int64_t, std::int64_t) {
  *iostat = 7;
}

TEST(NmlRead, UserDefinedInputRunsAsAChild) {
  std::int32_t pair[2] = {0, 0};
  std::int32_t n = 0;
  nml_group g;
  g.name("nml").name("p").udio(pair, reinterpret_cast<void*>(&read_pair)).name("n").scalar(9, &n);
  ASSERT_EQ(read_text("&NML P= 12 34, N = 5 /\n", amp, g), 0);
  EXPECT_EQ(pair[0], 12);
  EXPECT_EQ(pair[1], 34);
  EXPECT_EQ(n, 5);
  nml_group h;
  h.name("nml").name("p").udio(pair, reinterpret_cast<void*>(&failing_read));
  EXPECT_EQ(read_text("&NML P= 1 /\n", amp, h), 7);
}

// A whole-structure assignment whose middle component has user-defined input: the
// components before and after it take values, the procedure reads its own.
TEST(NmlRead, UserDefinedComponentOfAWholeStructure) {
  struct with_pair {
    std::int32_t id;
    std::int32_t pair[2];
    float r;
  };
  auto group = [](nml_group& g, with_pair& v, void* proc) {
    g.name("nml").name("t").derived(&v, sizeof v, sizeof v).name("id").scalar(9, &v.id);
    g.name("p").udio(v.pair, proc).name("r").scalar(26, &v.r).close();
  };
  struct row {
    const char* text;
    std::int32_t rc;
    with_pair want;
  };
  // clang-format off
  const row rows[] = {
      {"&NML T = 3, 12 34, 2.5 /\n", 0, {3, {12, 34}, 2.5f}},
      {"&NML T = 3, 56 78,\n 0.5 /\n", 0, {3, {56, 78}, 0.5f}},
      {"&NML T = 3, 12 34, , /\n", 0, {3, {12, 34}, -1.0f}},
      {"&NML T = 3, 12 34 /\n", 0, {3, {12, 34}, -1.0f}},
      {"&NML T = 3 /\n", 0, {3, {-1, -1}, -1.0f}},
      {"&NML T = 3, 12 34, 1.0, 2.0 /\n", 18, {3, {12, 34}, 1.0f}},
  };
  // clang-format on
  for (const row& r : rows) {
    with_pair v{-1, {-1, -1}, -1.0f};
    nml_group g;
    group(g, v, reinterpret_cast<void*>(&read_pair));
    EXPECT_EQ(read_text(r.text, amp, g), r.rc) << r.text;
    EXPECT_EQ(v.id, r.want.id) << r.text;
    EXPECT_EQ(v.pair[0], r.want.pair[0]) << r.text;
    EXPECT_EQ(v.pair[1], r.want.pair[1]) << r.text;
    EXPECT_EQ(v.r, r.want.r) << r.text;
  }
  // The procedure's failure is the statement's, with its IOSTAT value.
  with_pair v{-1, {-1, -1}, -1.0f};
  nml_group g;
  group(g, v, reinterpret_cast<void*>(&failing_read));
  EXPECT_EQ(read_text("&NML T = 3, 1 2, 4.0 /\n", amp, g), 7);
  EXPECT_EQ(v.id, 3);
}

// The value of a user-defined component may follow the value before it after blanks, record
// ends and comments only; a name, a separator or the group's end that follows is no value.
TEST(NmlRead, UserDefinedComponentAfterBlanks) {
  struct with_pair {
    std::int32_t id;
    std::int32_t pair[2];
    float r;
  };
  struct row {
    const char* text;
    for_stmt_flags flags;
    std::int32_t rc;
    with_pair want;
    std::int32_t n;
  };
  // clang-format off
  const row rows[] = {
      {"&NML T = 3 12 34, 2.5 /\n", amp, 0, {3, {12, 34}, 2.5f}, -1},
      {"&NML T = 3 12 34 2.5 /\n", amp, 0, {3, {12, 34}, 2.5f}, -1},
      {"&NML T = 3\n 12 34 2.5 /\n", amp, 0, {3, {12, 34}, 2.5f}, -1},
      {"&NML T = 3   \n\n 12 34 2.5 /\n", amp, 0, {3, {12, 34}, 2.5f}, -1},
      {"&NML T = 3 ! the id\n 12 34 2.5 /\n", amp, 0, {3, {12, 34}, 2.5f}, -1},
      {"&NML T = 3 , 12 34 /\n", amp, 0, {3, {12, 34}, -1.0f}, -1},
      {"&NML T = 3 N = 4 /\n", amp, 0, {3, {-1, -1}, -1.0f}, 4},
      {"&NML T = 3\n N = 4 /\n", amp, 0, {3, {-1, -1}, -1.0f}, 4},
      {"&NML T = 3 ! the id\n N = 4 /\n", amp, 0, {3, {-1, -1}, -1.0f}, 4},
      {"&NML T = 3 ! the id\n ! and more\n\n N = 4 /\n", amp, 0, {3, {-1, -1}, -1.0f}, 4},
      {"&NML T = 3   /\n", amp, 0, {3, {-1, -1}, -1.0f}, -1},
      {"$NML T = 3\n 12 34 2.5 $END\n", amp, 0, {3, {12, 34}, 2.5f}, -1},
      {"&NML T = 3 12 34 2.5 1.0 /\n", amp, 18, {3, {12, 34}, 2.5f}, -1},
  };
  // clang-format on
  for (const row& r : rows) {
    with_pair v{-1, {-1, -1}, -1.0f};
    std::int32_t n = -1;
    nml_group g;
    g.name("nml").name("t").derived(&v, sizeof v, sizeof v).name("id").scalar(9, &v.id);
    g.name("p").udio(v.pair, reinterpret_cast<void*>(&read_pair)).name("r").scalar(26, &v.r);
    g.close().name("n").scalar(9, &n);
    EXPECT_EQ(read_text(r.text, r.flags, g), r.rc) << r.text;
    EXPECT_EQ(v.id, r.want.id) << r.text;
    EXPECT_EQ(v.pair[0], r.want.pair[0]) << r.text;
    EXPECT_EQ(v.pair[1], r.want.pair[1]) << r.text;
    EXPECT_EQ(v.r, r.want.r) << r.text;
    EXPECT_EQ(n, r.n) << r.text;
  }
  with_pair v{-1, {-1, -1}, -1.0f};
  nml_group g;
  g.name("nml").name("t").derived(&v, sizeof v, sizeof v).name("id").scalar(9, &v.id);
  g.name("p").udio(v.pair, reinterpret_cast<void*>(&failing_read)).name("r").scalar(26, &v.r);
  g.close();
  EXPECT_EQ(read_text("&NML T = 3 1 2 4.0 /\n", amp, g), 7);
}

// A path through an array of structures to a user-defined component: the procedure reads
// the value of every selected element in turn.
TEST(NmlRead, UserDefinedComponentsOnAPath) {
  struct with_pair {
    std::int32_t id;
    std::int32_t pair[2];
    float r;
  };
  struct row {
    const char* text;
    std::int32_t rc;
    std::int32_t want[4];
  };
  // clang-format off
  const row rows[] = {
      {"&NML T(1:2)%P = 12 34, 56 78 /\n", 0, {12, 34, 56, 78}},
      {"&NML T(1:2)%P = 12 34 56 78 /\n", 0, {12, 34, 56, 78}},
      {"&NML T(1:2)%P = 12 34\n 56 78 /\n", 0, {12, 34, 56, 78}},
      {"&NML T(2)%P = 56 78 /\n", 0, {-1, -1, 56, 78}},
      {"&NML T(1:2)%P = 12 34 /\n", 0, {12, 34, -1, -1}},
      {"&NML T(1:2)%P = 11 22, 33 44, 55 /\n", 18, {11, 22, 33, 44}},
  };
  // clang-format on
  for (const row& r : rows) {
    with_pair v[2] = {{-1, {-1, -1}, -1.0f}, {-1, {-1, -1}, -1.0f}};
    nml_group g;
    g.name("nml").name("t").derived_section(v, {{1, 2, sizeof(with_pair)}}, sizeof(with_pair));
    g.name("id").scalar(9, &v[0].id).name("p").udio(v[0].pair, reinterpret_cast<void*>(&read_pair));
    g.name("r").scalar(26, &v[0].r).close();
    EXPECT_EQ(read_text(r.text, amp, g), r.rc) << r.text;
    const std::int32_t got[4] = {v[0].pair[0], v[0].pair[1], v[1].pair[0], v[1].pair[1]};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], r.want[k]) << r.text << " " << k;
    EXPECT_EQ(v[0].id, -1) << r.text;
    EXPECT_EQ(v[1].id, -1) << r.text;
  }
}

}  // namespace

// A group of a thousand objects whose names share prefixes and mix cases, with a structure
// among them whose components repeat group names, and a name given twice (the first one
// takes the value).  Many assignments, out of order and repeated, go through the group's
// name index; a few go through the plain search.
struct big_group {
  static constexpr int k = 1000;
  std::vector<std::string> names;
  std::vector<std::int32_t> v;
  std::int32_t twin = -1;
  struct pair {
    std::int32_t a, b;
  } t{-1, -1};
  big_group() : v(k + 1, -1) {
    names.reserve(k + 1);
    for (int i = 1; i <= k; ++i) names.push_back((i % 3 ? "x" : "X") + std::to_string(i));
  }
  // `broken_after`: an entry the decoder refuses in place of the name after that object;
  // `noisy`: one it reports as an internal fault.
  void group(nml_group& g, int broken_after = 0, bool noisy = false) {
    g.name("big");
    for (int i = 1; i <= k; ++i) {
      g.name(names[i - 1].c_str()).scalar(9, &v[i]);
      if (i == 500) {
        g.name("t").derived(&t, 8, 8);
        g.name("x1").scalar(9, &t.a).name("X2").scalar(9, &t.b).close();
      }
      if (i == broken_after) {
        g.desc.push_back(noisy ? for_item_desc{9, 9} : for_item_desc{99, 3});
        g.slots.push_back(0);
      }
    }
    g.name("x7").scalar(9, &twin);
  }
};

// `many` assignments to early objects, spelled as the group spells them, then `last`.
std::int32_t read_big(int many, const std::string& last, for_stmt_flags flags, int broken_after,
                      bool noisy = false) {
  big_group c;
  nml_group h;
  c.group(h, broken_after, noisy);
  std::string in = "&big\n";
  for (int i = 0; i < many; ++i) in += " " + c.names[(i * 7) % 89 + 1] + " = 1\n";
  in += " " + last + " = 2 /\n";
  return read_text(in, amp | flags, h);
}

// An entry the decoder reports as an internal fault ends the process: never met while the
// names are found before it.
ZRT_CHILD(nml_read_before_fault) {
  const std::int32_t plain = read_big(0, "x50", 0, 100, true);
  const std::int32_t indexed = read_big(60, "x50", 0, 100, true);
  std::printf("%d %d\n", plain, indexed);
  return 0;
}

TEST(NmlRead, LargeGroupsFindEveryObject) {
  big_group b;
  nml_group g;
  b.group(g);
  std::string text = "&BIG\n";
  for (int i = b.k; i >= 1; --i) {
    const std::string n = (i % 2 ? "X" : "x") + std::to_string(i);
    text += " " + n + " = " + std::to_string(i * 10) + "\n";
  }
  text += " x5 = 55, X999 = 9, t%x1 = 1, T%x2 = 2, x1000 = 3 /\n";
  ASSERT_EQ(read_text(text, amp, g), 0);
  for (int i = 1; i <= b.k; ++i) {
    const int want = i == 5 ? 55 : i == 999 ? 9 : i == 1000 ? 3 : i * 10;
    ASSERT_EQ(b.v[i], want) << i;
  }
  EXPECT_EQ(b.twin, -1);
  EXPECT_EQ(b.t.a, 1);
  EXPECT_EQ(b.t.b, 2);

  struct row {
    int many;  // assignments before the last one
    const char* last;
    for_stmt_flags flags;
    int broken_after;
    std::int32_t rc;
  };
  // clang-format off
  const row rows[] = {
      {0, "nope", 0, 0, 19}, {300, "nope", 0, 0, 19},
      {300, "x10000", 0, 0, 19}, {300, "x", 0, 0, 19},
      {300, "x10 ", 0, 0, 0}, {300, "X1", 0, 0, 0},
      // Exact names: the cases must be those of the group.
      {0, "X1", FOR_SF_NML_EXACT, 0, 19}, {300, "X1", FOR_SF_NML_EXACT, 0, 19},
      {300, "x1", FOR_SF_NML_EXACT, 0, 0}, {300, "X3", FOR_SF_NML_EXACT, 0, 0},
      // A broken entry: the objects before it are found, any other name meets it.
      {0, "x50", 0, 100, 0}, {60, "x50", 0, 100, 0},
      {0, "x101", 0, 100, 48}, {60, "x101", 0, 100, 48},
      {60, "nope", 0, 100, 48},
  };
  // clang-format on
  for (const row& r : rows) {
    const std::int32_t got = read_big(r.many, r.last, r.flags, r.broken_after);
    EXPECT_EQ(got, r.rc) << r.many << " " << r.last << " " << r.broken_after;
  }
  const child_result c = run_child("nml_read_before_fault");
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(lf_lines(c.out), "0 0\n");
  EXPECT_EQ(c.err, "");
}
