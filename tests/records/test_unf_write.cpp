// Unformatted WRITE on sequential and stream connections, driven as compiled code drives it:
// OPEN with its specifier list, WRITE entries with item descriptors, CLOSE, then the bytes of
// the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "listio/list_support.h"
#include "records/records.h"
#include "records/unf_cvt.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "platform/platform.h"
#include "platform/record_io.h"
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

struct open_spec {
  const char* convert = nullptr;
  const char* recordtype = nullptr;
  const char* access = nullptr;
  std::int64_t recl = 0;
};

void open_unit(std::int32_t unit, const std::string& file, const open_spec& o) {
  specifiers s;
  s.text(s_file, file.c_str()).text(s_form, "UNFORMATTED").text(s_status, "REPLACE");
  if (o.convert) s.text(s_convert, o.convert);
  if (o.recordtype) s.text(s_recordtype, o.recordtype);
  if (o.access) s.text(s_access, o.access);
  if (o.recl) s.i8(s_recl8, o.recl);
  ASSERT_EQ(run_statement(for_open, unit, f_iostat, s), 0) << file;
}

void close_unit(std::int32_t unit) {
  specifiers s;
  ASSERT_EQ(run_statement(for_close, unit, f_iostat, s), 0);
}

std::int32_t write_items(std::int32_t unit, call_items it, std::uint64_t flags = FOR_SF_ERR) {
  it.end_list();
  for_iocb cb{};
  const std::int32_t r = for_write_seq(&cb, unit, flags, it.desc.data(), it.slots.data());
  EXPECT_EQ(cb.lub, nullptr);
  return r;
}

class UnfWrite : public ::testing::Test {
 protected:
  temp_dir dir_;
  std::string file(const char* n) { return dir_.file(n); }
};

// The records the gfortran fixtures hold: 1.0d0, 7_4, (1.0,2.0); 258_2, 'abc'; empty.
void write_fixture_records(std::int32_t unit) {
  static const double one = 1.0;
  static const std::int32_t seven = 7;
  static const float z[2] = {1.0f, 2.0f};
  static const std::int16_t i2 = 258;
  ASSERT_EQ(write_items(unit, call_items()
                                  .by_address(FOR_TYPE_REAL8, &one)
                                  .by_address(FOR_TYPE_INT4, &seven)
                                  .by_address(FOR_TYPE_COMPLEX4, z)),
            0);
  ASSERT_EQ(write_items(unit, call_items().by_address(FOR_TYPE_INT2, &i2).text("abc", 3)), 0);
  ASSERT_EQ(write_items(unit, call_items()), 0);
}

TEST_F(UnfWrite, SameBytesAsTheFortranPeer) {
  struct row {
    const char* fixture;
    const char* convert;
  } rows[] = {{"seq_le", nullptr}, {"seq_be", "BIG_ENDIAN"}};
  for (const row& r : rows) {
    const std::string f = file(r.fixture);
    open_spec o;
    o.convert = r.convert;
    open_unit(20, f, o);
    write_fixture_records(20);
    close_unit(20);
    EXPECT_EQ(read_file(f), fixture(r.fixture)) << r.fixture;
  }
  // Stream: no record marks.
  const std::string f = file("stream");
  open_spec o;
  o.access = "STREAM";
  open_unit(21, f, o);
  static const double one = 1.0;
  static const std::int32_t seven = 7;
  static const float z[2] = {1.0f, 2.0f};
  ASSERT_EQ(write_items(21, call_items()
                                .by_address(FOR_TYPE_REAL8, &one)
                                .by_address(FOR_TYPE_INT4, &seven)
                                .text("xyz", 3)),
            0);
  ASSERT_EQ(write_items(21, call_items().by_address(FOR_TYPE_COMPLEX4, z)), 0);
  close_unit(21);
  EXPECT_EQ(read_file(f), fixture("stream_le"));
  // A whole array of 24000 bytes, big-endian: reversed element by element.
  std::vector<double> big(3000);
  for (int i = 0; i < 3000; ++i) big[i] = (i + 1) * 0.5;
  const std::string fa = file("array");
  open_spec ob;
  ob.convert = "BIG_ENDIAN";
  open_unit(22, fa, ob);
  ASSERT_EQ(write_items(22, call_items().array(FOR_TYPE_REAL8, big.data(), 24000, 8)), 0);
  close_unit(22);
  EXPECT_EQ(read_file(fa), fixture("array_be"));
}

// One item per row: the data bytes of a VARIABLE record by conversion kind.
TEST_F(UnfWrite, DataBytesByConversion) {
  static const double one = 1.0;
  static const float onef = 1.0f;
  static const float z[2] = {1.0f, 2.0f};
  static const std::int16_t i2 = 0x0102;
  static const std::int32_t i4 = 0x01020304;
  // VAX D 1.0: the words 4080 0000 0000 0000, each little-endian.
  static const unsigned char vaxd[8] = {0x80, 0x40, 0, 0, 0, 0, 0, 0};
  struct row {
    const char* convert;
    int type;
    const void* value;
    std::string data;
    bool big_lengths;
  } rows[] = {
      {nullptr, FOR_TYPE_REAL8, &one, bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), false},
      {"BIG_ENDIAN", FOR_TYPE_REAL8, &one, bytes({0x3F, 0xF0, 0, 0, 0, 0, 0, 0}), true},
      {"BIG_ENDIAN", FOR_TYPE_COMPLEX4, z, bytes({0x3F, 0x80, 0, 0, 0x40, 0, 0, 0}), true},
      {"BIG_ENDIAN", FOR_TYPE_INT2, &i2, bytes({1, 2}), true},
      {"BIG_ENDIAN", FOR_TYPE_REAL8_VAXD, vaxd, bytes({0x3F, 0xF0, 0, 0, 0, 0, 0, 0}), true},
      {"IBM", FOR_TYPE_REAL8, &one, bytes({0x41, 0x10, 0, 0, 0, 0, 0, 0}), true},
      {"IBM", FOR_TYPE_INT4, &i4, bytes({1, 2, 3, 4}), true},
      {"CRAY", FOR_TYPE_REAL8, &one, bytes({0x40, 0x01, 0x80, 0, 0, 0, 0, 0}), true},
      {"CRAY", FOR_TYPE_REAL4, &onef, bytes({0, 0, 0x80, 0x3F}), true},
      {"VAXD", FOR_TYPE_REAL8_VAXD, vaxd, std::string(reinterpret_cast<const char*>(vaxd), 8),
       false},
      {"VAXD", FOR_TYPE_REAL8, &one, bytes({0x80, 0x40, 0, 0, 0, 0, 0, 0}), false},
  };
  int n = 0;
  for (const row& r : rows) {
    const std::string f = file(("conv" + std::to_string(n++)).c_str());
    open_spec o;
    o.convert = r.convert;
    open_unit(23, f, o);
    ASSERT_EQ(write_items(23, call_items().by_address(static_cast<std::uint8_t>(r.type), r.value)),
              0);
    close_unit(23);
    const auto len = static_cast<int>(r.data.size());
    const std::string word = r.big_lengths ? bytes({0, 0, 0, len}) : bytes({len, 0, 0, 0});
    EXPECT_EQ(read_file(f), word + r.data + word)
        << (r.convert ? r.convert : "native") << " type " << r.type;
  }
}

TEST_F(UnfWrite, RecordTypes) {
  static const std::int32_t seven = 7;
  // FIXED records of 8 bytes: a shorter record is padded with zeros.
  {
    const std::string f = file("fixed");
    open_spec o;
    o.recordtype = "FIXED";
    o.recl = 8;
    open_unit(24, f, o);
    ASSERT_EQ(write_items(24, call_items().by_address(FOR_TYPE_INT4, &seven)), 0);
    ASSERT_EQ(write_items(24, call_items()), 0);
    close_unit(24);
    EXPECT_EQ(read_file(f), bytes({7, 0, 0, 0, 0, 0, 0, 0}) + std::string(8, '\0'));
  }
  // FIXED record of one item exactly its length.
  {
    const std::string f = file("fixed_item");
    open_spec o;
    o.recordtype = "FIXED";
    o.recl = 4;
    open_unit(25, f, o);
    ASSERT_EQ(write_items(25, call_items().by_address(FOR_TYPE_INT4, &seven)), 0);
    close_unit(25);
    EXPECT_EQ(read_file(f), bytes({7, 0, 0, 0}));
  }
  // SEGMENTED: one segment, control 3 (first and last).
  {
    const std::string f = file("segmented");
    open_spec o;
    o.recordtype = "SEGMENTED";
    open_unit(26, f, o);
    ASSERT_EQ(write_items(26, call_items().by_address(FOR_TYPE_INT4, &seven)), 0);
    close_unit(26);
    EXPECT_EQ(read_file(f), bytes({6, 0, 3, 0, 7, 0, 0, 0}));
  }
}

TEST_F(UnfWrite, LongRecordsAndManyItems) {
  // 200000 bytes in one item go straight to the file; 300 small items grow the buffer.
  std::vector<unsigned char> big(200000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
  const std::string f = file("long");
  open_unit(27, f, {});
  ASSERT_EQ(write_items(27, call_items().array(FOR_TYPE_INT1, big.data(), big.size(), 1)), 0);
  call_items many;
  std::vector<std::int32_t> v(300);
  for (int i = 0; i < 300; ++i) {
    v[i] = i;
    many.by_address(FOR_TYPE_INT4, &v[i]);
  }
  ASSERT_EQ(write_items(27, many), 0);
  close_unit(27);
  const std::string got = read_file(f);
  const std::string w1 = bytes({0x40, 0x0D, 0x03, 0x00});  // 200000
  const std::string w2 = bytes({0xB0, 0x04, 0, 0});        // 1200
  std::string want = w1 + std::string(big.begin(), big.end()) + w1 + w2;
  want.append(reinterpret_cast<const char*>(v.data()), 1200);
  want += w2;
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

// Counts the writes of a record and, when g_write_cap is set, lets each take at most that
// many bytes, as a system that writes short does.
int g_writes = 0;
std::size_t g_write_cap = 0;
zrt::plat::write_fault count_writes(std::size_t* len) {
  ++g_writes;
  if (g_write_cap && *len > g_write_cap) *len = g_write_cap;
  return zrt::plat::write_fault::none;
}

// A record far beyond the buffer goes out from the item's memory: its length words and its
// data in one write, held records in front of it included; byte reversal keeps the copy.
TEST_F(UnfWrite, LongRecordGoesOutInOneWrite) {
  struct row {
    const char* what;
    const char* convert;
    bool buffered;
    std::uint8_t type;
    std::uint32_t elem;
    std::size_t cap;
    int writes;  // writes of the big record, 0: not counted
  } rows[] = {
      {"bytes", nullptr, false, FOR_TYPE_INT1, 1, 0, 1},
      {"buffered, a record held before it", nullptr, true, FOR_TYPE_INT1, 1, 0, 1},
      {"big-endian words, bytes as they are", "BIG_ENDIAN", false, FOR_TYPE_INT1, 1, 0, 1},
      {"big-endian INT4 elements", "BIG_ENDIAN", false, FOR_TYPE_INT4, 4, 0, 0},
      {"short writes", nullptr, false, FOR_TYPE_INT1, 1, 1000, 0},
      {"buffered, short writes", nullptr, true, FOR_TYPE_INT1, 1, 1000, 0},
  };
  std::vector<unsigned char> big(300000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 13 + 1);
  const std::int32_t small = 0x01020304;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string f = file("gathered");
    {
      specifiers s;
      s.text(s_file, f.c_str()).text(s_form, "UNFORMATTED").text(s_status, "REPLACE");
      if (r.convert) s.text(s_convert, r.convert);
      if (r.buffered) s.text(71, "YES");  // BUFFERED='YES'
      ASSERT_EQ(run_statement(for_open, 29, f_iostat, s), 0);
    }
    ASSERT_EQ(write_items(29, call_items().by_address(FOR_TYPE_INT4, &small)), 0);
    if (!r.buffered) ASSERT_EQ(write_items(29, call_items()), 0);
    zrt::plat::set_write_shim(count_writes);
    g_writes = 0;
    g_write_cap = r.cap;
    const std::int32_t rc =
        write_items(29, call_items().array(r.type, big.data(), big.size(), r.elem));
    zrt::plat::set_write_shim(nullptr);
    g_write_cap = 0;
    ASSERT_EQ(rc, 0);
    if (r.writes) EXPECT_EQ(g_writes, r.writes);
    ASSERT_EQ(write_items(29, call_items().by_address(FOR_TYPE_INT4, &small)), 0);
    close_unit(29);
    const bool be = r.convert != nullptr;
    auto word = [&](std::uint32_t v) {
      std::string w(4, '\0');
      for (int i = 0; i < 4; ++i) w[be ? 3 - i : i] = static_cast<char>((v >> (8 * i)) & 0xFF);
      return w;
    };
    std::string data(big.begin(), big.end());
    if (be && r.elem > 1)
      for (std::size_t i = 0; i < data.size(); i += r.elem)
        std::reverse(data.begin() + static_cast<std::ptrdiff_t>(i),
                     data.begin() + static_cast<std::ptrdiff_t>(i + r.elem));
    const std::string four = word(4) + word(small) + word(4);
    std::string want = four;
    if (!r.buffered) want += word(0) + word(0);
    want += word(300000) + data + word(300000) + four;
    const std::string got = read_file(f);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
}

// A buffered unit holds its records until the buffer (8192 bytes by default) is full, not
// until half of it is: every write while the records go in is of nearly a whole buffer, a
// record that outgrows the room left moves to the buffer start, also in its middle, and the
// file is the file of an unbuffered unit.
std::vector<std::size_t> g_write_lengths;
zrt::plat::write_fault note_writes(std::size_t* len) {
  g_write_lengths.push_back(*len);
  return zrt::plat::write_fault::none;
}

TEST_F(UnfWrite, BufferedRecordsGoOutWhenTheBufferIsFull) {
  struct row {
    const char* what;
    std::size_t item;   // bytes of an item
    int items;          // items of a record
    int records;
  } rows[] = {
      {"ten REAL(8) values a record", 80, 1, 300},
      {"one item of 1000 bytes", 1000, 1, 40},
      {"ten items of 100 bytes", 100, 10, 40},
      {"records of 3000 bytes in 30 items", 100, 30, 20},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<unsigned char> data(r.item * static_cast<std::size_t>(r.items));
    const std::string plain = file("plain"), held = file("held");
    for (int buffered = 0; buffered < 2; ++buffered) {
      specifiers s;
      s.text(s_file, (buffered ? held : plain).c_str())
          .text(s_form, "UNFORMATTED")
          .text(s_status, "REPLACE");
      if (buffered) s.text(71, "YES");  // BUFFERED='YES'
      ASSERT_EQ(run_statement(for_open, 30, f_iostat, s), 0);
      g_write_lengths.clear();
      if (buffered) zrt::plat::set_write_shim(note_writes);
      for (int k = 0; k < r.records; ++k) {
        for (std::size_t i = 0; i < data.size(); ++i)
          data[i] = static_cast<unsigned char>(k * 31 + i);
        call_items it;
        for (int j = 0; j < r.items; ++j)
          it.array(FOR_TYPE_INT1, data.data() + j * r.item, r.item, 1);
        ASSERT_EQ(write_items(30, it), 0);
      }
      zrt::plat::set_write_shim(nullptr);
      close_unit(30);
    }
    const std::size_t record = data.size() + 8;
    EXPECT_GE(g_write_lengths.size(), 1u);
    for (std::size_t len : g_write_lengths) EXPECT_GE(len + record + 64, 8192u);
    const std::string want = read_file(plain), got = read_file(held);
    EXPECT_EQ(want.size(), record * static_cast<std::size_t>(r.records));
    EXPECT_TRUE(got == want);
  }
}

TEST_F(UnfWrite, SplitIntoSubrecords) {
  // The test-only lower split limit stands in for 2,147,483,639 bytes.
  const std::uint64_t kept = zrt::records::subrecord_limit;
  zrt::records::subrecord_limit = 100000;
  std::vector<unsigned char> big(250000, 0x5A);
  const std::string f = file("split");
  open_unit(28, f, {});
  ASSERT_EQ(write_items(28, call_items().array(FOR_TYPE_INT1, big.data(), big.size(), 1)), 0);
  close_unit(28);
  zrt::records::subrecord_limit = kept;
  const std::string got = read_file(f);
  ASSERT_EQ(got.size(), 250000u + 3 * 8);
  auto word = [&](std::size_t at) {
    std::int32_t w = 0;
    std::memcpy(&w, got.data() + at, 4);
    return w;
  };
  // A leading length is negative when the record goes on after the subrecord, a trailing one
  // when the subrecord continues an earlier one.
  EXPECT_EQ(word(0), -100000);
  EXPECT_EQ(word(100004), 100000);
  EXPECT_EQ(word(100008), -100000);
  EXPECT_EQ(word(200012), -100000);
  EXPECT_EQ(word(200016), 50000);
  EXPECT_EQ(word(250020), -50000);
}

TEST_F(UnfWrite, ConnectionChecks) {
  static const std::int32_t seven = 7;
  // A FORMATTED connection: 256, IOSTAT 31.
  const std::string f = file("formatted");
  specifiers s;
  s.text(s_file, f.c_str()).text(s_form, "FORMATTED").text(s_status, "REPLACE");
  ASSERT_EQ(run_statement(for_open, 29, f_iostat, s), 0);
  EXPECT_EQ(write_items(29, call_items().by_address(FOR_TYPE_INT4, &seven)), 31);
  close_unit(29);
  // DECIMAL= is not for unformatted transfers: 114.
  const std::string g = file("keywords");
  open_unit(30, g, {});
  keywords kw;
  kw.text(FOR_KW_DECIMAL, "COMMA").done();
  call_items it;
  it.by_address(FOR_TYPE_INT4, &seven).end_list();
  for_iocb cb{};
  EXPECT_EQ(for_write_seq(&cb, 30, FOR_SF_ERR | FOR_SF_UPPER_VALID | FOR_SF_KEYWORDS,
                          it.desc.data(), it.slots.data(), kw.list.data(), kw.values.data()),
            114);
  close_unit(30);
}

// A value the file's format cannot hold shows message 95 (information) and the statement
// goes on: the record holds the routine's substitute, whole.
TEST_F(UnfWrite, FailedConversionDoesNotEndTheStatement) {
  const std::uint64_t bits = 0x7FF8000000000000ull;
  double nan = 0;
  std::memcpy(&nan, &bits, 8);
  const std::string f = file("vaxg_nan");
  open_spec o;
  o.convert = "VAXG";
  open_unit(31, f, o);
  EXPECT_EQ(write_items(31, call_items().by_address(FOR_TYPE_REAL8, &nan)), 0);
  close_unit(31);
  EXPECT_EQ(read_file(f).size(), 16u);
}

// A derived type whose unformatted output procedure writes its fields as child WRITEs.
struct cell {
  std::int32_t value;
  std::vector<unsigned char>* tail;  // written as a second child statement when not null
  std::int32_t iostat;               // what the procedure returns after writing
  const char* message;
};
std::int32_t g_cell_child_result = -99;
void write_cell(void* object, std::int32_t* unit, std::int32_t* iostat, char* msg,
                std::int64_t msg_len) {
  auto* c = static_cast<cell*>(object);
  for_iocb cb{};
  call_items it;
  it.by_address(FOR_TYPE_INT4, &c->value).end_list();
  g_cell_child_result = for_write_seq(&cb, *unit, FOR_SF_ERR, it.desc.data(), it.slots.data());
  if (c->tail) {
    for_iocb cb2{};
    call_items more;
    more.array(FOR_TYPE_INT1, c->tail->data(), c->tail->size(), 1).end_list();
    if (const std::int32_t r =
            for_write_seq(&cb2, *unit, FOR_SF_ERR, more.desc.data(), more.slots.data()))
      g_cell_child_result = r;
  }
  *iostat = c->iostat;
  // As a Fortran procedure assigns its IOMSG: blank-padded, no NUL.
  if (c->message && msg_len > 0) {
    std::memset(msg, ' ', static_cast<std::size_t>(msg_len));
    std::memcpy(msg, c->message, std::min<std::size_t>(std::strlen(c->message), msg_len));
  }
}

std::string le32(std::uint32_t v) {
  return bytes({static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                static_cast<int>((v >> 16) & 0xFF), static_cast<int>(v >> 24)});
}

TEST_F(UnfWrite, UserDefinedOutputJoinsTheParentRecord) {
  static const std::int32_t one = 1, two = 2;
  const std::string f = file("child");
  open_unit(32, f, {});
  cell c{42, nullptr, 0, nullptr};
  ASSERT_EQ(write_items(32, call_items()
                                .by_address(FOR_TYPE_INT4, &one)
                                .udio(&c, reinterpret_cast<void*>(&write_cell))
                                .by_address(FOR_TYPE_INT4, &two)),
            0);
  EXPECT_EQ(g_cell_child_result, 0);
  // A record of only the object: the procedure still runs.
  cell d{7, nullptr, 0, nullptr};
  ASSERT_EQ(write_items(32, call_items().udio(&d, reinterpret_cast<void*>(&write_cell))), 0);
  close_unit(32);
  EXPECT_EQ(read_file(f), le32(12) + le32(1) + le32(42) + le32(2) + le32(12) + le32(4) +
                              le32(7) + le32(4));
}

// A child whose data go straight to the file leaves the record open for its parent: one
// record with one pair of length words, not a record ended inside the object.
TEST_F(UnfWrite, UserDefinedOutputPastTheWriteChunkStaysOneRecord) {
  static const std::int32_t one = 1, two = 2;
  std::vector<unsigned char> big(200000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 13);
  const std::string f = file("child_long");
  open_unit(33, f, {});
  cell c{42, &big, 0, nullptr};
  ASSERT_EQ(write_items(33, call_items()
                                .by_address(FOR_TYPE_INT4, &one)
                                .udio(&c, reinterpret_cast<void*>(&write_cell))
                                .by_address(FOR_TYPE_INT4, &two)),
            0);
  EXPECT_EQ(g_cell_child_result, 0);
  ASSERT_EQ(write_items(33, call_items().by_address(FOR_TYPE_INT4, &one)), 0);
  close_unit(33);
  const std::uint32_t n = 12 + 200000;
  const std::string want = le32(n) + le32(1) + le32(42) + std::string(big.begin(), big.end()) +
                           le32(2) + le32(n) + le32(4) + le32(1) + le32(4);
  const std::string got = read_file(f);
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

TEST_F(UnfWrite, UserDefinedOutputIostat) {
  static const std::int32_t one = 1;
  struct row {
    std::int32_t iostat;
    bool with_iomsg;
    std::int32_t result;
    const char* message;  // the statement's IOMSG= afterwards
  } rows[] = {
      {-3, false, 0, nullptr},  // a negative value other than -1 and -2: the statement goes on
      {5, false, 5, nullptr},
      {-1, false, -1, nullptr},
      {5, true, 5, "User Defined I/O procedure returned error 5, message: 'bad cell'"},
  };
  for (const row& r : rows) {
    const std::string f = file("child_iostat");
    open_unit(34, f, {});
    cell c{42, nullptr, r.iostat, "bad cell"};
    call_items it;
    it.by_address(FOR_TYPE_INT4, &one).udio(&c, reinterpret_cast<void*>(&write_cell)).end_list();
    for_iocb cb{};
    std::int32_t result = 0;
    std::string msg(80, '.');
    if (r.with_iomsg) {
      keywords kw;
      kw.iomsg(msg.data(), msg.size()).done();
      result = for_write_seq(&cb, 34, FOR_SF_ERR | FOR_SF_UPPER_VALID | FOR_SF_KEYWORDS |
                                          FOR_SF_IOMSG,
                             it.desc.data(), it.slots.data(), kw.list.data(), kw.values.data());
    } else {
      result = for_write_seq(&cb, 34, FOR_SF_ERR | FOR_SF_END, it.desc.data(), it.slots.data());
    }
    EXPECT_EQ(result, r.result) << r.iostat;
    EXPECT_EQ(cb.lub, nullptr);
    if (r.message) {
      EXPECT_EQ(msg.substr(0, std::strlen(r.message)), r.message);
    }
    // The unit is free again and takes the next record.
    EXPECT_EQ(write_items(34, call_items().by_address(FOR_TYPE_INT4, &one)), 0);
    close_unit(34);
    const std::string got = read_file(f);
    if (r.result == 0) {
      EXPECT_EQ(got, le32(8) + le32(1) + le32(42) + le32(8) + le32(4) + le32(1) + le32(4));
    } else {
      EXPECT_EQ(got, le32(4) + le32(1) + le32(4));  // the failed record is not written
    }
  }
}

// Without IOMSG= the procedure gets a 200-character buffer; its text, all 200 characters
// used and no NUL, ends up trimmed in the message of the failed statement.
ZRT_CHILD(unf_child_message) {
  temp_dir dir;
  const std::string f = dir.file("child_msg");
  open_unit(36, f, {});
  cell c{42, nullptr, 5, "bad cell"};
  call_items it;
  it.udio(&c, reinterpret_cast<void*>(&write_cell)).end_list();
  for_iocb cb{};
  for_write_seq(&cb, 36, 0, it.desc.data(), it.slots.data());
  return 0;
}

TEST(UnfWriteChild, MessageOfAFailedProcedure) {
  const child_result r = run_child("unf_child_message");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("User Defined I/O procedure returned error 5, message: 'bad cell'"),
            std::string::npos)
      << r.err;
}

// The byte-blocked form of one record's data.
std::string blocked_record(const std::string& data) {
  std::string out;
  std::size_t at = 0;
  while (data.size() - at > 128) {
    out += bytes({0x81}) + data.substr(at, 128) + bytes({0x81});
    at += 128;
  }
  const int n = static_cast<int>(data.size() - at);
  return out + bytes({n}) + data.substr(at) + bytes({n});
}

TEST_F(UnfWrite, ByteBlockedRecords) {
  // The form comes with the calling program's option on an implicit connection.
  const std::string f = file("blocked");
  zrt::plat::env_set("FORT35", f.c_str());
  const std::uint64_t flags = FOR_SF_ERR | FOR_SF_ALT_LIST;
  const std::string b128(128, 'b');
  std::string b129 = b128 + "x";
  const std::int8_t lead = 9;
  std::vector<std::int32_t> words(40);
  for (int i = 0; i < 40; ++i) words[i] = 0x01020304 + i;
  std::vector<unsigned char> big(300000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 31);
  ASSERT_EQ(write_items(35, call_items().text("abc", 3), flags), 0);
  ASSERT_EQ(write_items(35, call_items().text(b129.data(), b129.size()), flags), 0);
  ASSERT_EQ(write_items(35, call_items(), flags), 0);
  ASSERT_EQ(write_items(35, call_items().text(b128.data(), b128.size()), flags), 0);
  // A word array after one byte: the word at data bytes 125 to 128 straddles two blocks.
  ASSERT_EQ(write_items(35, call_items().by_address(FOR_TYPE_INT1, &lead).array(
                                FOR_TYPE_INT4, words.data(), 160, 4),
                        flags),
            0);
  // Longer than the buffer: the last block's count is mended behind the data.
  ASSERT_EQ(write_items(35, call_items().array(FOR_TYPE_INT1, big.data(), big.size(), 1), flags),
            0);
  close_unit(35);
  zrt::plat::env_set("FORT35", nullptr);
  std::string words_bytes(1, static_cast<char>(lead));
  words_bytes.append(reinterpret_cast<const char*>(words.data()), 160);
  const std::string want = "K" + blocked_record("abc") + blocked_record(b129) +
                           blocked_record("") + blocked_record(b128) +
                           blocked_record(words_bytes) +
                           blocked_record(std::string(big.begin(), big.end())) + bytes({0x82});
  const std::string got = read_file(f);
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
  EXPECT_EQ(got.substr(0, 13), "K" + bytes({3}) + "abc" + bytes({3, 0x81}) + "bbbbbb");
}

TEST(UnfConversion, NeedsConversionByType) {
  zrt::lub::local_lub u_block;
  for_lub& u = u_block.lub;
  for_io_item real8{nullptr, 8, FOR_TYPE_REAL8, 8};
  for_io_item text{nullptr, 8, FOR_TYPE_CHARACTER, 8};
  for_io_item int1{nullptr, 1, FOR_TYPE_INT1, 1};
  EXPECT_EQ(for__unf_item_needs_conversion(&real8, &u), 0);
  u.io_flags = zrt::lub::io_byte_swap | zrt::lub::io_convert_given;
  EXPECT_EQ(for__unf_item_needs_conversion(&real8, &u), -1);
  EXPECT_EQ(for__unf_item_needs_conversion(&text, &u), 0);
  EXPECT_EQ(for__unf_item_needs_conversion(&int1, &u), 0);
  u.option_flags = zrt::lub::opt_logical_true_one;
  EXPECT_EQ(for__unf_item_needs_conversion(&real8, &u), 1);
  // CRAY: REAL(4) has no routine.
  zrt::lub::local_lub c_block;
  for_lub& c = c_block.lub;
  c.io_flags = zrt::lub::io_convert_given;
  c.convert_kind = 4;
  for_io_item real4{nullptr, 4, FOR_TYPE_REAL4, 4};
  EXPECT_EQ(for__unf_item_needs_conversion(&real4, &c), 0);
  EXPECT_NE(for__unf_item_needs_conversion(&real8, &c), 0);
}

TEST(UnfConversion, InputUndoesOutput) {
  struct row {
    int kind;
    bool swap;
  } rows[] = {{0, true}, {1, false}, {2, false}, {3, true}, {4, true}, {5, false}, {6, false}};
  for (const row& r : rows) {
    zrt::lub::local_lub u_block;
    for_lub& u = u_block.lub;
    u.io_flags = zrt::lub::io_convert_given | (r.swap ? zrt::lub::io_byte_swap : 0);
    u.convert_kind = static_cast<std::int8_t>(r.kind);
    double v = -3.25;
    for_io_item it{&v, 8, FOR_TYPE_REAL8, 8};
    unsigned char file_form[16] = {};
    ASSERT_EQ(for__convert_unf_output(&it, 8, &u, file_form), 0) << r.kind;
    double back = 0;
    std::memcpy(&back, file_form, 8);
    for_io_item in{&back, 8, FOR_TYPE_REAL8, 8};
    ASSERT_EQ(for__convert_unf_input(&in, &u, 8), 0) << r.kind;
    EXPECT_EQ(back, -3.25) << r.kind;
  }
  // A NaN cannot be a VAX G value: 95, and the routine's substitute is written.
  zrt::lub::local_lub g_block;
  for_lub& g = g_block.lub;
  g.io_flags = zrt::lub::io_convert_given;
  g.convert_kind = 1;
  double nan = 0;
  const std::uint64_t bits = 0x7FF8000000000000ull;
  std::memcpy(&nan, &bits, 8);
  for_io_item it{&nan, 8, FOR_TYPE_REAL8, 8};
  unsigned char out[16] = {};
  EXPECT_EQ(for__convert_unf_output(&it, 8, &g, out), 95);
  // A floating code without a format fails too.
  for_io_item none{&nan, 8, 27, 8};
  EXPECT_EQ(for__convert_unf_output(&none, 8, &g, out), 95);
}

}  // namespace

TEST_F(UnfWrite, ByteBlockedRecordsOfAnyRecordLength) {
  // RECL= bounds a buffer load, not the record: a record longer than it, or a length that
  // leaves no room for a block at all, is still written whole.
  const std::string data = bytes({9, 1, 0, 0, 0, 2, 0, 0, 0}) + std::string(200, 'q');
  for (const std::int64_t recl : {1, 2, 3, 4, 130, 131}) {
    const std::string f = file("blocked_recl");
    specifiers s;
    s.text(s_file, f.c_str()).text(s_form, "UNFORMATTED").text(s_status, "REPLACE");
    s.i8(s_recl8, recl);
    ASSERT_EQ(run_statement(for_open, 36, f_iostat | FOR_SF_ALT_LIST, s), 0) << recl;
    ASSERT_EQ(write_items(36, call_items().text(data.data(), 9)), 0) << recl;
    ASSERT_EQ(write_items(36, call_items().text(data.data(), data.size())), 0) << recl;
    specifiers c;
    ASSERT_EQ(run_statement(for_close, 36, f_iostat, c), 0);
    EXPECT_EQ(read_file(f), "K" + blocked_record(data.substr(0, 9)) + blocked_record(data) +
                                bytes({0x82}))
        << recl;
  }
}
