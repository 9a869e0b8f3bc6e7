// List-directed WRITE where the file system or the record length gets in the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "list_support.h"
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

}  // namespace
