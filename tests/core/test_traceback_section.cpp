// The ".trace" reader on section bytes built here: good records, every opcode, and damaged
// sections that must give "Unknown" without reading past their end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "core/trace_section.h"
#include "trace_builder.h"

using zrt::tbk::lookup_result;
using zrt::tbk::lookup_trace;
using zrt::test::bytes;
using zrt::test::program;
using zrt::test::record;
using zrt::test::section_of;

namespace {

// One lookup's outcome with the names copied into strings, so it can be compared after the section
// bytes and the lookup_result are gone.
struct found {
  bool ok;
  std::string routine, source, line;
};

// Looks up in a heap copy of exactly the section's size, so a read past it is caught by the
// address sanitizer.
found look(const bytes& section, std::uint64_t pc) {
  // An empty section still gets a one-byte block, so lookup_trace is handed a real pointer
  // together with size 0.
  auto* copy = new std::uint8_t[section.size() ? section.size() : 1];
  // An empty vector's data() may be null, and memcpy must not be given a null pointer even for
  // zero bytes.
  if (!section.empty()) std::memcpy(copy, section.data(), section.size());
  lookup_result r;
  // The result starts out full of 'x', so a field the lookup fails to write cannot pass for
  // "Unknown" or for an expected name.
  std::memset(&r, 'x', sizeof r);
  const bool ok = lookup_trace(copy, section.size(), pc, &r);
  // The section is freed before the strings are made from r, so the result has to stand without
  // the section bytes.
  delete[] copy;
  return {ok, r.routine, r.source, r.line};
}

// A failed lookup must still fill in the three texts, because look() turns them into strings
// whatever the return value.
void expect_unknown(const found& f) {
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.routine, "Unknown");
  EXPECT_EQ(f.source, "Unknown");
  EXPECT_EQ(f.line, "Unknown");
}

// SUB1 at 0x1000 in C:\src\prog.f90: line 41 up to 0x1010, line 42 up to 0x1020.
record sub1() {
  record r;
  r.address = 0x1000;
  r.size = 0x40;
  r.files = {"C:\\src\\prog.f90", "C:\\src\\inc.fi"};
  r.prog.routine64(0x1000, "SUB1").line32(41).step8(0x0F).line8(1).step8(0x0F);
  return r;
}

}  // namespace

TEST(TraceSection, FindsRoutineLineAndFile) {
  const bytes s = sub1().build();
  struct pc_case {
    std::uint64_t pc;
    const char* line;
  } cases[] = {{0x1000, "41"}, {0x1008, "41"}, {0x1010, "41"}, {0x1011, "42"}, {0x1020, "42"}};
  for (const auto& c : cases) {
    const found f = look(s, c.pc);
    EXPECT_TRUE(f.ok) << std::hex << c.pc;
    EXPECT_EQ(f.routine, "SUB1");
    EXPECT_EQ(f.source, "C:\\src\\prog.f90");
    EXPECT_EQ(f.line, c.line) << std::hex << c.pc;
  }
  // Past the last test of the program, and outside the record's range.
  expect_unknown(look(s, 0x1021));
  // 0x1021 is inside the record, which spans 0x40 bytes from 0x1000, but no test reaches it.
  // 0x0FFF and 0x1041 are outside the record itself.
  expect_unknown(look(s, 0x0FFF));
  expect_unknown(look(s, 0x1041));
}

TEST(TraceSection, EveryOpcode) {
  struct op_case {
    const char* what;
    program prog;
    std::uint64_t pc;
    const char* routine;
    const char* source;
    const char* line;
  };
  // clang-format off
  const op_case cases[] = {
      {"u32 routine entry", program().routine32(0x2000, "MAIN").line8(5).step8(0), 0x2001, "MAIN", "a.f90", "5"},
      {"no routine entry", program().line8(3).step32(0x2000), 0x2001, "Unknown", "a.f90", "3"},
      {"unnamed entry empties the name",
       program().routine32(0x2000, "MAIN").routine32(0x2000, "").line8(1).step8(0), 0x2001, "", "a.f90", "1"},
      {"unnamed entry alone", program().routine32(0x2000, "").line8(1).step8(0), 0x2001, "Unknown", "a.f90", "1"},
      {"file switch", program().routine32(0x2000, "S").file(1).line8(9).step8(3), 0x2004, "S", "b.f90", "9"},
      {"file index outside the table", program().routine32(0x2000, "S").file(7).step8(3), 0x2002, "S",
       "Unknown", "0"},
      {"16-bit line delta", program().routine32(0x2000, "S").line16(1000).line16(-1).step16(0x10), 0x2011, "S",
       "a.f90", "999"},
      {"32-bit line and step", program().routine32(0x2000, "S").line32(70000).step32(0x100), 0x2101, "S", "a.f90",
       "70000"},
      {"negative 8-bit delta", program().routine32(0x2000, "S").line8(20).line8(-5).step8(1), 0x2002, "S", "a.f90",
       "15"},
      {"line below zero wraps", program().routine32(0x2000, "S").line8(-1).step8(1), 0x2001, "S", "a.f90",
       "18446744073709551615"},
      {"short step 0x80 form", program().routine32(0x2000, "S").line8(10).raw({0x83, 0x81}), 0x2006, "S", "a.f90",
       "12"},
      {"short step 0xC0 form", program().routine32(0x2000, "S").line8(10).raw({0xC3, 0xFD, 0xC0, 0x05}), 0x2005,
       "S", "a.f90", "12"},
      {"test only", program().routine32(0x2000, "S").line8(4).test_only(), 0x2000, "S", "a.f90", "4"},
      {"test only below the pc", program().routine32(0x2000, "S").test_only().line8(4).step8(0), 0x2001, "S",
       "a.f90", "4"},
      {"padding opcode", program().raw({0x00, 0x00}).routine32(0x2000, "S").raw({0x00}).line8(2).step8(0), 0x2001,
       "S", "a.f90", "2"},
      {"end exactly at the pc", program().routine32(0x2000, "S").line8(1).step8(0x0F).line8(1).step8(0x0F),
       0x2010, "S", "a.f90", "1"},
  };
  // clang-format on
  for (const auto& c : cases) {
    record r;
    r.address = 0x2000;
    // The range is wide enough for the largest pc in the table, 0x2101, so the outcome depends on
    // the program and not on the range check.
    r.size = 0x1000;
    // File indexes count from zero and a program starts on file 0, so file(1) selects b.f90 and
    // file(7) has no name to show.
    r.files = {"a.f90", "b.f90"};
    r.prog = c.prog;
    const found f = look(r.build(), c.pc);
    // Success means that a test reached the pc. It holds even where the routine or source is
    // "Unknown".
    EXPECT_TRUE(f.ok) << c.what;
    EXPECT_EQ(f.routine, c.routine) << c.what;
    EXPECT_EQ(f.source, c.source) << c.what;
    EXPECT_EQ(f.line, c.line) << c.what;
  }
}

// The pc is 0x2008 throughout. After an invalid opcode comes step8(0x10), which would reach
// 0x2011, so a reader that skipped the bad byte would find a line and fail the test. The same goes
// for the entry at 0x2100, whose step ends above the pc.
TEST(TraceSection, FailingPrograms) {
  struct bad_case {
    const char* what;
    program prog;
  };
  // clang-format off
  const bad_case cases[] = {
      {"routine entry above the pc", program().routine32(0x2100, "S").step8(0)},
      {"invalid opcode 0x01", program().routine32(0x2000, "S").raw({0x01}).step8(0x10)},
      {"invalid opcode 0x0A", program().routine32(0x2000, "S").raw({0x0A}).step8(0x10)},
      {"invalid opcode 0x0B", program().routine32(0x2000, "S").raw({0x0B}).step8(0x10)},
      {"invalid opcode 0x7F", program().routine32(0x2000, "S").raw({0x7F}).step8(0x10)},
      {"no test reaches the pc", program().routine32(0x2000, "S").step8(0x05)},
      {"empty program", program()},
      {"step cut by the record end", program().routine32(0x2000, "S").raw({0x09, 0x10, 0x00})},
      {"line delta cut by the record end", program().routine32(0x2000, "S").raw({0x06, 0x01})},
      {"0xC0 form cut by the record end", program().routine32(0x2000, "S").raw({0xC5})},
      {"test-only cut by the record end", program().routine32(0x2000, "S").raw({0x0D, 0, 0, 0})},
      {"routine entry header cut", program().raw({0x0C, 0, 4, 0, 0, 0x20})},
      {"routine name past the record end", program().raw({0x02, 0, 0xFF, 0x00, 0x00, 0x20, 0, 0, 'S'})},
  };
  // clang-format on
  for (const auto& c : cases) {
    record r;
    r.address = 0x2000;
    r.size = 0x1000;
    r.files = {"a.f90"};
    r.prog = c.prog;
    SCOPED_TRACE(c.what);
    // The record is alone in its section, so where an operand is cut short the section ends there
    // too.
    expect_unknown(look(r.build(), 0x2008));
  }
}

TEST(TraceSection, DamagedSectionsGiveUnknown) {
  const bytes good = sub1().build();
  struct damage {
    const char* what;
    bytes section;
  };
  // Only the length field changes; the record's bytes stay complete. The undamaged record has 85
  // bytes, so good.size() + 1 claims a single byte too many, and 25 is one less than the 26-byte
  // header.
  auto with_length = [&](std::uint32_t len) {
    record r = sub1();
    r.fake_length = true;
    r.length = len;
    return r.build();
  };
  record v1 = sub1();
  v1.version = 1;
  record b3 = sub1();
  b3.byte3 = 1;
  record many_names = sub1();
  // This must differ from 0xFFFFFFFF, which the builder takes as "not set" and replaces with the
  // true count.
  many_names.name_count = 0xFFFFFFF0u;
  record long_name = sub1();
  long_name.files = {std::string("x")};
  bytes long_name_bytes = long_name.build();
  // Names start right after the 26-byte header, so this is the low byte of the first 16-bit
  // length. The name then claims 255 bytes in a record of 56.
  long_name_bytes[26] = 0xFF;  // first name's length far past the record
  // clang-format off
  const damage cases[] = {
      {"empty", {}},
      {"shorter than a record header", bytes(good.begin(), good.begin() + 25)},
      {"zero record length", with_length(0)},
      {"record length shorter than its header", with_length(25)},
      {"record length past the section", with_length(static_cast<std::uint32_t>(good.size()) + 1)},
      {"huge record length", with_length(0xFFFFFFFFu)},
      {"version 1", v1.build()},
      {"nonzero byte 3", b3.build()},
      {"name count past the record", many_names.build()},
      {"name length past the record", long_name_bytes},
      {"unknown item byte", section_of({bytes{0, 0, 5}, good})},
      {"record cut by the section end", section_of({bytes(30, 0), bytes(good.begin(), good.begin() + 20)})},
      {"only padding", bytes(64, 0)},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In the "unknown item byte" case an intact record follows the bad byte, so the walk has to
    // stop there instead of searching on.
    expect_unknown(look(c.section, 0x1008));
  }
}

TEST(TraceSection, PassesOverRecordsAndPadding) {
  record other;
  other.address = 0x9000;
  other.size = 0x10;
  other.files = {"other.f90"};
  other.prog.routine32(0x9000, "OTHER").line8(1).step8(0x0F);
  // Three padding bytes put the first record at offset 3, so the reader cannot count on aligned
  // fields.
  const bytes s =
      section_of({bytes(3, 0), other.build(), bytes(5, 0), sub1().build(), bytes(7, 0)});
  const found f = look(s, 0x1018);
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.routine, "SUB1");
  EXPECT_EQ(f.line, "42");
  const found g = look(s, 0x9004);
  EXPECT_EQ(g.routine, "OTHER");
  expect_unknown(look(s, 0x5000));
  // The first record covering the pc is the one used, even when its program fails.
  record broken = sub1();
  // The second record covers the same pc and would give SUB1, so "Unknown" shows that the search
  // ended at the first match.
  broken.prog = program().routine32(0x1000, "BROKEN").raw({0x01});
  expect_unknown(look(section_of({broken.build(), sub1().build()}), 0x1008));
}

// Names are cut to 259 characters, which with the terminator makes 260 bytes. A cut name still
// counts as a successful lookup.
TEST(TraceSection, LongNamesAreCut) {
  record r = sub1();
  const std::string name(300, 'R');
  const std::string file(400, 'F');
  r.files = {file};
  r.prog = program().routine64(0x1000, name).line8(1).step8(0x10);
  const found f = look(r.build(), 0x1004);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.routine, std::string(259, 'R'));
  EXPECT_EQ(f.source, std::string(259, 'F'));
}

TEST(TraceSection, MutatedSectionsNeverCrashOrHang) {
  record r = sub1();
  record q;
  q.address = 0x1100;
  q.size = 0x100;
  q.files = {"q.f90"};
  // This program mixes 16-bit operands, both short forms and a negative delta, so random edits
  // strike a variety of operand sizes.
  q.prog.routine32(0x1100, "Q")
      .line16(300)
      .step8(0x20)
      .raw({0x85, 0xC2, 0x03})
      .line8(-3)
      .step16(0x40);
  const bytes base = section_of({r.build(), bytes(2, 0), q.build()});
  // The fixed seed makes the rounds repeatable; the standard defines the output of mt19937
  // exactly.
  std::mt19937 rng(12345);
  for (int round = 0; round < 5000; ++round) {
    bytes s = base;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) s[rng() % s.size()] = static_cast<std::uint8_t>(rng());
    // About a third of the rounds also lose their tail. The new size is below the old one and may
    // be zero.
    if (rng() % 3 == 0) s.resize(rng() % s.size());
    // The pc runs from 0x0FF0 to 0x12EF, which takes in both records, the gap between them and
    // addresses on either side.
    const std::uint64_t pc = 0x0FF0 + rng() % 0x300;
    lookup_result out;
    if (!lookup_trace(s.data(), s.size(), pc, &out)) {
      ASSERT_STREQ(out.routine, "Unknown");
      ASSERT_STREQ(out.line, "Unknown");
    }
    // Damaged name lengths must still leave a terminated text within 260 bytes, on success as well
    // as on failure.
    ASSERT_LT(std::strlen(out.routine), 260u);
    ASSERT_LT(std::strlen(out.source), 260u);
  }
}
