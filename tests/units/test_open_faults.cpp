// OPEN given bad input: conversion kinds outside the table, names with NULs inside, FIFOs,
// reserved units, and failures after a file was made.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/record_io.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "units/for_lub.h"
#include "units/inquire_support.h"
#include "units/units.h"
#include "zorbelrt/listio.h"
#include "core/runtime.h"
#include "units/for_file_name.h"

using namespace zrt::lub;
using namespace zrt::test;

namespace {

std::int32_t close_unit(std::int32_t unit, std::uint64_t flags = f_iostat) {
  specifiers s;
  return run_statement(for_close, unit, flags, s);
}

// One list-directed WRITE of a CHARACTER value, IOSTAT= given.
std::int32_t write_text(std::int32_t unit, const std::string& text) {
  const for_item_desc items[] = {{56, 4}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t slots[] = {text.size(), reinterpret_cast<std::uintptr_t>(text.data())};
  for_iocb cb{};
  return for_write_seq_lis(&cb, unit, FOR_SF_ERR, items, slots);
}

bool is_connected(std::int32_t unit) { return inquire_value(unit, q_opened, t_log4) != 0; }

// The units these tests take are given back, so the unit table is as other tests expect.
class OpenFaults : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::int32_t u : {40, 41, 43, 45, 47, 72}) {
      if (!zrt::units::find_lub(u)) continue;
      if (is_connected(u)) close_unit(u);
      for__deallocate_lub(u);
    }
  }
};

TEST_F(OpenFaults, ConversionKindsOutsideTheTable) {
  temp_dir dir;
  const std::string name = dir.file("conv.bin");
  struct row {
    unsigned kind;
    bool big_endian;
    std::int32_t rc;
    const char* convert;
  } rows[] = {
      {255, true, 0, "BIG_ENDIAN"}, {255, false, 0, "NATIVE"}, {4, false, 0, "CRAY"},
      {6, false, 0, "FGX"},         {7, false, 48, nullptr},   {200, true, 48, nullptr},
  };
  for (const auto& r : rows) {
    specifiers s;
    s.text(s_file, name.c_str()).text(s_form, "UNFORMATTED");
    const std::uint64_t flags =
        f_iostat | (std::uint64_t{r.kind} << 8) | (r.big_endian ? std::uint64_t{1} << 16 : 0);
    EXPECT_EQ(run_statement(for_open, 40, flags, s), r.rc) << r.kind;
    if (r.convert) {
      const auto a = inquire_text(40, q_convert, 12);
      EXPECT_EQ(a.rc, 0) << r.kind;
      EXPECT_EQ(a.text, padded(r.convert, 12)) << r.kind;
      EXPECT_EQ(close_unit(40), 0);
    } else {
      EXPECT_FALSE(is_connected(40)) << r.kind;
    }
  }
}

TEST_F(OpenFaults, InternalFileUnitIsRefused) {
  temp_dir dir;
  const std::string name = dir.file("internal.txt");
  char msg[80];
  specifiers s;
  s.text(s_file, name.c_str()).var(s_iomsg, msg, sizeof msg);
  EXPECT_EQ(run_statement(for_open, -5, f_iostat, s), 32);
  EXPECT_EQ(trimmed(msg, sizeof msg).rfind("invalid logical unit number", 0), 0u)
      << trimmed(msg, sizeof msg);
  EXPECT_FALSE(std::filesystem::exists(name));
}

// OPEN(8, FILE=' ') under the command-line naming option with no argument left: the prompt
// meets the end of standard input.
ZRT_CHILD(open_prompt_at_end_of_input) {
  for__next_arg_index = for__argc;
  char msg[80];
  specifiers s;
  s.text(s_file, " ").var(s_iomsg, msg, sizeof msg);
  const std::int32_t rc = run_statement(for_open, 8, f_iostat | (std::uint64_t{1} << 28), s);
  std::printf("\n[rc=%d msg=%s]\n", rc, trimmed(msg, sizeof msg).c_str());
  std::fflush(stdout);
  return is_connected(8) ? 1 : 0;
}

TEST_F(OpenFaults, EndOfInputAtTheNamePromptIsAnOpenError) {
  child_options o;
  o.stdin_text = "\n";
  const auto r = run_child("open_prompt_at_end_of_input", o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(lf_lines(r.out).find("\n[rc=30 msg=open failure, unit 8"), std::string::npos)
      << r.out << r.err;
}

TEST_F(OpenFaults, ZeroByteInsideANameIsANameError) {
  temp_dir dir;
  const std::string keep = dir.file("keep");
  write_file(keep, "precious");
  const std::string inner = keep + std::string("\0.tmp", 5);
  const std::string trailing = dir.file("trail") + std::string("\0\0  ", 4);
  {
    specifiers s;
    s.text(s_file, inner.data(), inner.size()).text(s_status, "REPLACE");
    EXPECT_EQ(run_statement(for_open, 41, f_iostat, s), 43);
    EXPECT_FALSE(is_connected(41));
    EXPECT_EQ(read_file(keep), "precious");
  }
  {
    const std::string folder = dir.path().string() + std::string("\0x", 2);
    specifiers s;
    s.text(s_file, "d.txt").text(10, folder.data(), folder.size());
    EXPECT_EQ(run_statement(for_open, 41, f_iostat, s), 43);
    EXPECT_FALSE(is_connected(41));
  }
  {
    std::int32_t exist = 7;
    specifiers s;
    s.text(q_file, inner.data(), inner.size()).address(q_exist, t_log4, &exist);
    EXPECT_EQ(inquire(0, f_iostat, s), 43);
  }
  {
    // Trailing zero bytes and blanks are dropped as before.
    specifiers s;
    s.text(s_file, trailing.data(), trailing.size());
    EXPECT_EQ(run_statement(for_open, 41, f_iostat, s), 0);
    EXPECT_EQ(close_unit(41), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("trail")));
  }
}

ZRT_CHILD(open_prompt_reply_with_zero_byte) {
  for__next_arg_index = for__argc;
  specifiers s;
  s.text(s_file, " ");
  const std::int32_t rc = run_statement(for_open, 8, f_iostat | (std::uint64_t{1} << 28), s);
  std::printf("\n[rc=%d]\n", rc);
  std::fflush(stdout);
  return is_connected(8) ? 1 : 0;
}

TEST_F(OpenFaults, ZeroByteInsideAPromptReplyIsANameError) {
  child_options o;
  o.stdin_text = std::string("keep\0.tmp\n", 10);
  const auto r = run_child("open_prompt_reply_with_zero_byte", o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(lf_lines(r.out).find("\n[rc=43]"), std::string::npos) << r.out << r.err;
}

TEST_F(OpenFaults, FailedOpenWithABlankNameFreesIt) {
  // FORT43 set but empty names no file; the name copy of the failed connection is freed
  // (the leak check at exit would find it otherwise).
  zrt::plat::env_set("FORT43", "");
  specifiers s;
  EXPECT_NE(run_statement(for_open, 43, f_iostat, s), 0);
  EXPECT_FALSE(is_connected(43));
  zrt::plat::env_set("FORT43", nullptr);
}

std::size_t entries(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST_F(OpenFaults, FailedOpenRemovesWhatItCreated) {
  temp_dir dir;
  const std::string tmp = dir.file("tmp");
  std::filesystem::create_directory(tmp);
  zrt::plat::env_set("FORT_TMPDIR", tmp.c_str());
  {
    // Scratch files refused after their naming made them.
    specifiers a;
    a.text(s_status, "SCRATCH").text(s_access, "DIRECT").i4(s_recl, 0);
    EXPECT_NE(run_statement(for_open, 45, f_iostat, a), 0);
    specifiers b;
    b.text(s_status, "SCRATCH").text(s_title, "window");
    EXPECT_NE(run_statement(for_open, 45, f_iostat, b), 0);
    EXPECT_FALSE(is_connected(45));
    EXPECT_EQ(entries(tmp), 0u);
  }
  zrt::plat::env_set("FORT_TMPDIR", nullptr);
  // A new file created before a later step fails (an unknown conversion for its extension).
  zrt::plat::env_set("FORT_CONVERT.zz", "bogus");
  const std::string fresh = dir.file("fresh.zz");
  specifiers c;
  c.text(s_file, fresh.c_str()).text(s_form, "UNFORMATTED");
  EXPECT_EQ(run_statement(for_open, 45, f_iostat, c), 46);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  // A file that was there before stays.
  const std::string old = dir.file("old.zz");
  write_file(old, "kept");
  specifiers d;
  d.text(s_file, old.c_str()).text(s_form, "UNFORMATTED");
  EXPECT_EQ(run_statement(for_open, 45, f_iostat, d), 46);
  EXPECT_EQ(read_file(old), "kept");
  zrt::plat::env_set("FORT_CONVERT.zz", nullptr);
  EXPECT_FALSE(is_connected(45));
}

// INQUIRE of a preconnected unit describes its default connection; when that connection
// cannot be made (FORT6 names no file) nothing of the attempt stays behind.
ZRT_CHILD(inquire_failed_default_connection) {
  zrt::plat::env_set("FORT6", "");
  char name[40];
  specifiers s;
  s.var(q_name, name, sizeof name);
  const std::int32_t rc = inquire(6, f_iostat, s);
  std::printf("[rc=%d opened=%d]\n", rc, is_connected(6) ? 1 : 0);
  std::fflush(stdout);
  return 0;
}

TEST_F(OpenFaults, FailedDefaultConnectionOfAnInquiryIsGivenBack) {
  const auto r = run_child("inquire_failed_default_connection");
  EXPECT_EQ(r.status, 0) << r.err;  // the leak check at exit fails the child otherwise
  EXPECT_EQ(lf_lines(r.out), "[rc=0 opened=0]\n") << r.err;
}

// OPEN of a FIFO with the default action, then list-directed lines that no reader takes.
ZRT_CHILD(fifo_default_open) {
  const std::string path = argv[0];
  specifiers s;
  s.text(s_file, path.c_str());
  const std::int32_t rc = run_statement(for_open, 46, f_iostat, s);
  const auto action = inquire_text(46, q_action, 10);
  std::printf("[open=%d action=%s]\n", rc, trimmed(action.text.data(), action.text.size()).c_str());
  std::fflush(stdout);
  if (trimmed(action.text.data(), action.text.size()) != "WRITE")
    return 3;  // would be its own reader
  std::int32_t w = 0;
  const std::string line(200, 'x');
  for (int i = 0; i < 2000 && w == 0; ++i) {
    w = write_text(46, line);
  }
  std::printf("[write=%d close=%d]\n", w, close_unit(46));
  std::fflush(stdout);
  return 0;
}

TEST_F(OpenFaults, FifoDefaultsToWritingAndReportsAGoneReader) {
  if (under_wine()) GTEST_SKIP() << "FIFOs are made with the posix mkfifo";
  temp_dir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(run_program({"/usr/bin/mkfifo", fifo}).status, 0);
  child_options o;
  o.args = {fifo};
  const auto r = run_child("fifo_default_open", o);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The CLOSE reports 28 when the failed line is still held, 0 when it was given up.
  const bool held = r.out == "[open=0 action=WRITE]\n[write=38 close=28]\n";
  EXPECT_TRUE(held || r.out == "[open=0 action=WRITE]\n[write=38 close=0]\n") << r.out << r.err;
}

TEST_F(OpenFaults, FailedAsynchronousOpenGivesBackItsConnection) {
  // The leak check at exit finds the name and buffer of the failed connection otherwise.
  temp_dir dir;
  const std::string name = dir.file("async.dat");
  char msg[80];
  specifiers a;
  a.text(s_file, name.c_str())
      .text(s_asynchronous, "YES")
      .text(s_access, "DIRECT")
      .i4(s_recl, 0)
      .var(s_iomsg, msg, sizeof msg);
  EXPECT_EQ(run_statement(for_open, 47, f_iostat, a), 37);
  EXPECT_NE(trimmed(msg, sizeof msg), "");
  EXPECT_FALSE(is_connected(47));
  specifiers b;
  b.text(s_file, name.c_str()).text(s_asynchronous, "YES");
  EXPECT_EQ(run_statement(for_open, 47, f_iostat, b), 0);
  EXPECT_EQ(close_unit(47), 0);
}

// A unit connected to the console by name: a WRITE binds it to standard output, and an
// INQUIRE after it leaves that binding alone.
ZRT_CHILD(inquire_keeps_console_binding) {
  specifiers s;
  s.text(s_file, "CON");
  if (run_statement(for_open, 71, f_iostat, s) != 0) return 2;
  if (write_text(71, "line") != 0) return 3;
  const bool before = zrt::units::find_lub(71)->handle == zrt::plat::std_handle(1);
  (void)inquire_value(71, q_opened, t_log4);
  const bool after = zrt::units::find_lub(71)->handle == zrt::plat::std_handle(1);
  std::printf("[output before=%d after=%d close=%d]\n", before ? 1 : 0, after ? 1 : 0,
              close_unit(71));
  std::fflush(stdout);
  return 0;
}

TEST_F(OpenFaults, InquiryNeverChangesAConsoleBinding) {
  const auto r = run_child("inquire_keeps_console_binding");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(lf_lines(r.out).find("[output before=1 after=1 close=0]"), std::string::npos)
      << r.out << r.err;
}

// A re-OPEN to another file whose close of the old one fails: the OPEN's IOSTAT= and IOMSG=
// receive the failure, once, and the program goes on.
TEST_F(OpenFaults, CloseFailureOfAReopenReachesItsIostat) {
  temp_dir dir;
  const std::string first = dir.file("first.txt"), second = dir.file("second.txt");
  specifiers a;
  a.text(s_file, first.c_str()).text(71, "YES");  // BUFFERED='YES': the lines are held
  ASSERT_EQ(run_statement(for_open, 72, f_iostat, a), 0);
  ASSERT_EQ(write_text(72, "held"), 0);
  zrt::plat::set_write_shim([](std::size_t*) { return zrt::plat::write_fault::disk_full; });
  char msg[80];
  specifiers b;
  b.text(s_file, second.c_str()).var(s_iomsg, msg, sizeof msg);
  const std::int32_t rc = run_statement(for_open, 72, f_iostat, b);
  zrt::plat::set_write_shim(nullptr);
  EXPECT_EQ(rc, 28);
  EXPECT_EQ(trimmed(msg, sizeof msg).rfind("CLOSE error", 0), 0u) << trimmed(msg, sizeof msg);
  EXPECT_FALSE(is_connected(72));
  specifiers c;
  c.text(s_file, second.c_str());
  EXPECT_EQ(run_statement(for_open, 72, f_iostat, c), 0);
  EXPECT_EQ(close_unit(72), 0);
}

// In a child: the asynchronous unit's lock record outlives the test.
ZRT_CHILD(async_conflict_message) {
  temp_dir dir;
  const std::string name = dir.file("conflict.dat");
  specifiers a;
  a.text(s_file, name.c_str()).text(s_asynchronous, "YES");
  if (run_statement(for_open, 48, f_iostat, a) != 0) return 2;
  char msg[120];
  specifiers b;
  b.text(s_file, name.c_str()).text(s_form, "UNFORMATTED").var(s_iomsg, msg, sizeof msg);
  const std::int32_t rc = run_statement(for_open, 48, f_iostat, b);
  std::printf("[rc=%d msg=%s]\n", rc, trimmed(msg, sizeof msg).c_str());
  std::fflush(stdout);
  return 0;
}

TEST_F(OpenFaults, ConflictOnAnAsynchronousUnitNamesTheSpecifier) {
  // Messages 103 and 104 of a unit with a lock record take the specifier's name first.
  const auto r = run_child("async_conflict_message");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string out = lf_lines(r.out);
  EXPECT_TRUE(out.rfind("[rc=104 msg=", 0) == 0 || out.rfind("[rc=103 msg=", 0) == 0)
      << out << r.err;
  EXPECT_NE(out.find("FORM"), std::string::npos) << out;
}

}  // namespace
