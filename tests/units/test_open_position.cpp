// Initial position and truncation at open: REPLACE, POSITION=, ACCESS='APPEND' and the
// end-of-file record at the end of an appended file, checked on the bytes of real files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "open_support.h"
#include "platform/open.h"
#include "support/tmpdir.h"

using namespace zrt::lub;
using zrt::test::drop_unit;
using zrt::test::handle_position;
using zrt::test::open_unit;
using zrt::test::read_file;
using zrt::test::set_file;
using zrt::test::write_file;

namespace plat = zrt::plat;

namespace {

// Takes integers so that zero bytes survive: a string converted from a literal would stop at the
// first zero.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// A VARIABLE record as the record layer frames it.
std::string variable_record(const std::string& data, bool big_endian) {
  // The length stands in four bytes before and after the data, so a record is 8 bytes longer than
  // its data. "abc" little-endian gives 03 00 00 00, the three letters, 03 00 00 00: 11 bytes.
  const auto n = static_cast<std::uint32_t>(data.size());
  std::string len(4, '\0');
  // Byte i of the length, lowest first, goes to index i, or to 3 - i for big-endian; the 3 of
  // "abc" then lands in the last of the four bytes.
  for (int i = 0; i < 4; ++i)
    len[big_endian ? 3 - i : i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return len + data + len;
}

// What the record layer does with the first write: the data at the position, then the
// file ends there when the truncate-on-write mark is set.
void write_record(for_lub* u, const std::string& data) {
  ASSERT_TRUE(plat::write_handle(u->handle, data.data(), data.size()));
  // The cut comes after the write because file_set_end ends the file at the handle's position. The
  // mark is then cleared so that a later write does not cut again.
  if (u->io_flags & io_truncate_pending) {
    ASSERT_TRUE(plat::file_set_end(u->handle));
    u->io_flags &= static_cast<std::uint8_t>(~io_truncate_pending);
  }
}

// One row of the append table: fill sets specifiers on a block that already names the file,
// options goes to the open call beside the block, and want_pos is where both the handle and the
// unit must stand.
struct append_case {
  const char* what;
  std::string contents;
  void (*fill)(for_open_block&);
  std::uint8_t options;
  std::int64_t want_pos;  // -1: the end of the file
};

// The append request of the little-endian VARIABLE rows. record_type stays 0, so the open picks
// the record type from the form and access.
void unformatted_append(for_open_block& b) {
  b.form = 2;
  b.position = 1;
}
// With convert 1 the lengths are read big-endian. The little-endian 01 00 00 00 of kEof then reads
// as 16777216 instead of 1, so it is no end-of-file record and the append goes to the end, 20.
void unformatted_append_be(for_open_block& b) {
  b.form = 2;
  b.position = 1;
  b.convert = 1;
}

// These strings stand before kAppends because the table copies them while it is initialized, and
// globals of one source file are initialized in order of definition.
const std::string kRec = variable_record("abc", false);
const std::string kRecBe = variable_record("abc", true);
// The end-of-file record is a framed single 0x1A, 9 bytes long. After the 11 bytes of kRec the
// file has 20, and an append that recognizes the record starts at 11.
const std::string kEof = variable_record("\x1A", false);
const std::string kEofBe = variable_record("\x1A", true);

// clang-format off
const append_case kAppends[] = {
    {"VARIABLE little-endian over its end-of-file record", kRec + kEof, unformatted_append, 0, 11},
    {"VARIABLE big-endian over its end-of-file record", kRecBe + kEofBe, unformatted_append_be, 0, 11},
    {"little-endian record read big-endian: at the end", kRec + kEof, unformatted_append_be, 0, -1},
    {"big-endian record read little-endian: at the end", kRecBe + kEofBe, unformatted_append, 0, -1},
    {"VARIABLE without an end-of-file record", kRec, unformatted_append, 0, -1},
    {"shorter than 9 bytes", "12345678", unformatted_append, 0, -1},
    {"empty", "", unformatted_append, 0, 0},
    {"FIXED formatted, 0x1A and blanks",
     std::string("abcd") + "\x1A   ",
     [](for_open_block& b) { b.access = 3; b.form = 1; b.record_type = 1; b.recl = 4; }, 0, 4},
    {"FIXED formatted, a byte that is not a blank",
     std::string("abcd") + "\x1A  x",
     [](for_open_block& b) { b.access = 3; b.form = 1; b.record_type = 1; b.recl = 4; }, 0, -1},
    {"FIXED unformatted, 0x1A and zero bytes",
     std::string("wxyz") + bytes({0x1A, 0, 0, 0}),
     [](for_open_block& b) { b.position = 1; b.form = 2; b.record_type = 1; b.recl = 1; }, 0, 4},
    {"SEGMENTED", std::string("seg!") + bytes({1, 0, 0x1A, 0}),
     [](for_open_block& b) { b.position = 1; b.form = 2; b.record_type = 3; }, 0, 4},
    {"SEGMENTED, length 2", std::string("seg!") + bytes({2, 0, 0x1A, 0}),
     [](for_open_block& b) { b.position = 1; b.form = 2; b.record_type = 3; }, 0, -1},
    {"ACCESS=APPEND on VARIABLE", kRec + kEof,
     [](for_open_block& b) { b.access = 3; b.form = 2; }, 0, 11},
    {"ACTION=WRITE reads the end through a second handle", kRec + kEof,
     [](for_open_block& b) { b.form = 2; b.position = 1; b.action = 3; }, 0, 11},
    {"BINARY: the end, whatever it holds", kRec + kEof,
     [](for_open_block& b) { b.form = 4; b.position = 1; }, 0, -1},
    {"formatted STREAM_CRLF: the end", "line\r\n\x1A",
     [](for_open_block& b) { b.position = 1; }, 0, -1},
    {"byte-blocked ACCESS=APPEND: one byte before the end", "Kabc",
     [](for_open_block& b) { b.access = 3; b.form = 2; }, opt_byte_blocked, 3},
};
// clang-format on

TEST(OpenPosition, AppendTable) {
  zrt::test::temp_dir dir;
  int n = 0;
  for (const append_case& c : kAppends) {
    SCOPED_TRACE(c.what);
    const std::string name = dir.file("app" + std::to_string(n++) + ".dat");
    write_file(name, c.contents);
    for_open_block b{};
    set_file(b, name);
    c.fill(b);
    for_lub* u = nullptr;
    ASSERT_EQ(open_unit(50, b, &u, c.options), 0);
    const std::int64_t want =
        c.want_pos < 0 ? static_cast<std::int64_t>(c.contents.size()) : c.want_pos;
    // The handle decides where the next write lands and current_pos is the unit's own idea of it,
    // so both are compared.
    EXPECT_EQ(handle_position(u), want);
    EXPECT_EQ(u->current_pos, want);
    // After an append the record number is INT32_MIN and not a count; the empty file is left out
    // of this check.
    if (!c.contents.empty()) EXPECT_EQ(u->record_number, INT32_MIN);
    EXPECT_FALSE(u->status_flags & st_position_asis);
    drop_unit(u);
  }
}

// A new record written after the open replaces the end-of-file record: the file holds
// the old records and the new one, byte for byte, in either byte order.
TEST(OpenPosition, AppendOverEndOfFileRecordBothByteOrders) {
  zrt::test::temp_dir dir;
  for (bool be : {false, true}) {
    SCOPED_TRACE(be ? "big-endian" : "little-endian");
    const std::string name = dir.file(be ? "be.dat" : "le.dat");
    // 13 bytes (4 + 5 + 4), followed by a 9-byte end-of-file record. The open must stop at 13, and
    // the 14-byte second record then brings the file to 27.
    const std::string first = variable_record("first", be);
    write_file(name, first + variable_record("\x1A", be));
    for_open_block b{};
    set_file(b, name);
    b.form = 2;
    b.position = 1;
    if (be) b.convert = 1;
    for_lub* u = nullptr;
    ASSERT_EQ(open_unit(51, b, &u), 0);
    EXPECT_EQ((u->io_flags & io_byte_swap) != 0, be);
    // Without this mark, a new record shorter than the old tail would leave stale bytes behind it.
    EXPECT_TRUE(u->io_flags & io_truncate_pending);
    write_record(u, variable_record("second", be));
    drop_unit(u);
    EXPECT_EQ(read_file(name), first + variable_record("second", be));
  }
}

TEST(OpenPosition, AppendOnEmptyFileStaysAtZero) {
  zrt::test::temp_dir dir;
  const std::string name = dir.file("empty.dat");
  write_file(name, "");
  for_open_block b{};
  set_file(b, name);
  b.position = 1;
  for_lub* u = nullptr;
  ASSERT_EQ(open_unit(52, b, &u), 0);
  EXPECT_EQ(u->current_pos, 0);
  EXPECT_EQ(handle_position(u), 0);
  drop_unit(u);
}

TEST(OpenPosition, ReplaceEmptiesTheFile) {
  zrt::test::temp_dir dir;
  const std::string name = dir.file("rep.dat");
  write_file(name, "old contents that are longer\n");
  for_open_block b{};
  set_file(b, name);
  b.status = 5;
  for_lub* u = nullptr;
  ASSERT_EQ(open_unit(53, b, &u), 0);
  // Measured before the first write, so the emptying is the open's work and not that of the cut in
  // write_record.
  EXPECT_EQ(std::filesystem::file_size(name), 0u);
  write_record(u, "new\n");
  drop_unit(u);
  EXPECT_EQ(read_file(name), "new\n");
}

TEST(OpenPosition, ReplaceWithReadAccess) {
  zrt::test::temp_dir dir;
  const std::string name = dir.file("repro.dat");
  write_file(name, "keep");
  for_open_block b{};
  set_file(b, name);
  b.status = 5;
  b.action = 1;
  for_lub* u = nullptr;
  // A writable file is emptied through a second handle and opened again for reading.
  ASSERT_EQ(open_unit(54, b, &u), 0);
  EXPECT_EQ(std::filesystem::file_size(name), 0u);
  EXPECT_TRUE(u->conn_flags & conn_readonly);
  drop_unit(u);

  // The first open left the file empty, so it gets contents again; the refused second open must
  // leave them as they are.
  write_file(name, "keep");
  std::filesystem::permissions(name, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  b = for_open_block{};
  set_file(b, name);
  b.status = 5;
  b.action = 1;
  EXPECT_EQ(open_unit(54, b, &u), 38);
  drop_unit(u);
  // Windows does not delete a file marked read-only, so the rights are given back before the
  // folder is removed.
  std::filesystem::permissions(name, std::filesystem::perms::owner_all);
  EXPECT_EQ(read_file(name), "keep");
}

TEST(OpenPosition, ReplaceWithPositionAppend) {
  zrt::test::temp_dir dir;
  const std::string name = dir.file("repapp.dat");
  write_file(name, "old");
  for_open_block b{};
  set_file(b, name);
  b.status = 5;
  b.position = 1;
  for_lub* u = nullptr;
  ASSERT_EQ(open_unit(55, b, &u), 0);
  EXPECT_EQ(u->record_number, INT32_MIN);
  // Position 0 and not 3: the old bytes are gone before the append position is worked out.
  EXPECT_EQ(handle_position(u), 0);
  drop_unit(u);
  EXPECT_EQ(read_file(name), "");
}

TEST(OpenPosition, RewindAndAsIs) {
  zrt::test::temp_dir dir;
  const std::string name = dir.file("rw.dat");
  write_file(name, "one\ntwo\n");
  // One combination of ACCESS= and POSITION= with the marks and the position expected after the
  // open. The rows can share rw.dat because none of them writes; its 8 bytes are the end that the
  // last row expects.
  struct row {
    const char* what;
    std::int64_t access, position;
    bool asis, truncate;
    std::int64_t pos;
  };
  const row rows[] = {
      {"no POSITION=", 0, 0, true, true, 0},
      {"ASIS", 0, 2, true, true, 0},
      {"REWIND", 0, 3, false, true, 0},
      {"REWIND with ACCESS=APPEND", 3, 3, false, true, 0},
      {"ASIS with ACCESS=APPEND: the end, no cut", 3, 2, false, false, 8},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    for_open_block b{};
    set_file(b, name);
    b.access = r.access;
    b.position = r.position;
    for_lub* u = nullptr;
    ASSERT_EQ(open_unit(56, b, &u), 0);
    EXPECT_EQ((u->status_flags & st_position_asis) != 0, r.asis);
    EXPECT_EQ((u->io_flags & io_truncate_pending) != 0, r.truncate);
    EXPECT_EQ(handle_position(u), r.pos);
    if (r.position == 3) EXPECT_EQ(u->record_number, 1);
    drop_unit(u);
  }
  // A first write at the start of an existing file replaces what follows it.
  for_open_block b{};
  set_file(b, name);
  for_lub* u = nullptr;
  ASSERT_EQ(open_unit(56, b, &u), 0);
  // The 4 bytes are written at 0 with the cut pending, so the old second line goes as well.
  write_record(u, "ONE\n");
  drop_unit(u);
  EXPECT_EQ(read_file(name), "ONE\n");
}

TEST(OpenPosition, ByteBlockedAtFileStart) {
  zrt::test::temp_dir dir;
  const std::string name = dir.file("bb.dat");
  for_open_block b{};
  set_file(b, name);
  b.form = 2;
  for_lub* u = nullptr;
  ASSERT_EQ(open_unit(57, b, &u, opt_byte_blocked), 0);
  EXPECT_EQ(u->access_class, 7u);
  EXPECT_TRUE(u->format_flags & fmt_at_file_start);
  drop_unit(u);
  // This time the file exists and holds 4 bytes. The unit was dropped first, because the same unit
  // number is opened again.
  write_file(name, "Kxyz");
  b = for_open_block{};
  set_file(b, name);
  b.form = 2;
  ASSERT_EQ(open_unit(57, b, &u, opt_byte_blocked), 0);
  EXPECT_TRUE(u->format_flags & fmt_at_file_start) << "an existing file opens at its start";
  drop_unit(u);
}

}  // namespace
