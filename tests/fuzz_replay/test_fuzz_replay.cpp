// Inputs of the fuzz targets replayed in a child: each must come back from the target's body
// with the process still running and its standard error still the caller's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/child.h"

#define LLVMFuzzerTestOneInput replay_startup_sizes
#include "fuzz_startup_sizes.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_open_statement
#include "fuzz_open_statement.cpp"
#undef LLVMFuzzerTestOneInput

using zrt::test::child_options;
using zrt::test::run_child;

namespace {

std::vector<std::uint8_t> from_hex(const char* hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
    const char pair[3] = {hex[i], hex[i + 1], '\0'};
    bytes.push_back(static_cast<std::uint8_t>(std::strtoul(pair, nullptr, 16)));
  }
  return bytes;
}

}  // namespace

ZRT_CHILD(replay) {
  const std::vector<std::uint8_t> data = from_hex(argv[1]);
  const std::string target = argv[0];
  if (target == "startup_sizes")
    replay_startup_sizes(data.data(), data.size());
  else if (target == "open_statement")
    replay_open_statement(data.data(), data.size());
  else
    return 90;
  std::fputs("replayed\n", stderr);
  std::fflush(stderr);
  return 0;
}

TEST(FuzzReplay, InputsComeBackWithTheProcessAndItsStandardError) {
  struct row {
    const char* target;
    const char* input;
    const char* what;
  };
  for (const row r : {
           // FORM='UNFORMATTED', then CONVERT= as the number 57.
           row{"startup_sizes", "000000000000000000" "03010b3439000000",
               "a keyword given as a number"},
           // OPEN(0) without FILE= and FORT0 set: unit 0 and the diagnostics share FORT0.
           row{"open_statement", "030000000000000000" "01030001020000" "00",
               "unit 0 named by FORT0"},
       }) {
    child_options o;
    o.args = {r.target, r.input};
    o.env_unset = {"FORT0"};
    const auto res = run_child("replay", o);
    EXPECT_EQ(res.status, 0) << r.what << ": " << res.err;
    EXPECT_NE(zrt::test::lf_lines(res.err).find("replayed\n"), std::string::npos)
        << r.what << ": " << res.err;
  }
}
