// Specifier value tables, device names, the F_UFMTENDIAN and FOR_FMT_TERMINATOR grammar,
// conversion defaults and the start-up size defaults.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "env_guard.h"
#include "records/for_desc_item.h"
#include "support/child.h"
#include "units/for_io_env.h"
#include "units/for_keyword_value.h"
#include "units/for_lub.h"

using zrt::test::env_guard;

namespace {

// ---- value lookup -------------------------------------------------------------------

struct lookup_case {
  const char* text;
  int code;
  // Chooses the error number for text that is not in the table: 1 gives 45, 2 gives 115, and 3 and
  // 7 give 116. It has no effect on a successful lookup.
  int context;
  int rc;
  std::int64_t value;
};

TEST(KeywordValue, LookupTable) {
  // Case and trailing blanks do not matter, but a leading or inner blank does: "yes  " is found, "
  // YES" and "Y ES" are not. Values belong to their keyword code, so the same word can differ:
  // "processor_defined" is 6 under code 81 and 1 under code 83. Two words may also share a value,
  // as "keep" and "SAVE" do.
  const lookup_case cases[] = {
      {"yes  ", 60, 3, 0, 2},
      {" YES", 60, 3, 116, -1},
      {" ", 60, 1, 45, -1},
      {"", 26, 2, 115, -1},
      {"Old", 26, 1, 0, 1},
      {"OLD  ", 26, 1, 0, 1},
      {"old", 26, 2, 0, 1},
      {"scratch", 26, 1, 0, 3},
      {"replace", 26, 1, 0, 5},
      {"keep", 12, 2, 0, 1},
      {"SAVE", 12, 2, 0, 1},
      {"print/delete", 12, 2, 0, 5},
      {"submit/delete", 12, 2, 0, 6},
      {"delete ", 12, 2, 0, 2},
      {"sequential", 2, 1, 0, 1},
      {"append", 2, 1, 0, 3},
      {"stream", 2, 1, 0, 5},
      {"keyed", 2, 1, 0, 4},
      {"zero", 6, 3, 0, 1},
      {"null", 6, 3, 0, 2},
      {"fortran", 8, 1, 0, 1},
      {"none", 8, 1, 0, 3},
      {"binary", 15, 1, 0, 4},
      {"formatted  ", 15, 1, 0, 1},
      {"unformatted", 15, 1, 0, 2},
      {"indexed", 18, 1, 0, 3},
      {"VARIABLE", 23, 1, 0, 2},
      {"stream_crlf", 23, 1, 0, 8},
      {"stream_lf", 23, 1, 0, 6},
      {"stream_cr", 23, 1, 0, 7},
      {"native", 52, 1, 0, 9},
      {"cray", 52, 1, 0, 6},
      {"ibm", 52, 1, 0, 5},
      {"little_endian", 52, 1, 0, 2},
      {"readwrite", 58, 1, 0, 2},
      {"write", 67, 1, 0, 3},
      {"quote", 59, 3, 0, 3},
      {"apostrophe", 59, 3, 0, 1},
      {"no", 60, 3, 0, 1},
      {"rewind", 61, 1, 0, 3},
      {"denyrw", 68, 1, 0, 4},
      {"compat", 68, 1, 0, 1},
      {"no", 71, 1, 0, 1},
      {"yes", 75, 1, 0, 2},
      {"nearest", 81, 3, 0, 4},
      {"processor_defined", 81, 3, 0, 6},
      {"comma", 82, 3, 0, 2},
      {"point", 82, 3, 0, 1},
      {"processor_defined", 83, 3, 0, 1},
      {"suppress", 83, 3, 0, 3},
      {"utf-8", 84, 1, 0, 2},
      {"default", 84, 1, 0, 1},
      {"maybe", 60, 7, 116, -1},
      {"SEQUENTIAL", 15, 1, 45, -1},
      {"YESS", 60, 2, 115, -1},
      {"Y ES", 60, 1, 45, -1},
  };
  for (const auto& c : cases) {
    // Starts at -1, the value the failing rows expect, so those rows show that a failed lookup
    // leaves the output alone.
    std::int64_t v = -1;
    const int rc = for__lookup_keyword_value(c.text, static_cast<std::int32_t>(std::strlen(c.text)),
                                             c.code, &v, c.context);
    EXPECT_EQ(rc, c.rc) << "[" << c.text << "] code " << c.code;
    EXPECT_EQ(v, c.value) << "[" << c.text << "] code " << c.code;
  }
}

TEST(KeywordValue, LengthIsHonouredNotTheTerminator) {
  std::int64_t v = 0;
  // Fortran text has no terminator. Of "OLDXX" only the first 3 characters count, which gives OLD
  // and the value 1.
  EXPECT_EQ(for__lookup_keyword_value("OLDXX", 3, 26, &v, 1), 0);
  EXPECT_EQ(v, 1);
}

TEST(KeywordValue, HeapFailureIsReturned) {
  std::int64_t v = -1;
  // Makes the next allocation fail. The result is 41 and not the 116 that context 3 gives for
  // unknown text, so running out of memory is told apart from a bad value. The injection is turned
  // off before anything else can allocate.
  zrt::inject_heap_failures(1);
  EXPECT_EQ(for__lookup_keyword_value("YES", 3, 60, &v, 3), 41);
  zrt::inject_heap_failures(0);
  EXPECT_EQ(v, -1);
}

TEST(KeywordValue, TablesAreUpperCaseAndEndAtZero) {
  const int codes[] = {2,  6,  8,  12, 15, 18, 23, 26, 52, 58, 59,
                       60, 61, 67, 68, 71, 75, 81, 82, 83, 84};
  for (int code : codes) {
    const for_keyword_value* t = for__keyword_table(code);
    ASSERT_NE(t, nullptr) << code;
    int n = 0;
    // An entry with value 0, taken as a signed byte, ends the table. That is why no real keyword
    // can have the value 0.
    for (; static_cast<std::int8_t>(t[n].value) != 0; ++n) {
      // The stored length has to agree with the text, and the text has to be free of lower-case
      // letters, because input in any case is matched against it.
      EXPECT_EQ(std::strlen(t[n].text), t[n].length);
      for (const char* p = t[n].text; *p; ++p) EXPECT_FALSE(*p >= 'a' && *p <= 'z') << t[n].text;
    }
    EXPECT_GT(n, 0) << code;
  }
  // A keyword without a value table gives null here, while a lookup with such a code ends the
  // process, as the child test below shows.
  EXPECT_EQ(for__keyword_table(13), nullptr);
  EXPECT_EQ(for__keyword_table(20), nullptr);
}

ZRT_CHILD(keyword_no_table) {
  std::int64_t v = 0;
  for__lookup_keyword_value("X", 1, 20, &v, 1);  // READONLY has no value table
  return 0;
}

// The lookup must not return for a code without a table, so it runs in a child process. If it did
// return, the child would end with status 0 and the test would fail.
TEST(KeywordValue, CodeWithoutTableIsAnInternalFailure) {
  const auto r = zrt::test::run_child("keyword_no_table");
  EXPECT_EQ(r.status, zrt::test::visible_status(8));
  EXPECT_NE(r.err.find("(8)"), std::string::npos) << r.err;
}

// ---- IOMSG finder -------------------------------------------------------------------

TEST(KeywordValue, IomsgFinder) {
  char status_text[] = "OLD";
  char msg[40];
  std::vector<std::uint8_t> list = {56, 4, 26, 0, 11, 1, 21, 0, 56, 4, 78, 0, 1, 0, 0, 0};
  // Five slots for three list entries: length and address of the STATUS= text, then the single
  // value 80, then size and address of msg. The finder has to step over the first three slots
  // correctly to return the last two; a wrong step would give 80 or a text address as the result.
  std::vector<std::uint64_t> values = {3, reinterpret_cast<std::uint64_t>(status_text), 80,
                                       sizeof msg, reinterpret_cast<std::uint64_t>(msg)};
  for_io_item item{};
  for_io_shape shape{};
  char* addr = nullptr;
  std::uint64_t len = 0;
  for__find_iomsg_specifier(list.data(), values.data(), &item, &shape, &addr, &len);
  EXPECT_EQ(addr, msg);
  EXPECT_EQ(len, sizeof msg);

  // No IOMSG=, a code out of range before it, and a bad entry: nothing is found.
  struct {
    std::vector<std::uint8_t> list;
  } none[] = {{{56, 4, 26, 0, 1, 0, 0, 0}},
              {{56, 4, 87, 0, 56, 4, 78, 0, 1, 0, 0, 0}},
              {{56, 4, 1, 0, 56, 4, 78, 0, 1, 0, 0, 0}},
              {{70, 4, 26, 0, 56, 4, 78, 0, 1, 0, 0, 0}},
              {{56, 12, 26, 0, 56, 4, 78, 0, 1, 0, 0, 0}}};
  for (auto& c : none) {
    // One slot fewer than above, because these lists have no entry for the value 80.
    std::vector<std::uint64_t> v = {3, reinterpret_cast<std::uint64_t>(status_text), sizeof msg,
                                    reinterpret_cast<std::uint64_t>(msg)};
    // Cleared for each list, so that a result left from an earlier one cannot pass for this one.
    addr = nullptr;
    len = 0;
    for__find_iomsg_specifier(c.list.data(), v.data(), &item, &shape, &addr, &len);
    EXPECT_EQ(addr, nullptr);
    EXPECT_EQ(len, 0u);
  }
}

// ---- device names -------------------------------------------------------------------

struct device_case {
  const char* name;
  int kind;
  // The name as the call leaves it in the buffer. An extension is cut off in place when the name
  // is taken as a device, so "PRN.TXT" becomes "PRN"; an ordinary file name stays whole.
  const char* after;
  bool console;
};

TEST(DeviceNames, Table) {
  // Kind -1 is an ordinary file. Some names are devices only when bare: "LPT1" gives -2 but
  // "LPT1.TXT" gives -1. Others also allow one extension, as "nul.dat" does, but not two, as
  // "PRN.A.B" shows. A longer word such as "CONSOLE" or a path in front, as in "C:\\PRN", makes it
  // a file again.
  const device_case cases[] = {
      {"con", 1, "con", true},
      {"PRN.TXT", -2, "PRN", false},
      {"LPT1.TXT", -1, "LPT1.TXT", false},
      {"ERR.LOG", -1, "ERR.LOG", false},
      {"LPT1", -2, "LPT1", false},
      {"USER", -6, "USER", false},
      {"user.dat", -1, "user.dat", false},
      {"CONSOLE", -1, "CONSOLE", false},
      {"C:\\PRN", -1, "C:\\PRN", false},
      {"NUL.", -3, "NUL", false},
      {"CON.TXT", 1, "CON", true},
      {"conout$", 1, "conout$", false},
      {"CONIN$", 0, "CONIN$", false},
      {"aux", -4, "aux", false},
      {"Com1", -4, "Com1", false},
      {"COM3.x", -2, "COM3", false},
      {"line", -4, "line", false},
      {"Line.dat", -1, "Line.dat", false},
      {"ERR", 2, "ERR", false},
      {"nul.dat", -3, "nul", false},
      {"fort.7", -1, "fort.7", false},
      {"COM5", -1, "COM5", false},
      {"", -1, "", false},
      {".", -1, ".", false},
      {"CONOUT$.TXT", 1, "CONOUT$", false},
      {"PRN.A.B", -1, "PRN.A.B", false},
  };
  for (const auto& c : cases) {
    zrt::lub::local_lub u_block;
    for_lub& u = u_block.lub;
    u.stmt_flags = c.console ? 0 : zrt::lub::stmt_console;  // the test must change it
    // A writable copy, since the call may shorten the name.
    char name[64];
    std::strcpy(name, c.name);
    EXPECT_EQ(for__device_name_kind(&u, name), c.kind) << c.name;
    EXPECT_STREQ(name, c.after) << c.name;
    // For an ordinary file the console flag is left out of the test; only device rows state what
    // it must be.
    if (c.kind != -1) {
      EXPECT_EQ((u.stmt_flags & zrt::lub::stmt_console) != 0, c.console) << c.name;
    }
  }
}

// ---- F_UFMTENDIAN / FOR_FMT_TERMINATOR grammar ----------------------------------------

struct grammar_case {
  const char* value;
  zrt::units::setting_grammar g;
  bool ok;
  // For the endian grammar 1 is big, -1 little and 0 no setting. For the terminator grammar 6, 7
  // and 8 are LF, CR and CRLF, the same numbers as the stream record types in the keyword table.
  std::vector<std::pair<int, int>> unit_settings;  // {unit, expected setting}
};

TEST(UnitSettingGrammar, Table) {
  using G = zrt::units::setting_grammar;
  // Builds "1,2,...,64", the longest list accepted. One more entry, ",65", makes the whole value
  // fail. The table keeps c_str() pointers into both strings, so they must not change while it is
  // in use.
  std::string sixty_four, sixty_five;
  for (int i = 1; i <= 64; ++i) sixty_four += (i > 1 ? "," : "") + std::to_string(i);
  sixty_five = sixty_four + ",65";
  // clang-format off
  const grammar_case cases[] = {
      {"big", G::endian, true, {{1, 1}, {-5, 1}, {99999, 1}}},
      {"little", G::endian, true, {{1, -1}}},
      {"little;big:10,20-30", G::endian, true, {{10, 1}, {20, 1}, {25, 1}, {30, 1}, {31, -1}, {11, -1}, {5, -1}}},
      {"10,12", G::endian, true, {{10, 1}, {11, 0}, {12, 1}, {13, 0}}},
      {"big;big:10", G::endian, true, {{10, 1}, {11, 1}}},
      {"little:3", G::endian, true, {{3, -1}, {4, 0}}},
      {"big;7", G::endian, true, {{7, 1}, {8, 1}}},
      {"little;5", G::endian, true, {{5, 1}, {6, -1}}},
      {"", G::endian, true, {{1, 0}}},
      {sixty_four.c_str(), G::endian, true, {{64, 1}, {65, 0}}},
      {"BIG", G::endian, false, {{1, 0}}},
      {"big;", G::endian, false, {{1, 0}}},
      {"big:", G::endian, false, {{1, 0}}},
      {"big:10-", G::endian, false, {{10, 0}}},
      {"big:10,", G::endian, false, {{10, 0}}},
      {"big:20-10", G::endian, false, {{15, 0}}},
      {"big:1 0", G::endian, false, {{1, 0}}},
      {"big;little;10", G::endian, false, {{10, 0}}},
      {"middle;10", G::endian, false, {{10, 0}}},
      {"big:-3", G::endian, false, {{1, 0}}},
      {"99999999999", G::endian, false, {{1, 0}}},
      {sixty_five.c_str(), G::endian, false, {{1, 0}}},
      {"CR:5", G::terminator, true, {{5, 7}, {6, 0}}},
      {"7", G::terminator, true, {{7, 7}, {8, 0}}},
      {"CRLF", G::terminator, true, {{1, 8}}},
      {"LF;CR:3-4", G::terminator, true, {{3, 7}, {4, 7}, {5, 6}}},
      {"LF:3", G::terminator, true, {{3, 6}, {2, 0}}},
      {"cr", G::terminator, false, {{1, 0}}},
      {"big", G::terminator, false, {{1, 0}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    zrt::units::unit_setting s{};
    EXPECT_EQ(zrt::units::parse_unit_setting(c.value, c.g, &s), c.ok) << "[" << c.value << "]";
    // A unit in a list gets that list's setting and the rest get the default. With
    // "little;big:10,20-30" unit 25 is big and unit 31 little. A list without a word means big for
    // endian and CR for terminators, so "little;5" makes unit 5 big and unit 6 little.
    for (const auto& [unit, want] : c.unit_settings)
      EXPECT_EQ(zrt::units::unit_setting_for(s, unit), want) << "[" << c.value << "] unit " << unit;
    // A syntax error discards everything, including parts read before it: "big:10-" leaves unit 10
    // with no setting.
    if (!c.ok) {
      EXPECT_EQ(s.range_count, 0);
    }
  }
}

ZRT_CHILD(endian_syntax_warning) {
  zrt::units::reset_unit_settings();
  zrt::lub::local_lub u_block;
  for_lub& u = u_block.lub;
  u.unit = 10;
  for_open_block b{};
  // The first call reads the variable and prints the warning, and still returns 0, because a bad
  // F_UFMTENDIAN does not stop the OPEN.
  int rc = for__get_convert_default(&u, &b);
  if (rc == 0) rc = for__get_convert_default(&u, &b);  // read once: no second warning
  std::printf("rc=%d big=%d\n", rc, (u.io_flags & zrt::lub::io_byte_swap) ? 1 : 0);
  return 0;
}

TEST(UnitSettingGrammar, SyntaxErrorOfEndianIsReportedAsMessage96) {
  zrt::test::child_options o;
  // The bad value is put in the child's environment only, and the warning is read from the child's
  // error output.
  o.env_set = {"F_UFMTENDIAN=big:10-"};
  const auto r = zrt::test::run_child("endian_syntax_warning", o);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("forrtl: warning (96): F_UFMTENDIAN environment variable was ignored:"
                       "erroneous syntax"),
            std::string::npos)
      << r.err;
  // The OPEN goes on, and the unit is not affected.
  EXPECT_EQ(zrt::test::lf_lines(r.out), "rc=0 big=0\n");
  // The first and the last "(96)" are at the same place, so the warning came out once although the
  // default was fetched twice.
  EXPECT_EQ(r.err.find("(96)"), r.err.rfind("(96)")) << r.err;
}

// ---- conversion of an unformatted unit -----------------------------------------------

struct convert_case {
  // Uses the keyword values of CONVERT=: 1 is big-endian, 2 little-endian, 5 IBM, 6 Cray, 9
  // native; 0 means not given. F_UFMTENDIAN wins over it: 1 together with "little" ends up
  // little-endian.
  std::int64_t convert;  // CONVERT= slot
  const char* endian;    // F_UFMTENDIAN or null
  int unit;
  const char* file;                                      // unit's file name or null
  // FORT_CONVERTn for the unit wins over F_UFMTENDIAN and over the extension form, and
  // FORT_CONVERT.ext wins over FORT_CONVERT_ext. An empty value is passed over. For "data.bin"
  // with "ibm" under .bin and "little_endian" under FORT_CONVERT13, unit 13 is little-endian.
  std::vector<std::pair<const char*, const char*>> env;  // further variables
  // 46 reports an unknown word in a FORT_CONVERT variable. What was found before it stays: with
  // F_UFMTENDIAN "big" and "VAX_D" for the unit, the swap flag is still set.
  int rc;
  // given is false for little-endian and native, even when they were asked for, since neither
  // needs a conversion. IBM and Cray set both flags, the VAX and F-floating kinds only given.
  bool given, big;
  int kind;
};

TEST(ConvertDefault, Table) {
  // clang-format off
  const convert_case cases[] = {
      {0, nullptr, 10, nullptr, {}, 0, false, false, 0},
      {1, nullptr, 10, nullptr, {}, 0, true, true, 0},
      {2, nullptr, 10, nullptr, {}, 0, false, false, 0},
      {3, nullptr, 10, nullptr, {}, 0, true, false, 2},
      {4, nullptr, 10, nullptr, {}, 0, true, false, 1},
      {5, nullptr, 10, nullptr, {}, 0, true, true, 3},
      {6, nullptr, 10, nullptr, {}, 0, true, true, 4},
      {7, nullptr, 10, nullptr, {}, 0, true, false, 5},
      {8, nullptr, 10, nullptr, {}, 0, true, false, 6},
      {9, nullptr, 10, nullptr, {}, 0, false, false, 0},
      {0, "big", 10, nullptr, {}, 0, true, true, 0},
      {1, "little", 10, nullptr, {}, 0, false, false, 0},
      {0, "little;big:10,20-30", 25, nullptr, {}, 0, true, true, 0},
      {1, "little;big:10,20-30", 11, nullptr, {}, 0, false, false, 0},
      {0, "10,12", 12, nullptr, {}, 0, true, true, 0},
      {0, "big", 12, nullptr, {{"FORT_CONVERT12", "vaxd"}}, 0, true, false, 2},
      {0, "big", 12, nullptr, {{"FORT_CONVERT12", "VAX_D"}}, 46, true, true, 0},
      {0, nullptr, 12, nullptr, {{"FORT_CONVERT12", "native"}}, 0, false, false, 0},
      {0, nullptr, 13, "data.bin", {{"FORT_CONVERT.bin", "ibm"}}, 0, true, true, 3},
      {0, nullptr, 13, "data.bin", {{"FORT_CONVERT_bin", "Cray"}}, 0, true, true, 4},
      {0, nullptr, 13, "data.bin", {{"FORT_CONVERT.bin", "fdx"}, {"FORT_CONVERT_bin", "cray"}}, 0, true, false, 5},
      {0, nullptr, 13, "data.bin", {{"FORT_CONVERT.bin", ""}, {"FORT_CONVERT_bin", "fgx"}}, 0, true, false, 6},
      {0, nullptr, 13, "data.bin", {{"FORT_CONVERT.bin", "ibm"}, {"FORT_CONVERT13", "little_endian"}}, 0, false, false, 0},
      {0, nullptr, 13, "data.bin", {{"FORT_CONVERT.bin", "bogus"}}, 46, false, false, 0},
      {0, nullptr, 13, "name.", {{"FORT_CONVERT.", "ibm"}, {"FORT_CONVERT_", "ibm"}}, 0, false, false, 0},
      {0, nullptr, 13, "a.b.dat", {{"FORT_CONVERT.dat", "vaxg"}}, 0, true, false, 1},
      // Only the last path component has an extension.
      {0, nullptr, 13, "x.y/z", {{"FORT_CONVERT.y", "ibm"}, {"FORT_CONVERT_y", "ibm"}}, 0, false, false, 0},
      {0, nullptr, 13, "x.y\\z", {{"FORT_CONVERT.y", "ibm"}, {"FORT_CONVERT_y", "ibm"}}, 0, false, false, 0},
      {0, nullptr, 13, "x.y/z.", {{"FORT_CONVERT.y", "ibm"}, {"FORT_CONVERT_y", "ibm"}}, 0, false, false, 0},
      {0, nullptr, 13, "d.ir/data.bin", {{"FORT_CONVERT.bin", "cray"}, {"FORT_CONVERT.ir/data.bin", "ibm"}}, 0, true, true, 4},
  };
  // clang-format on
  for (const auto& c : cases) {
    env_guard env;
    env.set("F_UFMTENDIAN", c.endian);
    for (const auto& [k, v] : c.env) env.set(k, v);
    // The parsed F_UFMTENDIAN is kept for the whole process. Without a reset after the variables
    // are set, each row would see the value of the first one.
    zrt::units::reset_unit_settings();
    zrt::lub::local_lub u_block;
    for_lub& u = u_block.lub;
    u.unit = c.unit;
    char name[64] = "";
    // file_name is set only for rows that have a name. It points into the local buffer, which
    // lives as long as the block.
    if (c.file) {
      std::strcpy(name, c.file);
      u.file_name = name;
    }
    for_open_block b{};
    b.convert = c.convert;
    const int rc = for__get_convert_default(&u, &b);
    const std::string what =
        "convert " + std::to_string(c.convert) + " unit " + std::to_string(c.unit);
    EXPECT_EQ(rc, c.rc) << what;
    EXPECT_EQ((u.io_flags & zrt::lub::io_convert_given) != 0, c.given) << what;
    EXPECT_EQ((u.io_flags & zrt::lub::io_byte_swap) != 0, c.big) << what;
    EXPECT_EQ(u.convert_kind, c.kind) << what;
  }
  // Drops the setting of the last row, so that a later test does not inherit it.
  zrt::units::reset_unit_settings();
}

TEST(ConvertDefault, EndianIsReadOncePerRun) {
  env_guard env;
  env.set("F_UFMTENDIAN", "big");
  zrt::units::reset_unit_settings();
  zrt::lub::local_lub u_block;
  for_lub& u = u_block.lub;
  u.unit = 3;
  for_open_block b{};
  ASSERT_EQ(for__get_convert_default(&u, &b), 0);
  EXPECT_TRUE(u.io_flags & zrt::lub::io_byte_swap);
  // The changed variable must have no effect. The second block is new, so its swap flag can come
  // only from the remembered "big".
  env.set("F_UFMTENDIAN", "little");
  zrt::lub::local_lub v_block;
  for_lub& v = v_block.lub;
  v.unit = 3;
  ASSERT_EQ(for__get_convert_default(&v, &b), 0);
  EXPECT_TRUE(v.io_flags & zrt::lub::io_byte_swap);
  zrt::units::reset_unit_settings();
}

TEST(FmtTerminator, SetsRecordTypeAndCarriageControl) {
  struct {
    const char* value;
    int unit;
    int record_type, cc;
  } cases[] = {{"CR:5", 5, 7, 3},        {"CR:5", 6, 8, 2},     {"7", 7, 7, 3},    {"LF", 9, 6, 3},
               {"CRLF;LF:1-3", 2, 6, 3}, {"nonsense", 5, 8, 2}, {nullptr, 5, 8, 2}};
  for (const auto& c : cases) {
    env_guard env;
    env.set("FOR_FMT_TERMINATOR", c.value);
    zrt::units::reset_unit_settings();
    zrt::lub::local_lub u_block;
    for_lub& u = u_block.lub;
    u.unit = c.unit;
    // Starting values, which have to survive where no setting applies, as for unit 6 with "CR:5".
    // A setting replaces both: unit 5 gets record type 7 and carriage control 3, the value of
    // NONE.
    u.record_type = 8;
    u.carriage_control = 2;
    // The result is 0 for "nonsense" as well: a bad value is dropped and the block keeps its
    // starting values.
    EXPECT_EQ(for__parse_fmt_terminator(&u), 0);
    EXPECT_EQ(u.record_type, c.record_type)
        << (c.value ? c.value : "(absent)") << " unit " << c.unit;
    EXPECT_EQ(u.carriage_control, c.cc) << (c.value ? c.value : "(absent)");
  }
  zrt::units::reset_unit_settings();
}

// ---- start-up size defaults -----------------------------------------------------------

struct defaults_case {
  const char* blocksize;
  const char* buffercount;
  const char* fmt_recl;
  const char* ufmt_recl;
  // Not in the order of the four inputs above: the record lengths come first here. -1 means the
  // variable is absent, -2 that its value was refused, and an empty value counts as 0.
  std::int32_t want[4];  // fmt recl, ufmt recl, blocksize, buffercount
};

TEST(IoEnvDefaults, Table) {
  // 260 characters are refused, while 259, made of 258 blanks and one digit, still read as 7.
  const std::string long_value(260, '1');
  const std::string almost_long = std::string(258, ' ') + "7";
  // Blanks are skipped anywhere, so "1 0 2 4" is 1024. A block size is rounded up to a multiple of
  // 512: 1 gives 512 and 1000 gives 1024. Its largest accepted value is 2147467264, one more is
  // refused; a buffer count may be 127 but not 128. Signs are read, so "+7" is 7, but negative
  // numbers are refused.
  const defaults_case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, {-1, -1, -1, -1}},
      {"1000", "0", "200", "0", {200, 0, 1024, 0}},
      {"0", "127", "0", "510", {0, 510, 0, 127}},
      {"1 0 2 4", "1 2", " 8 0", "-5", {80, -2, 1024, 12}},
      {"-1", "128", "abc", "", {-2, 0, -2, -2}},
      {"2147467264", "-3", "2147483647", "2147483648", {2147483647, -2, 2147467264, -2}},
      {"2147467265", "12x", "1_0", "+7", {-2, 7, -2, -2}},
      {"1", "1", long_value.c_str(), almost_long.c_str(), {-2, 7, 512, 1}},
  };
  for (const auto& c : cases) {
    env_guard env;
    env.set("FORT_BLOCKSIZE", c.blocksize);
    env.set("FORT_BUFFERCOUNT", c.buffercount);
    env.set("FORT_FMT_RECL", c.fmt_recl);
    env.set("FORT_UFMT_RECL", c.ufmt_recl);
    // The array belongs to the whole process and was filled at start-up, so each row puts the old
    // contents back when it is done.
    std::int32_t saved[4];
    std::memcpy(saved, for__io_env_defaults, sizeof saved);
    // The init function does nothing unless all four slots are zero, so they have to be cleared
    // before each row.
    std::memset(for__io_env_defaults, 0, sizeof saved);
    for__init_io_env_defaults();
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(for__io_env_defaults[k], c.want[k])
          << "slot " << k << " with " << (c.blocksize ? c.blocksize : "-") << "/"
          << (c.buffercount ? c.buffercount : "-");
    std::memcpy(for__io_env_defaults, saved, sizeof saved);
  }
}

TEST(IoEnvDefaults, ReadOnlyWhileAllAreZero) {
  env_guard env;
  env.set("FORT_BLOCKSIZE", "4096");
  std::int32_t saved[4];
  std::memcpy(saved, for__io_env_defaults, sizeof saved);
  // One slot that is not zero is enough to stop the read: the block size stays 0 although
  // FORT_BLOCKSIZE is 4096.
  const std::int32_t preset[4] = {0, 0, 0, 5};
  std::memcpy(for__io_env_defaults, preset, sizeof preset);
  for__init_io_env_defaults();
  EXPECT_EQ(for__io_env_defaults[for_env_blocksize], 0);
  EXPECT_EQ(for__io_env_defaults[for_env_buffercount], 5);
  std::memcpy(for__io_env_defaults, saved, sizeof saved);
}

// Prints the slots without calling the init function, so the numbers can come only from what the
// runtime did before this body ran.
ZRT_CHILD(print_env_defaults) {
  std::printf("%d %d %d %d\n", for__io_env_defaults[0], for__io_env_defaults[1],
              for__io_env_defaults[2], for__io_env_defaults[3]);
  return 0;
}

TEST(IoEnvDefaults, ReadAtStartUp) {
  zrt::test::child_options o;
  o.env_set = {"FORT_BLOCKSIZE=1000", "FORT_BUFFERCOUNT=3", "FORT_FMT_RECL=bad"};
  // Unset on purpose, in case the parent's environment has it; the -1 expected below stands for an
  // absent variable.
  o.env_unset = {"FORT_UFMT_RECL"};
  const auto r = zrt::test::run_child("print_env_defaults", o);
  EXPECT_EQ(r.status, 0);
  // In slot order: "bad" is refused (-2), the unformatted record length is absent (-1), 1000 is
  // rounded up to 1024, and the buffer count is 3.
  EXPECT_EQ(zrt::test::lf_lines(r.out), "-2 -1 1024 3\n");
}

}  // namespace
