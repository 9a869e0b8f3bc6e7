// Record length, record size, buffer, block size, buffer count, buffering and line width
// of a connection.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/runtime.h"
#include "env_guard.h"
#include "units/for_conn_size.h"
#include "units/for_io_env.h"
#include "units/for_lub.h"

using zrt::test::env_guard;
using namespace zrt::lub;

namespace {

// What the platform open has settled before the size rules run.
struct conn {
  int form;    // 1 FORMATTED, 2 UNFORMATTED, 4 BINARY, 7 byte-blocked
  int access;  // 1 SEQUENTIAL, 2 DIRECT, 5 STREAM
  // As the table labels them, 1 is FIXED, 3 SEGMENTED, 4 VARIABLE and 8 STREAM_CRLF. For cc below,
  // 1 is FORTRAN, 2 LIST and 3 NONE.
  int record_type;
  int cc;  // final carriage control
  // Turns on two options at once, the alternative defaults and the specific open messages, so a
  // strict row can differ both in its sizes and in its error number.
  bool strict = false;
  bool env_override = false;
  int organization = 1;
};

// Puts the unit into the state described by c, discarding whatever an earlier use left in it.
// Flags a test wants in addition must be set after this call, or the reset wipes them.
void prepare(for_lub& u, const conn& c) {
  // The statement pointer belongs to the surrounding local_lub and has to survive the assignment
  // of an empty for_lub.
  for_stmt* const stmt = u.stmt;
  u = for_lub{};
  u.stmt = stmt;
  u.unit = 10;
  if (c.form == 1) u.open_flags |= open_formatted;
  if (c.form == 2) u.open_flags |= open_unformatted;
  if (c.form == 4) u.format_flags |= fmt_binary;
  if (c.form == 7) u.format_flags |= fmt_byte_blocked;
  if (c.access == 1) u.access_flags |= acc_sequential;
  if (c.access == 2) u.access_flags |= acc_direct;
  // Stream access carries the sequential flag too, so a rule that tests only for sequential also
  // applies to streams and must look at acc_stream to tell them apart.
  if (c.access == 5) u.access_flags |= acc_stream | acc_sequential;
  u.record_type = static_cast<std::uint8_t>(c.record_type);
  u.carriage_control = static_cast<std::uint8_t>(c.cc);
  u.organization = static_cast<std::uint8_t>(c.organization);
  if (c.strict) u.option_flags |= opt_alt_defaults | opt_specific_open_msgs;
  if (c.env_override) u.option_flags |= opt_cc_fortran_tty;
}

// One row holds the inputs, then the expected results. A row with a nonzero rc and want_size 0
// expects only the error number. A nonzero rc with a want_size means that the record part
// succeeded and the buffer part failed.
struct size_case {
  const char* what;
  conn c;
  std::int64_t recl;
  bool recl8;
  // In these four slots -1 means the variable is not set and -2 that its value was bad. A bad
  // value is an error only when it is needed: FORT_FMT_RECL at -2 gives 99 without RECL, but
  // RECL=50 succeeds.
  std::int32_t env[4];  // fmt recl, ufmt recl, blocksize, buffercount
  std::int64_t blocksize, buffercount;
  bool buffered;
  int rc;
  std::uint64_t want_recl, want_size;
  bool defaulted;
  int line_width;
  std::uint64_t block, buffer;
};

constexpr std::int32_t kNoEnv[4] = {-1, -1, -1, -1};

// The environment defaults are a global array that the tests overwrite, so the fixture saves all
// four entries before each test and puts them back afterwards. Otherwise one row's settings would
// leak into later tests.
class ConnSize : public ::testing::Test {
 protected:
  void SetUp() override { std::memcpy(saved_, for__io_env_defaults, sizeof saved_); }
  void TearDown() override { std::memcpy(for__io_env_defaults, saved_, sizeof saved_); }
  std::int32_t saved_[4];
};

// Record lengths of unformatted files count four-byte units: RECL=10 gives 40 bytes, but 10 when
// recl_8byte is set. Scaling is range checked, since 600000000 becomes 2400000000, above 2 GiB,
// and 1 shifted by 62 would wrap to 0; both give 118. A buffered direct file fits whole records
// into each 8192-byte unit: 8192 / 40 is 204 records or 8160 bytes, and two buffers make 16320.
TEST_F(ConnSize, Table) {
  // The product of a 1 GiB block and four buffers needs more than 32 bits; a size cut to 32 bits
  // would come out as 0.
  const std::uint64_t four_gib = 4ull << 30;
  // clang-format off
  const size_case cases[] = {
      {"formatted sequential, defaults", {1, 1, 8, 2}, 0, false, {-1, -1, -1, -1}, 0, 0, false, 0, 132, 134, true, 80, 131072, 8192},
      {"formatted sequential, NONE", {1, 1, 5, 3}, 0, false, {-1, -1, -1, -1}, 0, 0, false, 0, 132, 133, true, 80, 131072, 8192},
      {"FORTRAN carriage control", {1, 1, 8, 1}, 0, false, {-1, -1, -1, -1}, 0, 0, false, 0, 132, 139, true, 85, 131072, 8192},
      {"FORTRAN, strict", {1, 1, 8, 1, true}, 0, false, {-1, -1, -1, -1}, 0, 0, false, 0, 1024, 1030, true, 84, 1024, 8192},
      {"LIST, strict", {1, 1, 8, 2, true}, 0, false, {-1, -1, -1, -1}, 0, 0, false, 0, 1024, 1025, true, 79, 1024, 8192},
      {"unformatted direct RECL=10", {2, 2, 1, 3}, 10, false, {-1, -1, -1, -1}, 0, 0, false, 0, 10, 40, false, 40, 131072, 40},
      {"unformatted direct RECL=10 as INTEGER(8) specifier", {2, 2, 1, 3}, 10, true, {-1, -1, -1, -1}, 0, 0, false, 0, 10, 10, false, 10, 131072, 10},
      {"binary direct RECL=10", {4, 2, 1, 3}, 10, false, {-1, -1, -1, -1}, 0, 0, false, 0, 10, 10, false, 10, 131072, 10},
      {"byte-blocked direct RECL=10", {7, 2, 1, 3}, 10, false, {-1, -1, -1, -1}, 0, 0, false, 0, 10, 10, false, 10, 131072, 10},
      {"direct buffered: whole records per unit", {2, 2, 1, 3}, 10, false, {-1, -1, -1, -1}, 0, 2, true, 0, 10, 40, false, 40, 131072, 16320},
      {"direct buffered, record above the unit", {2, 2, 1, 3}, 3000, false, {-1, -1, -1, -1}, 0, 2, true, 0, 3000, 12000, false, 12000, 131072, 24000},
      {"direct buffered, strict drops buffering", {1, 2, 1, 2, true}, 10, false, {-1, -1, -1, -1}, 0, 2, true, 0, 10, 12, false, 12, 1024, 12},
      {"RECL=0 direct", {2, 2, 1, 3}, 0, false, {-1, -1, -1, -1}, 0, 0, false, 37, 0, 0, false, 0, 0, 0},
      {"RECL=-5", {2, 2, 1, 3}, -5, false, {-1, -1, -1, -1}, 0, 0, false, 37, 0, 0, false, 0, 0, 0},
      {"RECL absent, FIXED, specific message", {1, 1, 1, 3, true}, 0, false, {-1, -1, -1, -1}, 0, 0, false, 577, 0, 0, false, 0, 0, 0},
      {"stream with RECL", {2, 5, 5, 3}, 100, false, {-1, -1, -1, -1}, 0, 0, false, 112, 0, 0, false, 0, 0, 0},
      {"binary sequential ignores RECL", {4, 1, 5, 3}, 100, false, {-1, -1, -1, -1}, 0, 0, false, 0, 65536, 1024, true, 80, 131072, 8192},
      {"unformatted stream defaults", {2, 5, 5, 3}, 0, false, {-1, -1, -1, -1}, 0, 0, false, 0, 65536, 1024, true, 80, 131072, 8192},
      {"formatted stream defaults", {1, 5, 5, 3}, 0, false, {-1, -1, -1, -1}, 0, 0, false, 0, 1024, 1025, true, 80, 131072, 8192},
      {"unformatted sequential defaults", {2, 1, 4, 3}, 0, false, {-1, -1, -1, -1}, 0, 0, false, 0, 510, 2048, true, 80, 131072, 8192},
      {"unformatted VARIABLE RECL=100", {2, 1, 4, 3}, 100, false, {-1, -1, -1, -1}, 0, 0, false, 0, 100, 408, false, 408, 131072, 8192},
      {"unformatted SEGMENTED RECL=100", {2, 1, 3, 3}, 100, false, {-1, -1, -1, -1}, 0, 0, false, 0, 100, 404, false, 404, 131072, 8192},
      {"SEGMENTED near the unit gets 8 more", {2, 1, 3, 3}, 2047, false, {-1, -1, -1, -1}, 0, 0, false, 0, 2047, 8192, false, 8192, 131072, 8204},
      {"STREAM_CRLF with NONE adds the terminator byte", {1, 1, 8, 3}, 80, false, {-1, -1, -1, -1}, 0, 0, false, 0, 80, 81, false, 81, 131072, 8192},
      {"FORT_FMT_RECL=200", {1, 1, 8, 2}, 0, false, {200, -1, -1, -1}, 0, 0, false, 0, 200, 201, false, 201, 131072, 8192},
      {"FORT_FMT_RECL bad", {1, 1, 8, 2}, 0, false, {-2, -1, -1, -1}, 0, 0, false, 99, 0, 0, false, 0, 0, 0},
      {"FORT_FMT_RECL bad but RECL given", {1, 1, 8, 2}, 50, false, {-2, -1, -1, -1}, 0, 0, false, 0, 50, 51, false, 51, 131072, 8192},
      {"FORT_UFMT_RECL bad", {2, 1, 4, 3}, 0, false, {-1, -2, -1, -1}, 0, 0, false, 100, 0, 0, false, 0, 0, 0},
      {"FORT_UFMT_RECL=25 makes a DIRECT open work", {2, 2, 1, 3}, 0, false, {-1, 25, -1, -1}, 0, 0, false, 0, 25, 100, false, 100, 131072, 100},
      {"FIXED record above 2 GiB after scaling", {2, 2, 1, 3}, 600000000, false, {-1, -1, -1, -1}, 0, 0, false, 118, 0, 0, false, 0, 0, 0},
      {"RECL that would wrap when scaled", {2, 1, 4, 3}, 1LL << 62, false, {-1, -1, -1, -1}, 0, 0, false, 118, 0, 0, false, 0, 0, 0},
      {"strict RECL above its limit", {1, 2, 1, 2, true}, 4294967291LL, false, {-1, -1, -1, -1}, 0, 0, false, 581, 0, 0, false, 0, 0, 0},
      {"line width clamps at 65535", {1, 2, 1, 3}, 70000, false, {-1, -1, -1, -1}, 0, 0, false, 0, 70000, 70000, false, 65535, 131072, 70000},
      {"RELATIVE direct with the environment option", {2, 2, 1, 3, false, true, 2}, 10, false, {-1, -1, -1, -1}, 0, 0, false, 0, 10, 41, false, 41, 131072, 41},
      {"FORT_BLOCKSIZE=1024", {2, 1, 4, 3}, 0, false, {-1, -1, 1024, -1}, 0, 0, false, 0, 510, 2048, true, 80, 1024, 2052},
      {"FORT_BLOCKSIZE=0 is the default", {1, 1, 8, 2}, 0, false, {-1, -1, 0, -1}, 0, 0, false, 0, 132, 134, true, 80, 131072, 8192},
      {"FORT_BLOCKSIZE bad", {1, 1, 8, 2}, 0, false, {-1, -1, -2, -1}, 0, 0, false, 106, 132, 134, true, 80, 0, 0},
      {"FORT_BLOCKSIZE bad, BLOCKSIZE given", {1, 1, 8, 2}, 0, false, {-1, -1, -2, -1}, 512, 0, false, 0, 132, 134, true, 80, 512, 512},
      {"BLOCKSIZE=1000 rounds up", {1, 1, 8, 2}, 0, false, {-1, -1, -1, -1}, 1000, 3, false, 0, 132, 134, true, 80, 1024, 3072},
      {"strict BLOCKSIZE clamp", {1, 1, 8, 2, true}, 0, false, {-1, -1, -1, -1}, 3000000000LL, 1, false, 0, 1024, 1025, true, 79, 2147483136, 2147483136},
      {"FORT_BUFFERCOUNT bad", {1, 1, 8, 2}, 0, false, {-1, -1, -1, -2}, 0, 0, false, 107, 132, 134, true, 80, 0, 0},
      {"FORT_BUFFERCOUNT=0 is one buffer", {1, 1, 8, 2}, 0, false, {-1, -1, -1, 0}, 0, 0, false, 0, 132, 134, true, 80, 131072, 8192},
      {"FORT_BUFFERCOUNT=4", {1, 1, 8, 2}, 0, false, {-1, -1, -1, 4}, 0, 0, false, 0, 132, 134, true, 80, 131072, 32768},
      {"buffer of 4 GiB is kept whole", {1, 1, 8, 2}, 0, false, {-1, -1, -1, -1}, 1LL << 30, 4, false, 0, 132, 134, true, 80, 1ull << 30, four_gib},
      {"buffer size that cannot be represented", {1, 1, 8, 2}, 0, false, {-1, -1, -1, -1}, 1LL << 40, 1LL << 40, false, 41, 132, 134, true, 80, 0, 0},
      {"BLOCKSIZE that cannot be rounded", {1, 1, 8, 2}, 0, false, {-1, -1, -1, -1}, INT64_MAX, 1, false, 41, 132, 134, true, 80, 0, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The parsed values are written straight into the global array, so these rows exercise the
    // size rules without reading any variable.
    std::memcpy(for__io_env_defaults, c.env, sizeof c.env);
    zrt::lub::local_lub u_block;
    for_lub& u = u_block.lub;
    prepare(u, c.c);
    // Set after prepare, which clears naming_flags. In the strict direct row the mark is present,
    // yet the buffer stays at a single record of 12 bytes.
    if (c.buffered) u.naming_flags |= name_buffered;
    for_open_block b{};
    b.recl = c.recl;
    b.recl_8byte = c.recl8 ? 1 : 0;
    b.blocksize = c.blocksize;
    b.buffercount = c.buffercount;
    // The order matters: the record size must be known and have its additions before the buffer is
    // sized from it. The RELATIVE row shows this, where 40 bytes grow to 41 and the unbuffered
    // direct buffer is 41 as well. An error in the first call skips the rest.
    int rc = for__conn_record_size(&b, &u);
    if (rc == 0) {
      for__conn_record_additions(&u);
      // The width is stored up to 65535, so a record of 70000 bytes keeps its size while its line
      // width is clamped.
      for__conn_line_width(&u);
      // The block is rounded up to a multiple of 512 and multiplied by the buffer count: 1000
      // becomes 1024, and three buffers give 3072. INT64_MAX cannot be rounded up, and a product
      // of two values of 1 shifted by 40 does not fit in 64 bits; both report 41.
      rc = for__conn_buffer_sizes(&b, &u);
    }
    EXPECT_EQ(rc, c.rc) << c.what;
    // Errors from the record size step leave nothing further to compare. Errors 106, 107 and 41
    // arise in the buffer step, so those rows go on to check the record size and line width.
    if (c.rc != 0 && c.want_size == 0) continue;
    EXPECT_EQ(u.recl, c.want_recl) << c.what;
    EXPECT_EQ(u.record_size, c.want_size) << c.what;
    // The growable flag is expected where the record length came from a built-in default. RECL=50
    // or FORT_FMT_RECL=200 leaves it clear, while binary sequential, which ignores its RECL=100,
    // has it set.
    EXPECT_EQ((u.access_flags & acc_buf_growable) != 0, c.defaulted) << c.what;
    EXPECT_EQ(u.line_width, c.line_width) << c.what;
    // The zeros in the block and buffer columns of a failing row are fillers and not expected
    // results.
    if (rc != 0) continue;
    EXPECT_EQ(u.block_size, c.block) << c.what;
    EXPECT_EQ(u.buffer_size, c.buffer) << c.what;
    // The settled block size is also written back to the open block, so an omitted BLOCKSIZE reads
    // 131072 afterwards. The buffer count likewise comes back as at least one.
    EXPECT_EQ(static_cast<std::uint64_t>(b.blocksize), c.block) << c.what;
    EXPECT_GE(b.buffercount, 1) << c.what;
  }
}

// First checks the layout of a fresh buffer, then that a failed allocation reports 41 and leaves
// no pointer behind.
TEST_F(ConnSize, BufferHasItsGuard) {
  const std::int32_t env[4] = {-1, -1, -1, -1};
  std::memcpy(for__io_env_defaults, env, sizeof env);
  zrt::lub::local_lub u_block;
  for_lub& u = u_block.lub;
  prepare(u, {1, 1, 8, 2});
  for_open_block b{};
  ASSERT_EQ(for__conn_record_size(&b, &u), 0);
  for__conn_record_additions(&u);
  ASSERT_EQ(for__conn_buffer_sizes(&b, &u), 0);
  ASSERT_EQ(for__conn_allocate_buffer(&u), 0);
  ASSERT_NE(u.buffer, nullptr);
  EXPECT_EQ(u.cursor, u.buffer);
  EXPECT_EQ(u.read_ahead_end, u.buffer);
  // The data end is one record from the start, 132 characters plus 2 added bytes, and not the end
  // of the 8192-byte buffer.
  EXPECT_EQ(u.data_end, u.buffer + 134);
  // The allocation reaches at least 16 bytes past buffer_size, holding 15 number signs and a zero
  // byte. The explicit length on the left keeps that zero in the comparison, where a C string
  // would stop before it.
  EXPECT_EQ(std::string(u.buffer + u.buffer_size, 16), std::string(15, '#') + '\0');
  // Must come before the next prepare, which clears u.buffer and would lose the only pointer to
  // this block here.
  for__vm_free(u.buffer);

  // Starts again from a clean unit, so the null pointer checked at the end cannot be confused with
  // the freed one. The open block is reused with the sizes written back by the first round.
  prepare(u, {1, 1, 8, 2});
  ASSERT_EQ(for__conn_record_size(&b, &u), 0);
  ASSERT_EQ(for__conn_buffer_sizes(&b, &u), 0);
  zrt::inject_heap_failures(1);
  // EXPECT and not ASSERT, so that a mismatch still reaches the next line, which switches the
  // injected failure off for later tests.
  EXPECT_EQ(for__conn_allocate_buffer(&u), 41);
  zrt::inject_heap_failures(0);
  EXPECT_EQ(u.buffer, nullptr);
}

// In buffered, 0 means no BUFFERED= was given, 1 is NO, 2 is YES, and 3 stands for a value to be
// refused with 48. mark is the general buffered flag and file_mark the one for files; a buffered
// console PRINT unit has only the first.
struct buffering_case {
  const char* what;
  int unit;
  const char* file;
  std::int64_t buffered;
  const char* fort_buffered;
  const char* threshold;
  const char* buffer_stdout;
  bool default_option;
  int rc;
  bool mark, file_mark, threshold_set;
  std::uint64_t threshold_value;
};

// An explicit BUFFERED= outranks the rest: NO wins although FORT_BUFFERED is yes and the default
// option is on. The threshold is looked at only once a file is buffered, so "0" gives 119 with YES
// and passes unnoticed with NO. Blanks inside the number are skipped, which makes "4 096" equal to
// 4096.
TEST(ConnBuffering, Table) {
  // clang-format off
  const buffering_case cases[] = {
      {"BUFFERED=YES on a file", 10, "x.dat", 2, nullptr, nullptr, nullptr, false, 0, true, true, false, 0},
      {"BUFFERED=YES on CON", 10, "CON", 2, nullptr, nullptr, nullptr, false, 0, false, false, false, 0},
      {"BUFFERED=NO", 10, "x.dat", 1, "yes", nullptr, nullptr, true, 0, false, false, false, 0},
      {"FORT_BUFFERED=yes", 10, "x.dat", 0, "yes", nullptr, nullptr, false, 0, true, true, false, 0},
      {"FORT_BUFFERED=0", 10, "x.dat", 0, "0", nullptr, nullptr, false, 0, false, false, false, 0},
      {"buffered-default option", 10, "x.dat", 0, nullptr, nullptr, nullptr, true, 0, true, true, false, 0},
      {"bad BUFFERED= value", 10, "x.dat", 3, nullptr, nullptr, nullptr, false, 48, false, false, false, 0},
      {"threshold 0 on a buffered file", 10, "x.dat", 2, nullptr, "0", nullptr, false, 119, true, true, false, 0},
      {"threshold not a number", 10, "x.dat", 2, nullptr, "1k", nullptr, false, 119, true, true, false, 0},
      {"threshold 0 never read unbuffered", 10, "x.dat", 1, nullptr, "0", nullptr, false, 0, false, false, false, 0},
      {"threshold 4096", 10, "x.dat", 2, nullptr, "4 096", nullptr, false, 0, true, true, true, 4096},
      {"PRINT unit on the console, FORT_BUFFER_STDOUT", -1, "CONOUT$", 0, nullptr, nullptr, "yes", false, 0, true, false, false, 0},
      {"unit 6 on a file ignores FORT_BUFFER_STDOUT", 6, "out.txt", 0, nullptr, nullptr, "yes", false, 0, false, false, false, 0},
      {"unit 7 on the console ignores FORT_BUFFER_STDOUT", 7, "CON", 0, nullptr, nullptr, "yes", false, 0, false, false, false, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    env_guard env;
    // All three variables are passed in every row, with nullptr for unset, so nothing carries over
    // from the caller or the previous row.
    env.set("FORT_BUFFERED", c.fort_buffered);
    env.set("FORT_BUFFERING_THRESHOLD", c.threshold);
    env.set("FORT_BUFFER_STDOUT", c.buffer_stdout);
    zrt::lub::local_lub u_block;
    for_lub& u = u_block.lub;
    u.unit = c.unit;
    // A writable copy that outlives the call, since the unit keeps only a pointer to it. The check
    // after the call makes sure that testing for a console name did not change the text.
    char name[32];
    std::strcpy(name, c.file);
    u.file_name = name;
    if (c.default_option) u.naming_flags |= name_buffered_default;
    for_open_block b{};
    b.buffered = c.buffered;
    EXPECT_EQ(for__conn_buffering(&b, &u), c.rc) << c.what;
    EXPECT_STREQ(name, c.file) << c.what;
    EXPECT_EQ((u.naming_flags & name_buffered) != 0, c.mark) << c.what;
    EXPECT_EQ((u.buffer_flags & buf_buffered_file) != 0, c.file_mark) << c.what;
    EXPECT_EQ((u.buffer_flags & buf_threshold_set) != 0, c.threshold_set) << c.what;
    // Compared in every row, including the failing ones: a refused threshold must leave the value
    // at 0.
    EXPECT_EQ(u.buffering_threshold, c.threshold_value) << c.what;
  }
}

}  // namespace
