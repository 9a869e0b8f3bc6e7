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
#include "zorbelrt/dope_vector.h"

using namespace zrt::test;

namespace {

const std::pair<const char*, std::string> k_fixtures[] = {
#include "fmt_fixtures.inc"
};

std::string fixture(const char* name) {
  for (const auto& f : k_fixtures)
    if (std::strcmp(f.first, name) == 0) return lf_lines(f.second);
  return {};
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

struct fmt_case {
  const char* format;
  std::function<void(write_list&)> items;
  int records;
};

double g_a[10];

// The cases of tests/fixtures/formatted/make_fmt_write.f90, in its order.
std::vector<fmt_case> standard_cases() {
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
  return {};
}

}  // namespace

TEST(FmtWrite, StandardDescriptorsAsGfortranWritesThem) {
  const std::vector<std::string> want = lines(fixture("fmt_write"));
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
    for (int r = 0; r < c.records && line + r < want.size(); ++r)
      starred = starred || want[line + r].find('*') != std::string::npos;
    line += static_cast<std::size_t>(c.records);
    EXPECT_EQ(write_fmt(30, FOR_SF_ERR, c.format, l), starred ? 63 : 0) << c.format;
  }
  const std::vector<std::string> got = lines(f.contents());
  std::size_t at = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (int r = 0; r < cases[i].records; ++r, ++at) {
      ASSERT_LT(at, got.size()) << cases[i].format;
      ASSERT_LT(at, want.size()) << cases[i].format;
      const std::string own = differs(i);
      EXPECT_EQ(got[at], own.empty() ? want[at] : own) << "case " << i << " " << cases[i].format;
    }
  }
  EXPECT_EQ(got.size(), want.size());
}
