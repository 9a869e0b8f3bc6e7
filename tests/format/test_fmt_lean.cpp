// The short formatted path (a unit taken straight from its slot, numeric items without the
// general item decoder, an element under a repeated descriptor converted as the one before
// it) against the long one: the same formatted WRITE and READ statements on a unit in the
// direct slots, on a unit outside them, with every scalar and array given in a form the
// general decoder takes, and with every repeat count written out give the same results,
// files, values and unit state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "format/format.h"
#include "platform/platform.h"
#include "records/fmt_record.h"
#include "support/tmpdir.h"
#include "support/unit_state.h"
#include "units/keyword_list.h"
#include "units/units.h"
#include "zorbelrt/fmt_read.h"
#include "zorbelrt/fmt_write.h"
#include "zorbelrt/listio.h"
#include "zorbelrt/positioning.h"
#include "zorbelrt/transfer.h"
#include "zorbelrt/units.h"

using namespace zrt::test;

namespace {

enum class route {
  lean,      // direct slot; scalars by address or in the slot, arrays contiguous
  hashed,    // the same on a unit outside the direct slots
  decoded,   // every item as an array with its element length: the general decoder
  unrolled,  // as lean, every repeat count of the formats written out
};

// Items of one call in the forms of one route.
struct items {
  route r;
  std::vector<for_item_desc> desc;
  std::vector<std::uint64_t> slots;
  items& scalar(std::uint8_t type, void* p, std::uint64_t size) {
    if (r == route::decoded) return array(type, p, size, size);
    desc.push_back({type, 3});
    slots.push_back(reinterpret_cast<std::uintptr_t>(p));
    return *this;
  }
  // A value in its slot (output only).
  items& in_slot(std::uint8_t type, void* p, std::uint64_t size) {
    if (r == route::decoded) return array(type, p, size, size);
    std::uint64_t v[2] = {};
    std::memcpy(v, p, size);
    desc.push_back({type, 1});
    slots.push_back(v[0]);
    if (size > 8) slots.push_back(v[1]);
    return *this;
  }
  items& array(std::uint8_t type, void* p, std::uint64_t bytes, std::uint64_t elem) {
    if (r == route::decoded) {
      desc.push_back({type, 6});
      slots.push_back(bytes);
      slots.push_back(reinterpret_cast<std::uintptr_t>(p));
      slots.push_back(elem);
    } else {
      desc.push_back({type, 5});
      slots.push_back(bytes);
      slots.push_back(reinterpret_cast<std::uintptr_t>(p));
    }
    return *this;
  }
  items& bad() {
    desc.push_back({70, 1});
    slots.push_back(0);
    return *this;
  }
  items& end_call() {
    desc.push_back({FOR_TYPE_END_CALL, 0});
    return *this;
  }
  items& end_list() {
    desc.push_back({FOR_TYPE_END_LIST, 0});
    slots.push_back(0);
    return *this;
  }
};

// A format compiled as compiled code has it; `unrolled` is the same format with its repeat
// counts written out.
struct format {
  std::uint8_t* stream = nullptr;
  format(route r, const char* text, const char* unrolled) {
    const char* t = r == route::unrolled ? unrolled : text;
    const for_fmt_text ft{static_cast<std::int32_t>(std::strlen(t)), t};
    EXPECT_EQ(for__compile_format(&ft, &stream, 1), 0) << t;
  }
  ~format() { for__free_format(stream); }
  format(const format&) = delete;
  format& operator=(const format&) = delete;
};

struct values {
  std::int8_t i1 = -128;
  std::int16_t i2 = 32767;
  std::int32_t i4 = -2147483647 - 1;
  std::int64_t i8 = 9223372036854775807;
  std::int32_t l4 = -1;
  std::int8_t l1 = 0;
  float r4 = 0.1f;
  double r8 = -1.0 / 3.0;
  double nan = std::numeric_limits<double>::quiet_NaN();
  double inf = -std::numeric_limits<double>::infinity();
  double negzero = -0.0;
  alignas(16) unsigned char r16[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  std::int32_t small = 42;
  std::int32_t many[40];
  double reals[12];
  values() {
    for (int i = 0; i < 40; ++i) many[i] = (i % 2 ? -1 : 1) * i * 7919 * (i + 3);
    for (int i = 0; i < 12; ++i) reals[i] = std::ldexp(1.0 + i / 7.0, 40 * i - 200);
  }
};

struct outcome {
  std::vector<std::int32_t> results;
  std::vector<unit_state> states;
  std::string file;
  std::vector<unsigned char> read_back;  // the variables after the READs
};

std::int32_t write_stmt(std::int32_t unit, route r, const char* f, const char* unrolled,
                        items& it, for_stmt_flags flags = FOR_SF_ERR) {
  format fm(r, f, unrolled);
  it.end_list();
  for_iocb cb{};
  return for_write_seq_fmt(&cb, unit, flags, it.desc.data(), it.slots.data(), fm.stream);
}

std::int32_t read_stmt(std::int32_t unit, route r, const char* f, const char* unrolled, items& it,
                       for_stmt_flags flags = FOR_SF_ERR | FOR_SF_END) {
  format fm(r, f, unrolled);
  it.end_list();
  for_iocb cb{};
  return for_read_seq_fmt(&cb, unit, flags, it.desc.data(), it.slots.data(), fm.stream);
}

outcome run_writes(std::int32_t unit, const std::string& path, specifiers open_with, route r) {
  values v;
  outcome o;
  open_with.text(s_file, path.c_str());
  o.results.push_back(run_statement(for_open, unit, f_iostat, open_with));
  auto done = [&](std::int32_t result) {
    o.results.push_back(result);
    o.states.push_back(unit_state_of(unit));
  };
  {
    items it{r};
    it.scalar(FOR_TYPE_INT1, &v.i1, 1)
        .scalar(FOR_TYPE_INT2, &v.i2, 2)
        .scalar(FOR_TYPE_INT4, &v.i4, 4)
        .scalar(FOR_TYPE_INT8, &v.i8, 8)
        .scalar(FOR_TYPE_LOG4, &v.l4, 4)
        .scalar(FOR_TYPE_LOG1, &v.l1, 1)
        .scalar(FOR_TYPE_REAL4, &v.r4, 4)
        .scalar(FOR_TYPE_REAL8, &v.r8, 8)
        .scalar(FOR_TYPE_REAL8, &v.nan, 8)
        .scalar(FOR_TYPE_REAL8, &v.inf, 8)
        .scalar(FOR_TYPE_REAL8, &v.negzero, 8)
        .scalar(FOR_TYPE_REAL16, v.r16, 16)
        .in_slot(FOR_TYPE_INT4, &v.small, 4)
        .in_slot(FOR_TYPE_REAL8, &v.r8, 8)
        .in_slot(FOR_TYPE_REAL16, v.r16, 16);
    const char* f = "(I4,I6,I12,I21,L3,L2,F12.5,ES24.15E3,ES24.15E3,ES12.3,F6.1,ES44.33E4,I5,"
                    "2ES24.15E3)";
    const char* u = "(I4,I6,I12,I21,L3,L2,F12.5,ES24.15E3,ES24.15E3,ES12.3,F6.1,ES44.33E4,I5,"
                    "ES24.15E3,ES24.15E3)";
    done(write_stmt(unit, r, f, u, it));
  }
  {
    // Scalars under one repeated descriptor, over reversion: four records.
    items it{r};
    for (int i = 0; i < 40; ++i) it.scalar(FOR_TYPE_INT4, &v.many[i], 4);
    done(write_stmt(unit, r, "(10I9)", "(I9,I9,I9,I9,I9,I9,I9,I9,I9,I9)", it));
  }
  {
    items it{r};
    it.array(FOR_TYPE_REAL8, v.reals, sizeof v.reals, 8);
    done(write_stmt(unit, r, "(3ES24.15E3)", "(ES24.15E3,ES24.15E3,ES24.15E3)", it));
  }
  {
    // Modes that change between repeated descriptors, over reversion.
    items it{r};
    it.array(FOR_TYPE_INT4, v.many, 18 * 4, 4);
    it.array(FOR_TYPE_REAL8, v.reals + 5, 4 * 8, 8);
    done(write_stmt(unit, r, "(SP,3I8,SS,3I8,2P,F14.3,RU,F14.3,RD,E14.3,DC,F14.3)",
                    "(SP,I8,I8,I8,SS,I8,I8,I8,2P,F14.3,RU,F14.3,RD,E14.3,DC,F14.3)", it));
  }
  {
    // Items of several types under one repeated G.
    items it{r};
    it.scalar(FOR_TYPE_INT4, &v.many[3], 4)
        .scalar(FOR_TYPE_REAL8, &v.reals[2], 8)
        .scalar(FOR_TYPE_INT4, &v.many[7], 4)
        .scalar(FOR_TYPE_LOG4, &v.l4, 4)
        .scalar(FOR_TYPE_REAL4, &v.r4, 4)
        .scalar(FOR_TYPE_INT8, &v.i8, 8);
    done(write_stmt(unit, r, "(6G26.5)", "(G26.5,G26.5,G26.5,G26.5,G26.5,G26.5)", it));
  }
  {
    // Fields too narrow: stars, and the statement's conversion error at its end.
    items it{r};
    it.array(FOR_TYPE_INT4, v.many + 10, 6 * 4, 4);
    done(write_stmt(unit, r, "(3I3)", "(I3,I3,I3)", it));
  }
  {
    items it{r};
    it.array(FOR_TYPE_REAL8, v.reals, 10 * 8, 8);
    done(write_stmt(unit, r, "(10F10.3)",
                    "(F10.3,F10.3,F10.3,F10.3,F10.3,F10.3,F10.3,F10.3,F10.3,F10.3)", it));
  }
  {
    // An item the statement cannot take, after values.
    items it{r};
    it.array(FOR_TYPE_INT4, v.many, 3 * 4, 4).bad();
    done(write_stmt(unit, r, "(5I7)", "(I7,I7,I7,I7,I7)", it));
  }
  {
    // A statement of two calls, the repeated descriptor going on across them.
    items first{r}, second{r};
    first.array(FOR_TYPE_REAL8, v.reals + 1, 3 * 8, 8).end_call();
    second.array(FOR_TYPE_REAL8, v.reals + 6, 3 * 8, 8).end_list();
    format fm(r, "(4F12.2)", "(F12.2,F12.2,F12.2,F12.2)");
    for_iocb cb{};
    o.results.push_back(for_write_seq_fmt(&cb, unit, FOR_SF_ERR, first.desc.data(),
                                          first.slots.data(), fm.stream));
    done(for_write_seq_fmt_xmit(&cb, second.desc.data(), second.slots.data()));
  }
  {
    items it{r};
    done(write_stmt(unit, r, "(I5)", "(I5)", it));
  }
  specifiers c;
  o.results.push_back(run_statement(for_close, unit, f_iostat, c));
  o.file = read_file(path);
  return o;
}

// The file the READs read.
const char* const k_input =
    "   7  -321         99                 -17  T F     2.50000 -3.333333333333333E-001"
    "   12.25   1.000000000000000000000000000000000E+0000\n"
    "       11      -22       33      -44       55      -66       77      -88       99     -110\n"
    "        1        2        3        4        5        6        7        8        9       10\n"
    "  1.000000000000000E+000  2.000000000000000E+001 -3.500000000000000E-002\n"
    "  4.250000000000000E+100  5.000000000000000E-300  6.000000000000000E+000\n"
    " 1 2 3 4 5 6 7 8 9 1 2 3\n"
    " 9 8 7 6 5 4 3 2 1 0 1 2\n"
    "1.5,2.25,   3.0,4,\n"
    "            17   2.50000E+00            -4             T   1.25000E+00            99\n"
    "   12   34\n"
    "    1  x2\n";

outcome run_reads(std::int32_t unit, const std::string& path, specifiers open_with, route r) {
  // Kept whole below: its padding is zero, not what the stack held.
  alignas(values) unsigned char room[sizeof(values)] = {};
  values& v = *new (room) values;
  outcome o;
  write_file(path, k_input);
  open_with.text(s_file, path.c_str());
  o.results.push_back(run_statement(for_open, unit, f_iostat, open_with));
  std::int32_t ints[40] = {};
  double reals[12] = {};
  std::int32_t bz[12] = {};
  float sep[4] = {};
  std::int32_t mixed_i[3] = {};
  double mixed_r = 0;
  std::int32_t mixed_l = 0;
  std::int8_t tail[1] = {};
  std::int32_t pad[4] = {};
  std::int32_t bad[2] = {};
  auto done = [&](std::int32_t result) {
    o.results.push_back(result);
    o.states.push_back(unit_state_of(unit));
  };
  {
    items it{r};
    it.scalar(FOR_TYPE_INT1, &v.i1, 1)
        .scalar(FOR_TYPE_INT2, &v.i2, 2)
        .scalar(FOR_TYPE_INT4, &v.i4, 4)
        .scalar(FOR_TYPE_INT8, &v.i8, 8)
        .scalar(FOR_TYPE_LOG4, &v.l4, 4)
        .scalar(FOR_TYPE_LOG1, &v.l1, 1)
        .scalar(FOR_TYPE_REAL4, &v.r4, 4)
        .scalar(FOR_TYPE_REAL8, &v.r8, 8)
        .scalar(FOR_TYPE_REAL8, &v.negzero, 8)
        .scalar(FOR_TYPE_REAL16, v.r16, 16);
    done(read_stmt(unit, r, "(I4,I6,I11,I20,L3,L2,F12.5,ES24.15E3,F8.2,ES44.33E4)",
                   "(I4,I6,I11,I20,L3,L2,F12.5,ES24.15E3,F8.2,ES44.33E4)", it));
  }
  {
    items it{r};
    for (int i = 0; i < 20; ++i) it.scalar(FOR_TYPE_INT4, &ints[i], 4);
    done(read_stmt(unit, r, "(10I9)", "(I9,I9,I9,I9,I9,I9,I9,I9,I9,I9)", it));
  }
  {
    items it{r};
    it.array(FOR_TYPE_REAL8, reals, 6 * 8, 8);
    done(read_stmt(unit, r, "(3ES24.15E3)", "(ES24.15E3,ES24.15E3,ES24.15E3)", it));
  }
  {
    // Blank modes that change between repeated descriptors.
    items it{r};
    it.array(FOR_TYPE_INT4, bz, sizeof bz, 4);
    done(read_stmt(unit, r, "(BZ,3I4,BN,3I4)", "(BZ,I4,I4,I4,BN,I4,I4,I4)", it));
  }
  {
    // Fields ended early by separators.
    items it{r};
    it.array(FOR_TYPE_REAL4, sep, sizeof sep, 4);
    done(read_stmt(unit, r, "(4F10.3)", "(F10.3,F10.3,F10.3,F10.3)", it));
  }
  {
    // Items of several types under one repeated G.
    items it{r};
    it.scalar(FOR_TYPE_INT4, &mixed_i[0], 4)
        .scalar(FOR_TYPE_REAL8, &mixed_r, 8)
        .scalar(FOR_TYPE_INT4, &mixed_i[1], 4)
        .scalar(FOR_TYPE_LOG4, &mixed_l, 4)
        .scalar(FOR_TYPE_REAL8, &reals[7], 8)
        .scalar(FOR_TYPE_INT4, &mixed_i[2], 4);
    done(read_stmt(unit, r, "(6G14.5)", "(G14.5,G14.5,G14.5,G14.5,G14.5,G14.5)", it));
  }
  {
    // A record shorter than the format: the fields after it padded.
    items it{r};
    it.array(FOR_TYPE_INT4, pad, sizeof pad, 4);
    done(read_stmt(unit, r, "(4I5)", "(I5,I5,I5,I5)", it));
  }
  {
    // A field that is no number: the error, the items after it left alone.
    items it{r};
    it.array(FOR_TYPE_INT4, bad, sizeof bad, 4).scalar(FOR_TYPE_INT1, tail, 1);
    done(read_stmt(unit, r, "(3I5)", "(I5,I5,I5)", it));
  }
  {
    // The end of the file.
    items it{r};
    it.array(FOR_TYPE_INT4, ints + 30, 2 * 4, 4);
    done(read_stmt(unit, r, "(2I5)", "(I5,I5)", it));
  }
  specifiers c;
  o.results.push_back(run_statement(for_close, unit, f_iostat, c));
  auto keep = [&](const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    o.read_back.insert(o.read_back.end(), b, b + n);
  };
  keep(&v, sizeof v);
  keep(ints, sizeof ints);
  keep(reals, sizeof reals);
  keep(bz, sizeof bz);
  keep(sep, sizeof sep);
  keep(mixed_i, sizeof mixed_i);
  keep(&mixed_r, sizeof mixed_r);
  keep(&mixed_l, sizeof mixed_l);
  keep(tail, sizeof tail);
  keep(pad, sizeof pad);
  keep(bad, sizeof bad);
  return o;
}

struct open_case {
  const char* name;
  specifiers with;
};

std::vector<open_case> open_cases() {
  std::vector<open_case> cases;
  cases.push_back({"default", specifiers{}});
  specifiers narrow;
  narrow.i4(s_recl, 120);
  cases.push_back({"RECL=120", narrow});
  specifiers fortran;
  fortran.text(s_carriage, "FORTRAN");
  cases.push_back({"CARRIAGECONTROL=FORTRAN", fortran});
  specifiers crlf;
  crlf.text(s_recordtype, "STREAM_CRLF");
  cases.push_back({"RECORDTYPE=STREAM_CRLF", crlf});
  specifiers variable;
  variable.text(s_recordtype, "VARIABLE");
  cases.push_back({"RECORDTYPE=VARIABLE", variable});
  specifiers stream;
  stream.text(s_access, "STREAM").text(s_form, "FORMATTED");
  cases.push_back({"ACCESS=STREAM", stream});
  return cases;
}

void expect_same(const outcome& lean, const outcome& other, const std::string& what) {
  EXPECT_EQ(lean.results, other.results) << what;
  EXPECT_EQ(lean.file, other.file) << what;
  EXPECT_TRUE(lean.read_back == other.read_back) << what;
  ASSERT_EQ(lean.states.size(), other.states.size()) << what;
  for (std::size_t i = 0; i < lean.states.size(); ++i)
    EXPECT_TRUE(lean.states[i] == other.states[i]) << what << " statement " << i;
}

template <class Run>
void compare_routes(Run run, const char* buffered) {
  for (open_case& c : open_cases()) {
    temp_dir dir;
    zrt::plat::env_set("FORT_BUFFERED", buffered);
    const outcome lean = run(36, dir.file("lean.txt"), c.with, route::lean);
    const outcome hashed = run(236, dir.file("hashed.txt"), c.with, route::hashed);
    const outcome decoded = run(36, dir.file("decoded.txt"), c.with, route::decoded);
    const outcome unrolled = run(36, dir.file("unrolled.txt"), c.with, route::unrolled);
    zrt::plat::env_set("FORT_BUFFERED", nullptr);
    const std::string what = std::string(c.name) + " buffered=" + (buffered ? buffered : "-");
    ASSERT_EQ(lean.results.front(), 0) << what;
    expect_same(lean, hashed, what + " hashed");
    expect_same(lean, decoded, what + " decoded");
    expect_same(lean, unrolled, what + " unrolled");
  }
}

}  // namespace

TEST(FmtLean, WriteShortPathEqualsTheLongPath) {
  compare_routes(run_writes, nullptr);
  compare_routes(run_writes, "TRUE");
  // The file holds what the statements wrote.
  temp_dir dir;
  const outcome o = run_writes(37, dir.file("plain.txt"), specifiers{}, route::lean);
  EXPECT_NE(o.file.find("-2147483648"), std::string::npos);
  EXPECT_NE(o.file.find("-3.333333333333333E-001"), std::string::npos);
  EXPECT_NE(o.file.find("***"), std::string::npos);
}

TEST(FmtLean, ReadShortPathEqualsTheLongPath) {
  compare_routes(run_reads, nullptr);
  compare_routes(run_reads, "TRUE");
  // The values are the file's.
  temp_dir dir;
  const outcome o = run_reads(37, dir.file("plain.txt"), specifiers{}, route::lean);
  std::int32_t i4 = 0;
  std::memcpy(&i4, o.read_back.data() + offsetof(values, i4), 4);
  EXPECT_EQ(i4, 99);
  double r8 = 0;
  std::memcpy(&r8, o.read_back.data() + offsetof(values, r8), 8);
  EXPECT_EQ(r8, -3.333333333333333e-1);
}

namespace {

// A statement keyword list {type, form, code, 0} with its values.
struct stmt_keywords {
  std::vector<for_kw_entry> list;
  std::vector<std::uint64_t> values;
  stmt_keywords& text(std::uint8_t code, const char* t) {
    list.push_back({56, 4, code, 0});
    values.push_back(std::strlen(t));
    values.push_back(reinterpret_cast<std::uintptr_t>(t));
    return *this;
  }
  stmt_keywords& iomsg(char* buf, std::size_t n) {
    list.push_back({56, 4, FOR_KW_IOMSG, 0});
    values.push_back(n);
    values.push_back(reinterpret_cast<std::uintptr_t>(buf));
    return *this;
  }
};

// Formatted WRITEs of one data edit descriptor each, on one unit: the descriptor, the type,
// the statement's modes and the unit's state changing between them or staying, and other
// statements on the unit among them.
outcome run_lone(std::int32_t unit, const std::string& path, specifiers open_with,
                 std::uint64_t open_flags) {
  values v;
  outcome o;
  open_with.text(s_file, path.c_str());
  o.results.push_back(run_statement(for_open, unit, f_iostat | open_flags, open_with));
  auto done = [&](std::int32_t result) {
    o.results.push_back(result);
    o.states.push_back(unit_state_of(unit));
  };
  // A format of compiled code's bytes, or compiled from text.
  auto write_bytes = [&](const std::uint8_t* f, items& it, for_stmt_flags flags,
                         stmt_keywords* kw) {
    it.end_list();
    for_iocb cb{};
    if (!kw) return for_write_seq_fmt(&cb, unit, flags, it.desc.data(), it.slots.data(), f);
    kw->list.push_back({FOR_TYPE_END_LIST, 0, 0, 0});
    return for_write_seq_fmt(&cb, unit, flags | FOR_SF_UPPER_VALID | FOR_SF_KEYWORDS,
                             it.desc.data(), it.slots.data(), f, kw->list.data(),
                             kw->values.data());
  };
  auto one = [&](const char* f, items it, for_stmt_flags flags = FOR_SF_ERR,
                 stmt_keywords* kw = nullptr) {
    format fm(route::lean, f, f);
    done(write_bytes(fm.stream, it, flags, kw));
  };
  auto r8 = [&](double* p) { return std::move(items{route::lean}.scalar(FOR_TYPE_REAL8, p, 8)); };
  auto plain = [&](auto entry) {
    specifiers none;
    done(run_statement(entry, unit, f_iostat, none));
  };
  double more[3] = {-0.04, 2.5e-300, 1.0e300};

  // The same statement again and again, then other values and types under it.
  std::uint64_t slot = 0;
  std::memcpy(&slot, &v.r8, 8);
  for (int k = 0; k < 3; ++k) one("(ES24.15E3)", std::move(items{route::lean}.in_slot(FOR_TYPE_REAL8, &v.r8, 8)));
  one("(ES24.15E3)", r8(&v.nan));
  one("(ES24.15E3)", r8(&v.inf));
  one("(ES24.15E3)", r8(&v.negzero));
  one("(ES24.15E3)", std::move(items{route::lean}.scalar(FOR_TYPE_REAL4, &v.r4, 4)));
  one("(ES24.15E3)", std::move(items{route::lean}.scalar(FOR_TYPE_REAL16, v.r16, 16)));
  one("(ES24.15E3)", r8(&v.r8));
  // Arrays of as many elements as the repeat count, fewer, more (reversion), none.
  one("(10ES24.15E3)", std::move(items{route::lean}.array(FOR_TYPE_REAL8, v.reals, 10 * 8, 8)));
  one("(10ES24.15E3)", std::move(items{route::lean}.array(FOR_TYPE_REAL8, v.reals, 3 * 8, 8)));
  one("(10ES24.15E3)", std::move(items{route::lean}.array(FOR_TYPE_REAL8, v.reals, 12 * 8, 8)));
  one("(10ES24.15E3)", std::move(items{route::lean}.array(FOR_TYPE_REAL8, v.reals, 0, 8)));
  // Integers and logicals; fields too narrow, with and without IOMSG=.
  one("(I12)", std::move(items{route::lean}.in_slot(FOR_TYPE_INT4, &v.small, 4)));
  one("(I12)", std::move(items{route::lean}.scalar(FOR_TYPE_INT1, &v.i1, 1)));
  one("(I12)", std::move(items{route::lean}.scalar(FOR_TYPE_INT8, &v.i8, 8)));
  one("(I12.5)", std::move(items{route::lean}.scalar(FOR_TYPE_INT2, &v.i2, 2)));
  one("(10I12)", std::move(items{route::lean}.array(FOR_TYPE_INT4, v.many, 10 * 4, 4)));
  one("(4I5)", std::move(items{route::lean}.array(FOR_TYPE_INT4, v.many + 20, 4 * 4, 4)));
  {
    char msg[80] = {};
    stmt_keywords kw;
    kw.iomsg(msg, sizeof msg);
    one("(4I5)", std::move(items{route::lean}.array(FOR_TYPE_INT4, v.many + 20, 4 * 4, 4)),
        FOR_SF_ERR | FOR_SF_IOMSG, &kw);
  }
  one("(L4)", std::move(items{route::lean}.scalar(FOR_TYPE_LOG4, &v.l4, 4)));
  one("(L4)", std::move(items{route::lean}.scalar(FOR_TYPE_LOG1, &v.l1, 1)));
  // Reals under the statement's modes, each followed by the same statement without them.
  for (auto [code, value] : {std::pair<std::uint8_t, const char*>{FOR_KW_DECIMAL, "COMMA"},
                             {FOR_KW_SIGN, "PLUS"},
                             {FOR_KW_ROUND, "UP"},
                             {FOR_KW_ROUND, "ZERO"},
                             {FOR_KW_SIGN, "SUPPRESS"}}) {
    stmt_keywords kw;
    kw.text(code, value);
    one("(F10.3)", r8(&more[0]), FOR_SF_ERR, &kw);
    one("(F10.3)", r8(&more[0]));
    stmt_keywords again;
    again.text(code, value);
    one("(3ES12.3)", std::move(items{route::lean}.array(FOR_TYPE_REAL8, more, sizeof more, 8)),
        FOR_SF_ERR, &again);
    one("(3ES12.3)", std::move(items{route::lean}.array(FOR_TYPE_REAL8, more, sizeof more, 8)));
  }
  one("(F5.1)", r8(&more[0]), FOR_SF_ERR | FOR_SF_UPPER_VALID | FOR_SF_MINUS_ON_ZERO_ROUND);
  one("(F5.1)", r8(&more[0]));
  one("(F5.1)", r8(&v.negzero));
  // Other descriptors, and those the item loop keeps for itself: minimal widths, no width,
  // characters, octal, a type the descriptor cannot edit, or can only under the remap.
  for (const char* f : {"(EN12.3)", "(D24.15)", "(E12.3E2)", "(ES24.15)", "(G14.5)", "(G14.5E3)",
                        "(F0.3)", "(G0)", "(G0.4)", "(E)", "(G)", "(A8)", "(O24)",
                        "(Z0)", "(B70)", "(I12)", "(L3)"})
    one(f, r8(&v.reals[4]));
  for (const char* f : {"(I0)", "(I)", "(G14.5)", "(G0)", "(F10.2)", "(2I5)"})
    one(f, std::move(items{route::lean}.scalar(FOR_TYPE_INT4, &v.many[5], 4)));
  one("(ES24.15E3)", std::move(items{route::lean}.scalar(FOR_TYPE_INT8, &v.i8, 8)),
      FOR_SF_ERR | FOR_SF_REMAP_REAL);
  one("(I21)", r8(&v.r8), FOR_SF_ERR | FOR_SF_REMAP_REAL);
  // Complex: two fields, or a reversion between its parts.
  double z[2] = {1.5, -2.25};
  one("(2ES12.3)", std::move(items{route::lean}.scalar(FOR_TYPE_COMPLEX8, z, 16)));
  one("(ES12.3)", std::move(items{route::lean}.scalar(FOR_TYPE_COMPLEX8, z, 16)));
  one("(4F8.2)", std::move(items{route::lean}.array(FOR_TYPE_COMPLEX8, z, 16, 8)));
  // A field wider than any record of the connection.
  one("(ES300.3)", r8(&v.r8));
  // Compiled code's 4-byte forms: (3I8.2) and (ES12.3); an item beyond the table.
  {
    const std::uint8_t f[12] = {54, 0, 0, 0, 87, 3, 8, 2, 55, 0, 0, 0};
    items it{route::lean};
    it.array(FOR_TYPE_INT4, v.many, 3 * 4, 4);
    done(write_bytes(f, it, FOR_SF_ERR, nullptr));
    items bad{route::lean};
    bad.array(FOR_TYPE_INT4, v.many, 3 * 4, 4);
    const std::uint8_t beyond[12] = {54, 0, 0, 0, 117, 3, 8, 2, 55, 0, 0, 0};
    done(write_bytes(beyond, bad, FOR_SF_ERR, nullptr));
    std::uint8_t es[36] = {1};
    es[12] = FOR_FMT_ESWD;
    es[15] = 3;
    es[16] = 1;
    es[20] = 12;
    es[24] = 2;
    items one_r{route::lean};
    one_r.scalar(FOR_TYPE_REAL8, &v.r8, 8);
    done(write_bytes(es, one_r, FOR_SF_ERR, nullptr));
    // A variable format expression for the width.
    std::int32_t width = 15;
    std::uint64_t vfe[1] = {reinterpret_cast<std::uintptr_t>(&width)};
    std::uint8_t ev[52] = {1};
    ev[12] = FOR_FMT_ESWD;
    ev[13] = FOR_FMT_VFE_WIDTH;
    ev[15] = 3;
    ev[16] = 1;
    ev[30] = FOR_FMT_VFE_ADDRESS;  // the width's reference: slot 0
    ev[31] = FOR_TYPE_INT4;
    ev[40] = 2;
    items vr{route::lean};
    vr.scalar(FOR_TYPE_REAL8, &v.r8, 8).end_list();
    for_iocb cb{};
    cb.vfe_table = vfe;
    done(for_write_seq_fmt(&cb, unit, FOR_SF_ERR, vr.desc.data(), vr.slots.data(), ev));
  }
  // Other statements between them: the record the last WRITE began must not outlive them.
  {
    items it{route::lean};
    it.scalar(FOR_TYPE_INT4, &v.many[9], 4).end_list();
    for_iocb cb{};
    done(for_write_seq_lis(&cb, unit, FOR_SF_ERR, it.desc.data(), it.slots.data()));
  }
  one("(ES24.15E3)", r8(&v.reals[1]));
  plain(for_backspace);
  one("(ES24.15E3)", r8(&v.reals[2]));
  plain(for_flush);
  o.file = read_file(path) + "|";
  one("(ES24.15E3)", r8(&v.reals[3]));
  plain(for_rewind);
  {
    double got = 0;
    items it{route::lean};
    it.scalar(FOR_TYPE_REAL8, &got, 8);
    format fm(route::lean, "(ES24.15E3)", "(ES24.15E3)");
    it.end_list();
    for_iocb cb{};
    done(for_read_seq_fmt(&cb, unit, FOR_SF_ERR | FOR_SF_END, it.desc.data(), it.slots.data(),
                          fm.stream));
    o.read_back.insert(o.read_back.end(), reinterpret_cast<unsigned char*>(&got),
                       reinterpret_cast<unsigned char*>(&got) + 8);
  }
  one("(ES24.15E3)", r8(&v.reals[5]));
  one("(ES24.15E3)", r8(&v.reals[6]));
  plain(for_endfile);
  plain(for_backspace);
  one("(ES24.15E3)", r8(&v.reals[7]));
  // ADVANCE='NO', and the statement that goes on in its record.
  {
    items it{route::lean};
    it.desc.push_back({FOR_TYPE_CHARACTER, 4});
    it.slots.push_back(2);
    it.slots.push_back(reinterpret_cast<std::uintptr_t>("NO"));
    it.scalar(FOR_TYPE_REAL8, &v.reals[8], 8);
    format fm(route::lean, "(ES24.15E3)", "(ES24.15E3)");
    done(write_bytes(fm.stream, it, FOR_SF_ERR | FOR_SF_ADVANCE, nullptr));
  }
  one("(ES24.15E3)", r8(&v.reals[9]));
  one("(ES24.15E3)", r8(&v.reals[10]));
  specifiers c;
  o.results.push_back(run_statement(for_close, unit, f_iostat, c));
  o.file += read_file(path);
  return o;
}

}  // namespace

TEST(FmtLean, LoneDescriptorEqualsTheItemLoop) {
  std::vector<open_case> cases = open_cases();
  specifiers fixed;
  fixed.text(s_recordtype, "FIXED").i4(s_recl, 30);
  cases.push_back({"RECORDTYPE=FIXED RECL=30", fixed});
  specifiers none;
  none.text(s_carriage, "NONE");
  cases.push_back({"CARRIAGECONTROL=NONE", none});
  for (const char* buffered : {static_cast<const char*>(nullptr), "TRUE"}) {
    for (const std::uint64_t flags :
         {std::uint64_t{0}, std::uint64_t{FOR_SF_UPPER_VALID | FOR_SF_MINUS_ZERO |
                                           FOR_SF_PAD_ALLOWED | FOR_SF_ALT_DEFAULTS}}) {
      for (open_case& c : cases) {
        temp_dir dir;
        zrt::plat::env_set("FORT_BUFFERED", buffered);
        const outcome lean = run_lone(36, dir.file("lean.txt"), c.with, flags);
        zrt::records::short_paths = false;
        const outcome general = run_lone(36, dir.file("general.txt"), c.with, flags);
        zrt::records::short_paths = true;
        zrt::plat::env_set("FORT_BUFFERED", nullptr);
        const std::string what = std::string(c.name) + " buffered=" +
                                 (buffered ? buffered : "-") + " flags=" + std::to_string(flags);
        ASSERT_EQ(lean.results.front(), 0) << what;
        expect_same(lean, general, what);
      }
    }
  }
  // The file holds what the statements wrote.
  temp_dir dir;
  const outcome o = run_lone(37, dir.file("plain.txt"), specifiers{}, 0);
  EXPECT_NE(o.file.find(" -3.333333333333333E-001"), std::string::npos);
  EXPECT_NE(o.file.find("    -0,040"), std::string::npos);
  EXPECT_NE(o.file.find("*****"), std::string::npos);
}
