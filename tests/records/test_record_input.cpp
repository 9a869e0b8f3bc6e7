// Reading records back: terminated lines, framed records, corrupt length words, direct
// access, pipes and redirected standard input.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "record_unit.h"
#include "support/child.h"
#include "support/tmpdir.h"

using namespace zrt::test;
using namespace zrt::lub;

namespace {

// Every record of a file until the first nonzero result, then that result.
std::vector<std::string> all_records(record_unit& ru, int* last) {
  std::vector<std::string> out;
  // The bound of 100 turns a reader that keeps returning records without an end into a failed
  // comparison with -1, where an open loop would hang the test.
  for (int k = 0; k < 100; ++k) {
    int rc = 0;
    std::string s = ru.read_unf(&rc);
    if (rc != 0) {
      *last = rc;
      return out;
    }
    out.push_back(s);
  }
  *last = -1;
  return out;
}

// Copies the four bytes in the host's memory order, so i4(3) is 03 00 00 00 on the little-endian
// hosts these rows assume. The explicit length 4 keeps the zero bytes in the string.
std::string i4(std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

}  // namespace

// The two CR CR LF rows differ just in the strip flag: the terminator takes the last CR and the
// LF, which leaves "AB\r", and the flag drops that remaining CR as well. The rows with an 8-byte
// buffer put line ends and line bodies across loads.
TEST(RecordInput, TerminatedLines) {
  struct row {
    const char* what;
    int type;
    bool strip;
    std::uint64_t buffer;
    std::string file;
    std::vector<std::string> records;
    // clang-format off
  } rows[] = {
      {"CR LF", 8, false, 256, "ab\r\ncd\r\n", {"ab", "cd"}},
      {"LF", 6, false, 256, "ab\ncd\n", {"ab", "cd"}},
      {"CR CR LF kept", 8, false, 256, "AB\r\r\n", {"AB\r"}},
      {"CR CR LF stripped", 8, true, 256, "AB\r\r\n", {"AB"}},
      {"last line without terminator", 6, false, 256, "ab\ncd", {"ab", "cd"}},
      {"CRLF last line without terminator", 8, false, 256, "ab\r\ncd", {"ab", "cd"}},
      {"CR records", 7, false, 256, "ab\rcd\r", {"ab", "cd"}},
      {"empty lines", 6, false, 256, "\n\nx\n", {"", "", "x"}},
      {"longer than the buffer", 6, false, 8, std::string(100, 'x') + "\ny\n",
       {std::string(100, 'x'), "y"}},
      {"lines across buffer loads", 6, false, 8, "abcde\nfghij\nklmno\n", {"abcde", "fghij", "klmno"}},
  };
  // clang-format on
  for (const auto& r : rows) {
    temp_dir t;
    const std::string f = t.file("in.txt");
    write_file(f, r.file);
    rec_opts o;
    o.type = r.type;
    o.formatted = true;
    o.buffer_size = r.buffer;
    record_unit ru(f, o, 0);
    // The flag belongs to the statement, not to the open options, so it is set after the unit
    // exists and before the first read.
    if (r.strip) ru.u.stmt->xfer_flags |= xfer_strip_trailing_cr;
    for (const auto& want : r.records) {
      int rc = 0;
      EXPECT_EQ(ru.read(&rc), want) << r.what;
      EXPECT_EQ(rc, 0) << r.what;
    }
    // One read more than there are records must give 24. For "ab\ncd" this proves that the
    // unterminated "cd" is first returned as a record with result 0 and the end is reported on the
    // following read.
    int rc = 0;
    ru.read(&rc);
    EXPECT_EQ(rc, 24) << r.what;
  }
}

// A line holding nothing but Ctrl-Z acts as the end of the file, so "after" is not reached. The
// read that meets it still counts as a record: the record number goes up by one although the
// result is 24.
TEST(RecordInput, CtrlZLineEndsTheFile) {
  temp_dir t;
  const std::string f = t.file("z.txt");
  // The escape \x1a must be followed by something other than a hex digit. The \n does that here;
  // the "af" of "after" would be taken into the escape.
  write_file(f, "one\n\x1a\nafter\n");
  rec_opts o;
  o.type = 6;
  o.formatted = true;
  record_unit ru(f, o, 0);
  int rc = 0;
  EXPECT_EQ(ru.read(&rc), "one");
  const auto before = ru.u.record_number;
  ru.read(&rc);
  EXPECT_EQ(rc, 24);
  EXPECT_EQ(ru.u.record_number, before + 1);
}

// The length word of a segment counts the two bytes behind it as well as the data: 5 is 2 + 3 for
// "abc". An odd length is followed by a pad byte, which is the leading 0 of the second bytes()
// group. The records come back with their 3, 0 word still in front, but without the length or the
// pad.
TEST(RecordInput, FramedRecordsOfEveryType) {
  struct row {
    const char* what;
    int type;
    bool big;
    std::uint64_t rec_size;
    std::string file;
    std::vector<std::string> records;
  } rows[] = {
      {"VARIABLE", 4, false, 0, i4(3) + "abc" + i4(3) + i4(0) + i4(0), {"abc", ""}},
      {"VARIABLE big-endian", 2, true, 0, bytes({0, 0, 0, 2}) + "xy" + bytes({0, 0, 0, 2}), {"xy"}},
      {"FIXED", 1, false, 4, "abcdefgh", {"abcd", "efgh"}},
      {"SEGMENTED",
       3,
       false,
       0,
       bytes({5, 0, 3, 0}) + "abc" + bytes({0, 4, 0, 3, 0}) + "de",
       {bytes({3, 0}) + "abc", bytes({3, 0}) + "de"}},
      {"STREAM", 5, false, 0, "all of it", {"all of it"}},
  };
  for (const auto& r : rows) {
    temp_dir t;
    const std::string f = t.file("in.dat");
    write_file(f, r.file);
    rec_opts o;
    o.type = r.type;
    o.big_endian = r.big;
    o.record_size = r.rec_size;
    record_unit ru(f, o, 0);
    int last = 0;
    EXPECT_EQ(all_records(ru, &last), r.records) << r.what;
    EXPECT_EQ(last, 24) << r.what;
  }
}

// Good records before the damage are read and dropped, and the code of the first failing read is
// compared. In the FIXED row "abcd" is read with result 0, then the two bytes left over give 39. A
// segment of length 1 gives 35 in general but 24 when its next byte is Ctrl-Z.
TEST(RecordInput, CorruptLengthWordsGiveTheRecordError) {
  struct row {
    const char* what;
    int type;
    std::string file;
    int error;
  } rows[] = {
      {"VARIABLE -2147483648", 4, i4(INT32_MIN) + "abcd", 39},
      {"VARIABLE past the file", 4, i4(0x7FFFFFF0) + "abcd", 39},
      {"VARIABLE past the file, small", 4, i4(100) + "abcd", 39},
      {"continued VARIABLE past the file", 4, i4(-2) + "ab" + i4(-2) + i4(50) + "x", 39},
      // A file cut inside a length word is damaged, not at its end.
      {"VARIABLE header cut short", 4, bytes({1, 0}), 39},
      {"VARIABLE header cut after a record", 4, i4(1) + "a" + i4(1) + bytes({1, 0, 0}), 39},
      {"SEGMENTED header cut short", 3, bytes({5}), 39},
      {"SEGMENTED length 0", 3, bytes({0, 0, 1, 0}), 35},
      {"SEGMENTED length 1", 3, bytes({1, 0, 'x', 0}), 35},
      {"SEGMENTED Ctrl-Z", 3, bytes({1, 0, 0x1a, 0}), 24},
      {"SEGMENTED past the file", 3, bytes({0xff, 0xff, 1, 0}) + "abc", 39},
      {"FIXED short last record", 1, "abcdef", 39},
  };
  for (const auto& r : rows) {
    temp_dir t;
    const std::string f = t.file("bad.dat");
    write_file(f, r.file);
    rec_opts o;
    o.type = r.type;
    o.record_size = r.type == 1 ? 4 : 0;
    // A segment length has 16 bits, at most 65535, so with 70000 bytes the "past the file" segment
    // fails for lack of data and not for lack of room. The other types get 64 bytes, which a bad
    // length such as 0x7FFFFFF0 far exceeds.
    o.buffer_size = r.type == 3 ? 70000 : 64;
    record_unit ru(f, o, 0);
    int last = 0;
    all_records(ru, &last);
    EXPECT_EQ(last, r.error) << r.what;
    // A unit opened with 64 bytes may end with up to 1024, and one opened with 70000 must not have
    // grown.
    EXPECT_LE(ru.u.buffer_size, std::max<std::uint64_t>(o.buffer_size, 1024u))
        << r.what;  // nothing sized from the bad word
  }
}

// The file holds two whole 32-byte records, so the data is not short. The record size exceeding
// the 16-byte buffer is what gives 22.
TEST(RecordInput, FixedRecordLongerThanTheBuffer) {
  temp_dir t;
  const std::string f = t.file("fx.dat");
  write_file(f, std::string(64, 'a'));
  rec_opts o;
  o.type = 1;
  o.buffer_size = 16;
  o.record_size = 32;
  record_unit ru(f, o, 0);
  int rc = 0;
  ru.read(&rc);
  EXPECT_EQ(rc, 22);
}

// Three records of falling size go through a 1024-byte buffer, to show that a streamed record and
// then a grown buffer each leave the next record readable.
TEST(RecordInput, LongVariableRecordsGrowTheBufferOrStream) {
  temp_dir t;
  const std::string f = t.file("long.dat");
  const std::string big(300000, 'q');
  const std::string mid(5000, 'm');
  {
    rec_opts o;
    record_unit ru(f, o);
    ASSERT_EQ(ru.write_through(big), 0);
    ASSERT_EQ(ru.write_through(mid), 0);
    ASSERT_EQ(ru.write_unf("end"), 0);
  }
  rec_opts o;
  o.buffer_size = 1024;
  record_unit ru(f, o, 0);
  int rc = 0;
  // Longer than the read chunk: streamed straight from the file.
  EXPECT_EQ(ru.read(&rc).size(), 1020u);
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(ru.u.record_flags & rec_streamed);
  // Asking for the full 300000 bytes succeeds, so the 1020 bytes seen above were not consumed by
  // looking at them. One byte more runs past the record and gives 67.
  std::string got(big.size(), '\0');
  ASSERT_EQ(for__get_unf_data(&ru.u, got.data(), got.size()), 0);
  EXPECT_EQ(got, big);
  char extra;
  EXPECT_EQ(for__get_unf_data(&ru.u, &extra, 1), 67);
  // Shorter: gathered in a grown buffer.
  EXPECT_EQ(ru.read(&rc), mid);
  // 5008 is the 5000 data bytes plus the length words of 4 bytes before and after them.
  EXPECT_GE(ru.u.buffer_size, 5008u);
  // Growing must put the 16 guard bytes behind the new end, since they are looked up at buffer +
  // buffer_size.
  EXPECT_EQ(std::memcmp(ru.u.buffer + ru.u.buffer_size, zrt::records::buffer_guard, 16), 0);
  EXPECT_EQ(ru.read(&rc), "end");
  ru.read(&rc);
  EXPECT_EQ(rc, 24);
}

// The 4000-byte record is wanted by no item, so the buffer stays at 512 bytes. The next read has
// to step over the rest of the data and the closing length word before it can find "next".
TEST(RecordInput, EmptyListPassesOverALongRecord) {
  temp_dir t;
  const std::string f = t.file("skip.dat");
  {
    rec_opts o;
    record_unit ru(f, o);
    ASSERT_EQ(ru.write_through(std::string(4000, 's')), 0);
    ASSERT_EQ(ru.write_unf("next"), 0);
  }
  rec_opts o;
  o.buffer_size = 512;
  record_unit ru(f, o, 0);
  const std::uint8_t empty[] = {1, 0};
  int rc = 0;
  ru.read(&rc, empty, nullptr);
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(ru.u.record_flags & rec_streamed);
  EXPECT_EQ(ru.u.buffer_size, 512u);
  EXPECT_EQ(ru.read(&rc), "next");
}

// Reading "first" loads bytes of later lines too. The discard moves the file position back to byte
// 6, right behind the first line. "NEW\n" then replaces the four bytes "seco", which leaves "nd\n"
// of the second line. Without the discard the write would land behind the bytes read ahead.
TEST(RecordInput, ReadAheadIsGivenBackBeforeWriting) {
  temp_dir t;
  const std::string f = t.file("rw.txt");
  write_file(f, "first\nsecond\nthird\n");
  {
    rec_opts o;
    o.type = 6;
    o.formatted = true;
    record_unit ru(f, o, 2);
    int rc = 0;
    EXPECT_EQ(ru.read(&rc), "first");
    ASSERT_EQ(for__discard_read_ahead(&ru.u, 0), 0);
    EXPECT_EQ(ru.write_fmt("NEW"), 0);
  }
  EXPECT_EQ(read_file(f), "first\nNEW\nnd\nthird\n");
}

// A child that reads two lines from standard input through a unit, the first with the
// record layer and the rest straight from the handle.
ZRT_CHILD(read_stdin_line) {
  zrt::lub::local_lub u_block;
  for_lub& u = u_block.lub;
  // The array is 16 bytes longer than buffer_size, the same room that the guard takes behind a
  // unit's buffer.
  static char buf[256 + 16];
  u.unit = 5;
  u.handle = zrt::plat::std_handle(0);
  u.record_type = 8;
  u.open_flags = open_formatted;
  u.buffer = buf;
  u.buffer_size = 256;
  u.record_size = 133;
  // Both pointers at the start mean that nothing is held yet, so the first record must come from
  // the handle.
  u.read_ahead_end = u.cursor = buf;
  // A pipe cannot be moved back, so the flag is set for disk files alone.
  if (zrt::plat::handle_file_type(u.handle) == zrt::plat::file_type_disk)
    u.return_flags |= ret_seekable_disk;
  const int rc = for__get_seq_record(&u, nullptr, nullptr);
  if (rc != 0) return rc;
  std::printf("[%.*s]", static_cast<int>(u.data_end - u.cursor), u.cursor);
  char rest[64];
  std::size_t got = 0;
  // This read goes round the unit and so shows where the handle really stands. Bytes the record
  // layer had taken and kept would be absent from it.
  zrt::plat::read_handle(zrt::plat::std_handle(0), rest, sizeof rest, &got);
  std::string shown;
  for (std::size_t i = 0; i < got; ++i)
    shown += rest[i] == '\r'   ? std::string("<CR>")
             : rest[i] == '\n' ? std::string("<LF>")
                               : std::string(1, rest[i]);
  std::printf("[%s]", shown.c_str());
  return 0;
}

// The second line must still be in the pipe after the first is read, as nothing read too far could
// be put back. The unit has the CR LF type, yet a lone LF ends its line too.
TEST(RecordInput, PipedStandardInputIsReadOneLineOnly) {
  child_options o;
  o.stdin_text = "line one\nline two\n";
  const auto res = run_child("read_stdin_line", o);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "[line one][line two<LF>]");
}

// The handle is replaced before the other child's body runs in this same process. Exit code 90
// tells a failed setup from a failed read.
ZRT_CHILD(read_redirected_stdin) {
  const auto h = zrt::plat::open_path(argv[0], 0);
  if (zrt::plat::handle_unusable(h) || !zrt::plat::set_std_handle(0, h)) return 90;
  return zrt_child_read_stdin_line(argc, argv);
}

// On a disk file the surplus can be returned by seeking: after "alpha\r\n" the handle must stand
// at byte 7, so the direct read gets "beta" with both of its terminator bytes.
TEST(RecordInput, RedirectedStandardInputIsGivenBack) {
  temp_dir t;
  const std::string f = t.file("stdin.txt");
  write_file(f, "alpha\r\nbeta\r\n");
  child_options o;
  o.args = {f};
  const auto res = run_child("read_redirected_stdin", o);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "[alpha][beta<CR><LF>]");
}

// The rows show the form: after the K, each block stands between two equal control bytes that give
// its length. 0x81 marks a 128-byte block with more to follow, so 200 bytes are 128 under 0x81 and
// 72 under 72, while a record of exactly 128 uses 128 itself. The end mark 0x82 gives 613; a file
// that stops between records without it gives 24, and one that stops inside a block gives 39.
TEST(RecordInput, ByteBlockedRecords) {
  const std::string b128(128, 'b');
  struct row {
    const char* what;
    std::string file;
    std::vector<std::string> records;
    int last;
    // clang-format off
  } rows[] = {
      {"empty and short", "K" + bytes({0, 0, 3}) + "abc" + bytes({3, 0x82}), {"", "abc"}, 613},
      {"200 bytes", "K" + bytes({0x81}) + b128 + bytes({0x81, 72}) + std::string(72, 'c') + bytes({72, 0x82}),
       {b128 + std::string(72, 'c')}, 613},
      {"exactly 128", "K" + bytes({128}) + b128 + bytes({128, 0x82}), {b128}, 613},
      {"no K", bytes({0, 0, 0x82}), {}, 605},
      {"control byte outside the form", "K" + bytes({0x90, 1, 0x90}), {}, 605},
      {"trailing control differs", "K" + bytes({2}) + "ab" + bytes({3}), {}, 605},
      {"end mark inside a record", "K" + bytes({0x81}) + b128 + bytes({0x81, 0x82}), {}, 605},
      {"file ends inside a block", "K" + bytes({5}) + "ab", {}, 39},
      {"file ends before the end mark", "K" + bytes({1}) + "a" + bytes({1}), {"a"}, 24},
  };
  // clang-format on
  for (const auto& r : rows) {
    temp_dir t;
    const std::string f = t.file("bb.dat");
    write_file(f, r.file);
    rec_opts o;
    o.type = 5;
    // At 64 bytes the buffer as opened is smaller than a full block of 128.
    o.buffer_size = 64;
    record_unit ru(f, o, 0);
    // Set before the first read, so that the K is looked for at the start of the file.
    ru.u.format_flags |= fmt_byte_blocked | fmt_at_file_start;
    std::vector<std::string> got;
    int rc = 0;
    std::string record;
    while ((rc = read_blocked_record(&ru.u, &record)) == 0) got.push_back(record);
    EXPECT_EQ(got, r.records) << r.what;
    EXPECT_EQ(rc, r.last) << r.what;
  }
}
