// Command line, environment and EXECUTE_COMMAND_LINE, driven as compiled code calls them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime.h"
#include "platform/platform.h"
#include "platform/record_io.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "zorbelrt/core.h"
#include "zorbelrt/intrinsics.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

using zrt::test::child_options;
using zrt::test::run_child;

namespace {

// Arguments that need quoting: blanks, quotes, empty ones, tabs.
const std::vector<std::string> k_tricky = {"plain",         "with blank", "",   "quo\"te",
                                           "\"both ends\"", "tab\there",  "  ", "last"};

// Fortran character buffers are blank padded and carry no terminating NUL, so comparisons take an
// explicit length.
std::string text(const char* p, std::size_t n) { return std::string(p, n); }

// The argument vector as the library sees it, from inside a child started with k_tricky.
ZRT_CHILD(arguments) {
  // The count of mismatches becomes the child's exit status, so 0 means that every argument came
  // through.
  int bad = 0;
  // The tricky arguments are the last ones of the vector, so their start is found by counting back
  // from the end, whatever precedes them. Index 0 is the program name, hence the demand that first
  // be at least 1.
  const int first = for_nargs() - static_cast<int>(k_tricky.size());
  if (for_iargc() != for_nargs() - 1 || first < 1) return 2;
  for (std::size_t i = 0; i < k_tricky.size(); ++i) {
    const std::string& want = k_tricky[i];
    const std::int32_t n = first + static_cast<std::int32_t>(i);
    char buf[32];
    std::int32_t status = -9;
    for_getarg(&n, buf, &status, 32);
    // Each entry of k_tricky must stay within 32 characters, or this unsigned subtraction wraps.
    std::string blanked = want + std::string(32 - want.size(), ' ');
    // GETARG reports the argument's length as its status: "with blank" gives 10 and the empty
    // argument 0.
    if (text(buf, 32) != blanked || status != static_cast<std::int32_t>(want.size())) {
      std::printf("getarg %d: [%s] %d\n", n, text(buf, 32).c_str(), status);
      ++bad;
    }
    const std::int16_t n2 = static_cast<std::int16_t>(n);
    std::int16_t status2 = -9;
    for_getarg_i2(&n2, buf, &status2, 32);
    if (text(buf, 32) != blanked || status2 != static_cast<std::int16_t>(want.size())) ++bad;
    std::int32_t length = -9;
    status = -9;
    // This entry keeps the two results apart: the length has its own variable, and status 0 means
    // that the value fitted.
    for_getcmd_arg(&n, buf, &length, &status, 32);
    if (text(buf, 32) != blanked || status != 0 || length != static_cast<int>(want.size())) {
      std::printf("getcmd_arg %d: [%s] %d %d\n", n, text(buf, 32).c_str(), length, status);
      ++bad;
    }
  }
  return bad;
}

TEST(CommandLine, TrickyArgumentsRoundTripThroughAChild) {
  child_options o;
  o.args = k_tricky;
  o.library_quoting = true;
  auto res = run_child("arguments", o);
  EXPECT_EQ(res.status, 0) << res.out << res.err;
}

// A fixed vector for the in-process cases, put back afterwards.
class ArgumentVector : public ::testing::Test {
 protected:
  void SetUp() override {
    // The vector is shared by the whole process, so the real one is released before the fixed one
    // is built. The line splits into four arguments: prog, abcdefghij, x y and an empty one.
    zrt::release_argument_vector();
    zrt::build_argument_vector("prog abcdefghij \"x y\" \"\"");
  }
  void TearDown() override {
    zrt::release_argument_vector();
    // Rebuilding from the real command line keeps later tests in this process from seeing the
    // fixed vector.
    zrt::build_argument_vector(zrt::plat::command_line());
  }
};

TEST_F(ArgumentVector, GetargCutsAtTheBufferAndReportsTheFullLength) {
  // NARGS counts the program name and IARGC does not.
  ASSERT_EQ(for_nargs(), 4);
  EXPECT_EQ(for_iargc(), 3);
  struct row {
    std::int32_t n, len;
    const char* want;
    std::int32_t status;
  } rows[] = {{0, 6, "prog  ", 4}, {1, 4, "abcd", 10}, {1, 12, "abcdefghij  ", 10},
              {2, 3, "x y", 3},    {3, 2, "  ", 0},    {4, 3, "   ", -1},
              {-1, 3, "   ", -1},  {1, 0, "", 10}};
  // The status is the full length even when the text is cut: abcdefghij in 4 characters gives
  // "abcd" and 10. An index outside the vector gives blanks and -1, which sets it apart from the
  // empty argument with its 0. A buffer of length 0 receives nothing, yet the length is still
  // reported.
  for (const row& r : rows) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    std::int32_t status = -9;
    for_getarg(&r.n, buf, &status, r.len);
    EXPECT_EQ(text(buf, static_cast<std::size_t>(r.len)), r.want) << r.n;
    // The buffer is larger than any length passed, so the first byte after that length shows an
    // overrun.
    EXPECT_EQ(buf[r.len], '#') << "wrote past the buffer for " << r.n;
    EXPECT_EQ(status, r.status) << r.n;
    for_getarg(&r.n, buf, nullptr, r.len);  // STATUS absent
  }
}

TEST_F(ArgumentVector, GetCommandArgumentStatusAndLength) {
  struct row {
    std::int32_t n;
    std::int64_t len;
    const char* want;
    std::int32_t length, status;
  } rows[] = {{1, 4, "abcd", 10, -1}, {1, 11, "abcdefghij ", 10, 0},
              {2, 3, "x y", 3, 0},    {-1, 3, "   ", 0, 1},
              {4, 2, "  ", 0, 1},     {3, 1, " ", 0, 0}};
  // Unlike GETARG, a cut value gives status -1 with the full length beside it, and a missing
  // argument gives status 1 with length 0. The empty argument also has length 0, but its status is
  // 0.
  for (const row& r : rows) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    std::int32_t length = -9, status = -9;
    for_getcmd_arg(&r.n, buf, &length, &status, r.len);
    EXPECT_EQ(text(buf, static_cast<std::size_t>(r.len)), r.want) << r.n;
    EXPECT_EQ(buf[r.len], '#') << r.n;
    EXPECT_EQ(length, r.length) << r.n;
    EXPECT_EQ(status, r.status) << r.n;
  }
  std::int32_t length = -9, status = -9;
  const std::int32_t one = 1;
  // Without VALUE there is nothing to cut, so the status is 0 although the length 10 exceeds the 0
  // characters passed.
  for_getcmd_arg(&one, nullptr, &length, &status, 0);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(status, 0);
}

TEST(CommandLine, GetCommandIsTheProcessCommandLine) {
  const std::string line = zrt::plat::command_line();
  ASSERT_FALSE(line.empty());
  // Room for the line, four blanks of padding and one guard byte.
  std::vector<char> buf(line.size() + 5, '#');
  std::int32_t length = -9, status = -9;
  for_get_command(buf.data(), &length, &status, static_cast<std::int64_t>(line.size() + 4));
  EXPECT_EQ(text(buf.data(), line.size() + 4), line + "    ");
  EXPECT_EQ(buf[line.size() + 4], '#');
  EXPECT_EQ(length, static_cast<std::int32_t>(line.size()));
  EXPECT_EQ(status, 0);
  char small[4] = {'#', '#', '#', '#'};
  // A short buffer gets the start of the line and status -1, and the length still describes the
  // whole line.
  for_get_command(small, &length, &status, 3);
  EXPECT_EQ(text(small, 3), line.substr(0, 3));
  EXPECT_EQ(small[3], '#');
  EXPECT_EQ(status, -1);
  EXPECT_EQ(length, static_cast<std::int32_t>(line.size()));
  // An absent VALUE does not count as cut.
  for_get_command(nullptr, &length, &status, 0);
  EXPECT_EQ(status, 0);
}

struct env_case {
  const char* name;  // as passed, with any trailing blanks
  // When trim_given is false, the call gets a null pointer for the trim argument and trim is not
  // used.
  bool trim_given, trim;
  std::int64_t value_len;
  const char* want;
  std::int32_t length, status;
};

TEST(Environment, GetEnvironmentVariable) {
  zrt::plat::env_set("ZRT_ENV_SET", "value-1");
  zrt::plat::env_set("ZRT_ENV_EMPTY", "");
  // A null value removes the variable, so a setting inherited from the caller cannot disturb the
  // row that expects it to be missing.
  zrt::plat::env_set("ZRT_ENV_GONE", nullptr);
  // Trailing blanks of the name are dropped unless trimming is given as false; the name is then
  // looked up with its blanks and not found. A variable set to an empty value reports status 1,
  // the same as a missing one. A value cut to "val" gives -1 with its full length 7.
  const env_case rows[] = {
      {"ZRT_ENV_SET", false, false, 9, "value-1  ", 7, 0},
      {"ZRT_ENV_SET   ", false, false, 7, "value-1", 7, 0},
      {"ZRT_ENV_SET   ", true, true, 7, "value-1", 7, 0},
      {"ZRT_ENV_SET   ", true, false, 7, "       ", 0, 1},
      {"ZRT_ENV_SET", false, false, 3, "val", 7, -1},
      {"ZRT_ENV_EMPTY", false, false, 3, "   ", 0, 1},
      {"ZRT_ENV_GONE", false, false, 3, "   ", 0, 1},
      {"    ", false, false, 2, "  ", 0, 1},
      {"", true, false, 2, "  ", 0, 1},
  };
  for (const env_case& r : rows) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    std::int32_t length = -9, status = -9;
    // Logical true is passed as -1.
    const std::int32_t trim = r.trim ? -1 : 0;
    for_getenv(r.name, buf, &length, &status, r.trim_given ? &trim : nullptr,
               static_cast<std::int64_t>(std::strlen(r.name)), r.value_len);
    EXPECT_EQ(text(buf, static_cast<std::size_t>(r.value_len)), r.want) << r.name;
    EXPECT_EQ(buf[r.value_len], '#') << r.name;
    EXPECT_EQ(length, r.length) << r.name;
    EXPECT_EQ(status, r.status) << r.name;
  }
  // VALUE absent, and a name with a NUL inside that would otherwise stand for a shorter one.
  std::int32_t length = -9, status = -9;
  for_getenv("ZRT_ENV_SET", nullptr, &length, &status, nullptr, 11, 0);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(status, 0);
  const char with_nul[] = "ZRT_ENV_SET\0X";
  // The length 13 covers the 11 letters, the NUL and the X. A lookup that stopped at the NUL would
  // find ZRT_ENV_SET and report 0.
  for_getenv(with_nul, nullptr, &length, &status, nullptr, 13, 0);
  EXPECT_EQ(status, 1);
  zrt::plat::env_set("ZRT_ENV_SET", nullptr);
  zrt::plat::env_set("ZRT_ENV_EMPTY", nullptr);
}

TEST(Environment, GetenvWrapperNeverReturnsNull) {
  zrt::plat::env_set("ZRT_ENV_W", "abc");
  const char* v = for__getenv("ZRT_ENV_W");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "abc");
  // A missing variable gives an empty string, so callers may read the first character without
  // testing for null.
  const char* none = for__getenv("ZRT_ENV_NEVER_SET_ANYWHERE");
  ASSERT_NE(none, nullptr);
  EXPECT_STREQ(none, "");
  zrt::plat::env_set("ZRT_ENV_W", nullptr);
  EXPECT_STREQ(for__getenv("ZRT_ENV_W"), "");
}

// PUTENV keeps its own copy; GETENV and a command started afterwards both see it.
ZRT_CHILD(putenv_then_getenv) {
  // This runs in a child, so its changes to the environment end with that process. Each step has
  // its own exit status, which tells the parent where it failed.
  char text[32];
  std::snprintf(text, sizeof text, "ZRT_PUT=hello");
  if (for__putenv(text) != 0) return 2;
  // Overwriting the caller's buffer would spoil the variable if the library had kept the pointer
  // instead of a copy.
  std::memset(text, 'x', sizeof text - 1);
  char buf[8];
  std::int32_t length = 0, status = 0;
  // The name has 7 characters and VALUE 8, so "hello" is followed by three blanks.
  for_getenv("ZRT_PUT", buf, &length, &status, nullptr, 7, 8);
  if (status != 0 || length != 5 || std::memcmp(buf, "hello   ", 8) != 0) return 3;
  if (std::strcmp(for__getenv("ZRT_PUT"), "hello") != 0) return 4;
#if defined(_WIN32)
  const char* cmd = "if \"%ZRT_PUT%\"==\"hello\" (exit 0) else (exit 1)";
#else
  const char* cmd = "test \"$ZRT_PUT\" = hello";
#endif
  std::int64_t exitstat = -1, cmdstat = -1;
  // The shell compares the variable itself, so exit status 0 proves that the setting reached a new
  // process and not only the library's own lookup.
  for_execute_command_line(cmd, static_cast<std::int64_t>(std::strlen(cmd)), 0, &exitstat, &cmdstat,
                           nullptr, 0);
  if (cmdstat != 0 || exitstat != 0) return 5;
  if (for__putenv("ZRT_PUT=") != 0) return 6;
  if (for__getenv("ZRT_PUT")[0] != '\0') return 7;
  // A string without an equals sign is refused with -1.
  if (for__putenv("no-equals-sign") != -1) return 8;
  return 0;
}

TEST(Environment, PutenvThenGetenvInAChild) {
  auto res = run_child("putenv_then_getenv");
  EXPECT_EQ(res.status, 0) << res.err;
}

struct run_result {
  // No case here expects -7 from the library, so finding it afterwards means that the variable was
  // left alone.
  std::int64_t exitstat = -7, cmdstat = -7;
  std::string msg;
};

run_result execute(const std::string& cmd, int no_wait = 0) {
  run_result r;
  char msg[60];
  // The library is told of 56 characters out of 60, so the last four must stay '#'; the whole
  // buffer is copied to msg for that check.
  std::memset(msg, '#', sizeof msg);
  for_execute_command_line(cmd.data(), static_cast<std::int64_t>(cmd.size()), no_wait, &r.exitstat,
                           &r.cmdstat, msg, 56);
  r.msg.assign(msg, 60);
  return r;
}

TEST(ExecuteCommandLine, ExitStatuses) {
  struct row {
    const char* cmd;
    std::int64_t exitstat;
  } rows[] = {
    {"exit 0", 0},
    {"exit 3", 3},
    {"exit 255", 255},
#if defined(_WIN32)
    {"exit -1", 4294967295LL},
#endif
  };
  for (const row& r : rows) {
    const run_result res = execute(r.cmd);
    // CMDSTAT tells whether the command could be run, not how it ended: "exit 3" gives CMDSTAT 0
    // and EXITSTAT 3.
    EXPECT_EQ(res.cmdstat, 0) << r.cmd;
    EXPECT_EQ(res.exitstat, r.exitstat) << r.cmd;
    EXPECT_EQ(res.msg, std::string(60, '#')) << "CMDMSG changed on success";
  }
}

TEST(ExecuteCommandLine, MissingCommandIsTheShellsExitStatus) {
  // The shell starts; it is the shell that finds no such command.
  const run_result res = execute("zrt-no-such-command-anywhere");
  EXPECT_EQ(res.cmdstat, 0);
  EXPECT_NE(res.exitstat, 0);
#if !defined(_WIN32)
  // 127 is the status a POSIX shell gives for a command it cannot find.
  EXPECT_EQ(res.exitstat, 127);
#endif
}

TEST(ExecuteCommandLine, InvalidCommandsAreRefusedWith124) {
  // The message has 48 characters, so 8 blanks fill the 56 passed, and the four guard characters
  // follow.
  const std::string expect_msg = std::string("Invalid command supplied to EXECUTE_COMMAND_LINE") +
                                 std::string(56 - 48, ' ') + "####";
  // The explicit length keeps the text after the NUL; a plain C string would end at "exit 0" and
  // be a valid command.
  const std::string nul_inside("exit 0\0exit 9", 13);
  for (const std::string& cmd : {std::string(), nul_inside, std::string(32761, ' ')}) {
    const run_result res = execute(cmd);
    EXPECT_EQ(res.cmdstat, 124) << cmd.size();
    // A refused command never runs, so EXITSTAT keeps its initial value.
    EXPECT_EQ(res.exitstat, -7) << cmd.size();
    EXPECT_EQ(res.msg, expect_msg) << cmd.size();
  }
  // CMDMSG shorter than the text is cut.
  char msg[11];
  std::memset(msg, '#', sizeof msg);
  std::int64_t cmdstat = 0;
  for_execute_command_line("", 0, 0, nullptr, &cmdstat, msg, 10);
  EXPECT_EQ(text(msg, 11), "Invalid co#");
}

ZRT_CHILD(execute_without_cmdstat) {
  // With no CMDSTAT to receive the error, this call must not return; the 0 below would give the
  // parent a status it does not expect.
  for_execute_command_line("", 0, 0, nullptr, nullptr, nullptr, 0);
  return 0;
}

TEST(ExecuteCommandLine, WithoutCmdstatTheFailureEndsTheProgram) {
  auto res = run_child("execute_without_cmdstat");
  EXPECT_EQ(res.status, zrt::test::visible_status(124));
  EXPECT_NE(res.err.find("forrtl: severe (124): Invalid command supplied to EXECUTE_COMMAND_LINE"),
            std::string::npos)
      << res.err;
}

TEST(ExecuteCommandLine, NoWaitReturnsAndTheCommandStillRuns) {
  zrt::test::temp_dir dir;
  const std::string path = dir.file("ran.txt");
#if defined(_WIN32)
  const std::string cmd = "echo ran> \"" + path + "\"";
#else
  const std::string cmd = "echo ran > '" + path + "'";
#endif
  const run_result res = execute(cmd, 1);
  EXPECT_EQ(res.cmdstat, 0);
  EXPECT_EQ(res.exitstat, -7) << "EXITSTAT is left alone without waiting";
  bool seen = false;
  // Up to 400 rounds of 25 ms, about 10 s, since nothing tells the caller when the command ends.
  for (int i = 0; i < 400 && !seen; ++i) {
    std::error_code ec;
    // The redirection creates the file before echo fills it, so the size is tested as well: 3
    // bytes hold "ran". The error code keeps a file that does not exist yet from throwing.
    seen = std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) >= 3;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(seen);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the shell finish writing
}

ZRT_CHILD(execute_echo) {
  // The shell writes straight to the shared descriptor, so text still buffered here would
  // otherwise come out after its output.
  std::fflush(stdout);
  const char* cmd = "echo from-the-shell";
  std::int64_t exitstat = -1, cmdstat = -1;
  for_execute_command_line(cmd, static_cast<std::int64_t>(std::strlen(cmd)), 0, &exitstat, &cmdstat,
                           nullptr, 0);
  return cmdstat == 0 && exitstat == 0 ? 0 : 1;
}

TEST(ExecuteCommandLine, TheCommandWritesToTheInheritedStandardOutput) {
  auto res = run_child("execute_echo");
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_NE(res.out.find("from-the-shell"), std::string::npos) << res.out;
}

#if !defined(_WIN32)
// Descriptors the library opens are not inherited by the command.
ZRT_CHILD(descriptor_probe) {
  zrt::test::temp_dir dir;
  zrt::plat::os_handle h = zrt::plat::open_path(dir.file("held.dat").c_str(), 1);
  if (zrt::plat::handle_unusable(h)) return 2;
  // The handle holds the descriptor number plus one: a handle of 6 stands for descriptor 5.
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(h)) - 1;
  // dup clears the close-on-exec flag on the copy, so the command inherits this one.
  const int inherited = ::dup(fd);  // a plain descriptor, to show the probe sees one
  auto probe = [](int n) {
    // The path is looked up inside the shell, so the exit status is 0 only when that number is
    // open there.
    const std::string cmd = "test -e /dev/fd/" + std::to_string(n);
    std::int64_t exitstat = -1, cmdstat = -1;
    for_execute_command_line(cmd.data(), static_cast<std::int64_t>(cmd.size()), 0, &exitstat,
                             &cmdstat, nullptr, 0);
    return exitstat;
  };
  // Both descriptors must still be open here while the probes run; a closed one would look the
  // same as one that was not inherited.
  const std::int64_t own = probe(fd), plain = probe(inherited);
  ::close(inherited);
  zrt::plat::close_handle(h);
  // A nonzero result for the library's descriptor proves nothing by itself, as a probe that cannot
  // run also gives one. The 0 for the plain copy shows that the probe works.
  return own != 0 && plain == 0 ? 0 : 3;
}

TEST(ExecuteCommandLine, LibraryDescriptorsAreClosedInTheCommand) {
  auto res = run_child("descriptor_probe");
  EXPECT_EQ(res.status, 0) << res.err;
}
#endif

}  // namespace
