// List-directed READ from the console: READ *, the default input, in a child process whose
// standard input is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "read_support.h"
#include "support/child.h"

using namespace zrt::test;

namespace {

// READ *, I, J, K, X; then a second READ * that meets the end of the input.
ZRT_CHILD(list_read_console) {
  std::int32_t v[3] = {0, 0, 0};
  double x = 0;
  call_items it;
  it.array(9, v, sizeof v, 4).by_address(48, &x);
  const std::int32_t r1 = read_list(-4, FOR_SF_ERR | FOR_SF_END, it);
  std::int32_t w = 0;
  call_items more;
  more.by_address(9, &w);
  const std::int32_t r2 = read_list(-4, FOR_SF_ERR | FOR_SF_END, more);
  std::printf("%d %d %d %d %g %d\n", r1, v[0], v[1], v[2], x, r2);
  std::fflush(stdout);
  return 0;
}

TEST(ListReadConsole, DefaultInputReadsStandardInput) {
  child_options o;
  o.stdin_text = "1 2\r\n3, 2.5\r\n";
  const child_result r = run_child("list_read_console", o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lf_lines(r.out), "0 1 2 3 2.5 -1\n") << r.err;
}

}  // namespace
