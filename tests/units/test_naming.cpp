// File naming: a table over specifiers and environment giving the name, the command
// line, temporary names, trial namings and the console prompt.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "env_guard.h"
#include "platform/diag.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "units/for_file_name.h"
#include "units/for_lub.h"
#include "units/units.h"
#include "zorbelrt/core.h"

using zrt::test::env_guard;
using namespace zrt::lub;

namespace {

#ifdef _WIN32
// An absolute folder with no trailing separator, so rows can add kSep themselves. The table only
// compares names and opens nothing below it, so the folder need not exist.
const std::string kRoot = "C:\\data";
const char kSep = '\\';
#else
const std::string kRoot = "/data";
const char kSep = '/';
#endif

// The full path name of a name relative to the current folder.
std::string full(const std::string& name) {
#ifdef _WIN32
  char buf[400];
  const std::size_t n = zrt::plat::full_path(name.c_str(), buf, sizeof buf);
  return std::string(buf, n);
#else
  // Built by hand so that full_path is not checked against itself. This works for names already in
  // plain form, such as fort.7, because nothing here resolves dots or doubled separators.
  return std::filesystem::current_path().string() + "/" + name;
#endif
}

// The variables that are unset before a row sets its own. A FORT7 inherited from the shell would
// otherwise change the row that expects fort.7.
const char* const kNamingVars[] = {"FOR_READ", "FOR_ACCEPT", "FOR_TYPE", "FOR_PRINT",
                                   "FORT0",    "FORT5",      "FORT6",    "FORT7",
                                   "FORT8",    "FORT9",      "FORT-1",   "FORT_TMPDIR"};

// Bits that a row joins with |. The flags they stand for live in different words of the unit
// block, and prepare spreads them there.
enum opt : unsigned { none = 0, cmdline = 1, relative = 2, env_override = 4, connected = 8 };

// One row of the table: what goes into a naming and what must come out. When rc is not 0 the run
// stops after comparing rc, so the name, open_here and bind of such a row are placeholders.
struct naming_case {
  const char* what;
  int unit;
  unsigned options;
  std::int64_t status;
  const char* file;         // FILE= or null
  const char* defaultfile;  // DEFAULTFILE= or null
  std::vector<std::pair<const char*, std::string>> env;
  int rc;
  // The name keeps the case it was given but loses outer blanks, and some device names lose their
  // extension too: "prn.txt" gives "prn" and "CON.TXT" gives "CON", while "LPT1.TXT" stays whole
  // as an ordinary file.
  std::string name;
  bool open_here;
  int bind;  // standard handle bound: 0, 1, 2 or -1
  // Set for the rows that reach the console through CON, whether from FILE= or FOR_READ. CONOUT$
  // binds the same handle 1 but leaves the mark clear.
  bool console_mark = false;
};

// Puts a block into a known state before a naming. Only the stmt pointer survives, so the block
// must already have its statement part, and whatever an earlier naming left in the other fields is
// gone.
void prepare(for_lub& u, int unit, unsigned options, char* old_name) {
  // Assigning a fresh for_lub overwrites the pointer, and the tests read stmt_flags and call the
  // naming functions afterwards, so it is saved here and put back.
  for_stmt* const stmt = u.stmt;
  u = for_lub{};
  u.stmt = stmt;
  u.unit = unit;
  if (options & cmdline) u.naming_flags |= name_cmdline;
  if (options & relative) u.naming_flags |= name_relative;
  if (options & env_override) u.option_flags |= opt_cc_fortran_tty;
  if (options & connected) {
    u.conn_flags |= conn_connected;
    // The block borrows this pointer. The caller's buffer has to outlive each naming that uses the
    // block.
    u.file_name = old_name;
  }
}

// Each row is named twice, on two separate blocks: first by for__unit_file_name, which may bind a
// standard handle, then by for__trial_file_name, which must give the same name and open_here
// without binding anything.
TEST(FileNaming, Table) {
  // Names hold at most 260 characters, and the buffers have one byte more for the terminator. A
  // 300-character variable is over that and gives an empty name with rc 0, whereas an overlong
  // FILE= gives 43.
  const std::string long_value(300, 'v');
  const std::string name_260(260, 'n');
  const std::string name_261(261, 'n');
  // 300 characters in all, of which 260 remain once the trailing blanks are dropped. It is
  // accepted, so the limit applies to the trimmed name and not to the length passed in.
  const std::string padded = name_260 + std::string(40, ' ');
  // With FILE="" the result is 259 + 1 separator = 260 characters, which just fits. With FILE="x"
  // it would be 261, and the naming returns 43.
  const std::string dir_259(259, 'd');
  const std::string dir_260(260, 'd');
  // Ends in a separator already; the join must not add a second one, so "x.dat" gives the same
  // result as with plain kRoot.
  const std::string root_sep = kRoot + kSep;
  const std::string root_padded = " " + kRoot + "  ";
  const std::string abs_name = kRoot + kSep + "abs.dat";
  // clang-format off
  const naming_case cases[] = {
      {"default name", 7, none, 0, nullptr, nullptr, {}, 0, full("fort.7"), true, -1},
      {"negative unit", -9, none, 0, nullptr, nullptr, {}, 0, full("fort.-9"), true, -1},
      {"FORT7", 7, none, 0, nullptr, nullptr, {{"FORT7", "data.txt"}}, 0, full("data.txt"), true, -1},
      {"FORT7 of 300 characters is empty", 7, none, 0, nullptr, nullptr, {{"FORT7", long_value}}, 0, "", true, -1},
      {"FORT7 with blanks", 7, relative, 0, nullptr, nullptr, {{"FORT7", "  d.txt  "}}, 0, "d.txt", true, -1},
      {"FILE= wins over FORT7", 7, relative, 0, "given.dat", nullptr, {{"FORT7", "env.dat"}}, 0, "given.dat", true, -1},
      {"PRINT without FOR_PRINT", -1, none, 0, nullptr, nullptr, {}, 0, "CONOUT$", false, 1},
      {"PRINT with FOR_PRINT", -1, none, 0, nullptr, nullptr, {{"FOR_PRINT", "out.lis"}}, 0, full("out.lis"), true, -1},
      {"TYPE", -2, none, 0, nullptr, nullptr, {}, 0, "CONOUT$", false, 1},
      {"ACCEPT with FOR_ACCEPT", -3, relative, 0, nullptr, nullptr, {{"FOR_ACCEPT", "acc.in"}}, 0, "acc.in", true, -1},
      {"READ", -4, none, 0, nullptr, nullptr, {}, 0, "CONIN$", false, 0},
      {"FOR_READ naming the console", -4, none, 0, nullptr, nullptr, {{"FOR_READ", "CON"}}, 0, "CON", false, 1, true},
      {"FOR_PRINT skipped under the command-line option", -1, cmdline, 0, nullptr, nullptr, {{"FOR_PRINT", "out.lis"}}, 0, "CONOUT$", false, 1},
      {"FOR_PRINT kept with the environment option", -1, cmdline | env_override | relative, 0, nullptr, nullptr, {{"FOR_PRINT", "out.lis"}}, 0, "out.lis", true, -1},
      {"FORT-1 under the command-line option", -1, cmdline | relative, 0, nullptr, nullptr, {{"FORT-1", "minus.one"}}, 0, "minus.one", true, -1},
      {"unit 5", 5, none, 0, nullptr, nullptr, {}, 0, "CONIN$", false, 0},
      {"unit 6", 6, none, 0, nullptr, nullptr, {}, 0, "CONOUT$", false, 1},
      {"unit 0", 0, none, 0, nullptr, nullptr, {}, 0, "CONOUT$", false, 2},
      {"FORT6", 6, relative, 0, nullptr, nullptr, {{"FORT6", "six.txt"}}, 0, "six.txt", true, -1},
      {"FILE='CON'", 7, none, 0, "CON", nullptr, {}, 0, "CON", false, 1, true},
      {"FILE='CONOUT$'", 7, none, 0, "CONOUT$", nullptr, {}, 0, "CONOUT$", false, 1},
      {"FILE='conin$'", 7, none, 0, "conin$", nullptr, {}, 0, "conin$", false, 0},
      {"FILE='user'", 7, none, 0, "user", nullptr, {}, 0, "user", false, 1},
      {"FILE='ERR'", 7, none, 0, "ERR", nullptr, {}, 0, "ERR", false, 2},
      {"FILE='NUL'", 7, none, 0, "NUL", nullptr, {}, 0, "NUL", true, -1},
      {"FILE='PRN'", 7, none, 0, "PRN", nullptr, {}, 0, "PRN", true, -1},
      {"FILE='prn.txt'", 7, none, 0, "prn.txt", nullptr, {}, 0, "prn", true, -1},
      {"FILE='aux '", 7, none, 0, "aux ", nullptr, {}, 0, "aux", true, -1},
      {"FILE='CON.TXT'", 7, none, 0, "CON.TXT", nullptr, {}, 0, "CON", false, 1, true},
      {"FILE='LPT1.TXT' is a file", 7, relative, 0, "LPT1.TXT", nullptr, {}, 0, "LPT1.TXT", true, -1},
      {"FILE= made a full path", 7, none, 0, "x.dat", nullptr, {}, 0, full("x.dat"), true, -1},
      {"FILE= trimmed", 7, relative, 0, "   x.dat   ", nullptr, {}, 0, "x.dat", true, -1},
      {"relative naming keeps the name", 7, relative, 0, "sub/x.dat", nullptr, {}, 0, "sub/x.dat", true, -1},
      {"DEFAULTFILE joined", 7, none, 0, "x.dat", kRoot.c_str(), {}, 0, kRoot + kSep + "x.dat", true, -1},
      {"DEFAULTFILE with its separator", 7, none, 0, "x.dat", root_sep.c_str(), {}, 0, kRoot + kSep + "x.dat", true, -1},
      {"DEFAULTFILE blank", 7, none, 0, "x.dat", "   ", {}, 0, "x.dat", true, -1},
      {"DEFAULTFILE trimmed", 7, none, 0, "x.dat", root_padded.c_str(), {}, 0, kRoot + kSep + "x.dat", true, -1},
      {"DEFAULTFILE with fort.n", 7, none, 0, nullptr, kRoot.c_str(), {}, 0, kRoot + kSep + "fort.7", true, -1},
      {"DEFAULTFILE not joined onto an absolute name", 7, none, 0, abs_name.c_str(), "/elsewhere", {}, 0, kRoot + kSep + "abs.dat", true, -1},
      {"DEFAULTFILE of 259 characters", 7, none, 0, "", dir_259.c_str(), {}, 0, dir_259 + kSep, true, -1},
      {"DEFAULTFILE of 260 characters", 7, none, 0, "x", dir_260.c_str(), {}, 43, "", true, -1},
      {"joined name too long", 7, none, 0, "x", dir_259.c_str(), {}, 43, "", true, -1},
      {"FILE= of 260 characters", 7, relative, 0, name_260.c_str(), nullptr, {}, 0, name_260, true, -1},
      {"FILE= of 260 characters and trailing blanks", 7, relative, 0, padded.c_str(), nullptr, {}, 0, name_260, true, -1},
      {"FILE= of 261 characters is refused, not cut", 7, relative, 0, name_261.c_str(), nullptr, {}, 43, "", true, -1},
      {"full path longer than 260 keeps the name", 7, none, 0, name_260.c_str(), nullptr, {}, 0, name_260, true, -1},
      {"blank FILE= stays empty", 7, none, 0, "   ", nullptr, {}, 0, "", true, -1},
      {"connected unit keeps its name", 9, connected | relative, 0, nullptr, nullptr, {}, 0, "old.dat", true, -1},
      {"connected unit with FORT9", 9, connected | relative, 0, nullptr, nullptr, {{"FORT9", "new.dat"}}, 0, "new.dat", true, -1},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The guard belongs to one row, and the whole list is unset before the row's own variables are
    // set. The order matters: the other way round, the row's values would be wiped.
    env_guard env;
    for (const char* v : kNamingVars) env.unset(v);
    for (const auto& [k, v] : c.env) env.set(k, v.c_str());
    zrt::lub::local_lub u_block;
    for_lub& u = u_block.lub;
    char old_name[] = "old.dat";
    prepare(u, c.unit, c.options, old_name);
    // Lengths are passed without the terminator. A null pointer and an empty text both have length
    // 0 but differ in meaning: with a DEFAULTFILE, a null FILE= gives fort.7 in that folder, while
    // "" gives the folder and its separator alone.
    const for_name_spec spec{c.status, c.file, c.file ? std::strlen(c.file) : 0, c.defaultfile,
                             c.defaultfile ? std::strlen(c.defaultfile) : 0};
    char name[261];
    // Filled with a visible letter so that a buffer the call never wrote cannot pass for an empty
    // name.
    std::memset(name, 'z', sizeof name);
    // Starts at 1, so the rows for console units, which expect 0, show that the call really writes
    // it.
    std::int32_t here = 1;
    const int rc = for__unit_file_name(&u, &spec, name, &here);
    EXPECT_EQ(rc, c.rc) << c.what;
    // A refused naming leaves no name to compare, and the trial below is expected to return 0, so
    // neither applies to such a row.
    if (rc != 0) continue;
    EXPECT_EQ(std::string(name), c.name) << c.what;
    EXPECT_EQ(here != 0, c.open_here) << c.what;
    // A row without a binding still checks the handle: it must stay null, or the unit would write
    // to a standard stream instead of opening its file.
    if (c.bind >= 0)
      EXPECT_EQ(u.handle, zrt::plat::std_handle(c.bind)) << c.what;
    else
      EXPECT_EQ(u.handle, nullptr) << c.what;
    EXPECT_EQ((u.stmt_flags & stmt_console) != 0, c.console_mark) << c.what;

    // The trial naming gives the same name and leaves the unit as it was.
    zrt::lub::local_lub t_block;
    // A second block is needed because the first may now carry a handle and the console mark,
    // which would hide whether the trial had set them.
    for_lub& t = t_block.lub;
    prepare(t, c.unit, c.options, old_name);
    char trial[261];
    std::int32_t trial_here = 1;
    EXPECT_EQ(for__trial_file_name(&t, &spec, trial, &trial_here), 0) << c.what;
    EXPECT_EQ(std::string(trial), c.name) << c.what;
    EXPECT_EQ(trial_here, here) << c.what;
    // For unit 6 the trial still answers CONOUT$ with trial_here 0, yet the handle stays null.
    // Reporting a console name and binding to it are separate effects.
    EXPECT_EQ(t.handle, nullptr) << c.what;
    EXPECT_EQ(t.stmt_flags, 0) << c.what;
  }
}

// The path is reduced from its text alone. For "a/./b/../c" the "." is dropped and ".." takes away
// b, leaving a/c below the current folder. A missing folder is no obstacle, backslashes turn into
// slashes, and ".." at the root stays at the root.
TEST(FileNaming, FullPathIsLexical) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows full path comes from the system";
#else
  char out[300];
  const std::string cwd = std::filesystem::current_path().string();
  struct {
    const char* in;
    std::string want;
  } cases[] = {{"a/./b/../c", cwd + "/a/c"},
               {"a\\b", cwd + "/a/b"},
               {"/x//y/", "/x/y"},
               {"/../..", "/"},
               {"no-such-dir/file", cwd + "/no-such-dir/file"},
               // Names already in their plain form, and names just short of it.
               {"/x/y.dat", "/x/y.dat"},
               {"/x/..y/.z", "/x/..y/.z"},
               {"/x/y/.", "/x/y"},
               {"/x/y/", "/x/y"},
               {"/x\\y", "/x/y"},
               {"/", "/"}};
  for (const auto& c : cases) {
    // On success the result is the length without the terminator, so the string is built from n
    // and a wrong count shows up as well as a wrong text.
    const std::size_t n = zrt::plat::full_path(c.in, out, sizeof out);
    EXPECT_EQ(std::string(out, n), c.want) << c.in;
  }
  // An empty name is not taken as the current folder; it yields length 0.
  EXPECT_EQ(zrt::plat::full_path("", out, sizeof out), 0u);
  // Too small a buffer: the size the name needs.
  EXPECT_EQ(zrt::plat::full_path("/x/y.dat", out, 8), 9u);
  // The size asked for is that of the reduced name: "/x/y.dat" has 8 characters and needs 9 bytes,
  // although the input here has 10. A result of 8 would mean success, so a caller can tell the
  // cases apart by comparing it with the buffer size.
  EXPECT_EQ(zrt::plat::full_path("/x/./y.dat", out, 8), 9u);
#endif
}

// A leading slash of either kind makes a name absolute on both platforms. A drive letter does so
// only on Windows, where "c:x" counts too; elsewhere "C:\\data" is an ordinary relative name.
TEST(PathServices, AbsoluteNamesAndDevices) {
  struct {
    const char* name;
    bool absolute;
  } names[] = {
      {"/x", true},       {"\\x", true}, {"x/y", false}, {"", false}, {"fort.7", false},
#ifdef _WIN32
      {"C:\\data", true}, {"c:x", true},
#else
      {"C:\\data", false},
#endif
  };
  for (const auto& n : names) EXPECT_EQ(zrt::plat::is_absolute_path(n.name), n.absolute) << n.name;
#ifndef _WIN32
  // The console names open the terminal, NUL the null device; the others have no device.
  EXPECT_STREQ(zrt::plat::device_open_name(1, "CON"), "/dev/tty");
  EXPECT_STREQ(zrt::plat::device_open_name(0, "CONIN$"), "/dev/tty");
  EXPECT_STREQ(zrt::plat::device_open_name(2, "ERR"), "/dev/tty");
  EXPECT_STREQ(zrt::plat::device_open_name(-6, "USER"), "/dev/tty");
  EXPECT_STREQ(zrt::plat::device_open_name(-3, "NUL"), "/dev/null");
  // Null means there is nothing to open under this name outside Windows, so the result has to be
  // tested before it is used as a path.
  EXPECT_EQ(zrt::plat::device_open_name(-2, "PRN"), nullptr);
  EXPECT_EQ(zrt::plat::device_open_name(-4, "COM1"), nullptr);
  EXPECT_EQ(zrt::plat::path_separator(), '/');
#else
  // On Windows the system knows these devices itself, so the name goes through unchanged.
  EXPECT_STREQ(zrt::plat::device_open_name(-2, "PRN"), "PRN");
  EXPECT_EQ(zrt::plat::path_separator(), '\\');
#endif
}

// Command-line arguments name blank files in turn; trial namings use none of them.
class CommandLineNaming : public ::testing::Test {
 protected:
  // Replaces the process-wide argument vector with a made-up command line. The quoted blanks form
  // an argument of their own. The index is saved first because the tests move it.
  void SetUp() override {
    saved_index_ = for__next_arg_index;
    zrt::release_argument_vector();
    zrt::build_argument_vector("prog first.dat \"   \" third.dat");
  }
  // Rebuilds the vector from the real command line, so that tests running later in this process
  // see their true arguments and index.
  void TearDown() override {
    for__next_arg_index = saved_index_;
    zrt::release_argument_vector();
    zrt::build_argument_vector(zrt::plat::command_line());
  }
  std::int32_t saved_index_ = 1;
};

TEST_F(CommandLineNaming, ArgumentsAreTakenInTurn) {
  // The count includes the program name: prog, first.dat, the three blanks and third.dat.
  ASSERT_EQ(for__argc, 4);
  // The index names the next unused argument; 0 is the program itself, so naming starts at 1.
  for__next_arg_index = 1;
  zrt::lub::local_lub u_block;
  for_lub& u = u_block.lub;
  prepare(u, 8, cmdline | relative, nullptr);
  const for_name_spec blank{0, " ", 1, nullptr, 0};
  char name[261];
  std::int32_t here = 1;

  // The trial looks at the argument without taking it. That is why the real naming just after it
  // still gets first.dat, and only then does the index go from 1 to 2.
  ASSERT_EQ(for__trial_file_name(&u, &blank, name, &here), 0);
  EXPECT_STREQ(name, "first.dat");
  EXPECT_EQ(for__next_arg_index, 1);

  ASSERT_EQ(for__unit_file_name(&u, &blank, name, &here), 0);
  EXPECT_STREQ(name, "first.dat");
  EXPECT_EQ(for__next_arg_index, 2);

  // A unit without FILE= and FORTn is blank too; a blank argument is used up and then the
  // console would be asked: the trial asks nobody and names nothing.
  const for_name_spec absent{0, nullptr, 0, nullptr, 0};
  ASSERT_EQ(for__trial_file_name(&u, &absent, name, &here), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(for__next_arg_index, 2);

  // Steps over the blank argument by hand. A real naming at index 2 would use it up and go on to
  // ask the console, making the test wait for input.
  for__next_arg_index = 3;
  ASSERT_EQ(for__unit_file_name(&u, &absent, name, &here), 0);
  EXPECT_STREQ(name, "third.dat");
  // Index 4 equals for__argc, which is how the code sees that no argument remains.
  EXPECT_EQ(for__next_arg_index, 4);

  // Nothing left: the trial names nothing and asks nobody.
  ASSERT_EQ(for__trial_file_name(&u, &blank, name, &here), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(for__next_arg_index, 4);

  // A name given is used as it stands.
  const for_name_spec given{0, "g.dat", 5, nullptr, 0};
  ASSERT_EQ(for__unit_file_name(&u, &given, name, &here), 0);
  EXPECT_STREQ(name, "g.dat");
  EXPECT_EQ(for__next_arg_index, 4);
}

// The argument has 261 characters, one over the limit. It is refused with 43 just as an overlong
// FILE= is, not cut to fit. The fixture's own vector is released before the new one is built, and
// TearDown puts the real one back.
TEST_F(CommandLineNaming, OverlongArgumentIsRefused) {
  zrt::release_argument_vector();
  zrt::build_argument_vector(("prog " + std::string(261, 'a')).c_str());
  for__next_arg_index = 1;
  zrt::lub::local_lub u_block;
  for_lub& u = u_block.lub;
  prepare(u, 8, cmdline | relative, nullptr);
  const for_name_spec blank{0, "", 0, nullptr, 0};
  char name[261];
  std::int32_t here = 1;
  EXPECT_EQ(for__unit_file_name(&u, &blank, name, &here), 43);
}

// ---- temporary names ----------------------------------------------------------------

std::string leaf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Follows one block through the sources of a scratch folder: FORT_TMPDIR when it has a value, the
// system's folder when it is empty, and DEFAULTFILE when the variable is unset. Status 3 in the
// request is what asks for a temporary name.
TEST(ScratchNaming, InFortTmpdirAndTheSystemFolder) {
  zrt::test::temp_dir dir;
  env_guard env;
  for (const char* v : kNamingVars) env.unset(v);
  zrt::lub::local_lub u_block;
  for_lub& u = u_block.lub;
  const for_name_spec scratch{3, nullptr, 0, nullptr, 0};
  char name[261];
  std::int32_t here = 1;

  env.set("FORT_TMPDIR", dir.path().string().c_str());
  prepare(u, 7, none, nullptr);
  ASSERT_EQ(for__unit_file_name(&u, &scratch, name, &here), 0);
  EXPECT_TRUE(here);
  EXPECT_EQ(std::filesystem::path(name).parent_path(), dir.path()) << name;
  EXPECT_EQ(leaf(name).rfind("FOR", 0), 0u) << name;
  // Naming a scratch file also creates it, empty, which reserves the name. Each successful call
  // therefore leaves a file that the test has to remove.
  EXPECT_TRUE(std::filesystem::exists(name));
  EXPECT_EQ(std::filesystem::file_size(name), 0u);

  // A second scratch file gets another name.
  char second[261];
  // The first file still exists at this point. Removing it earlier would let the same name be
  // handed out again without showing a mistake.
  ASSERT_EQ(for__unit_file_name(&u, &scratch, second, &here), 0);
  EXPECT_STRNE(name, second);
  std::filesystem::remove(name);
  std::filesystem::remove(second);

  // FORT_TMPDIR empty: the system's temporary folder.
  env.set("FORT_TMPDIR", "");
  ASSERT_EQ(for__unit_file_name(&u, &scratch, name, &here), 0);
  char tmp[300];
  ASSERT_GT(zrt::plat::temp_path(tmp, sizeof tmp), 0u);
  EXPECT_EQ(std::string(name).rfind(tmp, 0), 0u) << name << " in " << tmp;
  EXPECT_TRUE(std::filesystem::exists(name));
  // This file lies in the system's folder, outside dir, so clearing up dir would not catch it.
  std::filesystem::remove(name);

  // DEFAULTFILE names the folder.
  env.unset("FORT_TMPDIR");
  // The request keeps a pointer into d, so the string needs a name of its own; a temporary would
  // be gone before the call.
  const std::string d = dir.path().string();
  const for_name_spec in_default{3, nullptr, 0, d.c_str(), d.size()};
  ASSERT_EQ(for__unit_file_name(&u, &in_default, name, &here), 0);
  EXPECT_EQ(std::filesystem::path(name).parent_path(), dir.path()) << name;
  std::filesystem::remove(name);

  // The trial makes no file.
  const auto before = std::distance(std::filesystem::directory_iterator(dir.path()), {});
  ASSERT_EQ(for__trial_file_name(&u, &in_default, name, &here), 0);
  // A temporary name is settled only when its file is made, so the trial, which makes none, has to
  // answer with an empty name.
  EXPECT_STREQ(name, "");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), before);

  // A connected unit is not given a temporary name.
  prepare(u, 7, connected | relative, nullptr);
  char old_name[] = "kept.dat";
  u.file_name = old_name;
  ASSERT_EQ(for__unit_file_name(&u, &scratch, name, &here), 0);
  EXPECT_STREQ(name, "kept.dat");
}

TEST(ScratchNaming, RelativeNamingUsesTheCurrentFolder) {
  zrt::test::temp_dir dir;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  env_guard env;
  // A folder that cannot be used, so consulting the variable by mistake would make the naming
  // fail.
  env.set("FORT_TMPDIR", "/should/not/be/used");
  zrt::lub::local_lub u_block;
  for_lub& u = u_block.lub;
  prepare(u, 7, relative, nullptr);
  const for_name_spec scratch{3, nullptr, 0, nullptr, 0};
  char name[261];
  std::int32_t here = 1;
  const int rc = for__unit_file_name(&u, &scratch, name, &here);
  // The current folder belongs to the whole process, so it is restored before the first ASSERT. A
  // failed ASSERT returns at once and would leave later tests running in the temporary folder.
  std::filesystem::current_path(cwd);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(std::string(name).rfind("FOR", 0), 0u) << name;
  // The name has no folder part, and the current folder has changed back, so dir has to be put in
  // front to find the file.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / name)) << name;
}

TEST(ScratchNaming, FolderThatCannotHoldTheFileGives43) {
  env_guard env;
  env.set("FORT_TMPDIR", "/no/such/folder/anywhere");
  zrt::lub::local_lub u_block;
  for_lub& u = u_block.lub;
  prepare(u, 7, none, nullptr);
  const for_name_spec scratch{3, nullptr, 0, nullptr, 0};
  char name[261];
  std::int32_t here = 1;
  EXPECT_EQ(for__unit_file_name(&u, &scratch, name, &here), 43);
}

// ---- the console prompt ----------------------------------------------------------------

const std::string kPrompt = "File name missing or blank - please enter file name\r\nUNIT 8? ";

// Runs in a child process, where standard input can be scripted. It returns 0 even when the naming
// fails, because the parent reads rc, the name and the busy states from the output; 90 means the
// unit could not be held at all.
int name_unit_from_console(int unit, bool hold_unit) {
  // With arguments left, the blank name would be filled from the command line and the prompt never
  // shown.
  for__next_arg_index = for__argc;  // no argument left
  for_lub* held = nullptr;
  if (hold_unit && for__acquire_lub(unit, &held, nullptr, 9) != 0) return 90;
  zrt::lub::local_lub local_block;
  for_lub& local = local_block.lub;
  prepare(local, unit, cmdline | relative, nullptr);
  for_lub* u = hold_unit ? held : &local;
  // A held block comes from the unit table and has not been through prepare, so it gets its naming
  // flags here. For the local block this changes nothing.
  u->naming_flags |= name_cmdline | name_relative;
  const for_name_spec blank{0, "  ", 2, nullptr, 0};
  // Starts empty so that the line printed below is well formed even if the naming fails before
  // writing a name.
  char name[261] = "";
  std::int32_t here = 1;
  const int rc = for__unit_file_name(u, &blank, name, &here);
  std::printf("\n[rc=%d name=%s]\n", rc, name);
  // Units 5 and 6 are free again, except the one this statement holds.
  for (int real : {5, 6}) {
    for_lub* b = zrt::units::find_lub(real);
    // A unit that was never used has no block; that counts as not busy.
    const bool busy = b != nullptr && (b->busy & busy_held);
    std::printf("[unit %d busy=%d]\n", real, busy ? 1 : 0);
  }
  std::fflush(stdout);
  return 0;
}

ZRT_CHILD(prompt_unit8) { return name_unit_from_console(8, false); }
ZRT_CHILD(prompt_unit6) { return name_unit_from_console(6, true); }

TEST(ConsolePrompt, AsksUntilTheReplyIsNotBlank) {
  zrt::test::child_options o;
  // The empty line and the blank line are each answered by a new prompt, and the third reply is
  // trimmed to answer.dat, which makes three prompts. The last line is there to be left unread.
  o.stdin_text = "\n   \n  answer.dat  \nleft over\n";
  const auto r = zrt::test::run_child("prompt_unit8", o);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string prompts = kPrompt + kPrompt + kPrompt;
  // The prompt is compared byte for byte because its own line end is CR LF. Only the lines printed
  // by the child go through lf_lines, since their line ends depend on the platform.
  ASSERT_EQ(r.out.substr(0, prompts.size()), prompts);
  EXPECT_EQ(zrt::test::lf_lines(r.out.substr(prompts.size())),
            "\n[rc=0 name=answer.dat]\n[unit 5 busy=0]\n[unit 6 busy=0]\n");
}

TEST(ConsolePrompt, EndOfInputIsAnError) {
  zrt::test::child_options o;
  // One blank reply and then nothing: the second prompt meets the end of input, and the loop has
  // to stop with an error instead of asking for ever.
  o.stdin_text = "\n";
  const auto r = zrt::test::run_child("prompt_unit8", o);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = zrt::test::lf_lines(r.out);
  EXPECT_EQ(out.rfind(zrt::test::lf_lines(kPrompt + kPrompt) + "\n[rc=", 0), 0u) << out;
  EXPECT_EQ(out.find("rc=0"), std::string::npos) << out;
  EXPECT_NE(out.find("[unit 5 busy=0]\n[unit 6 busy=0]\n"), std::string::npos) << out;
}

// The statement already holds unit 6, the unit being named, before the prompt needs the console.
// Afterwards unit 5 must be free and unit 6 still held; releasing both would take the unit away
// from its own statement.
TEST(ConsolePrompt, ReleasesOnlyTheUnitsItTook) {
  zrt::test::child_options o;
  o.stdin_text = "six.dat\n";
  const auto r = zrt::test::run_child("prompt_unit6", o);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string prompt6 = "File name missing or blank - please enter file name\r\nUNIT 6? ";
  ASSERT_EQ(r.out.substr(0, prompt6.size()), prompt6);
  EXPECT_EQ(zrt::test::lf_lines(r.out.substr(prompt6.size())),
            "\n[rc=0 name=six.dat]\n[unit 5 busy=0]\n[unit 6 busy=1]\n");
}

}  // namespace
