// Error queries: ERRSNS and its forms, GERROR, PERROR's record, the ERRMSG= text and the
// run-time checks of variables used before they were defined.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/errquery.h"
#include "core/io_error.h"
#include "platform/query.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "units/keyword_list.h"
#include "zorbelrt/errquery.h"
#include "zorbelrt/units.h"

using namespace zrt::test;

namespace {

// Zeroing the five numbers is not enough: the specifier name is wiped separately because reading
// the record through for_errsns leaves it in place, and a name left by one test could then turn up
// in the text of another.
void clear_record() {
  for_errsns_load(0, 0, 0, 0, 0);
  std::memset(for__errsns.specifier_name, 0, sizeof for__errsns.specifier_name);
}

// OPEN of a file that is not there, with IOSTAT=: error 29 on the unit.
std::int32_t failed_open(std::int32_t unit, const std::string& file) {
  specifiers s;
  s.text(s_file, file.c_str()).text(s_status, "OLD");
  return run_statement(for_open, unit, f_iostat, s);
}

// The variable starts full of '#', so a byte the call fails to write shows up as a mismatch
// instead of passing for blank padding.
std::string gerror(std::size_t n) {
  std::string v(n, '#');
  for_gerror_(v.data(), n);
  return v;
}

// The expected text is asked of the platform at run time, because the wording for one code differs
// between systems.
std::string os_text(std::uint32_t code) {
  char t[512];
  zrt::plat::os_error_text(code, t, sizeof t);
  return t;
}

}  // namespace

TEST(Errsns, AfterNoErrorAllZero) {
  clear_record();
  // Starting from 9 proves that the zeros are really stored; variables left alone would fail the
  // loop below.
  std::int32_t v[5] = {9, 9, 9, 9, 9};
  EXPECT_EQ(for_errsns(&v[0], &v[1], &v[2], &v[3], &v[4]), 0);
  for (std::int32_t x : v) EXPECT_EQ(x, 0);
}

TEST(Errsns, AfterAnIoErrorThenClearedByReading) {
  clear_record();
  temp_dir dir;
  ASSERT_EQ(failed_open(41, dir.file("missing.dat")), 29);
  std::int32_t n = 0, sys = -1, st = 9, unit = 0, cond = 9;
  // The copy has to be taken before for_errsns, which clears the record as it reads. The system
  // code is compared with this copy rather than a constant because its value depends on the
  // platform.
  const for_errsns_record kept = for__errsns;
  for_errsns(&n, &sys, &st, &unit, &cond);
  EXPECT_EQ(n, 29);
  EXPECT_EQ(static_cast<std::uint32_t>(sys), kept.system_error);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(unit, 41);
  EXPECT_EQ(cond, 0);
  std::int32_t again[5] = {9, 9, 9, 9, 9};
  for_errsns(&again[0], &again[1], &again[2], &again[3], &again[4]);
  for (std::int32_t x : again) EXPECT_EQ(x, 0);
}

TEST(Errsns, OnlyTheGivenVariablesAreWrittenAndTheRecordIsCleared) {
  for_errsns_load(24, 3, 4, 5, 6);
  std::memcpy(for__errsns.specifier_name, "STATUS", 6);
  std::int32_t n = 0, unit = 0;
  // A null pointer skips that value, yet the whole record is still cleared, including the 3, 4 and
  // 6 that nobody asked for.
  for_errsns(&n, nullptr, nullptr, &unit, nullptr);
  EXPECT_EQ(n, 24);
  EXPECT_EQ(unit, 5);
  EXPECT_EQ(for__errsns.error_number, 0u);
  EXPECT_EQ(for__errsns.system_error, 0u);
  EXPECT_EQ(for__errsns.status, 0u);
  EXPECT_EQ(for__errsns.unit, 0);
  EXPECT_EQ(for__errsns.condition, 0u);
  EXPECT_EQ(std::string(for__errsns.specifier_name), "STATUS");  // the name stays
  clear_record();
}

// Each value is cut to its low 16 bits without an error: 0x12345 gives 0x2345, 70000 (0x11170)
// gives 0x1170, which is 4464, and -2 stays -2.
TEST(Errsns, SixteenBitFormTakesTheLowHalves) {
  for_errsns_load(0x12345, -2, 7, 70000, 1);
  std::int16_t v[5] = {9, 9, 9, 9, 9};
  EXPECT_EQ(for_errsns_w(&v[0], &v[1], &v[2], &v[3], &v[4]), 0);
  EXPECT_EQ(v[0], 0x2345);
  EXPECT_EQ(v[1], -2);
  EXPECT_EQ(v[2], 7);
  EXPECT_EQ(v[3], static_cast<std::int16_t>(70000 & 0xFFFF));
  EXPECT_EQ(v[4], 1);
  EXPECT_EQ(for__errsns.error_number, 0u);
}

TEST(Gerror, TextsOfTheLastError) {
  temp_dir dir;
  const std::string f = dir.file("here.txt");
  write_file(f, "");
  specifiers o;
  o.text(s_file, f.c_str());
  // Unit 42 stays open through the whole table, since the file name in a text is looked up from
  // the unit number at the time of the query. Unit 43 is never opened here, so its text ends after
  // "file ".
  ASSERT_EQ(run_statement(for_open, 42, f_iostat, o), 0);
  const std::string eof = "end-of-file during read, unit 42, file " + f;

  struct row {
    const char* what;
    std::int32_t number, system, unit;
    const char* specifier;
    std::string want;
  } rows[] = {
      {"no error", 0, 0, 0, nullptr, ""},
      {"end of file on a connected unit", 24, 0, 42, nullptr, eof},
      {"a unit that is not connected has no file name", 24, 0, 43, nullptr,
       "end-of-file during read, unit 43, file "},
      {"a conflict names its specifier", 104, 0, 42, "STATUS",
       "incorrect STATUS specifier value for connected file, unit 42, file " + f},
      {"a text without conversions", 41, 0, 42, nullptr, "insufficient virtual memory"},
      {"other conversions stand as they are", 174, 0, 42, nullptr, "SIGSEGV, %s"},
      {"arguments in another order stand too", 8, 0, 42, nullptr,
       "internal consistency check failure, file %s, line %d"},
      {"a missing number", 999, 0, 42, nullptr, "Message not found"},
      {"the system's text wins", 29, 2, 42, nullptr, os_text(2)},
      {"a system code without text leaves the Fortran text", 24, 99999, 42, nullptr, eof},
  };
  for (const row& r : rows) {
    // The name must be all zeros before each row: the memcpy below copies no terminator, and rows
    // without a specifier would otherwise inherit the name of the row before.
    clear_record();
    for_errsns_load(r.number, r.system, 0, r.unit, 0);
    if (r.specifier) std::memcpy(for__errsns.specifier_name, r.specifier, std::strlen(r.specifier));
    std::string want = r.want;
    // GERROR blank-pads to the variable's length. The resize also cuts, so with a very long
    // temporary path both sides stop at 200 characters.
    want.resize(200, ' ');
    EXPECT_EQ(gerror(200), want) << r.what;
  }
  // Cut at the variable's length.
  for_errsns_load(24, 0, 0, 42, 0);
  EXPECT_EQ(gerror(10), "end-of-fil");
  // strncpy rules underneath: NUL-filled when shorter, unterminated when it fills the area.
  char area[60];
  // The area is larger than the count passed, so a write past the count would destroy a '#'. With
  // 10, all ten bytes are text and no NUL follows; with 40, the 27-character text is followed by
  // NULs up to index 39.
  std::memset(area, '#', sizeof area);
  for__last_error_text(area, 10);
  EXPECT_EQ(std::string(area, 11), "end-of-fil#");
  for_errsns_load(41, 0, 0, 42, 0);
  std::memset(area, '#', sizeof area);
  for__last_error_text(area, 40);
  EXPECT_EQ(std::string(area, 27), "insufficient virtual memory");
  EXPECT_EQ(area[27], '\0');
  EXPECT_EQ(area[39], '\0');
  EXPECT_EQ(area[40], '#');
  clear_record();
  specifiers c;
  run_statement(for_close, 42, f_iostat, c);
}

TEST(Gerror, LongFileNameDoesNotOverrunTheText) {
  temp_dir dir;
  // The file name alone is 204 characters, so the whole text is well beyond the lengths used in
  // the table above, while 600 leaves room to check the blanks after it.
  const std::string f = dir.file(std::string(200, 'n') + ".txt");
  specifiers o;
  o.text(s_file, f.c_str());
  ASSERT_EQ(run_statement(for_open, 44, f_iostat, o), 0);
  for_errsns_load(24, 0, 0, 44, 0);
  const std::string want = "end-of-file during read, unit 44, file " + f;
  std::string got = gerror(600);
  EXPECT_EQ(got.substr(0, want.size()), want);
  EXPECT_EQ(got.find_first_not_of(' ', want.size()), std::string::npos);
  clear_record();
  specifiers c;
  run_statement(for_close, 44, f_iostat, c);
}

TEST(Errmsg, FormattedCatalogTexts) {
  char v[40];
  for_errmsg(41, v, sizeof v);
  EXPECT_EQ(std::string(v, sizeof v), "insufficient virtual memory             ");
  // The text up to "file " takes 38 characters, so only "f." of the name fits in 40. No terminator
  // is stored, hence the strings built with an explicit length.
  for_errmsg(24, v, sizeof v, 5, "f.dat");
  EXPECT_EQ(std::string(v, sizeof v), "end-of-file during read, unit 5, file f.");
  char small[5];
  for_errmsg(29, small, sizeof small, 1, "x");
  EXPECT_EQ(std::string(small, 5), "file ");
  for_errmsg(999, v, sizeof v);
  EXPECT_EQ(trimmed(v, sizeof v), "Message not found");
  // A result longer than the work area is cut there, not written past it.
  const std::string huge(9000, 'h');
  std::string big(9100, '#');
  for_errmsg(29, big.data(), big.size(), 7, huge.c_str());
  EXPECT_EQ(big.substr(0, 25), "file not found, unit 7, f");
  // The fixed part "file not found, unit 7, file " is 29 characters, so the full text would be
  // 9029 and would fit the 9100-byte variable. The cut at 8195 therefore comes from the work area,
  // and blanks fill the rest.
  EXPECT_EQ(big.find_first_not_of('h', 30), 8195u);
  EXPECT_EQ(big.find_first_not_of(' ', 8195), std::string::npos);
}

ZRT_CHILD(perror_record) {
  if (argc > 0 && std::strcmp(argv[0], "eof") == 0) for_errsns_load(24, 0, 0, 5, 0);
  // A command-line argument cannot contain a NUL, so the word "nul" stands for a prefix that
  // begins with one. The length passed is 3, although nothing precedes the NUL.
  if (argc > 1 && std::strcmp(argv[1], "nul") == 0)
    for_perror_("\0ab", 3);
  else if (argc > 1)
    for_perror_(argv[1], std::strlen(argv[1]));
  else
    for_perror_("", 0);
  return 0;
}

// Each case runs in a child process so that its standard error can be captured whole. A prefix of
// nonzero length brings ": " even if it starts with NUL and prints as nothing, while a zero length
// drops both. The record begins with a blank, and the blank after "file" is gone.
TEST(Perror, RecordOnUnitZero) {
  struct row {
    std::vector<std::string> args;
    std::string record;
  } rows[] = {
      {{"eof", "[myprog]"}, " [myprog]: end-of-file during read, unit 5, file\n"},
      {{"eof"}, " end-of-file during read, unit 5, file\n"},
      {{"none", "[myprog]"}, " [myprog]: \n"},
      {{"none", "nul"}, " : \n"},
  };
  for (const row& r : rows) {
    child_options o;
    o.args = r.args;
    const child_result c = run_child("perror_record", o);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(lf_lines(c.err), r.record) << r.args.size();
    EXPECT_EQ(c.out, "");
  }
}

// PERROR writes a record of its own between the load and the query. Reading 24 afterwards shows
// that neither that write nor PERROR itself resets the error, unlike for_errsns.
ZRT_CHILD(perror_then_errsns) {
  for_errsns_load(24, 0, 0, 5, 0);
  for_perror_("p", 1);
  std::int32_t n = 9;
  for_errsns(&n, nullptr, nullptr, nullptr, nullptr);
  std::printf("%d\n", n);
  return 0;
}

TEST(Perror, SuccessfulWriteLeavesTheRecord) {
  const child_result c = run_child("perror_then_errsns");
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(lf_lines(c.out), "24\n");
}

// These checks end the process, so they need a child. The return of 0 is reached only if a check
// came back, and the parent's status comparison then fails.
ZRT_CHILD(rtc_uninit) {
  if (argc > 0 && std::strcmp(argv[0], "src") == 0)
    for__rtc_uninit_use_src("x", "solve");
  else
    for__rtc_uninit_use("x");
  return 0;
}

TEST(RunTimeChecks, UndefinedVariablesEndTheProgram) {
  child_options plain;
  const child_result a = run_child("rtc_uninit", plain);
  EXPECT_EQ(a.status, visible_status(193));
  EXPECT_NE(a.err.find("forrtl: severe (193): Run-Time Check Failure. The variable 'x' is being "
                       "used without being defined"),
            std::string::npos)
      << a.err;
  child_options src;
  src.args = {"src"};
  const child_result b = run_child("rtc_uninit", src);
  EXPECT_EQ(b.status, visible_status(194));
  EXPECT_NE(b.err.find("The variable 'x' is being used in 'solve' without being defined"),
            std::string::npos)
      << b.err;
}
