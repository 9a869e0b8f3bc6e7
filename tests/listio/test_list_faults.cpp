// List-directed WRITE where the file system or the record length gets in the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "list_support.h"
#include "platform/platform.h"
#include "units/for_io_env.h"
#include "units/units.h"
#include "units/keyword_list.h"
#include "zorbelrt/units.h"
#include "support/child.h"

using namespace zrt::test;

namespace {

// Writes 100-character lines to unit 60 until one fails; prints what the failure gave.
ZRT_CHILD(list_file_size_limit) {
  temp_dir dir;
  int rc = 0;
  {
    file_unit f(dir, 60);
    const std::string line(100, 'x');
    for (int i = 0; i < 200 && rc == 0; ++i) {
      call_items items;
      items.text(line.data(), line.size());
      rc = write_list(60, FOR_SF_ERR, items);
    }
  }
  std::printf("write %d\n", rc);
  std::fflush(stdout);
  return 0;
}

TEST(ListFaults, FileSizeLimitIsAWriteError) {
  if (under_wine()) GTEST_SKIP() << "the file size limit is a posix shell limit";
  const auto r =
      run_program({"/bin/sh", "-c", "ulimit -f 4 && exec \"$0\" --zrt-child=list_file_size_limit",
                   self_path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "write 38\n") << r.err;
}

// A one-column record (RECL=1 or FORT_FMT_RECL=1) cannot take a CHARACTER value with its
// leading blank: 66, after a bounded number of records.
TEST(ListFaults, CharacterOnAOneColumnRecordEnds) {
  for (const char* how : {"RECL", "FORT_FMT_RECL"}) {
    temp_dir dir;
    const std::string name = dir.file("one.txt");
    const bool env = std::string(how) == "FORT_FMT_RECL";
    if (env) zrt::plat::env_set("FORT_FMT_RECL", "1");
    for (std::int32_t& d : for__io_env_defaults) d = 0;
    for__init_io_env_defaults();  // read again
    specifiers s;
    s.text(s_file, name.c_str());
    if (!env) s.i4(s_recl, 1);
    ASSERT_EQ(run_statement(for_open, 64, f_iostat, s), 0) << how;
    for (const char* text : {"abc", "abcdefgh"}) {
      call_items items;
      items.text(text, std::strlen(text));
      EXPECT_EQ(write_list(64, FOR_SF_ERR, items), 66) << how << " " << text;
    }
    specifiers c;
    EXPECT_EQ(run_statement(for_close, 64, f_iostat, c), 0) << how;
    EXPECT_LT(read_file(name).size(), 64u) << how << " [" << read_file(name) << "]";
    if (env) zrt::plat::env_set("FORT_FMT_RECL", nullptr);
    for (std::int32_t& d : for__io_env_defaults) d = 0;
    for__init_io_env_defaults();
  }
}

// Internal WRITE under the compact-numbers option: only REAL values take the extra column,
// so an INTEGER fits CHARACTER(12) and a LOGICAL CHARACTER(2).
TEST(ListFaults, CompactIntegerAndLogicalFitTheirFieldInAnInternalFile) {
  const for_stmt_flags compact = FOR_SF_ERR | FOR_SF_UPPER_VALID | FOR_SF_LIST_G_ALT;
  struct row {
    const char* name;
    std::uint8_t type;
    std::int32_t value;
    std::size_t len;
    const char* want;
  } rows[] = {
      {"INTEGER(4) into CHARACTER(12)", 9, 5, 12, " 5"},
      {"LOGICAL(4) into CHARACTER(2)", 16, 1, 2, " T"},
  };
  for (const auto& r : rows) {
    std::string file(r.len, '.');
    call_items it;
    it.text(file.data(), file.size()).by_address(r.type, &r.value).end_list();
    for_iocb cb{};
    EXPECT_EQ(for_write_int_lis(&cb, compact, it.desc.data(), it.slots.data()), 0) << r.name;
    std::string got = file;
    while (!got.empty() && got.back() == ' ') got.pop_back();
    EXPECT_EQ(got, r.want) << r.name;
  }
}

}  // namespace
