// Platform open: the create request from the specifiers, the USEROPEN routine, the
// retries, sharing between two connections of one program and the error maps.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/io_error.h"
#include "records/io_stmt.h"
#include "open_support.h"
#include "platform/open.h"
#include "platform/platform.h"
#include "support/tmpdir.h"
#include "units/for_io_env.h"

using namespace zrt::lub;
using zrt::test::drop_unit;
using zrt::test::open_unit;
using zrt::test::set_file;

namespace plat = zrt::plat;

namespace {

constexpr std::uint32_t R = plat::access_read, W = plat::access_write;

// What the USEROPEN routine was given.
struct useropen_call {
  // Counts entries into capture_open; 1 after an OPEN means that the library did not come back to
  // the routine for a retry.
  int calls = 0;
  std::string name;
  std::uint32_t access = 0, share = 0, disposition = 0, flags = 0;
  // Both pointers start at a non-null value, so the later null checks can pass only if the library
  // really passed null.
  const void* security = reinterpret_cast<const void*>(1);
  const void* templ = reinterpret_cast<const void*>(1);
  std::int32_t unit = 0, name_length = 0;
  bool fail = false;             // return -1 instead of opening
  std::uint32_t fail_error = 0;  // the last-error code left behind then
};
// Global because capture_open is handed over as a bare address and gets no argument that could
// carry test state. It has to be reset before an OPEN whose call is counted.
useropen_call g_call;
// Global as well, since the conflict rows are lambdas without captures. The block points into this
// string, so it must be filled before the rows run and must not change while one is in use.
std::string g_dir;  // where scratch files of the conflict table go

// Plays the user's routine: it records the request and then carries it out, so the OPEN goes on
// with a real handle. Access, share, disposition, flags and unit arrive as pointers and are read
// through them; name_length arrives by value. With fail set it opens nothing and returns -1.
std::intptr_t capture_open(const char* name, std::uint32_t* access, std::uint32_t* share,
                           void* security, std::uint32_t* disposition, std::uint32_t* flags,
                           void* templ, std::int32_t* unit, std::int32_t name_length) {
  ++g_call.calls;
  g_call.name = name;
  g_call.access = *access;
  g_call.share = *share;
  g_call.security = security;
  g_call.disposition = *disposition;
  g_call.flags = *flags;
  g_call.templ = templ;
  g_call.unit = *unit;
  g_call.name_length = name_length;
  if (g_call.fail) {
    plat::set_last_error(g_call.fail_error);
    return -1;
  }
  return reinterpret_cast<std::intptr_t>(
      plat::create_file(name, *access, *share, *disposition, *flags));
}

// One row: the specifier values, where 0 leaves a specifier out, then the request they must lead
// to and the marks they must leave in the unit. ACTION='READ' with STATUS 4, for example, asks for
// disposition 3 instead of 4, because reading needs a file that exists, and sets open_old.
struct request_case {
  const char* what;
  std::int64_t status, action, share, readonly;
  std::int64_t access_spec = 0;  // ACCESS=
  bool exists = true;            // the file is there before the OPEN
  std::uint32_t want_access, want_share, want_disposition, want_flags;
  std::uint8_t want_open_flags;   // SHARED, OLD, scratch (bits 0-2)
  std::uint8_t want_share_marks;  // format_flags bits 2-5
  bool want_readonly;
  bool want_write_only;
};

constexpr std::uint32_t kScratchFlags = 0x80 | 0x2 | 0x04000000;
// These four bits are also the mask in CreateRequestTable, so a row fails if the unit carries a
// second share mark beside the expected one.
constexpr std::uint8_t kDenyNone = fmt_share_denynone, kDenyRd = fmt_share_denyrd,
                       kDenyRw = fmt_share_denyrw, kDenyWr = fmt_share_denywr;

// clang-format off
const request_case kRequests[] = {
    // STATUS
    {"all absent", 0, 0, 0, 0, 0, true, R | W, 1, 4, 0x80, 0, kDenyWr, false, false},
    {"OLD", 1, 0, 0, 0, 0, true, R | W, 1, 3, 0x80, open_old, kDenyWr, false, false},
    {"NEW", 2, 0, 0, 0, 0, false, R | W, 1, 1, 0x80, 0, kDenyWr, false, false},
    {"SCRATCH", 3, 0, 0, 0, 0, true, R | W, 1, 2, kScratchFlags, open_scratch, kDenyWr, false, false},
    {"UNKNOWN", 4, 0, 0, 0, 0, true, R | W, 1, 4, 0x80, 0, kDenyWr, false, false},
    {"REPLACE", 5, 0, 0, 0, 0, true, R | W, 1, 4, 0x80, 0, kDenyWr, false, false},
    // ACTION
    {"READ", 4, 1, 0, 0, 0, true, R, 1, 3, 0x80, open_old, kDenyWr, true, false},
    {"READWRITE", 4, 2, 0, 0, 0, true, R | W, 1, 4, 0x80, 0, kDenyWr, false, false},
    {"WRITE", 4, 3, 0, 0, 0, true, W, 1, 4, 0x80, 0, kDenyWr, false, true},
    {"WRITE NEW", 2, 3, 0, 0, 0, false, W, 1, 1, 0x80, 0, kDenyWr, false, true},
    {"READ OLD", 1, 1, 0, 0, 0, true, R, 1, 3, 0x80, open_old, kDenyWr, true, false},
    // READONLY
    {"READONLY", 0, 0, 0, 1, 0, true, R, 1, 3, 0x80, open_old, kDenyWr, true, false},
    {"READONLY OLD", 1, 0, 0, 1, 0, true, R, 1, 3, 0x80, open_old, kDenyWr, true, false},
    {"READONLY READ", 4, 1, 0, 1, 0, true, R, 1, 3, 0x80, open_old, kDenyWr, true, false},
    {"READONLY SCRATCH", 3, 0, 0, 1, 0, true, R, 1, 2, kScratchFlags, open_scratch, kDenyWr, true, false},
    // SHARE
    {"COMPAT", 4, 0, 1, 0, 0, true, R | W, 3, 4, 0x80, open_shared, kDenyNone, false, false},
    {"DENYNONE", 4, 0, 2, 0, 0, true, R | W, 3, 4, 0x80, open_shared, kDenyNone, false, false},
    {"DENYRD", 4, 0, 3, 0, 0, true, R | W, 2, 4, 0x80, 0, kDenyRd, false, false},
    {"DENYRW", 4, 0, 4, 0, 0, true, R | W, 0, 4, 0x80, 0, kDenyRw, false, false},
    {"DENYWR", 4, 0, 5, 0, 0, true, R | W, 1, 4, 0x80, 0, kDenyWr, false, false},
    {"DENYRW READ", 1, 1, 4, 0, 0, true, R, 0, 3, 0x80, open_old, kDenyRw, true, false},
    {"DENYNONE WRITE", 4, 3, 2, 0, 0, true, W, 3, 4, 0x80, open_shared, kDenyNone, false, true},
    {"DENYRD READONLY", 1, 0, 3, 1, 0, true, R, 2, 3, 0x80, open_old, kDenyRd, true, false},
    // DIRECT access adds the cache hint
    {"DIRECT", 4, 0, 0, 0, 2, true, R | W, 1, 4, 0x80 | 0x10000000, 0, kDenyWr, false, false},
};
// clang-format on

class OpenProc : public ::testing::Test {
 protected:
  // The global record and the environment outlast a single test. A no-cache list inherited from
  // the shell could name unit 30 and change the flags that the DIRECT row expects.
  void SetUp() override {
    g_call = useropen_call{};
    zrt::plat::env_set("FOR_DO_NOT_CACHE_DIRECT_FILE", nullptr);
  }
  zrt::test::temp_dir dir_;
};

// Sends each row through a full OPEN with capture_open as its USEROPEN routine, compares the
// recorded request, then the marks in the unit. The DENYNONE row, for example, must ask for share
// 3 and leave open_shared and fmt_share_denynone.
TEST_F(OpenProc, CreateRequestTable) {
  int n = 0;
  for (const request_case& c : kRequests) {
    SCOPED_TRACE(c.what);
    const std::string name = dir_.file("req" + std::to_string(n++) + ".dat");
    // The NEW rows ask for disposition 1, which fails on a file that exists, so they start without
    // one.
    if (c.exists) zrt::test::write_file(name, "x\n");
    g_call = useropen_call{};
    for_open_block b{};
    // A scratch row names no file; the library makes up the name.
    if (c.status != 3) set_file(b, name);
    b.status = c.status;
    b.action = c.action;
    b.share = c.share;
    b.readonly = c.readonly;
    b.access = c.access_spec;
    if (c.access_spec == 2) {
      b.recl = 16;
      b.form = 1;
    }
    b.useropen = reinterpret_cast<std::uint64_t>(&capture_open);
    for_lub* u = nullptr;
    ASSERT_EQ(open_unit(30, b, &u), 0);
    EXPECT_EQ(g_call.calls, 1);
    EXPECT_EQ(g_call.access, c.want_access);
    EXPECT_EQ(g_call.share, c.want_share);
    EXPECT_EQ(g_call.disposition, c.want_disposition);
    EXPECT_EQ(g_call.flags, c.want_flags);
    EXPECT_EQ(u->open_flags & (open_shared | open_old | open_scratch), c.want_open_flags);
    EXPECT_EQ(u->format_flags & (kDenyNone | kDenyRd | kDenyRw | kDenyWr), c.want_share_marks);
    EXPECT_EQ((u->conn_flags & conn_readonly) != 0, c.want_readonly);
    EXPECT_EQ((u->mode_flags & mode_write_only) != 0, c.want_write_only);
    EXPECT_TRUE(u->conn_flags & conn_connected);
    drop_unit(u);
  }
}

TEST_F(OpenProc, UseropenGetsItsNineArguments) {
  const std::string name = dir_.file("user.dat");
  zrt::test::write_file(name, "");
  for_open_block b{};
  set_file(b, name);
  b.status = 1;
  b.useropen = reinterpret_cast<std::uint64_t>(&capture_open);
  for_lub* u = nullptr;
  ASSERT_EQ(open_unit(31, b, &u), 0);
  EXPECT_EQ(g_call.calls, 1);
  // The routine must get the name as the unit stores it, with a length that leaves out the closing
  // zero.
  EXPECT_EQ(g_call.name, std::string(u->file_name));
  EXPECT_EQ(g_call.name_length, static_cast<std::int32_t>(g_call.name.size()));
  EXPECT_EQ(g_call.unit, 31);
  EXPECT_EQ(g_call.security, nullptr);
  EXPECT_EQ(g_call.templ, nullptr);
  EXPECT_EQ(g_call.access, R | W);
  EXPECT_EQ(g_call.disposition, 3u);
  EXPECT_FALSE(plat::handle_unusable(u->handle));
  // The unit must work on the very handle the routine returned: the bytes written through it have
  // to turn up in the file.
  EXPECT_TRUE(plat::write_handle(u->handle, "ok", 2));
  drop_unit(u);
  EXPECT_EQ(zrt::test::read_file(name), "ok");
}

// A USEROPEN failure with access denied is retried read-only by the library itself.
TEST_F(OpenProc, UseropenFailureIsRetriedDirectly) {
  const std::string name = dir_.file("user2.dat");
  zrt::test::write_file(name, "data");
  // The code set below is the system's own one for access denied, 5 on Windows and EACCES
  // elsewhere, because the read-only retry depends on that cause.
  g_call.fail = true;
#ifdef _WIN32
  g_call.fail_error = 5;
#else
  g_call.fail_error = EACCES;
#endif
  for_open_block b{};
  set_file(b, name);
  b.useropen = reinterpret_cast<std::uint64_t>(&capture_open);
  for_lub* u = nullptr;
  ASSERT_EQ(open_unit(32, b, &u), 0);
  // Still 1, so the second attempt went to the system directly. It can succeed because the file
  // exists and may be read.
  EXPECT_EQ(g_call.calls, 1);
  EXPECT_TRUE(u->conn_flags & conn_readonly);
  EXPECT_TRUE(u->status_flags & st_readonly_given);
  char buf[8];
  std::size_t got = 0;
  ASSERT_TRUE(plat::read_handle(u->handle, buf, sizeof buf, &got));
  EXPECT_EQ(std::string(buf, got), "data");
  drop_unit(u);
}

// An error code the map does not know: 30, and the code is kept in the unit.
TEST_F(OpenProc, UnmappedErrorIsKept) {
  g_call.fail = true;
  g_call.fail_error = 1234;
  for_open_block b{};
  const std::string name = dir_.file("user3.dat");
  set_file(b, name);
  b.action = 2;  // no read-only retry
  b.useropen = reinterpret_cast<std::uint64_t>(&capture_open);
  for_lub* u = nullptr;
  EXPECT_EQ(open_unit(33, b, &u), 30);
  EXPECT_EQ(u->os_error, 1234u);
  // The code goes to errno as well, where the program can read it after the OPEN.
  EXPECT_EQ(errno, 1234);
  drop_unit(u);
}

// Compares entry i with row i, so an entry added or moved in the library's table has to be added
// or moved here too. general and specific are the two error numbers for one code: 2 gives 29, or
// 602 with the specific-message option.
TEST(OpenErrorMap, WindowsTable) {
  struct row {
    std::uint32_t code;
    int general, specific;
  };
  const row want[] = {{2, 29, 602},  {3, 29, 602},  {4, 30, 603},  {5, 9, 600},
                      {19, 9, 600},  {15, 42, 42},  {20, 42, 42},  {123, 43, 43},
                      {161, 43, 43}, {206, 43, 43}, {80, 10, 601}, {183, 10, 601}};
  // Stops the test on a different length, because the loop would otherwise read past the end of
  // the shorter table.
  ASSERT_EQ(plat::windows_open_error_count, std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(plat::windows_open_errors[i].code, want[i].code) << i;
    EXPECT_EQ(plat::windows_open_errors[i].general, want[i].general) << i;
    EXPECT_EQ(plat::windows_open_errors[i].specific, want[i].specific) << i;
  }
}

TEST(OpenErrorMap, ErrnoTable) {
  struct row {
    std::uint32_t code;
    int general, specific;
  };
  const row want[] = {{ENOENT, 29, 602}, {ENOTDIR, 29, 602}, {EMFILE, 30, 603},
                      {ENFILE, 30, 603}, {EACCES, 9, 600},   {EPERM, 9, 600},
                      {EROFS, 9, 600},   {EISDIR, 9, 600},   {ENXIO, 42, 42},
                      {ENODEV, 42, 42},  {EINVAL, 43, 43},   {ENAMETOOLONG, 43, 43},
                      {EILSEQ, 43, 43},  {EEXIST, 10, 601}};
  ASSERT_EQ(plat::errno_open_error_count, std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(plat::errno_open_errors[i].code, want[i].code) << i;
    EXPECT_EQ(plat::errno_open_errors[i].general, want[i].general) << i;
    EXPECT_EQ(plat::errno_open_errors[i].specific, want[i].specific) << i;
  }
  // map_open_error answers for the running platform, so an existing file is asked about by its
  // local code; the answer, 10 and 601, is the same on both sides.
  int g = 0, s = 0;
#ifdef _WIN32
  EXPECT_TRUE(plat::map_open_error(183, &g, &s));
#else
  EXPECT_TRUE(plat::map_open_error(EEXIST, &g, &s));
#endif
  EXPECT_EQ(g, 10);
  EXPECT_EQ(s, 601);
  // A sharing violation is not in the map. The OPEN then reports 30 and keeps the code in the
  // unit, which the sharing test below relies on.
  EXPECT_FALSE(plat::map_open_error(plat::sharing_violation_code(), &g, &s));
}

// Real failures of the system's open, general and with the specific-message option.
TEST_F(OpenProc, FailuresThroughTheMap) {
  // general is the error number without opt_specific_open_msgs, specific the number with it: a
  // missing file gives 29 in the first pass and 602 in the second.
  struct fail_case {
    const char* what;
    const char* file;  // relative to the folder
    std::int64_t status;
    bool create_first;
    int general, specific;
  };
  const fail_case cases[] = {
      {"OLD missing", "missing.dat", 1, false, 29, 602},
      {"missing folder", "nofolder/x.dat", 4, false, 29, 602},
      {"NEW existing", "there.dat", 2, true, 10, 601},
  };
  for (const fail_case& c : cases) {
    for (int specific = 0; specific < 2; ++specific) {
      SCOPED_TRACE(std::string(c.what) + (specific ? " specific" : ""));
      const std::string name = dir_.file(c.file);
      if (c.create_first) zrt::test::write_file(name, "");
      for_open_block b{};
      set_file(b, name);
      b.status = c.status;
      for_lub* u = nullptr;
      EXPECT_EQ(open_unit(34, b, &u, specific ? opt_specific_open_msgs : 0),
                specific ? c.specific : c.general);
      // Needed after a failed OPEN too, since the unit stays allocated and the next pass opens the
      // same number.
      drop_unit(u);
    }
  }
}

TEST_F(OpenProc, SpecifierConflicts) {
  // One row of specifiers that contradict each other, are out of range or are refused outright.
  // Where general and specific are equal, the option does not change the number; a bad ACTION
  // gives 48, or 749 with the option.
  struct conflict {
    const char* what;
    void (*fill)(for_open_block&);
    int general, specific;
  };
  // clang-format off
  const conflict cases[] = {
      {"READONLY ACTION=WRITE", [](for_open_block& b) { b.readonly = 1; b.action = 3; }, 46, 46},
      {"READONLY ACCESS=APPEND", [](for_open_block& b) { b.readonly = 1; b.access = 3; }, 46, 46},
      {"READONLY DISPOSE=DELETE", [](for_open_block& b) { b.readonly = 1; b.dispose = 2; }, 46, 46},
      {"bad ACTION", [](for_open_block& b) { b.action = 9; }, 48, 749},
      {"bad MODE", [](for_open_block& b) { b.mode = 9; }, 48, 571},
      {"bad ACCESS", [](for_open_block& b) { b.access = 6; }, 48, 572},
      {"bad STATUS", [](for_open_block& b) { b.status = 6; }, 48, 570},
      {"bad FORM", [](for_open_block& b) { b.form = 5; }, 48, 574},
      {"bad BLANK", [](for_open_block& b) { b.blank = 3; }, 48, 573},
      {"bad CARRIAGECONTROL", [](for_open_block& b) { b.carriage_control = 4; }, 48, 754},
      {"bad DELIM", [](for_open_block& b) { b.delim = 4; }, 48, 751},
      {"bad PAD", [](for_open_block& b) { b.pad = 3; }, 48, 753},
      {"bad POSITION", [](for_open_block& b) { b.position = 4; }, 48, 748},
      {"bad SHARE", [](for_open_block& b) { b.share = 6; }, 48, 575},
      {"DELIM unformatted", [](for_open_block& b) { b.form = 2; b.delim = 1; }, 46, 750},
      {"PAD unformatted", [](for_open_block& b) { b.form = 2; b.pad = 2; }, 46, 752},
      {"SCRATCH KEEP", [](for_open_block& b) { b.status = 3; b.file = nullptr; b.dispose = 1; b.defaultfile = g_dir.c_str(); b.defaultfile_len = g_dir.size(); }, 46, 46},
      {"NEW APPEND", [](for_open_block& b) { b.status = 2; b.access = 3; }, 46, 46},
      {"VARIABLE LIST", [](for_open_block& b) { b.record_type = 2; b.carriage_control = 2; }, 46, 46},
      {"POSITION DIRECT", [](for_open_block& b) { b.access = 2; b.recl = 4; b.position = 1; }, 46, 46},
      {"IOFOCUS", [](for_open_block& b) { b.iofocus_given = 1; }, 562, 562},
      {"TITLE", [](for_open_block& b) { b.title = "t"; b.title_len = 1; }, 564, 564},
      {"ROUND unformatted", [](for_open_block& b) { b.form = 2; b.round = 1; }, 46, 46},
  };
  // clang-format on
  const std::string name = dir_.file("conflict.dat");
  g_dir = dir_.path().string();
  for (const conflict& c : cases) {
    for (int specific = 0; specific < 2; ++specific) {
      SCOPED_TRACE(std::string(c.what) + (specific ? " specific" : ""));
      for_open_block b{};
      set_file(b, name);
      // Runs after set_file, so that a row can take the file name away again, as SCRATCH KEEP
      // does.
      c.fill(b);
      for_lub* u = nullptr;
      EXPECT_EQ(open_unit(35, b, &u, specific ? opt_specific_open_msgs : 0),
                specific ? c.specific : c.general);
      drop_unit(u);
    }
  }
}

TEST_F(OpenProc, ConnectionCodes) {
  const std::string name = dir_.file("codes.dat");
  // Specifiers and the codes the unit must end up with. The unit has its own numbering:
  // record_type 2 in the block becomes 4 in the unit, and carriage_control 3 on a formatted file
  // keeps its 3 but turns the record type from 8 into 5.
  struct code_case {
    const char* what;
    void (*fill)(for_open_block&);
    std::uint8_t record_type, carriage_control;
    std::uint32_t access_class;
  };
  // clang-format off
  const code_case cases[] = {
      {"formatted sequential", [](for_open_block&) {}, 8, 2, 3},
      {"formatted CC NONE", [](for_open_block& b) { b.carriage_control = 3; }, 5, 3, 3},
      {"VARIABLE formatted", [](for_open_block& b) { b.record_type = 2; }, 4, 3, 3},
      {"unformatted sequential", [](for_open_block& b) { b.form = 2; }, 4, 3, 11},
      {"binary sequential", [](for_open_block& b) { b.form = 4; }, 5, 3, 5},
      {"unformatted direct", [](for_open_block& b) { b.access = 2; b.recl = 4; }, 1, 3, 6},
      {"formatted direct", [](for_open_block& b) { b.access = 2; b.form = 1; b.recl = 4; }, 1, 3, 2},
      {"stream", [](for_open_block& b) { b.access = 5; }, 5, 3, 11},
      {"formatted stream", [](for_open_block& b) { b.access = 5; b.form = 1; }, 8, 2, 3},
      {"append", [](for_open_block& b) { b.access = 3; }, 8, 2, 3},
  };
  // clang-format on
  for (const code_case& c : cases) {
    SCOPED_TRACE(c.what);
    for_open_block b{};
    set_file(b, name);
    c.fill(b);
    for_lub* u = nullptr;
    ASSERT_EQ(open_unit(36, b, &u), 0);
    EXPECT_EQ(u->record_type, c.record_type);
    EXPECT_EQ(u->carriage_control, c.carriage_control);
    EXPECT_EQ(u->access_class, c.access_class);
    EXPECT_TRUE(u->return_flags & ret_seekable_disk);
    // A disk file has neither a standard handle nor a C descriptor behind it, hence -1 in both,
    // and the open itself must already have provided the buffer.
    EXPECT_EQ(u->std_handle_kind, -1);
    EXPECT_EQ(u->c_descriptor, -1);
    EXPECT_NE(u->buffer, nullptr);
    drop_unit(u);
  }
}

// A read-only file without ACTION= is opened read-only; with ACTION='READWRITE' it is 9.
TEST_F(OpenProc, ReadOnlyFileRetry) {
  const std::string name = dir_.file("ro.dat");
  zrt::test::write_file(name, "r");
  std::filesystem::permissions(name, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  // Asks the system itself whether the file can be written. If it can, the read-only mode does not
  // bind this user and the retry cannot be provoked.
  const plat::os_handle probe = plat::create_file(name.c_str(), R | W, 3, 3, 0x80);
  if (!plat::handle_unusable(probe)) {
    plat::close_handle(probe);
    std::filesystem::permissions(name, std::filesystem::perms::owner_all);
    GTEST_SKIP() << "this system lets the user write a read-only file (Wine run as root)";
  }
  for_open_block b{};
  set_file(b, name);
  for_lub* u = nullptr;
  ASSERT_EQ(open_unit(37, b, &u), 0);
  EXPECT_TRUE(u->conn_flags & conn_readonly);
  drop_unit(u);
  b = for_open_block{};
  set_file(b, name);
  // READWRITE demands write access by name, so falling back to read-only is not allowed and the
  // denial comes back as 9.
  b.action = 2;
  EXPECT_EQ(open_unit(37, b, &u), 9);
  drop_unit(u);
  std::filesystem::permissions(name, std::filesystem::perms::owner_all);
}

// ACTION='READ' on a missing file is an open of an existing file; under the strict-OPEN
// option without READONLY the file is made.
TEST_F(OpenProc, ReadActionOnMissingFile) {
  const std::string name = dir_.file("absent.dat");
  for_open_block b{};
  set_file(b, name);
  b.action = 1;
  b.status = 4;
  for_lub* u = nullptr;
  EXPECT_EQ(open_unit(38, b, &u), 29);
  drop_unit(u);
  // The refused OPEN must not leave a new file behind; this also keeps the name free for the
  // second half.
  EXPECT_FALSE(std::filesystem::exists(name));
  b = for_open_block{};
  set_file(b, name);
  b.action = 1;
  b.status = 4;
  ASSERT_EQ(open_unit(38, b, &u, opt_alt_defaults), 0);
  drop_unit(u);
  EXPECT_TRUE(std::filesystem::exists(name));
}

TEST_F(OpenProc, StrictOpenWithoutFileIsScratch) {
  for_open_block b{};
  for_lub* u = nullptr;
  ASSERT_EQ(open_unit(39, b, &u, opt_alt_defaults), 0);
  // The open writes the status it settled on back into the caller's block: 0 has become 3.
  EXPECT_EQ(b.status, 3);
  EXPECT_TRUE(u->open_flags & open_scratch);
  // A copy, because the name is needed after drop_unit has given up the unit.
  const std::string made = u->file_name;
  EXPECT_TRUE(std::filesystem::exists(made));
  drop_unit(u);
  EXPECT_FALSE(std::filesystem::exists(made)) << "a scratch file goes when its handle closes";
}

TEST(NoCacheList, Grammar) {
  struct row {
    const char* value;
    int unit;
    bool listed;
  };
  // Ranges include both ends, so 9 is in 7-9; a range written backwards holds nothing. An empty
  // item is passed over, and text after the list does no harm. "x" reads as 0 and so lists unit 0,
  // while an empty value lists nothing, not even 0.
  const row rows[] = {{"3,10-12", 3, true},     {"3,10-12", 11, true}, {"3,10-12", 13, false},
                      {" 5,7-9 more", 8, true}, {"5,7-9 9", 9, true},  {"5,,6", 6, true},
                      {"", 0, false},           {"x", 0, true},        {"12-10", 11, false}};
  for (const row& r : rows)
    EXPECT_EQ(zrt::units::no_cache_listed(r.value, r.unit), r.listed) << r.value << " " << r.unit;
}

TEST_F(OpenProc, NoCacheVariableGivesSequentialScan) {
  const std::string name = dir_.file("nocache.dat");
  zrt::plat::env_set("FOR_DO_NOT_CACHE_DIRECT_FILE", "[40,50-52]");
  // 51 lies in 50-52 and swaps the 0x10000000 of a DIRECT file for 0x08000000; 41 is outside the
  // range and keeps it.
  for (int unit : {40, 51, 41}) {
    SCOPED_TRACE(unit);
    g_call = useropen_call{};
    for_open_block b{};
    set_file(b, name);
    b.access = 2;
    b.recl = 8;
    b.useropen = reinterpret_cast<std::uint64_t>(&capture_open);
    for_lub* u = nullptr;
    ASSERT_EQ(open_unit(unit, b, &u), 0);
    // "[40" reads as 0 in the C library's manner, so 40 is not listed.
    EXPECT_EQ(g_call.flags, unit == 51 ? 0x80u | 0x08000000u : 0x80u | 0x10000000u);
    drop_unit(u);
  }
  zrt::plat::env_set("FOR_DO_NOT_CACHE_DIRECT_FILE", nullptr);
}

// ---- sharing between two connections of one program -------------------------------

struct share_case {
  const char* what;
  std::int64_t share1, action1;
  std::int64_t share2, action2, shared2, noshared2;
  int rc;                // of the second OPEN
  // This mark and the next are compared only when the second OPEN succeeds; for a row with rc 30
  // the os_error check takes their place.
  bool second_readonly;  // the second connection was retried read-only
  bool second_denynone;
};

// Each connection's access has to be allowed by the other's share mode. Two default OPENs ask for
// R | W with share 1, which lets others read but not write, so the second is refused. Its
// read-only retry gets in once it also tolerates the first one's writing, hence second_readonly
// and second_denynone. DENYRD WRITE with DENYNONE WRITE fits at once, as both only write and both
// share writing.
const share_case kShares[] = {
    {"default, default: retried read-only", 0, 0, 0, 0, 0, 0, 0, true, true},
    {"DENYRW, default", 4, 0, 0, 0, 0, 0, 30, false, false},
    {"DENYNONE, DENYNONE", 2, 0, 2, 0, 0, 0, 0, false, true},
    {"default, DENYNONE", 0, 0, 2, 0, 0, 0, 30, false, true},
    {"DENYNONE READ, DENYRD", 2, 1, 3, 0, 0, 0, 30, false, false},
    {"DENYWR READ, READ", 5, 1, 0, 1, 0, 0, 0, true, false},
    {"DENYNONE, SHARED", 2, 0, 0, 0, 1, 0, 0, false, true},
    {"default, NOSHARED", 0, 0, 0, 0, 0, 1, 30, false, false},
    {"DENYRD WRITE, DENYNONE WRITE", 3, 3, 2, 3, 0, 0, 0, false, true},
    {"DENYRD WRITE, DENYNONE READ", 3, 3, 2, 1, 0, 0, 30, true, true},
    {"COMPAT, COMPAT", 1, 0, 1, 0, 0, 0, 0, false, true},
};

TEST_F(OpenProc, SecondOpenOfOneFileUnderEachShareMode) {
  const std::string name = dir_.file("shared.dat");
  zrt::test::write_file(name, "abc\n");
  for (const share_case& c : kShares) {
    SCOPED_TRACE(c.what);
    for_open_block b1{};
    set_file(b1, name);
    b1.share = c.share1;
    b1.action = c.action1;
    for_lub* u1 = nullptr;
    ASSERT_EQ(open_unit(41, b1, &u1), 0);
    for_open_block b2{};
    set_file(b2, name);
    b2.share = c.share2;
    b2.action = c.action2;
    b2.shared = c.shared2;
    b2.noshared = c.noshared2;
    for_lub* u2 = nullptr;
    const int rc = open_unit(42, b2, &u2);
    EXPECT_EQ(rc, c.rc);
    if (rc == 0) {
      EXPECT_EQ((u2->conn_flags & conn_readonly) != 0, c.second_readonly);
      EXPECT_EQ((u2->format_flags & fmt_share_denynone) != 0, c.second_denynone);
    } else {
      // 30 is also the answer to other failures, so the kept code proves that sharing was the
      // reason.
      EXPECT_EQ(u2->os_error, plat::sharing_violation_code());
    }
    drop_unit(u2);
    drop_unit(u1);
  }
  // An entry left here would stand for a handle that some row did not close, and could block later
  // opens of the file.
  EXPECT_EQ(plat::open_file_table_size(), 0u);
}

// ---- cleanup after a failed platform open ------------------------------------------

// A DIRECT connection to the console fails after the registry entry was made: the error
// exit's cleanup takes the entry back and leaves the standard handle open.
TEST(OpenCleanup, FailedConsoleOpenKeepsTheStandardHandle) {
  // Remembered so that the end of the test can tell whether the handle is still open: a closed one
  // would no longer give the same type.
  const int type_before = plat::handle_file_type(plat::std_handle(1));
  if (type_before == plat::file_type_disk)
    GTEST_SKIP() << "standard output is a disk file here, so a DIRECT connection to it is valid";
  for_open_block b{};
  const std::string con = "CON";
  set_file(b, con);
  b.access = 2;
  b.form = 1;
  b.recl = 10;
  for_lub* u = nullptr;
  ASSERT_EQ(open_unit(43, b, &u), 51);
  ASSERT_NE(u->shared_file, nullptr);
  // Copied now, since the registry entry and the name in it go away in for__io_error.
  const std::string entry = u->shared_file->name;
  // Set before for__io_error, which is then expected to clean up and hand 51 back to the caller.
  u->return_flags |= ret_err;
  EXPECT_EQ(for__io_error(2, 51, 51, u), 51);
  EXPECT_EQ(plat::handle_file_type(plat::std_handle(1)), type_before);
  // Entries hang in chains by a bucket number worked out from the name and its length, so only the
  // chain this name belongs to is searched.
  const int bucket = zrt::units::registry_bucket(entry.c_str(), entry.size());
  for (for_shared_file* e = for__open_file_table[bucket].head; e; e = e->next)
    EXPECT_NE(std::string(e->name), entry);
  for__deallocate_lub(43);
}

// A failure after the file was opened: the cleanup closes the handle, so the file can be
// opened again exclusively, and the share table forgets it.
TEST(OpenCleanup, FailedFileOpenClosesItsHandle) {
  zrt::test::temp_dir dir;
  const std::string name = dir.file("late.dat");
  zrt::test::write_file(name, "");  // there before: the failed OPEN keeps it
  const std::int32_t saved = for__io_env_defaults[for_env_blocksize];
  // A value of -2 makes the OPEN fail with 106 at a point where the file is already open. The
  // default is shared by the whole program, so it is put back straight after the call.
  for__io_env_defaults[for_env_blocksize] = -2;
  for_open_block b{};
  set_file(b, name);
  for_lub* u = nullptr;
  ASSERT_EQ(open_unit(44, b, &u), 106);
  for__io_env_defaults[for_env_blocksize] = saved;
  // The failed open itself leaves the handle usable; closing it is the work of for__io_error
  // below.
  EXPECT_FALSE(plat::handle_unusable(u->handle));
  u->return_flags |= ret_err;
  EXPECT_EQ(for__io_error(2, 106, 106, u), 106);
  for__deallocate_lub(44);
  EXPECT_EQ(plat::open_file_table_size(), 0u);
  for_open_block b2{};
  set_file(b2, name);
  // share 4 lets nobody else in, so a handle left open would make this OPEN fail; status 1 shows
  // that the file itself was kept.
  b2.share = 4;
  b2.status = 1;
  ASSERT_EQ(open_unit(44, b2, &u), 0);
  drop_unit(u);
}

// The create call says whether the name was there before it, and the handle it made is a
// disk file; a folder is refused whether it is opened for reading or writing.
TEST(CreateFile, WhatWasThereBefore) {
  zrt::test::temp_dir dir;
  const std::string old_file = dir.file("old.dat"), folder = dir.file("sub");
  zrt::test::write_file(old_file, "abc");
  std::filesystem::create_directory(folder);
  struct row {
    const char* what;
    std::string name;
    std::uint32_t access, disposition;
    bool opens, existed;
  };
  const row rows[] = {
      {"new, open always", dir.file("new.dat"), R | W, plat::disp_open_always, true, false},
      {"old, open always", old_file, R | W, plat::disp_open_always, true, true},
      {"old, open existing", old_file, R, plat::disp_open_existing, true, true},
      {"missing, open existing", dir.file("none.dat"), R, plat::disp_open_existing, false,
       false},
      {"folder, open always", folder, R | W, plat::disp_open_always, false, true},
      {"folder, read", folder, R, plat::disp_open_existing, false, true},
  };
  for (const row& r : rows) {
    // Starts with the wrong answer, so that the check passes only if create_file writes the
    // variable.
    bool existed = !r.existed;
    const plat::os_handle h = plat::create_file(r.name.c_str(), r.access, 3, r.disposition,
                                                plat::attr_normal, &existed);
    EXPECT_EQ(!plat::handle_unusable(h), r.opens) << r.what;
    EXPECT_EQ(existed, r.existed) << r.what;
    if (plat::handle_unusable(h)) {
      // A missing file fails for another reason, so access denied is asked only for the folders.
      if (r.existed) {
        EXPECT_TRUE(plat::is_access_denied(plat::last_error())) << r.what;
      }
      continue;
    }
    EXPECT_EQ(plat::handle_file_type(h), plat::file_type_disk) << r.what;
    plat::close_handle(h);
  }
  // disp_open_always opened this file for writing, and that must not have shortened it.
  EXPECT_EQ(zrt::test::read_file(old_file), "abc");
  EXPECT_TRUE(std::filesystem::exists(dir.file("new.dat")));
  EXPECT_EQ(plat::open_file_table_size(), 0u);
}

// Sharing holds file by file however many files are open and in whatever order they are
// closed; a delete-on-close file goes when its last handle closes.
TEST(CreateFile, SharingWithManyFilesOpen) {
  zrt::test::temp_dir dir;
  // 300 files fall into three groups of 100 by i % 3: remainder 0 is closed upward, remainder 1
  // downward from 298, and remainder 2 is kept open.
  constexpr int k = 300;
  std::vector<plat::os_handle> h(k);
  for (int i = 0; i < k; ++i) {
    h[i] = plat::create_file(dir.file("f" + std::to_string(i)).c_str(), R | W, plat::share_read,
                             plat::disp_open_always, plat::attr_normal);
    ASSERT_FALSE(plat::handle_unusable(h[i])) << i;
  }
  // Asks for write access while sharing only reading, as the first handle does, so it is refused
  // as long as that one is open. A handle it does get is closed at once, which leaves things as
  // they were for the next check.
  auto second_opens = [&](int i) {
    const plat::os_handle t =
        plat::create_file(dir.file("f" + std::to_string(i)).c_str(), R | W, plat::share_read,
                          plat::disp_open_existing, plat::attr_normal);
    if (plat::handle_unusable(t)) {
      EXPECT_TRUE(plat::is_sharing_violation(plat::last_error())) << i;
      return false;
    }
    plat::close_handle(t);
    return true;
  };
  // The exchange puts an invalid handle in place of the closed one, so that the last closing loop
  // does not close it twice.
  for (int i = 0; i < k; i += 3) plat::close_handle(std::exchange(h[i], plat::invalid_handle()));
  for (int i = k - 2; i >= 0; i -= 3)
    plat::close_handle(std::exchange(h[i], plat::invalid_handle()));
  for (int i = 0; i < k; ++i) EXPECT_EQ(second_opens(i), i % 3 != 2) << i;
  for (int i = 0; i < k; ++i)
    if (!plat::handle_unusable(h[i])) plat::close_handle(h[i]);
  for (int i = 0; i < k; ++i) EXPECT_TRUE(second_opens(i)) << i;

  const std::string gone = dir.file("gone.tmp");
  const plat::os_handle d = plat::create_file(gone.c_str(), R | W, 7, plat::disp_create_always,
                                              plat::attr_normal | plat::flag_delete_on_close);
  ASSERT_FALSE(plat::handle_unusable(d));
  // Opened beside d, so that closing it shows the file staying while another handle is still open.
  const plat::os_handle p =
      plat::create_file(gone.c_str(), R | W, 7, plat::disp_open_existing, plat::attr_normal);
  ASSERT_FALSE(plat::handle_unusable(p));
  plat::close_handle(p);
  EXPECT_TRUE(std::filesystem::exists(gone));
  plat::close_handle(d);
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_EQ(plat::open_file_table_size(), 0u);
}

}  // namespace

namespace {

// Device names: USER is the console output under the name CON; AUX is stored as COM1.
TEST(OpenDevices, UserAndAux) {
  for_open_block b{};
  const std::string user = "user";
  set_file(b, user);
  for_lub* u = nullptr;
  ASSERT_EQ(open_unit(45, b, &u), 0);
  EXPECT_STREQ(u->file_name, "CON");
  EXPECT_EQ(u->name_length, 3);
  // The unit works on the process's own standard output and not on a new handle; std_handle_kind 1
  // below records which one.
  EXPECT_EQ(u->handle, plat::std_handle(1));
  EXPECT_EQ(u->access_class, 1u);
  EXPECT_EQ(u->std_handle_kind, 1);
  drop_unit(u);

  b = for_open_block{};
  const std::string aux = "AUX";
  set_file(b, aux);
  // The name is replaced before the device is opened, so the checks hold even when this OPEN
  // fails; its result is therefore not looked at.
  open_unit(46, b, &u);  // a serial line may or may not be there
  EXPECT_STREQ(u->file_name, "COM1");
  EXPECT_EQ(u->name_length, 4);
  drop_unit(u);
}

TEST(OpenDevices, NoWrapMargin) {
  zrt::test::temp_dir dir;
  const std::string name = dir.file("wrap.txt");
  // "yes" must set the mark and "0" must leave it clear; the expectation below is worked out from
  // the first letter of the value.
  for (const char* value : {"yes", "0"}) {
    SCOPED_TRACE(value);
    plat::env_set("FORT_FMT_NO_WRAP_MARGIN", value);
    for_open_block b{};
    set_file(b, name);
    for_lub* u = nullptr;
    ASSERT_EQ(open_unit(47, b, &u), 0);
    EXPECT_EQ((u->buffer_flags & buf_no_wrap_margin) != 0, value[0] == 'y');
    EXPECT_EQ(u->line_width, 80);
    EXPECT_EQ(u->record_size, 134u);
    drop_unit(u);
  }
  // Cleared again, as a later OPEN in the same process would see it.
  plat::env_set("FORT_FMT_NO_WRAP_MARGIN", nullptr);
}

}  // namespace
