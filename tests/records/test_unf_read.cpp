// Unformatted READ on sequential and stream connections, driven as compiled code drives it:
// OPEN with its specifier list, WRITE and READ entries with item descriptors, files written
// by the Fortran peer, and damaged files.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "listio/list_support.h"
#include "records/records.h"
#include "support/tmpdir.h"
#include "units/keyword_list.h"
#include "zorbelrt/transfer.h"
#include "zorbelrt/units.h"

using namespace zrt::test;

namespace {

const std::pair<const char*, std::string> k_fixtures[] = {
#include "unf_fixtures.inc"
};

std::string fixture(const char* name) {
  for (const auto& f : k_fixtures)
    if (std::strcmp(f.first, name) == 0) return f.second;
  ADD_FAILURE() << "no fixture " << name;
  return {};
}

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

std::string le32(std::int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

constexpr std::uint64_t f_end = FOR_SF_END;
constexpr std::uint64_t f_byte_blocked = 1ull << 29;

struct open_opts {
  const char* convert = nullptr;
  const char* recordtype = nullptr;
  const char* access = nullptr;
  std::int64_t recl = 0;
  const char* status = "REPLACE";
  std::uint64_t flags = 0;
};

void open_unit(std::int32_t unit, const std::string& file, const open_opts& o) {
  specifiers s;
  s.text(s_file, file.c_str()).text(s_form, "UNFORMATTED").text(s_status, o.status);
  if (o.convert) s.text(s_convert, o.convert);
  if (o.recordtype) s.text(s_recordtype, o.recordtype);
  if (o.access) s.text(s_access, o.access);
  if (o.recl) s.i8(s_recl8, o.recl);
  ASSERT_EQ(run_statement(for_open, unit, f_iostat | o.flags, s), 0) << file;
}

void close_unit(std::int32_t unit) {
  specifiers s;
  ASSERT_EQ(run_statement(for_close, unit, f_iostat, s), 0);
}

std::int32_t write_items(std::int32_t unit, call_items it) {
  it.end_list();
  for_iocb cb{};
  const std::int32_t r = for_write_seq(&cb, unit, FOR_SF_ERR, it.desc.data(), it.slots.data());
  EXPECT_EQ(cb.lub, nullptr);
  return r;
}

std::int32_t read_items(std::int32_t unit, call_items it, std::uint64_t flags = FOR_SF_ERR) {
  it.end_list();
  for_iocb cb{};
  const std::int32_t r = for_read_seq(&cb, unit, flags, it.desc.data(), it.slots.data());
  EXPECT_EQ(cb.lub, nullptr);
  return r;
}

// An array section of rank 1: elements lower..upper, `stride` bytes apart.
void section(call_items& it, std::uint8_t type, void* base, std::int64_t lower, std::int64_t upper,
             std::int64_t stride) {
  it.desc.push_back({type, 7});
  it.slots.push_back(1);
  it.slots.push_back(reinterpret_cast<std::uintptr_t>(base));
  it.slots.push_back(static_cast<std::uint64_t>(lower));
  it.slots.push_back(static_cast<std::uint64_t>(upper));
  it.slots.push_back(static_cast<std::uint64_t>(stride));
}

class UnfRead : public ::testing::Test {
 protected:
  temp_dir dir_;
  std::string file(const std::string& n) { return dir_.file(n.c_str()); }
  // A file of the given bytes, connected for unformatted reading.
  void connect(std::int32_t unit, const std::string& name, const std::string& content,
               open_opts o = {}) {
    const std::string f = file(name);
    write_file(f, content);
    o.status = "OLD";
    open_unit(unit, f, o);
  }
};

// Every kind of item of one record, written and read back.
struct all_kinds {
  std::int8_t i1 = 0;
  std::int16_t i2 = 0;
  std::int32_t i4 = 0;
  std::int64_t i8 = 0;
  std::int32_t l4 = 0;
  float r4 = 0;
  double r8 = 0;
  unsigned char r16[16] = {};
  float c4[2] = {};
  double c8[2] = {};
  char text[7] = {};
  std::int32_t arr[5] = {};
  double strided[8] = {};  // elements 1, 3, 5, 7 travel
  double carr[6] = {};     // three COMPLEX(8) elements

  void fill() {
    i1 = -5;
    i2 = 300;
    i4 = -70000;
    i8 = 123456789012LL;
    l4 = -1;
    r4 = 1.5f;
    r8 = -3.25;
    for (int k = 0; k < 16; ++k) r16[k] = static_cast<unsigned char>(k * 17 + 1);
    r16[15] = 0x3F;  // a plain binary128 value in range
    c4[0] = 1.0f;
    c4[1] = -2.0f;
    c8[0] = 0.5;
    c8[1] = 4.0;
    std::memcpy(text, "abcdefg", 7);
    for (int k = 0; k < 5; ++k) arr[k] = k * k - 3;
    for (int k = 0; k < 8; ++k) strided[k] = k % 2 ? 0.0 : 2.0 * k + 0.5;
    for (int k = 0; k < 6; ++k) carr[k] = 0.25 * k - 1.0;
  }
  call_items items() {
    call_items it;
    it.by_address(FOR_TYPE_INT1, &i1)
        .by_address(FOR_TYPE_INT2, &i2)
        .by_address(FOR_TYPE_INT4, &i4)
        .by_address(FOR_TYPE_INT8, &i8)
        .by_address(FOR_TYPE_LOG4, &l4)
        .by_address(FOR_TYPE_REAL4, &r4)
        .by_address(FOR_TYPE_REAL8, &r8)
        .by_address(FOR_TYPE_REAL16, r16)
        .by_address(FOR_TYPE_COMPLEX4, c4)
        .by_address(FOR_TYPE_COMPLEX8, c8)
        .text(text, 7)
        .array(FOR_TYPE_INT4, arr, sizeof arr, 4);
    section(it, FOR_TYPE_REAL8, strided, 1, 4, 16);
    it.array(FOR_TYPE_COMPLEX8, carr, sizeof carr, 8);
    return it;
  }
  // The bytes a record of these items holds.
  static constexpr std::uint64_t record_bytes = 1 + 2 + 4 + 8 + 4 + 4 + 8 + 16 + 8 + 16 + 7 +
                                                20 + 32 + 48;
};

bool same(const all_kinds& a, const all_kinds& b) {
  for (int k = 0; k < 8; k += 2)
    if (a.strided[k] != b.strided[k]) return false;
  for (int k = 1; k < 8; k += 2)
    if (b.strided[k] != 0.0) return false;  // the gaps of the section stay untouched
  return a.i1 == b.i1 && a.i2 == b.i2 && a.i4 == b.i4 && a.i8 == b.i8 && a.l4 == b.l4 &&
         a.r4 == b.r4 && a.r8 == b.r8 && std::memcmp(a.r16, b.r16, 16) == 0 &&
         std::memcmp(a.c4, b.c4, sizeof a.c4) == 0 && std::memcmp(a.c8, b.c8, sizeof a.c8) == 0 &&
         std::memcmp(a.text, b.text, 7) == 0 && std::memcmp(a.arr, b.arr, sizeof a.arr) == 0 &&
         std::memcmp(a.carr, b.carr, sizeof a.carr) == 0;
}

// Every item kind through WRITE and READ, for each record form and byte order.
TEST_F(UnfRead, RoundTripsEveryRecordFormAndOrder) {
  struct form {
    const char* recordtype;
    const char* access;
    std::int64_t recl;
  } forms[] = {{nullptr, nullptr, 0},
               {"VARIABLE", nullptr, 0},
               {"FIXED", nullptr, static_cast<std::int64_t>(all_kinds::record_bytes)},
               {"SEGMENTED", nullptr, 0},
               {"SEGMENTED", nullptr, 40},  // several segments a record
               {nullptr, "STREAM", 0}};
  const char* orders[] = {nullptr, "BIG_ENDIAN", "LITTLE_ENDIAN", "IBM", "VAXD", "CRAY"};
  int n = 0;
  for (const form& fm : forms) {
    for (const char* order : orders) {
      SCOPED_TRACE(std::string(fm.recordtype ? fm.recordtype : fm.access ? fm.access : "default") +
                   " recl " + std::to_string(fm.recl) + " " + (order ? order : "native"));
      const std::string f = file("rt" + std::to_string(n++));
      open_opts o;
      o.convert = order;
      o.recordtype = fm.recordtype;
      o.access = fm.access;
      o.recl = fm.recl;
      open_unit(40, f, o);
      all_kinds w;
      w.fill();
      ASSERT_EQ(write_items(40, w.items()), 0);
      w.i4 = 99;
      ASSERT_EQ(write_items(40, w.items()), 0);
      close_unit(40);
      o.status = "OLD";
      open_unit(40, f, o);
      all_kinds r1, r2;
      ASSERT_EQ(read_items(40, r1.items()), 0);
      ASSERT_EQ(read_items(40, r2.items()), 0);
      w.i4 = -70000;
      EXPECT_TRUE(same(w, r1));
      w.i4 = 99;
      EXPECT_TRUE(same(w, r2));
      // After the last record: end of file (-1 with END=); a stream has no more data.
      std::int32_t extra = 0;
      EXPECT_EQ(read_items(40, call_items().by_address(FOR_TYPE_INT4, &extra), FOR_SF_ERR | f_end),
                -1);
      close_unit(40);
    }
  }
}

// Files the Fortran peer wrote are read back exactly.
TEST_F(UnfRead, ReadsThePeersFiles) {
  // 1.0d0, 7_4, (1.0,2.0); 258_2, 'abc'; an empty record.
  for (const char* name : {"seq_le", "seq_be"}) {
    SCOPED_TRACE(name);
    open_opts o;
    if (name[4] == 'b') o.convert = "BIG_ENDIAN";
    connect(41, name, fixture(name), o);
    double d = 0;
    std::int32_t i = 0;
    float z[2] = {};
    std::int16_t h = 0;
    char t[3] = {};
    ASSERT_EQ(read_items(41, call_items()
                                 .by_address(FOR_TYPE_REAL8, &d)
                                 .by_address(FOR_TYPE_INT4, &i)
                                 .by_address(FOR_TYPE_COMPLEX4, z)),
              0);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(z[0], 1.0f);
    EXPECT_EQ(z[1], 2.0f);
    ASSERT_EQ(read_items(41, call_items().by_address(FOR_TYPE_INT2, &h).text(t, 3)), 0);
    EXPECT_EQ(h, 258);
    EXPECT_EQ(std::string(t, 3), "abc");
    EXPECT_EQ(read_items(41, call_items()), 0);
    EXPECT_EQ(read_items(41, call_items(), FOR_SF_ERR | f_end), -1);
    close_unit(41);
  }
  // -5_1, 300_2, -70000_4, 123456789012_8; .true., .false._1, 2.5, -1d300, 3.0_16;
  // (1,-2), (0.5d0,4d0), int1 array, real4 array, character(5) array; empty; 'last'.
  for (const char* name : {"kinds_le", "kinds_be"}) {
    SCOPED_TRACE(name);
    open_opts o;
    o.convert = name[6] == 'b' ? "BIG_ENDIAN" : "LITTLE_ENDIAN";
    connect(42, name, fixture(name), o);
    std::int8_t b = 0;
    std::int16_t h = 0;
    std::int32_t i = 0;
    std::int64_t k = 0;
    ASSERT_EQ(read_items(42, call_items()
                                 .by_address(FOR_TYPE_INT1, &b)
                                 .by_address(FOR_TYPE_INT2, &h)
                                 .by_address(FOR_TYPE_INT4, &i)
                                 .by_address(FOR_TYPE_INT8, &k)),
              0);
    EXPECT_EQ(b, -5);
    EXPECT_EQ(h, 300);
    EXPECT_EQ(i, -70000);
    EXPECT_EQ(k, 123456789012LL);
    std::int32_t l4 = 0;
    std::int8_t l1 = 5;
    float r = 0;
    double d = 0;
    unsigned char q[16] = {};
    ASSERT_EQ(read_items(42, call_items()
                                 .by_address(FOR_TYPE_LOG4, &l4)
                                 .by_address(FOR_TYPE_LOG1, &l1)
                                 .by_address(FOR_TYPE_REAL4, &r)
                                 .by_address(FOR_TYPE_REAL8, &d)
                                 .by_address(FOR_TYPE_REAL16, q)),
              0);
    EXPECT_NE(l4, 0);
    EXPECT_EQ(l1, 0);
    EXPECT_EQ(r, 2.5f);
    EXPECT_EQ(d, -1.0e300);
    // 3.0 in binary128: sign 0, exponent 0x4000, fraction 0x8000...
    const unsigned char three[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x40};
    EXPECT_EQ(std::memcmp(q, three, 16), 0);
    float c4[2] = {};
    double c8[2] = {};
    std::int8_t a1[3] = {};
    float r4[2] = {};
    char words[10] = {};
    call_items third;
    third.by_address(FOR_TYPE_COMPLEX4, c4)
        .by_address(FOR_TYPE_COMPLEX8, c8)
        .array(FOR_TYPE_INT1, a1, 3, 1)
        .array(FOR_TYPE_REAL4, r4, 8, 4)
        .array(FOR_TYPE_CHARACTER, words, 10, 5);
    ASSERT_EQ(read_items(42, third), 0);
    EXPECT_EQ(c4[0], 1.0f);
    EXPECT_EQ(c4[1], -2.0f);
    EXPECT_EQ(c8[0], 0.5);
    EXPECT_EQ(c8[1], 4.0);
    EXPECT_EQ(a1[0], 1);
    EXPECT_EQ(a1[1], -2);
    EXPECT_EQ(a1[2], 127);
    EXPECT_EQ(r4[0], 1.5f);
    EXPECT_EQ(r4[1], -0.25f);
    EXPECT_EQ(std::string(words, 10), "alphaomega");
    EXPECT_EQ(read_items(42, call_items()), 0);
    char last[4] = {};
    ASSERT_EQ(read_items(42, call_items().text(last, 4)), 0);
    EXPECT_EQ(std::string(last, 4), "last");
    close_unit(42);
  }
  // A record in subrecords of 100 bytes (as one over 2 GiB is written), then -1_4.
  for (const char* name : {"subrec_le", "subrec_be"}) {
    SCOPED_TRACE(name);
    open_opts o;
    if (name[7] == 'b') o.convert = "BIG_ENDIAN";
    connect(43, name, fixture(name), o);
    std::vector<std::int32_t> v(90);
    ASSERT_EQ(read_items(43, call_items().array(FOR_TYPE_INT4, v.data(), 360, 4)), 0);
    for (int k = 0; k < 90; ++k) ASSERT_EQ(v[k], (k + 1) * (k + 1)) << k;
    std::int32_t m = 0;
    ASSERT_EQ(read_items(43, call_items().by_address(FOR_TYPE_INT4, &m)), 0);
    EXPECT_EQ(m, -1);
    close_unit(43);
  }
  // Stream: 1.0d0, 7_4, 'xyz', (1.0,2.0) with no record marks, read in other groupings.
  {
    open_opts o;
    o.access = "STREAM";
    connect(44, "stream", fixture("stream_le"), o);
    double d = 0;
    std::int32_t i = 0;
    char t[3] = {};
    float z[2] = {};
    ASSERT_EQ(read_items(44, call_items().by_address(FOR_TYPE_REAL8, &d)), 0);
    ASSERT_EQ(read_items(44, call_items().by_address(FOR_TYPE_INT4, &i).text(t, 3)), 0);
    ASSERT_EQ(read_items(44, call_items().by_address(FOR_TYPE_COMPLEX4, z)), 0);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(std::string(t, 3), "xyz");
    EXPECT_EQ(z[1], 2.0f);
    // An empty list at the end of a stream is no error; data are.
    EXPECT_EQ(read_items(44, call_items()), 0);
    EXPECT_EQ(read_items(44, call_items().by_address(FOR_TYPE_INT4, &i), FOR_SF_ERR | f_end), -1);
    close_unit(44);
  }
  // 3000 big-endian REAL(8) values in one record, reversed element by element.
  {
    open_opts o;
    o.convert = "BIG_ENDIAN";
    connect(45, "array", fixture("array_be"), o);
    std::vector<double> big(3000);
    ASSERT_EQ(read_items(45, call_items().array(FOR_TYPE_REAL8, big.data(), 24000, 8)), 0);
    for (int k = 0; k < 3000; ++k) ASSERT_EQ(big[k], (k + 1) * 0.5) << k;
    close_unit(45);
  }
}

// Damaged files give the record error with its number: never a loop, a crash or a buffer
// sized from a length word.
TEST_F(UnfRead, DamagedFilesGiveTheirErrors) {
  const std::string seven = le32(7);
  const std::string good = le32(4) + seven + le32(4);
  struct row {
    const char* what;
    std::string content;
    const char* recordtype;
    std::uint64_t open_flags;
    int reads;     // READs of one INTEGER(4) before the failing one
    int expected;  // IOSTAT of the failing READ (END= given: -1 at the end of the file)
  } rows[] = {
      {"trailing length disagrees", le32(4) + seven + le32(5), nullptr, 0, 0, 39},
      {"length beyond the file", le32(100) + seven + le32(100), nullptr, 0, 0, 39},
      {"length near 2 GiB", le32(0x7FFFFFF0) + seven + le32(4), nullptr, 0, 0, 39},
      {"length 2 GiB for a long item", le32(0x7FFFFFF0) + seven, nullptr, 0, 0, 39},
      {"negative length without a continuation", le32(-4) + seven + le32(4), nullptr, 0, 0, 39},
      {"smallest length word", le32(INT32_MIN) + seven, nullptr, 0, 0, 39},
      {"length word cut off", le32(4) + seven + le32(4) + bytes({4, 0}), nullptr, 0, 1, 39},
      {"trailing word cut off", le32(4) + seven + bytes({4, 0}), nullptr, 0, 0, 39},
      {"subrecord trailer disagrees",
       le32(-2) + bytes({7, 0}) + le32(3) + le32(2) + bytes({0, 0}) + le32(-2), nullptr, 0, 0, 39},
      {"record shorter than the list", le32(2) + bytes({7, 0}) + le32(2), nullptr, 0, 0, 67},
      {"Ctrl-Z record", le32(1) + bytes({0x1A}) + le32(1), nullptr, 0, 0, -1},
      {"clean end", le32(4) + seven + le32(4), nullptr, 0, 1, -1},
      // The same behind a good record that the read-ahead holds.
      {"second trailing length disagrees", good + le32(4) + seven + le32(5), nullptr, 0, 1, 39},
      {"second negative length without a continuation", good + le32(-4) + seven + le32(4),
       nullptr, 0, 1, 39},
      {"second smallest length word", good + le32(INT32_MIN) + seven, nullptr, 0, 1, 39},
      {"second trailing word cut off", good + le32(4) + seven, nullptr, 0, 1, 39},
      {"second length beyond the file", good + le32(100) + seven + le32(100), nullptr, 0, 1, 39},
      {"second Ctrl-Z record", good + le32(1) + bytes({0x1A}) + le32(1), nullptr, 0, 1, -1},
      {"second subrecord trailer disagrees",
       good + le32(-2) + bytes({7, 0}) + le32(3) + le32(2) + bytes({0, 0}) + le32(-2), nullptr, 0,
       1, 39},
      {"second record shorter than the list", good + le32(2) + bytes({7, 0}) + le32(2), nullptr,
       0, 1, 67},
      {"segment without its first mark", bytes({6, 0, 0, 0, 7, 0, 0, 0}), "SEGMENTED", 0, 0, 35},
      {"segment length 1", bytes({1, 0, 5, 0}), "SEGMENTED", 0, 0, 35},
      {"segment length 0", bytes({0, 0, 3, 0}), "SEGMENTED", 0, 0, 35},
      {"segment shorter than the list", bytes({4, 0, 3, 0, 7, 0}), "SEGMENTED", 0, 0, 67},
      {"segmented record cut off", bytes({6, 0, 1, 0, 7, 0, 0, 0}), "SEGMENTED", 0, 0, 39},
      {"segment Ctrl-Z mark", bytes({1, 0, 0x1A, 0}), "SEGMENTED", 0, 0, -1},
      {"byte-blocked without its K", bytes({4, 7, 0, 0, 0, 4, 0x82}), nullptr, f_byte_blocked, 0,
       605},
      {"byte-blocked trailing control differs", "K" + bytes({4, 7, 0, 0, 0, 5, 0x82}), nullptr,
       f_byte_blocked, 0, 605},
      {"byte-blocked control out of the form", "K" + bytes({0x90, 7, 0, 0, 0}), nullptr,
       f_byte_blocked, 0, 605},
      {"byte-blocked end mark", "K" + bytes({4, 7, 0, 0, 0, 4, 0x82}), nullptr, f_byte_blocked, 1,
       -1},
      {"byte-blocked record shorter than the list", "K" + bytes({2, 7, 0, 2, 0x82}), nullptr,
       f_byte_blocked, 0, 620},
      {"byte-blocked empty record", "K" + bytes({0, 0, 0x82}), nullptr, f_byte_blocked, 0, 620},
      {"byte-blocked record cut off", "K" + bytes({0x81, 7, 0, 0}), nullptr, f_byte_blocked, 0,
       39},
      {"byte-blocked end of file without its mark", "K" + bytes({4, 7, 0, 0, 0, 4}), nullptr,
       f_byte_blocked, 1, -1},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    open_opts o;
    o.recordtype = r.recordtype;
    o.flags = r.open_flags;
    connect(46, "bad" + std::to_string(n++), r.content, o);
    std::int32_t v = 0;
    for (int k = 0; k < r.reads; ++k)
      ASSERT_EQ(read_items(46, call_items().by_address(FOR_TYPE_INT4, &v)), 0);
    if (std::string(r.what) == "length 2 GiB for a long item") {
      std::vector<char> big(200000);
      EXPECT_EQ(read_items(46, call_items().array(FOR_TYPE_INT1, big.data(), big.size(), 1),
                           FOR_SF_ERR | f_end),
                r.expected);
    } else {
      EXPECT_EQ(read_items(46, call_items().by_address(FOR_TYPE_INT4, &v), FOR_SF_ERR | f_end),
                r.expected);
    }
    close_unit(46);
  }
}

// After a damaged record the unit stays usable: the same READ fails the same way again, and
// an empty list with its argument slots given looks at no entry past its end code.
TEST_F(UnfRead, DamagedRecordReadAgain) {
  connect(60, "again", le32(0) + le32(0) + le32(66048) + bytes({1, 2}), {});
  const std::uint64_t slot = 0;
  const for_item_desc empty[1] = {{FOR_TYPE_END_LIST, 0}};
  for_iocb cb{};
  ASSERT_EQ(for_read_seq(&cb, 60, FOR_SF_ERR, empty, &slot), 0);
  for (int k = 0; k < 3; ++k) {
    for_iocb again{};
    EXPECT_EQ(for_read_seq(&again, 60, FOR_SF_ERR, empty, &slot), 39) << k;
  }
  close_unit(60);
}

// A length word that claims more than the file holds: the READ that passes over the rest of
// the record stops at the file's end, so a later WRITE goes there, not past the claimed end.
TEST_F(UnfRead, PassingOverALengthBeyondTheFileStopsAtItsEnd) {
  const std::string content = le32(0x31001000) + "zr72839" + bytes({8, 0, 0, 0});
  for (const std::uint64_t flags : {FOR_SF_ERR, FOR_SF_ERR | f_end}) {
    const std::string f = file("claims" + std::to_string(flags));
    write_file(f, content);
    open_opts o;
    o.status = "OLD";
    o.recordtype = "VARIABLE";
    open_unit(47, f, o);
    std::int8_t one = 0;
    EXPECT_EQ(read_items(47, call_items().by_address(FOR_TYPE_INT1, &one), flags), 39);
    EXPECT_EQ(one, 'z');
    ASSERT_EQ(write_items(47, call_items()), 0);
    close_unit(47);
    ASSERT_EQ(std::filesystem::file_size(f), content.size() + 8);
    EXPECT_EQ(read_file(f), content + le32(0) + le32(0));
  }
}

// A file cut at every byte: whole records read, then the end of the file at a record
// boundary (-1) or the damaged record (39); nothing else.
TEST_F(UnfRead, EndOfFileAtEachPointOfARecord) {
  struct layout {
    const char* recordtype;
    std::uint64_t flags;
    std::string file;
    std::vector<std::size_t> ends;  // where each record ends
  } layouts[] = {
      {nullptr, 0, le32(4) + le32(11) + le32(4) + le32(0) + le32(0) + le32(4) + le32(33) + le32(4),
       {12, 20, 32}},
      {"SEGMENTED", 0,
       bytes({6, 0, 1, 0, 11, 0, 0, 0}) + bytes({4, 0, 0, 0, 0, 0}) +
           bytes({4, 0, 2, 0, 0, 0}) + bytes({6, 0, 3, 0, 33, 0, 0, 0}),
       {20, 28}},
      {nullptr, f_byte_blocked, "K" + bytes({4, 11, 0, 0, 0, 4, 4, 33, 0, 0, 0, 4, 0x82}),
       {7, 13}},
  };
  int n = 0;
  for (const layout& l : layouts) {
    for (std::size_t cut = 0; cut <= l.file.size(); ++cut) {
      SCOPED_TRACE(std::string(l.recordtype ? l.recordtype : l.flags ? "byte-blocked" : "VARIABLE") +
                   " cut at " + std::to_string(cut));
      open_opts o;
      o.recordtype = l.recordtype;
      o.flags = l.flags;
      connect(47, "cut" + std::to_string(n++), l.file.substr(0, cut), o);
      std::size_t whole = 0;
      for (std::size_t e : l.ends) whole += e <= cut;
      std::int32_t r = 0;
      std::size_t done = 0;
      for (;;) {
        r = read_items(47, call_items(), FOR_SF_ERR | f_end);
        if (r != 0) break;
        ++done;
        ASSERT_LE(done, l.ends.size());
      }
      bool at_boundary = cut == 0 || (l.flags && cut == 1);
      for (std::size_t e : l.ends) at_boundary |= e == cut;
      if (l.flags && cut == l.file.size()) at_boundary = true;
      EXPECT_EQ(done, whole);
      EXPECT_EQ(r, at_boundary ? -1 : 39);
      close_unit(47);
    }
  }
}

// What a READ takes of a record: fewer items leave the rest, an empty list passes one record,
// a longer list fails by record form, a stream simply goes on.
TEST_F(UnfRead, ListLengthAgainstTheRecord) {
  std::int32_t a = 0, b = 0, c = 0;
  // VARIABLE: two INTEGER(4) records of two values each, then one.
  {
    const std::string f = file("var");
    open_unit(48, f, {});
    std::int32_t v[3] = {1, 2, 3};
    ASSERT_EQ(write_items(48, call_items().by_address(FOR_TYPE_INT4, &v[0]).by_address(FOR_TYPE_INT4, &v[1])), 0);
    ASSERT_EQ(write_items(48, call_items().by_address(FOR_TYPE_INT4, &v[2]).by_address(FOR_TYPE_INT4, &v[0])), 0);
    ASSERT_EQ(write_items(48, call_items().by_address(FOR_TYPE_INT4, &v[1])), 0);
    close_unit(48);
    open_opts o;
    o.status = "OLD";
    open_unit(48, f, o);
    ASSERT_EQ(read_items(48, call_items().by_address(FOR_TYPE_INT4, &a)), 0);
    EXPECT_EQ(a, 1);
    ASSERT_EQ(read_items(48, call_items()), 0);  // passes over the second record
    b = 77;
    EXPECT_EQ(read_items(48, call_items().by_address(FOR_TYPE_INT4, &a).by_address(FOR_TYPE_INT4, &b)), 67);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 77);  // nothing stored past the record
    close_unit(48);
  }
  // FIXED records of 8 bytes: an item of the whole record goes straight in; a shorter one
  // takes the record's start; a longer list fails.
  {
    const std::string f = file("fixed");
    open_opts o;
    o.recordtype = "FIXED";
    o.recl = 8;
    open_unit(49, f, o);
    const std::int64_t w1 = 0x1122334455667788LL, w2 = -2, w3 = 9, w4 = 4, w5 = 5;
    for (const std::int64_t* w : {&w1, &w2, &w3, &w4, &w5})
      ASSERT_EQ(write_items(49, call_items().by_address(FOR_TYPE_INT8, w)), 0);
    close_unit(49);
    o.status = "OLD";
    open_unit(49, f, o);
    std::int64_t x = 0;
    ASSERT_EQ(read_items(49, call_items().by_address(FOR_TYPE_INT8, &x)), 0);
    EXPECT_EQ(x, w1);
    std::int32_t half[2] = {5, 5};
    ASSERT_EQ(read_items(49, call_items().by_address(FOR_TYPE_INT4, &half[0])), 0);
    EXPECT_EQ(half[0], -2);
    EXPECT_EQ(half[1], 5);
    std::int64_t two[2] = {};
    EXPECT_EQ(read_items(49, call_items().array(FOR_TYPE_INT8, two, 16, 8)), 67);
    EXPECT_EQ(two[0], 9);
    EXPECT_EQ(two[1], 0);
    // An empty list passes over one record of RECL bytes.
    ASSERT_EQ(read_items(49, call_items()), 0);
    ASSERT_EQ(read_items(49, call_items().by_address(FOR_TYPE_INT8, &x)), 0);
    EXPECT_EQ(x, w5);
    close_unit(49);
  }
  // SEGMENTED with segments of at most 4 data bytes: a list continues over the segments of
  // its record and fails only after the last.
  {
    const std::string f = file("seg");
    open_opts o;
    o.recordtype = "SEGMENTED";
    o.recl = 4;
    open_unit(50, f, o);
    std::int32_t v[3] = {10, 20, 30};
    ASSERT_EQ(write_items(50, call_items().array(FOR_TYPE_INT4, v, 12, 4)), 0);
    ASSERT_EQ(write_items(50, call_items().array(FOR_TYPE_INT4, v, 8, 4)), 0);
    ASSERT_EQ(write_items(50, call_items().by_address(FOR_TYPE_INT4, &v[2])), 0);
    close_unit(50);
    o.status = "OLD";
    open_unit(50, f, o);
    ASSERT_EQ(read_items(50, call_items().by_address(FOR_TYPE_INT4, &a)), 0);  // rest passed over
    EXPECT_EQ(a, 10);
    std::int32_t three[3] = {};
    EXPECT_EQ(read_items(50, call_items().array(FOR_TYPE_INT4, three, 12, 4)), 67);
    EXPECT_EQ(three[0], 10);
    EXPECT_EQ(three[1], 20);
    ASSERT_EQ(read_items(50, call_items().by_address(FOR_TYPE_INT4, &c)), 0);
    EXPECT_EQ(c, 30);
    close_unit(50);
  }
}

// POS= places a stream READ anywhere; data run on across statements and the buffer.
TEST_F(UnfRead, StreamPositions) {
  std::string content;
  for (int k = 0; k < 100000; ++k) content += le32(k);
  open_opts o;
  o.access = "STREAM";
  connect(51, "stream", content, o);
  auto read_at = [&](std::int64_t pos, std::int32_t* v) {
    specifiers kw;
    kw.i8(FOR_KW_POS, pos);
    call_items it;
    it.by_address(FOR_TYPE_INT4, v).end_list();
    for_iocb cb{};
    return for_read_seq(&cb, 51, FOR_SF_ERR | FOR_SF_UPPER_VALID | FOR_SF_KEYWORDS, it.desc.data(),
                        it.slots.data(), kw.list(), kw.values());
  };
  std::int32_t v = -1;
  ASSERT_EQ(read_at(4 * 500 + 1, &v), 0);
  EXPECT_EQ(v, 500);
  ASSERT_EQ(read_items(51, call_items().by_address(FOR_TYPE_INT4, &v)), 0);
  EXPECT_EQ(v, 501);
  ASSERT_EQ(read_at(5, &v), 0);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(read_at(4 * 99999 + 1, &v), 0);
  EXPECT_EQ(v, 99999);
  EXPECT_EQ(read_at(0, &v), 111);
  // One item longer than the buffer goes straight from the file.
  std::vector<std::int32_t> all(100000);
  ASSERT_EQ(read_at(1, all.data()), 0);
  ASSERT_EQ(read_items(51, call_items().array(FOR_TYPE_INT4, all.data() + 1, 4 * 99999, 4)), 0);
  for (int k = 0; k < 100000; ++k) ASSERT_EQ(all[k], k);
  // A lone 0x1A byte of a stream is data, not an end mark.
  close_unit(51);
  connect(51, "ctrlz", bytes({0x1A}), o);
  std::int8_t z = 0;
  ASSERT_EQ(read_items(51, call_items().by_address(FOR_TYPE_INT1, &z)), 0);
  EXPECT_EQ(z, 0x1A);
  close_unit(51);
}

// Records longer than the read chunk come straight from the file, whole or in parts; split
// records are joined.
TEST_F(UnfRead, LongAndSplitRecords) {
  std::vector<std::int32_t> big(60000);
  for (std::size_t k = 0; k < big.size(); ++k) big[k] = static_cast<std::int32_t>(k * 7 + 1);
  const std::uint64_t kept = zrt::records::subrecord_limit;
  for (const char* order : {static_cast<const char*>(nullptr), "BIG_ENDIAN"}) {
    for (std::uint64_t limit : {kept, std::uint64_t{100000}}) {
      SCOPED_TRACE(std::string(order ? order : "native") + " limit " + std::to_string(limit));
      zrt::records::subrecord_limit = limit;
      const std::string f = file("long");
      open_opts o;
      o.convert = order;
      open_unit(52, f, o);
      const std::int32_t tail = 12345;
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(write_items(52, call_items().array(FOR_TYPE_INT4, big.data(), 240000, 4)), 0);
      ASSERT_EQ(write_items(52, call_items().by_address(FOR_TYPE_INT4, &tail)), 0);
      close_unit(52);
      zrt::records::subrecord_limit = kept;
      o.status = "OLD";
      open_unit(52, f, o);
      std::vector<std::int32_t> got(60000);
      ASSERT_EQ(read_items(52, call_items().array(FOR_TYPE_INT4, got.data(), 240000, 4)), 0);
      EXPECT_TRUE(got == big);
      std::fill(got.begin(), got.end(), 0);
      ASSERT_EQ(read_items(52, call_items()
                                   .array(FOR_TYPE_INT4, got.data(), 100, 4)
                                   .array(FOR_TYPE_INT4, got.data() + 25, 239900, 4)),
                0);
      EXPECT_TRUE(got == big);
      std::int32_t first = 0, last = 0;
      ASSERT_EQ(read_items(52, call_items().by_address(FOR_TYPE_INT4, &first)), 0);
      EXPECT_EQ(first, 1);
      ASSERT_EQ(read_items(52, call_items().by_address(FOR_TYPE_INT4, &last)), 0);
      EXPECT_EQ(last, tail);
      close_unit(52);
    }
  }
}

// Byte-blocked files: records of blocks, the end mark, an empty record.
TEST_F(UnfRead, ByteBlockedRecords) {
  const std::string b128(128, 'b');
  const std::string content = "K" + bytes({3}) + "abc" + bytes({3, 0x81}) + b128 +
                              bytes({0x81, 1}) + "x" + bytes({1, 0, 0, 0, 0}) + bytes({2}) + "yz" +
                              bytes({2, 0x82});
  open_opts o;
  o.flags = f_byte_blocked;
  connect(53, "bb", content, o);
  char t[129] = {};
  ASSERT_EQ(read_items(53, call_items().text(t, 2)), 0);
  EXPECT_EQ(std::string(t, 2), "ab");
  ASSERT_EQ(read_items(53, call_items().text(t, 64).text(t + 64, 65)), 0);
  EXPECT_EQ(std::string(t, 129), b128 + "x");
  // The empty record is shorter than a list of one item; the next READ takes the next record.
  EXPECT_EQ(read_items(53, call_items().text(t, 1)), 620);
  ASSERT_EQ(read_items(53, call_items()), 0);  // an empty record, an empty list
  ASSERT_EQ(read_items(53, call_items().text(t, 2)), 0);
  EXPECT_EQ(std::string(t, 2), "yz");
  EXPECT_EQ(read_items(53, call_items().text(t, 1), FOR_SF_ERR | f_end), -1);
  close_unit(53);
}

// CONVERT='BIG_ENDIAN': an INTEGER(4) array read whole is reversed element by element, a
// COMPLEX(8) scalar per part.
TEST_F(UnfRead, BigEndianArraysAndComplex) {
  std::string data = bytes({0, 0, 0, 1, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFE});
  data += bytes({0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0});
  const std::string word = bytes({0, 0, 0, static_cast<int>(data.size())});
  open_opts o;
  o.convert = "BIG_ENDIAN";
  connect(54, "be", word + data + word, o);
  std::int32_t v[3] = {};
  double z[2] = {};
  ASSERT_EQ(read_items(54, call_items().array(FOR_TYPE_INT4, v, 12, 4).by_address(FOR_TYPE_COMPLEX8, z)), 0);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], -2);
  EXPECT_EQ(z[0], 1.0);
  EXPECT_EQ(z[1], -2.0);
  close_unit(54);
}

TEST_F(UnfRead, ConnectionChecks) {
  std::int32_t v = 0;
  // A FORMATTED connection: 256, IOSTAT 31.
  const std::string f = file("formatted");
  write_file(f, "1\n");
  specifiers s;
  s.text(s_file, f.c_str()).text(s_form, "FORMATTED").text(s_status, "OLD");
  ASSERT_EQ(run_statement(for_open, 55, f_iostat, s), 0);
  EXPECT_EQ(read_items(55, call_items().by_address(FOR_TYPE_INT4, &v)), 31);
  close_unit(55);
  // BLANK=, DECIMAL=, PAD= and ROUND= are not for unformatted input: 114; DELIM= and SIGN=
  // pass.
  struct row {
    int code;
    const char* value;
    int expected;
  } rows[] = {{FOR_KW_BLANK, "ZERO", 114}, {FOR_KW_DECIMAL, "COMMA", 114},
              {FOR_KW_PAD, "NO", 114},     {FOR_KW_ROUND, "UP", 114},
              {FOR_KW_DELIM, "QUOTE", 0},  {FOR_KW_SIGN, "PLUS", 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.code);
    connect(56, "kw", le32(4) + le32(8) + le32(4), {});
    keywords kw;
    kw.text(static_cast<std::uint8_t>(r.code), r.value).done();
    call_items it;
    it.by_address(FOR_TYPE_INT4, &v).end_list();
    for_iocb cb{};
    EXPECT_EQ(for_read_seq(&cb, 56, FOR_SF_ERR | FOR_SF_UPPER_VALID | FOR_SF_KEYWORDS,
                           it.desc.data(), it.slots.data(), kw.list.data(), kw.values.data()),
              r.expected);
    close_unit(56);
  }
  // A READ of a unit never opened connects fort.N as an old file: absent, it fails.
  EXPECT_NE(read_items(57, call_items().by_address(FOR_TYPE_INT4, &v)), 0);
}

// The items of one statement arrive over several calls.
TEST_F(UnfRead, ItemsOverSeveralCalls) {
  connect(58, "calls", le32(8) + le32(3) + le32(4) + le32(8) + le32(4) + le32(5) + le32(4), {});
  std::int32_t a = 0, b = 0, c = 0;
  call_items first;
  first.by_address(FOR_TYPE_INT4, &a).end_call();
  call_items second;
  second.by_address(FOR_TYPE_INT4, &b).end_list();
  for_iocb cb{};
  ASSERT_EQ(for_read_seq(&cb, 58, FOR_SF_ERR, first.desc.data(), first.slots.data()), 0);
  ASSERT_NE(cb.lub, nullptr);
  ASSERT_EQ(for_read_seq_xmit(&cb, second.desc.data(), second.slots.data()), 0);
  EXPECT_EQ(cb.lub, nullptr);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  ASSERT_EQ(read_items(58, call_items().by_address(FOR_TYPE_INT4, &c)), 0);
  EXPECT_EQ(c, 5);
  close_unit(58);
}

// A derived type whose unformatted input procedure reads its two fields as child READs.
struct pair_object {
  std::int32_t first, second;
  std::int32_t iostat;  // what the procedure returns
  std::int32_t child_result;
};
void read_pair(void* object, std::int32_t* unit, std::int32_t* iostat, char* msg,
               std::int64_t msg_len) {
  auto* p = static_cast<pair_object*>(object);
  for_iocb cb{};
  call_items it;
  it.by_address(FOR_TYPE_INT4, &p->first).end_list();
  p->child_result = for_read_seq(&cb, *unit, FOR_SF_ERR, it.desc.data(), it.slots.data());
  for_iocb cb2{};
  call_items more;
  more.by_address(FOR_TYPE_INT4, &p->second).end_list();
  if (const std::int32_t r = for_read_seq(&cb2, *unit, FOR_SF_ERR, more.desc.data(), more.slots.data()))
    p->child_result = r;
  *iostat = p->iostat;
  if (p->iostat && msg_len > 0) std::strncpy(msg, "bad pair", static_cast<std::size_t>(msg_len));
}

// A user-defined READ procedure reads on in the parent's record and leaves the parent right
// after what it read, whatever the record form.
TEST_F(UnfRead, UserDefinedInputReadsOnInTheParentRecord) {
  const std::string data = le32(1) + le32(42) + le32(43) + le32(2);
  struct row {
    const char* what;
    std::string file;
    const char* recordtype;
    std::uint64_t flags;
  } rows[] = {
      {"VARIABLE", le32(16) + data + le32(16) + le32(4) + le32(9) + le32(4), nullptr, 0},
      {"SEGMENTED", bytes({6, 0, 1, 0}) + data.substr(0, 4) + bytes({8, 0, 0, 0}) + data.substr(4, 6) +
                        bytes({8, 0, 2, 0}) + data.substr(10, 6) + bytes({6, 0, 3, 0}) + le32(9),
       "SEGMENTED", 0},
      {"byte-blocked", "K" + bytes({16}) + data + bytes({16, 4}) + le32(9) + bytes({4, 0x82}), nullptr,
       f_byte_blocked},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    open_opts o;
    o.recordtype = r.recordtype;
    o.flags = r.flags;
    connect(59, "child", r.file, o);
    std::int32_t a = 0, b = 0, c = 0;
    pair_object p{0, 0, 0, -99};
    ASSERT_EQ(read_items(59, call_items()
                                 .by_address(FOR_TYPE_INT4, &a)
                                 .udio(&p, reinterpret_cast<void*>(&read_pair))
                                 .by_address(FOR_TYPE_INT4, &b)),
              0);
    EXPECT_EQ(p.child_result, 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(p.first, 42);
    EXPECT_EQ(p.second, 43);
    EXPECT_EQ(b, 2);
    ASSERT_EQ(read_items(59, call_items().by_address(FOR_TYPE_INT4, &c)), 0);
    EXPECT_EQ(c, 9);
    close_unit(59);
  }
  // The procedure's IOSTAT: a positive value fails the parent with 127 and its value.
  connect(59, "child_iostat", le32(8) + le32(42) + le32(43) + le32(8) + le32(4) + le32(9) + le32(4), {});
  pair_object p{0, 0, 5, -99};
  EXPECT_EQ(read_items(59, call_items().udio(&p, reinterpret_cast<void*>(&read_pair))), 5);
  std::int32_t c = 0;
  ASSERT_EQ(read_items(59, call_items().by_address(FOR_TYPE_INT4, &c)), 0);
  EXPECT_EQ(c, 9);
  close_unit(59);
}

}  // namespace
