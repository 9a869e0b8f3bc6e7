// The portability unit hooks and COMMITQQ/FLUSHQQ on files, on units never opened and on
// standard input and output (child processes with pipes).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/io_error.h"
#include "listio/list_support.h"
#include "record_unit.h"
#include "records/records.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "units/open_support.h"
#include "units/units.h"
#include "zorbelrt/portlib.h"

using namespace zrt::test;
using namespace zrt::lub;

namespace {

// Connections outlive a single test, so a test that connects this unit also disconnects it. The
// test of a unit never opened relies on finding it unconnected.
constexpr std::int32_t k_unit = 43;

// What a test may vary in its OPEN. The tests below use form 2 for unformatted, access 2 for
// direct, and status 1 where they have written the file beforehand.
struct conn {
  std::int64_t form = 1;  // FORMATTED
  std::int64_t access = 1;
  std::int64_t recl = 0;
  std::int64_t buffered = 0;
  std::int64_t status = 4;
};

// Opens k_unit and then releases it, because open_unit hands the unit back still acquired and the
// hooks under test look it up by number. It returns void so that ASSERT_EQ can be used; a failed
// assertion leaves only this helper, not the calling test.
void connect(const std::string& path, const conn& c) {
  for_open_block b{};
  set_file(b, path);
  b.access = c.access;
  b.form = c.form;
  b.status = c.status;
  b.recl = c.recl;
  b.buffered = c.buffered;
  for_lub* u = nullptr;
  ASSERT_EQ(open_unit(k_unit, b, &u), 0) << path;
  ASSERT_EQ(for__release_lub(k_unit), 0);
}

// Looks at the unit's state without acquiring it, so there is nothing to release afterwards. The
// result can be null for a unit that was never opened.
for_lub* peek(std::int32_t unit = k_unit) { return zrt::units::find_lub(unit); }

// Acquires the unit for closing and hands it to drop_unit, with no release after that. Tests call
// it before they compare final contents, since held output and an open line reach the file by
// then.
void disconnect(std::int32_t unit = k_unit) {
  for_lub* u = nullptr;
  ASSERT_EQ(for__acquire_lub(unit, &u, nullptr, for_kind_close), 0);
  drop_unit(u);
}

// One list-directed WRITE of a CHARACTER value.
std::int32_t write_text(const char* s) {
  // List-directed output puts a blank in front of the value, which is why "abc" is expected in the
  // file as " abc".
  call_items items;
  items.text(s, std::strlen(s));
  return write_list(k_unit, FOR_SF_ERR, items);
}

// Collects characters up to and including the first negative result, so an expected list ends in
// the end code, such as -2. The limit stops a reader that never reports an end, and lets a test
// take just the first few characters.
std::vector<int> read_all(std::int32_t unit, int limit = 64) {
  std::vector<int> got;
  for (int k = 0; k < limit; ++k) {
    const int c = __dravik_d_readchar(unit);
    got.push_back(c);
    if (c < 0) break;
  }
  return got;
}

TEST(PortHooks, HandleOfAUnitNeverOpened) {
  // Unit 6 is connected by default; any other unit is not, and stays so.
  EXPECT_GT(__dravik_d_gethandle(6, nullptr, nullptr), 0);
  ASSERT_NE(peek(6), nullptr);
  EXPECT_TRUE(peek(6)->conn_flags & conn_connected);
  EXPECT_EQ(__dravik_d_get_POSIX_fd(6), 1);
  EXPECT_EQ(__dravik_d_gethandle(k_unit, nullptr, nullptr), -1);
  EXPECT_EQ(__dravik_d_get_POSIX_fd(k_unit), -1);
  // Asking about the unit may leave a block behind for it, so both no block and an unconnected one
  // are accepted.
  for_lub* u = peek();
  EXPECT_TRUE(u == nullptr || !(u->conn_flags & conn_connected));
  EXPECT_EQ(__dravik_d_curpos(k_unit), -1);
  EXPECT_EQ(__dravik_d_fseek(k_unit, 0, 0), -1);
  EXPECT_EQ(__dravik_d_writechar(k_unit, 'x'), -1);
  // The failed calls above report -1 by their result alone and leave no error number behind.
  EXPECT_EQ(for__errsns.error_number, 0u);
  // A unit that is not connected gives -1, which differs from the -2 of end of file.
  EXPECT_EQ(__dravik_d_readchar(k_unit), -1);
}

TEST(PortHooks, HandleNameBuffer) {
  temp_dir t;
  const std::string path = t.file("named.txt");
  connect(path, {});
  // The name is compared with the one the runtime stored, which need not be spelled like the path
  // passed to OPEN.
  const std::string full = peek()->file_name;
  const std::int64_t handle = reinterpret_cast<std::intptr_t>(peek()->handle);

  // Room for the name but not its NUL: buffer and length are left alone.
  std::vector<char> small(full.size(), '?');
  std::int32_t len = static_cast<std::int32_t>(full.size());
  EXPECT_EQ(__dravik_d_gethandle(k_unit, small.data(), &len), handle);
  EXPECT_EQ(len, static_cast<std::int32_t>(full.size()));
  EXPECT_EQ(std::string(small.begin(), small.end()), std::string(full.size(), '?'));

  std::vector<char> room(full.size() + 8, '?');
  // The length goes in as the size of the buffer and comes back as the length of the name without
  // its NUL, here 8 less.
  len = static_cast<std::int32_t>(room.size());
  EXPECT_EQ(__dravik_d_gethandle(k_unit, room.data(), &len), handle);
  EXPECT_EQ(len, static_cast<std::int32_t>(full.size()));
  // Building the string from a bare pointer also proves the NUL was stored, as the '?' filler
  // would otherwise follow the name.
  EXPECT_EQ(std::string(room.data()), full);
  disconnect();
}

TEST(PortHooks, PositionCountsHeldOutputAndUnreadInput) {
  temp_dir t;
  const std::string path = t.file("held.txt");
  conn c;
  c.buffered = 2;  // BUFFERED='YES'
  connect(path, c);
  ASSERT_EQ(write_text("abc"), 0);
  ASSERT_EQ(write_text("defg"), 0);
  // Both records may still be in the buffer: the position counts them all the same.
  const std::string expect = lf_lines(" abc\n defg\n");
  ASSERT_TRUE(peek()->io_flags & io_out_buffered) << "the records should be held";
  // Taken before the flush and compared with the file size after it. With one-byte line ends that
  // is 5 + 6 = 11.
  const std::int64_t held = __dravik_d_curpos_i8(k_unit);
  EXPECT_EQ(FLUSHQQ(&k_unit), 1);
  const std::string file = read_file(path);
  EXPECT_EQ(lf_lines(file), expect);
  EXPECT_EQ(held, static_cast<std::int64_t>(file.size()));
  EXPECT_EQ(__dravik_d_curpos(k_unit), static_cast<std::int32_t>(file.size()));

  // Input read ahead into the buffer does not count: the position is that of the program.
  ASSERT_EQ(__dravik_d_fseek(k_unit, 0, 0), 0);
  EXPECT_EQ(__dravik_d_readchar(k_unit), ' ');
  EXPECT_EQ(__dravik_d_readchar(k_unit), 'a');
  EXPECT_EQ(__dravik_d_curpos(k_unit), 2);
  // A byte seek in a sequential file gives no way to tell which record it landed in, so the record
  // number is marked lost.
  EXPECT_EQ(peek()->record_number, zrt::records::lost_record_number);
  disconnect();
}

TEST(PortHooks, FlushMakesBufferedOutputVisible) {
  temp_dir t;
  const std::string path = t.file("flush.txt");
  conn c;
  c.buffered = 2;
  connect(path, c);
  ASSERT_EQ(write_text("seen"), 0);
  ASSERT_TRUE(peek()->io_flags & io_out_buffered) << "the record should be held";
  // The file is still empty here, which shows that it is the flush below that brings the record
  // out.
  EXPECT_EQ(read_file(path), "");
  EXPECT_EQ(FLUSHQQ(&k_unit), 1);
  EXPECT_EQ(lf_lines(read_file(path)), " seen\n");
  ASSERT_EQ(write_text("kept"), 0);
  EXPECT_EQ(COMMITQQ(&k_unit), 1);
  EXPECT_EQ(lf_lines(read_file(path)), " seen\n kept\n");
  disconnect();
  // No test opens unit 77. Both functions take the unit by address and return 1 for success, 0 for
  // failure.
  const std::int32_t never = 77;
  EXPECT_EQ(COMMITQQ(&never), 0);
  EXPECT_EQ(FLUSHQQ(&never), 0);
}

TEST(PortHooks, SeekLimitsAndDirectAccessRecordNumber) {
  temp_dir t;
  const std::string path = t.file("direct.dat");
  // Ten records of 100 bytes, so the end lies at 1000.
  write_file(path, std::string(1000, 'd'));
  conn c;
  c.form = 2;
  c.access = 2;
  c.recl = 25;  // 100 bytes: RECL counts 4-byte units
  c.status = 1;
  connect(path, c);
  ASSERT_EQ(peek()->record_size, 100u);
  // The third argument is the origin: 0 for the start, 1 for the current position, 2 for the end.
  // Any other value is refused.
  EXPECT_EQ(__dravik_d_fseek(k_unit, 0, 3), -1);
  EXPECT_EQ(__dravik_d_fseek(k_unit, 250, 0), 0);
  // In direct access the record number follows the seek as the count of whole records before the
  // position: 250 / 100 = 2, and later 900 / 100 = 9.
  EXPECT_EQ(peek()->record_number, 2);
  EXPECT_EQ(__dravik_d_curpos(k_unit), 250);
  // Before the start: refused, and the position stays.
  EXPECT_EQ(__dravik_d_fseek(k_unit, -251, 1), -1);
  EXPECT_EQ(__dravik_d_fseek_i8(k_unit, -1001, 2), -1);
  EXPECT_EQ(__dravik_d_curpos(k_unit), 250);
  EXPECT_EQ(__dravik_d_fseek(k_unit, -50, 1), 0);
  EXPECT_EQ(__dravik_d_curpos(k_unit), 200);
  EXPECT_EQ(__dravik_d_fseek(k_unit, -100, 2), 0);
  EXPECT_EQ(__dravik_d_curpos_i8(k_unit), 900);
  EXPECT_EQ(peek()->record_number, 9);
  // Past 2147483647 only the 64-bit form can tell the position.
  const std::int64_t far = std::int64_t{3} << 30;
  EXPECT_EQ(__dravik_d_fseek_i8(k_unit, far, 0), 0);
  EXPECT_EQ(__dravik_d_curpos(k_unit), -1);
  EXPECT_EQ(__dravik_d_curpos_i8(k_unit), far);
  disconnect();
}

TEST(PortHooks, SeekOnASequentialFileEndsItAtTheNextRecord) {
  temp_dir t;
  const std::string path = t.file("seq.txt");
  connect(path, {});
  ASSERT_EQ(write_text("first"), 0);
  ASSERT_EQ(write_text("second"), 0);
  ASSERT_EQ(__dravik_d_fseek(k_unit, 0, 0), 0);
  EXPECT_EQ(peek()->record_number, zrt::records::lost_record_number);
  // The seek only marks the file; the next WRITE cuts it. Without the cut, the five bytes of "
  // new\n" would leave "t\n second\n" behind them.
  EXPECT_TRUE(peek()->io_flags & io_truncate_pending);
  ASSERT_EQ(write_text("new"), 0);
  disconnect();
  EXPECT_EQ(lf_lines(read_file(path)), " new\n");
}

TEST(PortHooks, HeldOutputGoesOutBeforeASeekOrARead) {
  temp_dir t;
  const std::string path = t.file("held_seek.txt");
  conn c;
  c.buffered = 2;
  connect(path, c);
  ASSERT_EQ(write_text("abc"), 0);
  ASSERT_TRUE(peek()->io_flags & io_out_buffered);
  // The character reader finds the end of the file after the held record, not in place
  // of it.
  EXPECT_EQ(__dravik_d_readchar(k_unit), -2);
  EXPECT_EQ(lf_lines(read_file(path)), " abc\n");
  ASSERT_EQ(write_text("def"), 0);
  ASSERT_TRUE(peek()->io_flags & io_out_buffered);
  // The held record is written where it belongs before the file moves.
  ASSERT_EQ(__dravik_d_fseek(k_unit, 0, 0), 0);
  // The limit of 2 stops before the end of the file, so no end code appears in the list.
  EXPECT_EQ(read_all(k_unit, 2), (std::vector<int>{' ', 'a'}));
  disconnect();
  // The seek was followed by reads alone, so nothing was cut and both records survive the close.
  EXPECT_EQ(lf_lines(read_file(path)), " abc\n def\n");
}

struct char_case {
  const char* name;
  std::int64_t form;
  std::string bytes;
  std::vector<int> expect;
};

// In a formatted file a CR is dropped before LF or at the end of the file and kept before another
// byte, so the reader has to look one byte ahead. An unformatted file gives back each byte as it
// is.
TEST(PortHooks, ReadCharacters) {
  const char_case cases[] = {
      {"formatted CR LF", 1, "A\r\nB", {65, 10, 66, -2}},
      {"unformatted CR LF", 2, "A\r\nB", {65, 13, 10, 66, -2}},
      {"formatted lone CR at the end", 1, "AB\r", {65, 66, -2}},
      {"formatted CR before another byte", 1, "A\rB", {65, 13, 66, -2}},
      {"Ctrl-Z is a byte", 1, "\x1a", {26, -2}},
      {"empty", 1, "", {-2}},
  };
  for (const auto& k : cases) {
    temp_dir t;
    const std::string path = t.file("chars.dat");
    write_file(path, k.bytes);
    conn c;
    c.form = k.form;
    c.status = 1;
    connect(path, c);
    EXPECT_EQ(read_all(k_unit), k.expect) << k.name;
    // error_number is unsigned, so the end code has to be cast back to compare as -2.
    EXPECT_EQ(static_cast<std::int32_t>(for__errsns.error_number), -2) << k.name;
    disconnect();
  }
}

TEST(PortHooks, WriteCharactersKeepTheRecordOpen) {
  temp_dir t;
  const std::string path = t.file("wc.txt");
  connect(path, {});
  ASSERT_EQ(write_text("before"), 0);
  EXPECT_EQ(__dravik_d_writechar(k_unit, 'h'), 0);
  // 'i' + 0x100 is 0x169, and its low byte 0x69 is 'i' again.
  EXPECT_EQ(__dravik_d_writechar(k_unit, 'i' + 0x100), 0);  // the low 8 bits count
  ASSERT_TRUE(peek()->shared_file);
  EXPECT_TRUE(peek()->shared_file->marks[sf_nonadv_pending]);
  // A formatted WRITE continues the line the characters opened.
  ASSERT_EQ(write_text("there"), 0);
  disconnect();
  // The blank in "hi there" is the one list-directed output puts before its value; no line end
  // comes between the two.
  EXPECT_EQ(lf_lines(read_file(path)), " before\nhi there\n");
}

TEST(PortHooks, WriteCharacterNeverBlanksHeldOutput) {
  temp_dir t;
  const std::string path = t.file("held_wc.txt");
  conn c;
  c.buffered = 2;
  connect(path, c);
  ASSERT_EQ(write_text("one"), 0);
  ASSERT_EQ(write_text("two"), 0);
  ASSERT_TRUE(peek()->io_flags & io_out_buffered);
  // The 10 held bytes of " one\n two\n" must stay as they are, with X placed after them. The close
  // then ends the line X opened.
  EXPECT_EQ(__dravik_d_writechar(k_unit, 'X'), 0);
  disconnect();
  EXPECT_EQ(lf_lines(read_file(path)), " one\n two\nX\n");
}

TEST(PortHooks, WriteCharactersToAnUnformattedFile) {
  temp_dir t;
  const std::string path = t.file("wc.bin");
  conn c;
  c.form = 2;
  connect(path, c);
  EXPECT_EQ(__dravik_d_writechar(k_unit, 'a'), 0);
  EXPECT_EQ(__dravik_d_writechar(k_unit, '\n'), 0);
  EXPECT_EQ(__dravik_d_curpos(k_unit), 2);
  disconnect();
  // No line end is added at the close, unlike in a formatted file, and '\n' stays a single byte.
  EXPECT_EQ(read_file(path), "a\n");
}

ZRT_CHILD(port_stdin) {
  // Standard input is a pipe here: a handle of its own, descriptor 0, CR LF read as LF,
  // and no seek takes its unread input away.
  const std::int64_t h = __dravik_d_gethandle(5, nullptr, nullptr);
  const int fd = __dravik_d_get_POSIX_fd(5);
  std::string got;
  got += std::to_string(__dravik_d_readchar(5)) + " ";
  const int seek = __dravik_d_fseek(5, 0, 0);
  const int pos = __dravik_d_curpos(5);
  // The loop drops the negative code that ends it; the extra read after it shows that the end is
  // reported again.
  for (int c; (c = __dravik_d_readchar(5)) >= 0;) got += std::to_string(c) + " ";
  got += std::to_string(__dravik_d_readchar(5));
  const std::int32_t five = 5;
  // The handle's value can differ from run to run, so it is reduced to 1 for a usable one.
  std::printf("%d %d %d %d %d [%s]", h != 0 && h != -1 ? 1 : 0, fd, seek, pos, COMMITQQ(&five),
              got.c_str());
  return 0;
}

TEST(PortHooks, CharactersAndPositionsOnStandardInput) {
  child_options o;
  o.stdin_text = "ab\r\ncd";
  const auto res = run_child("port_stdin", o);
  EXPECT_EQ(res.status, 0) << res.err;
  // The seek and the position are both refused with -1, yet "b" still follows "a": the refused
  // seek lost no input. CR LF arrives as the single 10.
  EXPECT_EQ(res.out, "1 0 -1 -1 1 [97 98 10 99 100 -2]");
}

ZRT_CHILD(port_stdout) {
  const int a = __dravik_d_writechar(6, 'h');
  const int b = __dravik_d_writechar(6, 'i');
  const std::int32_t six = 6;
  const int c = COMMITQQ(&six);
  const int f = FLUSHQQ(&six);
  // Results go to standard error because standard output is what is being tested.
  std::fprintf(stderr, "%d %d %d %d", a, b, c, f);
  return 0;
}

TEST(PortHooks, CharactersOnStandardOutput) {
  const auto res = run_child("port_stdout");
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err, "0 0 1 1");
  // Just the two characters are compared, leaving open what follows them when the child ends.
  EXPECT_EQ(res.out.substr(0, 2), "hi") << res.out;
}

}  // namespace
