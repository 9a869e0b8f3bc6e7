// Unformatted direct access (REC=), REWRITE, DELETE, FIND, FLUSH, DEFINE FILE and UNLOCK,
// driven as compiled code drives them, on real files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "listio/list_support.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/record_io.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "units/for_lub.h"
#include "units/keyword_list.h"
#include "units/units.h"
#include "zorbelrt/fmt_read_dir_int.h"
#include "zorbelrt/fmt_write.h"
#include "zorbelrt/portlib.h"
#include "zorbelrt/positioning.h"
#include "zorbelrt/transfer.h"
#include "zorbelrt/units.h"

using namespace zrt::test;

namespace {

struct dopen {
  std::int32_t recl = 4;  // 4-byte units: 16-byte records
  bool buffered = false;
  bool binary = false;
  bool formatted = false;
  const char* organization = nullptr;
  bool marks = false;  // the calling program's record-mark option
  void* assoc = nullptr;
  int assoc_type = 0;
  std::int64_t maxrec = 0;
};

void open_direct(std::int32_t unit, const std::string& file, const dopen& o) {
  specifiers s;
  s.text(s_file, file.c_str()).text(s_status, "REPLACE").text(s_access, "DIRECT");
  s.text(s_form, o.binary ? "BINARY" : o.formatted ? "FORMATTED" : "UNFORMATTED");
  s.i4(s_recl, o.binary || o.formatted ? 4 * o.recl : o.recl);
  if (o.buffered) s.text(FOR_SPEC_BUFFERED, "YES");
  if (o.organization) s.text(FOR_SPEC_ORGANIZATION, o.organization);
  if (o.assoc) s.address(FOR_SPEC_ASSOCIATEVARIABLE_ITEM, o.assoc_type, o.assoc);
  if (o.maxrec) s.i8(FOR_SPEC_MAXREC, o.maxrec);
  const std::uint64_t flags = f_iostat | (o.marks ? FOR_SF_CC_FORTRAN_TTY : 0);
  ASSERT_EQ(run_statement(for_open, unit, flags, s), 0) << file;
}

void close_unit(std::int32_t unit) {
  specifiers s;
  ASSERT_EQ(run_statement(for_close, unit, f_iostat, s), 0);
}

std::int32_t wdir(std::int32_t unit, std::int64_t rec, call_items it,
                  std::uint64_t flags = FOR_SF_ERR) {
  it.end_list();
  for_iocb cb{};
  const std::int32_t r =
      for_write_dir(&cb, unit, flags, it.desc.data(), it.slots.data(), rec, nullptr, nullptr);
  EXPECT_EQ(cb.lub, nullptr);
  return r;
}

std::int32_t rdir(std::int32_t unit, std::int64_t rec, call_items it,
                  std::uint64_t flags = FOR_SF_ERR) {
  it.end_list();
  for_iocb cb{};
  const std::int32_t r =
      for_read_dir(&cb, unit, flags, it.desc.data(), it.slots.data(), rec, nullptr, nullptr);
  EXPECT_EQ(cb.lub, nullptr);
  return r;
}

// Four INTEGER(4) values a record: base, base + 1, ...
struct quad {
  std::int32_t v[4];
  explicit quad(std::int32_t base = 0) {
    for (int i = 0; i < 4; ++i) v[i] = base ? base + i : 0;
  }
  call_items items() { return call_items().array(FOR_TYPE_INT4, v, 16, 4); }
};

std::int32_t read_quad(std::int32_t unit, std::int64_t rec, quad* q) {
  return rdir(unit, rec, q->items());
}

std::int32_t simple(std::int32_t (*entry)(for_iocb*, std::int32_t, for_stmt_flags, std::int64_t,
                                          const std::uint8_t*, const std::uint64_t*),
                    std::int32_t unit, std::int64_t rec, std::uint64_t flags = FOR_SF_ERR) {
  for_iocb cb{};
  return entry(&cb, unit, flags, rec, nullptr, nullptr);
}

class Direct : public ::testing::Test {
 protected:
  temp_dir dir_;
  std::string file(const char* n) { return dir_.file(n); }
};

TEST_F(Direct, RecordsOutOfOrderAndNeverWritten) {
  for (const bool buffered : {false, true}) {
    SCOPED_TRACE(buffered ? "buffered" : "unbuffered");
    const std::string f = file(buffered ? "ooo_b" : "ooo");
    std::int16_t assoc = 0;
    dopen o;
    o.buffered = buffered;
    o.assoc = &assoc;
    o.assoc_type = FOR_TYPE_INT2;
    open_direct(40, f, o);
    quad r3(300), r1(100);
    ASSERT_EQ(wdir(40, 3, r3.items()), 0);
    EXPECT_EQ(assoc, 4);
    ASSERT_EQ(wdir(40, 1, r1.items()), 0);
    EXPECT_EQ(assoc, 2);
    quad got;
    ASSERT_EQ(read_quad(40, 3, &got), 0);
    EXPECT_EQ(got.v[0], 300);
    EXPECT_EQ(got.v[3], 303);
    EXPECT_EQ(assoc, 4);
    ASSERT_EQ(read_quad(40, 1, &got), 0);
    EXPECT_EQ(got.v[1], 101);
    // Record 2 was never written: its bytes are the zeros the file holds there.
    got = quad(7);
    ASSERT_EQ(read_quad(40, 2, &got), 0);
    EXPECT_EQ(got.v[0], 0);
    EXPECT_EQ(got.v[3], 0);
    EXPECT_EQ(read_quad(40, 5, &got), 36);
    EXPECT_EQ(read_quad(40, 0, &got), 25);
    EXPECT_EQ(wdir(40, -1, r1.items()), 25);
    close_unit(40);
    EXPECT_EQ(read_file(f).size(), 48u);
  }
}

TEST_F(Direct, PendingRunOnABufferedUnit) {
  const std::string f = file("run");
  dopen o;
  o.buffered = true;
  open_direct(41, f, o);
  quad a(500), b(600), b2(660), c(900);
  ASSERT_EQ(wdir(41, 5, a.items()), 0);
  ASSERT_EQ(wdir(41, 6, b.items()), 0);
  EXPECT_EQ(read_file(f).size(), 0u);  // both still in the buffer
  ASSERT_EQ(wdir(41, 6, b2.items()), 0);
  // A READ writes the run out first, so it sees what was written last.
  quad got;
  ASSERT_EQ(read_quad(41, 6, &got), 0);
  EXPECT_EQ(got.v[0], 660);
  EXPECT_EQ(read_file(f).size(), 6u * 16);
  ASSERT_EQ(read_quad(41, 5, &got), 0);
  EXPECT_EQ(got.v[0], 500);
  // A WRITE of a record in the read window: the next READ sees the new bytes.
  quad a2(550);
  ASSERT_EQ(wdir(41, 5, a2.items()), 0);
  ASSERT_EQ(read_quad(41, 5, &got), 0);
  EXPECT_EQ(got.v[0], 550);
  ASSERT_EQ(wdir(41, 9, c.items()), 0);
  // FLUSH puts the pending record on the file.
  for_iocb cb{};
  EXPECT_EQ(for_flush(&cb, 41, FOR_SF_ERR, nullptr, nullptr), 0);
  EXPECT_EQ(read_file(f).size(), 9u * 16);
  close_unit(41);
}

// A user-defined output procedure that fails at once.
void failing_output(void*, std::int32_t*, std::int32_t* iostat, char*, std::int64_t) {
  *iostat = 5;
}

// A WRITE that fails after it began building its record in the buffer leaves no stale
// read window behind: the next READ takes its record from the file.
TEST_F(Direct, FailedWriteEmptiesTheReadWindow) {
  const std::string f = file("window");
  dopen o;
  o.buffered = true;
  open_direct(48, f, o);
  for (int k = 1; k <= 3; ++k) ASSERT_EQ(wdir(48, k, quad(k * 10).items()), 0);
  quad got;
  ASSERT_EQ(read_quad(48, 1, &got), 0);  // the window now holds records 1 to 3
  std::int32_t junk = 77;
  int object = 0;
  call_items bad;
  bad.by_address(FOR_TYPE_INT4, &junk).udio(&object, reinterpret_cast<void*>(&failing_output));
  EXPECT_EQ(wdir(48, 2, bad), 5);
  ASSERT_EQ(read_quad(48, 1, &got), 0);
  EXPECT_EQ(got.v[0], 10);
  ASSERT_EQ(read_quad(48, 2, &got), 0);
  EXPECT_EQ(got.v[0], 20);
  close_unit(48);
}

TEST_F(Direct, ItemsLongerThanTheRecord) {
  const std::string f = file("long");
  std::int64_t assoc = 0;
  dopen o;
  o.assoc = &assoc;
  o.assoc_type = FOR_TYPE_INT8;
  open_direct(42, f, o);
  std::int32_t five[5] = {1, 2, 3, 4, 5};
  // The record is written with what fits, then 66.
  EXPECT_EQ(wdir(42, 1, call_items().array(FOR_TYPE_INT4, five, 20, 4)), 66);
  std::int32_t back[5] = {};
  EXPECT_EQ(rdir(42, 1, call_items().array(FOR_TYPE_INT4, back, 20, 4)), 67);
  EXPECT_EQ(back[3], 4);
  close_unit(42);
  // A BINARY unit runs on into the next records, both ways.
  const std::string g = file("binary");
  dopen b;
  b.binary = true;
  b.assoc = &assoc;
  b.assoc_type = FOR_TYPE_INT8;
  open_direct(43, g, b);
  ASSERT_EQ(wdir(43, 2, call_items().array(FOR_TYPE_INT4, five, 20, 4)), 0);
  EXPECT_EQ(assoc, 4);
  std::int32_t again[5] = {};
  ASSERT_EQ(rdir(43, 2, call_items().array(FOR_TYPE_INT4, again, 20, 4)), 0);
  EXPECT_EQ(again[4], 5);
  EXPECT_EQ(assoc, 4);  // two beyond REC=
  close_unit(43);
  EXPECT_EQ(read_file(g).size(), 3u * 16);
}

TEST_F(Direct, BigEndianAcrossTheRecordEnd) {
  // A word straddling two records of a BINARY unit is reversed whole.
  const std::string g = file("binary_be");
  specifiers s;
  s.text(s_file, g.c_str()).text(s_status, "REPLACE").text(s_access, "DIRECT");
  s.text(s_form, "BINARY").i4(s_recl, 6).text(s_convert, "BIG_ENDIAN");
  ASSERT_EQ(run_statement(for_open, 44, f_iostat, s), 0);
  const std::int32_t w[3] = {0x01020304, 0x05060708, 0x090A0B0C};
  ASSERT_EQ(wdir(44, 1, call_items().array(FOR_TYPE_INT4, w, 12, 4)), 0);
  std::int32_t r[3] = {};
  ASSERT_EQ(rdir(44, 1, call_items().array(FOR_TYPE_INT4, r, 12, 4)), 0);
  close_unit(44);
  const std::string bytes = read_file(g);
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(bytes.substr(0, 12), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C"));
  EXPECT_EQ(r[1], 0x05060708);
  EXPECT_EQ(r[2], 0x090A0B0C);
}

TEST_F(Direct, RecordMarksAndDelete) {
  const std::string f = file("relative");
  std::int32_t assoc = 0;
  dopen o;
  o.organization = "RELATIVE";
  o.marks = true;
  o.recl = 5;
  o.assoc = &assoc;
  o.assoc_type = FOR_TYPE_INT4;
  open_direct(45, f, o);
  quad q(20);
  // The mark byte comes on top of RECL: records of 21 bytes.
  ASSERT_EQ(wdir(45, 2, q.items()), 0);
  quad got;
  EXPECT_EQ(read_quad(45, 1, &got), 36);  // never written
  ASSERT_EQ(read_quad(45, 2, &got), 0);
  EXPECT_EQ(got.v[0], 20);
  EXPECT_EQ(read_file(f)[21], ' ');
  EXPECT_EQ(simple(for_delete, 45, 2), 0);
  EXPECT_EQ(assoc, 3);
  EXPECT_EQ(read_quad(45, 2, &got), 36);
  close_unit(45);
  const std::string bytes = read_file(f);
  ASSERT_EQ(bytes.size(), 42u);
  EXPECT_EQ(bytes[21], '@');
  EXPECT_EQ(bytes.substr(22), std::string(20, '\0'));
}

TEST_F(Direct, DeleteRefusals) {
  const std::string f = file("plain");
  open_direct(46, f, {});
  EXPECT_EQ(simple(for_delete, 46, 1), 55);  // ORGANIZATION='SEQUENTIAL'
  EXPECT_EQ(simple(for_delete, 46, 1, FOR_SF_ERR | FOR_SF_DELETE_CURRENT), 55);
  close_unit(46);
  // An unconnected unit: refused, nothing opened.
  EXPECT_EQ(simple(for_delete, 47, 1), 55);
  for_iocb cb{};
  EXPECT_EQ(for_unlock(&cb, 47, FOR_SF_ERR), 0);
  EXPECT_EQ(for_flush(&cb, 47, FOR_SF_ERR, nullptr, nullptr), 0);
}

TEST_F(Direct, DefineFileAndFind) {
  struct row {
    int type;
    std::size_t width;
  } rows[] = {{FOR_TYPE_INT1, 1}, {FOR_TYPE_INT2, 2}, {FOR_TYPE_INT4, 4}, {FOR_TYPE_INT8, 8}};
  std::int32_t unit = 50;
  for (const row& r : rows) {
    SCOPED_TRACE(r.type);
    const std::string f = file(("define" + std::to_string(unit)).c_str());
    const std::string env = "FORT" + std::to_string(unit);
    zrt::plat::env_set(env.c_str(), f.c_str());
    unsigned char var[8];
    std::memset(var, 0xEE, sizeof var);
    for_iocb cb{};
    ASSERT_EQ(for_define_file(&cb, unit, FOR_SF_ERR, 10, 10, var, static_cast<std::uint8_t>(r.type)),
              0);
    EXPECT_EQ(for_define_file(&cb, unit, FOR_SF_ERR, 10, 10, var,
                              static_cast<std::uint8_t>(r.type)),
              21);
    // FIND connects the declared unit and reads nothing.
    ASSERT_EQ(simple(for_find, unit, 5), 0);
    EXPECT_EQ(var[0], 5);
    for (std::size_t k = 1; k < r.width; ++k) EXPECT_EQ(var[k], 0) << k;
    for (std::size_t k = r.width; k < 8; ++k) EXPECT_EQ(var[k], 0xEE) << k;
    // The declared length counts 2-byte units: records of 20 bytes.
    char text[20];
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(wdir(unit, 2, call_items().text(text, sizeof text)), 0);
    EXPECT_EQ(var[0], 3);
    EXPECT_EQ(wdir(unit, 11, call_items().text(text, 1)), 25);  // past the maximum
    EXPECT_EQ(for_define_file(&cb, unit, FOR_SF_ERR, 10, 10, var,
                              static_cast<std::uint8_t>(r.type)),
              34);
    close_unit(unit);
    EXPECT_EQ(read_file(f).size(), 40u);
    zrt::plat::env_set(env.c_str(), nullptr);
    ++unit;
  }
  for_iocb cb{};
  EXPECT_EQ(for_define_file(&cb, 60, FOR_SF_ERR, 0, 10, nullptr, 0), 25);
  EXPECT_EQ(for_define_file(&cb, 60, FOR_SF_ERR, 10, 0, nullptr, 0), 37);
  EXPECT_EQ(for_define_file(&cb, 60, FOR_SF_ERR, 10, -4, nullptr, 0), 37);
  // FIND on a unit that is not for direct access.
  const std::string g = file("seq");
  specifiers s;
  s.text(s_file, g.c_str()).text(s_status, "REPLACE").text(s_form, "UNFORMATTED");
  ASSERT_EQ(run_statement(for_open, 61, f_iostat, s), 0);
  EXPECT_EQ(simple(for_find, 61, 1), 26);
  close_unit(61);
}

TEST_F(Direct, Rewrite) {
  const std::string f = file("rewrite");
  std::int32_t assoc = 0;
  dopen o;
  o.assoc = &assoc;
  o.assoc_type = FOR_TYPE_INT4;
  open_direct(62, f, o);
  auto rewrite = [](std::int32_t unit, call_items it) {
    it.end_list();
    for_iocb cb{};
    return for_rewrite(&cb, unit, FOR_SF_ERR, it.desc.data(), it.slots.data(), nullptr, nullptr);
  };
  // Right after OPEN the current record is 1.
  quad one(10);
  ASSERT_EQ(rewrite(62, one.items()), 0);
  EXPECT_EQ(assoc, 2);
  for (int k = 2; k <= 7; ++k) {
    quad q(k * 100);
    ASSERT_EQ(wdir(62, k, q.items()), 0);
  }
  quad got;
  ASSERT_EQ(read_quad(62, 4, &got), 0);
  quad new4(444);
  ASSERT_EQ(rewrite(62, new4.items()), 0);
  EXPECT_EQ(assoc, 5);
  quad again(4444);
  ASSERT_EQ(rewrite(62, again.items()), 0);
  ASSERT_EQ(read_quad(62, 4, &got), 0);
  EXPECT_EQ(got.v[0], 4444);
  ASSERT_EQ(read_quad(62, 1, &got), 0);
  EXPECT_EQ(got.v[0], 10);
  // SIGN= is not for unformatted REWRITE.
  keywords kw;
  kw.text(FOR_KW_SIGN, "PLUS").done();
  call_items it;
  it.end_list();
  for_iocb cb{};
  EXPECT_EQ(for_rewrite(&cb, 62, FOR_SF_ERR | FOR_SF_UPPER_VALID | FOR_SF_KEYWORDS,
                        it.desc.data(), it.slots.data(),
                        reinterpret_cast<const std::uint8_t*>(kw.list.data()), kw.values.data()),
            114);
  close_unit(62);
  EXPECT_EQ(rewrite(63, quad(1).items()), 53);  // never opened, and not opened now
  const std::string g = file("rewrite_seq");
  specifiers s;
  s.text(s_file, g.c_str()).text(s_status, "REPLACE").text(s_form, "UNFORMATTED");
  ASSERT_EQ(run_statement(for_open, 64, f_iostat, s), 0);
  EXPECT_EQ(rewrite(64, quad(1).items()), 31);
  close_unit(64);
}

// ---- positioned transfers and the fetch left to the first item ---------------------------

namespace plat = zrt::plat;

// The handle of a positioned transfer stands where a seek and a read or write would have
// left it, for whatever goes on at the handle's position.
TEST_F(Direct, PositionedTransfersLeaveTheHandleAfterTheBytes) {
  const std::string f = file("positioned");
  plat::os_handle h = plat::open_path(f.c_str(), 1);
  ASSERT_FALSE(plat::handle_unusable(h));
  std::size_t n = 0;
  ASSERT_TRUE(plat::write_handle_at(h, 10, "abc", 3, &n));
  EXPECT_EQ(n, 3u);
  std::int64_t pos = -1;
  ASSERT_TRUE(plat::seek_handle(h, 0, 1, &pos));
  EXPECT_EQ(pos, 13);
  ASSERT_TRUE(plat::write_handle(h, "X", 1));  // goes on after "abc"
  char got[8] = {};
  ASSERT_TRUE(plat::read_handle_at(h, 11, got, 2, &n));
  EXPECT_EQ(std::string(got, n), "bc");
  ASSERT_TRUE(plat::read_handle(h, got, 8, &n));  // from 13 on: the X
  EXPECT_EQ(std::string(got, n), "X");
  // A read that reaches the end stops there: fewer bytes, no failure.
  ASSERT_TRUE(plat::read_handle_at(h, 12, got, 8, &n));
  EXPECT_EQ(std::string(got, n), "cX");
  ASSERT_TRUE(plat::read_handle_at(h, 100, got, 8, &n));
  EXPECT_EQ(n, 0u);
  // The end of the file is set where the last transfer ended.
  ASSERT_TRUE(plat::write_handle_at(h, 2, "zz", 2, &n));
  ASSERT_TRUE(plat::set_end_of_file(h));
  ASSERT_TRUE(plat::close_handle(h));
  EXPECT_EQ(read_file(f), std::string("\0\0zz", 4));
}

// Keeps the unit's record buffer marked so that a test sees whether a READ went through it.
void mark_buffer(std::int32_t unit) {
  for_lub* u = zrt::units::find_lub(unit);
  ASSERT_NE(u, nullptr);
  std::memset(u->buffer, 0x5A, static_cast<std::size_t>(u->buffer_size));
}
bool buffer_untouched(std::int32_t unit) {
  const for_lub* u = zrt::units::find_lub(unit);
  for (std::uint64_t k = 0; k < u->buffer_size; ++k)
    if (static_cast<unsigned char>(u->buffer[k]) != 0x5A) return false;
  return true;
}

TEST_F(Direct, OneItemRecordReadStraightIntoTheItem) {
  const std::string f = file("straight");
  std::int32_t assoc = 0;
  dopen o;
  o.assoc = &assoc;
  o.assoc_type = FOR_TYPE_INT4;
  open_direct(70, f, o);
  for (int k = 1; k <= 3; ++k) ASSERT_EQ(wdir(70, k, quad(k * 10).items()), 0);
  struct row {
    const char* what;
    int items;  // 1: one INTEGER(4) item of `bytes`; 2: two items of 8 bytes
    std::uint64_t bytes;
    bool in_xmit;   // the item comes in the _xmit call after an entry without items
    bool straight;  // the record goes straight into the item
    int result;
  } rows[] = {
      {"one item, one record", 1, 16, false, true, 0},
      // The end of the entry's call fetches the record, through the buffer.
      {"one item in the _xmit call", 1, 16, true, false, 0},
      {"item shorter than the record", 1, 8, false, false, 0},
      {"item longer than the record", 1, 20, false, false, 67},
      {"two items", 2, 8, false, false, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    mark_buffer(70);
    std::int32_t v[5] = {-1, -1, -1, -1, -1};
    call_items it;
    if (r.items == 1)
      it.array(FOR_TYPE_INT4, v, r.bytes, 4);
    else
      it.array(FOR_TYPE_INT4, v, 8, 4).array(FOR_TYPE_INT4, v + 2, 8, 4);
    std::int32_t result = 0;
    if (r.in_xmit) {
      call_items none;
      none.end_call();
      for_iocb cb{};
      ASSERT_EQ(for_read_dir(&cb, 70, FOR_SF_ERR, none.desc.data(), none.slots.data(), 2, nullptr,
                             nullptr),
                0);
      it.end_list();
      result = for_read_dir_xmit(&cb, it.desc.data(), it.slots.data());
      EXPECT_EQ(cb.lub, nullptr);
    } else {
      result = rdir(70, 2, it);
    }
    EXPECT_EQ(result, r.result);
    EXPECT_EQ(buffer_untouched(70), r.straight);
    const std::uint64_t filled = std::min<std::uint64_t>(r.items == 1 ? r.bytes : 16, 16) / 4;
    for (std::uint64_t k = 0; k < filled; ++k) EXPECT_EQ(v[k], 20 + static_cast<int>(k)) << k;
    if (r.result == 0) {
      EXPECT_EQ(assoc, 3);
    }
  }
  // A record that is not there: 36 (ERR= takes it, END= does not), nothing stored, the
  // associated variable as it was.
  assoc = 0;
  quad got(7);
  for (const std::uint64_t flags : {FOR_SF_ERR, FOR_SF_ERR | FOR_SF_END}) {
    EXPECT_EQ(rdir(70, 9, got.items(), flags), 36);
    EXPECT_EQ(got.v[0], 7);
    EXPECT_EQ(assoc, 0);
  }
  // The record is fetched even when the list is empty.
  call_items none;
  EXPECT_EQ(rdir(70, 3, none), 0);
  EXPECT_EQ(assoc, 4);
  EXPECT_EQ(rdir(70, 4, none), 36);
  close_unit(70);
}

// A READ with END= only and a missing record: the error is not an end of file.
ZRT_CHILD(direct_missing_record_end_only) {
  const std::string f = argv[argc - 1];
  open_direct(71, f, {});
  quad got;
  return rdir(71, 5, got.items(), FOR_SF_END) == -1 ? 3 : 0;
}

TEST_F(Direct, MissingRecordIsAnErrorNotAnEnd) {
  child_options o;
  o.args.push_back(file("missing_end"));
  const auto res = run_child("direct_missing_record_end_only", o);
  EXPECT_EQ(res.status, visible_status(36)) << res.err;
  EXPECT_NE(res.err.find("attempt to access non-existent record"), std::string::npos) << res.err;
}

TEST_F(Direct, StraightReadKeepsTheFileFormAndTheOtherPaths) {
  // BIG_ENDIAN: the record read straight into the item is reversed there.
  const std::string g = file("straight_be");
  specifiers s;
  s.text(s_file, g.c_str()).text(s_status, "REPLACE").text(s_access, "DIRECT");
  s.text(s_form, "UNFORMATTED").i4(s_recl, 4).text(s_convert, "BIG_ENDIAN");
  ASSERT_EQ(run_statement(for_open, 72, f_iostat, s), 0);
  const std::int32_t w[4] = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
  ASSERT_EQ(wdir(72, 1, call_items().array(FOR_TYPE_INT4, w, 16, 4)), 0);
  std::int64_t d[2] = {};
  ASSERT_EQ(wdir(72, 2, call_items().array(FOR_TYPE_INT8, w, 16, 8)), 0);
  mark_buffer(72);
  std::int32_t r[4] = {};
  ASSERT_EQ(rdir(72, 1, call_items().array(FOR_TYPE_INT4, r, 16, 4)), 0);
  EXPECT_TRUE(buffer_untouched(72));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(r[k], w[k]) << k;
  ASSERT_EQ(rdir(72, 2, call_items().array(FOR_TYPE_INT8, d, 16, 8)), 0);
  EXPECT_EQ(std::memcmp(d, w, 16), 0);
  close_unit(72);
  EXPECT_EQ(read_file(g).substr(0, 4), std::string("\x01\x02\x03\x04"));
  // Buffered units and record-mark mode fetch at the entry, through the buffer.
  const std::string b = file("straight_buffered");
  dopen ob;
  ob.buffered = true;
  open_direct(73, b, ob);
  ASSERT_EQ(wdir(73, 1, quad(5).items()), 0);
  for_iocb cb{};
  ASSERT_EQ(for_flush(&cb, 73, FOR_SF_ERR, nullptr, nullptr), 0);
  mark_buffer(73);
  quad got;
  ASSERT_EQ(read_quad(73, 1, &got), 0);
  EXPECT_EQ(got.v[2], 7);
  EXPECT_FALSE(buffer_untouched(73));
  close_unit(73);
  const std::string m = file("straight_marks");
  dopen om;
  om.organization = "RELATIVE";
  om.marks = true;
  om.recl = 4;
  open_direct(74, m, om);
  char text[15];
  std::memset(text, 'm', sizeof text);
  ASSERT_EQ(wdir(74, 2, call_items().text(text, sizeof text)), 0);
  char back[16];
  EXPECT_EQ(rdir(74, 1, call_items().text(back, 16)), 36);  // never written
  std::memset(back, 0, sizeof back);
  ASSERT_EQ(rdir(74, 2, call_items().text(back, 15)), 0);
  EXPECT_EQ(std::string(back, 15), std::string(15, 'm'));
  EXPECT_EQ(simple(for_delete, 74, 2), 0);
  EXPECT_EQ(rdir(74, 2, call_items().text(back, 15)), 36);  // deleted
  close_unit(74);
}

// Two units on one file: each sees the other's records, and the handle of each stands
// where its own last record ended for what goes on at the handle's position.
TEST_F(Direct, FileSharedByTwoUnits) {
  const std::string f = file("shared");
  auto open_shared = [&](std::int32_t unit, const char* status) {
    specifiers s;
    s.text(s_file, f.c_str()).text(s_status, status).text(s_access, "DIRECT");
    s.text(s_form, "UNFORMATTED").i4(s_recl, 4).text(FOR_SPEC_SHARE, "DENYNONE");
    ASSERT_EQ(run_statement(for_open, unit, f_iostat, s), 0);
  };
  open_shared(75, "REPLACE");
  open_shared(76, "OLD");
  ASSERT_EQ(wdir(75, 3, quad(30).items()), 0);
  quad got;
  ASSERT_EQ(read_quad(76, 3, &got), 0);
  EXPECT_EQ(got.v[1], 31);
  ASSERT_EQ(wdir(76, 1, quad(10).items()), 0);
  ASSERT_EQ(read_quad(75, 1, &got), 0);
  EXPECT_EQ(got.v[3], 13);
  // Unit 75 last read record 1, unit 76 last wrote record 1 after reading record 3.
  EXPECT_EQ(__dravik_d_curpos(75), 16);
  EXPECT_EQ(__dravik_d_curpos(76), 16);
  ASSERT_EQ(read_quad(76, 3, &got), 0);
  EXPECT_EQ(__dravik_d_curpos(76), 48);
  EXPECT_EQ(__dravik_d_curpos(75), 16);
  // The character hooks go on at the handle's position: record 2's first byte on unit
  // 75 (never written: 0), and the byte after record 3 is the end of the file on unit 76.
  EXPECT_EQ(__dravik_d_readchar(75), 0);
  EXPECT_EQ(__dravik_d_readchar(76), -2);
  close_unit(75);
  close_unit(76);
  EXPECT_EQ(read_file(f).size(), 48u);
}

// ENDFILE on a direct unit cuts the file where the last record written ended.
TEST_F(Direct, EndfileAfterAPositionedWrite) {
  const std::string f = file("endfile");
  specifiers s;
  s.text(s_file, f.c_str()).text(s_status, "REPLACE").text(s_access, "DIRECT");
  s.text(s_form, "BINARY").i4(s_recl, 16);
  ASSERT_EQ(run_statement(for_open, 77, f_iostat, s), 0);
  for (int k = 1; k <= 4; ++k) ASSERT_EQ(wdir(77, k, quad(k).items()), 0);
  ASSERT_EQ(wdir(77, 2, quad(200).items()), 0);
  for_iocb cb{};
  ASSERT_EQ(for_endfile(&cb, 77, FOR_SF_ERR, nullptr, nullptr), 0);
  close_unit(77);
  const std::string bytes = read_file(f);
  ASSERT_EQ(bytes.size(), 32u);
  std::int32_t v = 0;
  std::memcpy(&v, bytes.data() + 16, 4);
  EXPECT_EQ(v, 200);
}

// ---- a WRITE the system refuses ---------------------------------------------------------

// The write shim refuses the next g_refusals writes as on a full disk.
int g_refusals = 0;
plat::write_fault refuse_some(std::size_t*) {
  if (g_refusals == 0) return plat::write_fault::none;
  --g_refusals;
  return plat::write_fault::disk_full;
}
struct refused_writes {
  explicit refused_writes(int n) {
    g_refusals = n;
    plat::set_write_shim(refuse_some);
  }
  ~refused_writes() {
    plat::set_write_shim(nullptr);
    g_refusals = 0;
  }
};

struct fmt_text {
  std::int32_t len;
  const char* text;
};
const fmt_text k_fmt_a{3, "(A)"};

// WRITE (unit, REC=rec) text, unformatted or with the format (A).
std::int32_t write_text(std::int32_t unit, std::int64_t rec, const std::string& text,
                        bool formatted) {
  call_items it;
  it.text(text.data(), text.size());
  if (!formatted) return wdir(unit, rec, it);
  it.end_list();
  for_iocb cb{};
  const std::int32_t r = for_write_dir_fmt(&cb, unit, FOR_SF_ERR | FOR_SF_FMT_TEXT, it.desc.data(),
                                           it.slots.data(), rec, &k_fmt_a);
  EXPECT_EQ(cb.lub, nullptr);
  return r;
}

// READ (unit, REC=rec) of an 8-character item; the bytes, or "" with *rc set.
std::string read_text(std::int32_t unit, std::int64_t rec, bool formatted, std::int32_t* rc) {
  char back[8] = {};
  call_items it;
  it.text(back, sizeof back);
  if (!formatted) {
    *rc = rdir(unit, rec, it);
  } else {
    it.end_list();
    for_iocb cb{};
    *rc = for_read_dir_fmt(&cb, unit, FOR_SF_ERR | FOR_SF_FMT_TEXT, it.desc.data(), it.slots.data(),
                           rec, &k_fmt_a);
    EXPECT_EQ(cb.lub, nullptr);
  }
  return *rc ? std::string() : std::string(back, sizeof back);
}

// A WRITE whose record the system refuses leaves nothing behind: the next WRITE writes its
// own record in its own slot, and the records written before stay.
TEST_F(Direct, RefusedWriteLeavesNoRecordForTheNext) {
  for (const bool formatted : {false, true})
    for (const bool buffered : {false, true}) {
      SCOPED_TRACE(std::string(formatted ? "formatted" : "unformatted") +
                   (buffered ? ", buffered" : ", unbuffered"));
      const std::string f =
          file(formatted ? (buffered ? "rf_fb" : "rf_f") : (buffered ? "rf_ub" : "rf_u"));
      dopen o;
      o.recl = 2;  // 8-byte records
      o.formatted = formatted;
      o.buffered = buffered;
      open_direct(78, f, o);
      const for_lub* u = zrt::units::find_lub(78);
      ASSERT_NE(u, nullptr);
      // The refused record is the one that fills the buffer, written with those before it.
      const std::int64_t n = static_cast<std::int64_t>(u->buffer_size / u->record_size);
      ASSERT_GE(n, 1);
      for (std::int64_t k = 1; k < n; ++k)
        ASSERT_EQ(write_text(78, k, "r" + std::to_string(k), formatted), 0);
      {
        refused_writes refuse(1);
        EXPECT_EQ(write_text(78, n, "B", formatted), 38);
      }
      EXPECT_EQ(write_text(78, n, "III", formatted), 0);
      close_unit(78);
      const char pad = formatted ? ' ' : '\0';
      const std::string bytes = read_file(f);
      EXPECT_EQ(bytes.size(), static_cast<std::size_t>(n) * 8);
      for (std::int64_t k = 1; k <= n; ++k) {
        const std::string t = k < n ? "r" + std::to_string(k) : "III";
        const std::string got = bytes.substr(static_cast<std::size_t>(k - 1) * 8, 8);
        if (got != t + std::string(8 - t.size(), pad)) {
          ADD_FAILURE() << "record " << k << " holds \"" << got << "\"";
          break;
        }
      }
    }
}

// A WRITE whose items overflow its record leaves the buffered unit in step: the read
// window is not served from the bytes the failed record overwrote, and a WRITE of the same
// record again lands in its own slot.
TEST_F(Direct, OverflowingWriteLeavesTheBufferInStep) {
  for (const bool formatted : {false, true}) {
    SCOPED_TRACE(formatted ? "formatted" : "unformatted");
    const std::string f = file(formatted ? "ovf_f" : "ovf_u");
    dopen o;
    o.recl = 2;  // 8-byte records
    o.formatted = formatted;
    o.buffered = true;
    open_direct(79, f, o);
    const char pad = formatted ? ' ' : '\0';
    auto rec = [&](const std::string& t) { return t + std::string(8 - t.size(), pad); };
    ASSERT_EQ(write_text(79, 1, "a", formatted), 0);
    ASSERT_EQ(write_text(79, 2, "b", formatted), 0);
    ASSERT_EQ(write_text(79, 3, "c", formatted), 0);
    std::int32_t rc = 0;
    EXPECT_EQ(read_text(79, 1, formatted, &rc), rec("a"));  // the window holds 1 to 3
    EXPECT_EQ(write_text(79, 2, "OVERFLOWING", formatted), 66);
    EXPECT_EQ(read_text(79, 1, formatted, &rc), rec("a"));
    // An unformatted record is written with what fitted; a formatted one is not written.
    EXPECT_EQ(read_text(79, 2, formatted, &rc), formatted ? rec("b") : std::string("OVERFLOW"));
    EXPECT_EQ(write_text(79, 2, "OVERFLOWING", formatted), 66);
    EXPECT_EQ(write_text(79, 2, "z", formatted), 0);
    close_unit(79);
    EXPECT_EQ(read_file(f), rec("a") + rec("z") + rec("c"));
  }
}

}  // namespace
