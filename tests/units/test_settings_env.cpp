// The variables a connection reads from the environment: looked up together, they must give
// what separate lookups give, and each must reach the connection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env_guard.h"
#include "open_support.h"
#include "platform/platform.h"
#include "support/tmpdir.h"
#include "units/for_io_env.h"
#include "units/for_lub.h"
#include "zorbelrt/core.h"

#if !defined(_WIN32)
// POSIX leaves the declaration of environ to the program. The duplicate-name test swaps this
// pointer to put its own block in place.
extern char** environ;
#endif

using namespace zrt::lub;
using zrt::test::drop_unit;
using zrt::test::env_guard;
using zrt::test::open_unit;
using zrt::test::set_file;
using zrt::units::connection_env;

namespace {

// The order must follow the indices of connection_env, since position k here is compared with
// length[k], value[k] and flag(k). A swapped pair would compare one variable with another.
constexpr const char* kNames[connection_env::count] = {
    "FORT_BUFFERED", "FORT_BUFFERING_THRESHOLD", "FORT_BUFFER_STDOUT", "FORT_FMT_NO_WRAP_MARGIN"};

// What one env_get and for_check_env_name say of each name must be what the joint read says.
void expect_like_separate_lookups(const std::string& what) {
  connection_env env;
  zrt::units::read_connection_env(&env);
  for (int k = 0; k < connection_env::count; ++k) {
    // Room for 260 characters and the terminator, the length of the longest value expected to fit.
    // The first byte is cleared so that a lookup that writes nothing still leaves a valid empty
    // string to compare.
    char buf[261];
    buf[0] = '\0';
    const long n = zrt::units::env_read(kNames[k], buf, sizeof buf);
    EXPECT_EQ(env.length[k], n) << what << ' ' << kNames[k];
    EXPECT_STREQ(env.value[k], buf) << what << ' ' << kNames[k];
    // The separate check returns a number, so it is reduced to true or false before it is compared
    // with the flag.
    EXPECT_EQ(env.flag(k), for_check_env_name(kNames[k]) != 0) << what << ' ' << kNames[k];
  }
}

struct env_case {
  const char* what;
  const char* values[connection_env::count];  // nullptr: unset
};

// The two long values sit on either side of the limit: 260 characters plus the terminator fill the
// 261-byte buffer exactly, while 300 do not fit. The strings are declared before the table because
// its rows keep pointers into them.
TEST(ConnectionEnv, JointReadIsSeparateLookups) {
  const std::string long_value(300, '1');
  const std::string edge_value(260, '1');
  // clang-format off
  const env_case cases[] = {
      {"all unset", {nullptr, nullptr, nullptr, nullptr}},
      {"all set", {"yes", "4096", "TRUE", "1"}},
      {"all empty", {"", "", "", ""}},
      {"zeros and no", {"0", "0", "no", "000"}},
      {"mixed", {"true", nullptr, "", "y"}},
      {"260 characters", {edge_value.c_str(), edge_value.c_str(), nullptr, edge_value.c_str()}},
      {"too long to keep", {long_value.c_str(), long_value.c_str(), long_value.c_str(), long_value.c_str()}},
  };
  // clang-format on
  for (const auto& c : cases) {
    env_guard g;
    // Names that are nullptr in the row are passed too, so a value left in the caller's
    // environment cannot slip into the case.
    for (int k = 0; k < connection_env::count; ++k) g.set(kNames[k], c.values[k]);
    expect_like_separate_lookups(c.what);
  }
}

// Names that share a start with the wanted ones, or are one of them with more after it,
// are other variables.
TEST(ConnectionEnv, NeighbouringNamesAreOtherVariables) {
  env_guard g;
  for (const char* n : kNames) g.unset(n);
  // FORT_BUFFERE ends one letter short of a wanted name. FORT_BUFFEREDX agrees with it for all 13
  // letters, so only a match that also demands the equals sign right after the name tells them
  // apart.
  g.set("FORT_BUFFERE", "yes");
  g.set("FORT_BUFFEREDX", "yes");
  g.set("FORT_BUFFERING_THRESHOLD_", "10");
  g.set("FORT_FMT_NO_WRAP", "1");
  expect_like_separate_lookups("neighbours only");
  // The exact name now stands beside its neighbours, so the joint read must pick it out and not
  // merely reject lookalikes.
  g.set("FORT_BUFFERED", "1");
  expect_like_separate_lookups("neighbours and the name");
}

TEST(ConnectionEnv, FirstEntryOfANameWins) {
#if defined(_WIN32)
  GTEST_SKIP() << "the Windows environment block holds one entry a name";
#else
  // Each repeated name carries different values, so the result shows which entry was taken:
  // FORT_BUFFERED gives "0" from the first entry and "yes" from the second.
  std::vector<std::string> entries = {"PATH=/bin",
                                      "FORT_BUFFERED=0",
                                      "FORT_FMT_NO_WRAP_MARGIN=yes",
                                      "FORT_BUFFERED=yes",
                                      "FORT_FMT_NO_WRAP_MARGIN=",
                                      "FORT_BUFFER_STDOUT=",
                                      "FORT_BUFFER_STDOUT=1",
                                      "FORT_BUFFERING_THRESHOLD=7",
                                      "FORT_BUFFERING_THRESHOLD=8"};
  // The pointers refer to characters owned by entries, which must not grow or go away while the
  // block is in use. The closing nullptr marks the end of the block, as environ requires.
  std::vector<char*> block;
  for (auto& e : entries) block.push_back(e.data());
  block.push_back(nullptr);
  char** const saved = environ;
  environ = block.data();
  connection_env env;
  zrt::units::read_connection_env(&env);
  // Results are copied out while the block is in place, and the assertions wait until environ is
  // restored. Leaving early would keep environ pointing into vectors that are about to be
  // destroyed.
  char sep[4][261];
  long sep_len[4];
  for (int k = 0; k < connection_env::count; ++k) {
    sep[k][0] = '\0';
    sep_len[k] = zrt::units::env_read(kNames[k], sep[k], sizeof sep[k]);
  }
  environ = saved;
  for (int k = 0; k < connection_env::count; ++k) {
    EXPECT_EQ(env.length[k], sep_len[k]) << kNames[k];
    EXPECT_STREQ(env.value[k], sep[k]) << kNames[k];
  }
  // Agreement alone would also hold if both readers took the last entry, so these lines fix the
  // first one. For FORT_BUFFER_STDOUT the first entry is empty, hence length 0 and not the 1 of
  // the later entry.
  EXPECT_STREQ(env.value[connection_env::buffered], "0");
  EXPECT_STREQ(env.value[connection_env::no_wrap_margin], "yes");
  EXPECT_EQ(env.length[connection_env::buffer_stdout], 0);
  EXPECT_STREQ(env.value[connection_env::buffering_threshold], "7");
#endif
}

// A nullptr variable is unset. threshold_value counts only when threshold_set is true, and
// no_wrap_margin only when rc is 0.
struct open_env_case {
  const char* what;
  const char* buffered;
  const char* threshold;
  const char* no_wrap;
  int rc;
  bool mark, threshold_set;
  std::uint64_t threshold_value;
  bool no_wrap_margin;
};

// Each variable reaches an OPEN of a file with no BUFFERED= of its own.
TEST(ConnectionEnv, OpenTakesEachVariable) {
  zrt::test::temp_dir dir;
  const std::string name = dir.file("env.txt");
  // clang-format off
  const open_env_case cases[] = {
      {"none set", nullptr, nullptr, nullptr, 0, false, false, 0, false},
      {"all empty", "", "", "", 0, false, false, 0, false},
      {"buffered", "yes", nullptr, nullptr, 0, true, false, 0, false},
      {"buffered with a threshold", "1", "512", nullptr, 0, true, true, 512, false},
      {"buffered, empty threshold", "T", "", nullptr, 119, true, false, 0, false},
      {"buffered, bad threshold", "y", "x", nullptr, 119, true, false, 0, false},
      {"threshold alone is not read", "0", "x", nullptr, 0, false, false, 0, false},
      {"no wrap margin", nullptr, nullptr, "TRUE", 0, false, false, 0, true},
      {"no wrap margin 0", nullptr, nullptr, "0", 0, false, false, 0, false},
      {"all three", "yes", "64", "1", 0, true, true, 64, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    env_guard g;
    g.set("FORT_BUFFERED", c.buffered);
    g.set("FORT_BUFFERING_THRESHOLD", c.threshold);
    g.set("FORT_FMT_NO_WRAP_MARGIN", c.no_wrap);
    // This variable is not under test here, so it is removed to keep the caller's setting out of
    // the result.
    g.unset("FORT_BUFFER_STDOUT");
    for_open_block b{};
    set_file(b, name);
    for_lub* u = nullptr;
    EXPECT_EQ(open_unit(48, b, &u), c.rc) << c.what;
    // A unit is expected even from an OPEN that fails with 119. The row with "y" and "x" relies on
    // it to see that the buffered mark was set before the threshold was refused.
    ASSERT_NE(u, nullptr) << c.what;
    EXPECT_EQ((u->naming_flags & name_buffered) != 0, c.mark) << c.what;
    EXPECT_EQ((u->buffer_flags & buf_threshold_set) != 0, c.threshold_set) << c.what;
    if (c.threshold_set) {
      EXPECT_EQ(u->buffering_threshold, c.threshold_value) << c.what;
    }
    if (c.rc == 0) {
      EXPECT_EQ((u->buffer_flags & buf_no_wrap_margin) != 0, c.no_wrap_margin) << c.what;
    }
    // Failed opens are dropped as well, because the next row opens unit 48 again.
    drop_unit(u);
  }
}

}  // namespace
