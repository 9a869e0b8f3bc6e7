// OPEN of files the user may not fully use: a file that can only be read is not deleted
// through the unit, and a file that can only be written is appended to.  The cases run in a
// child that gives up root first, because root may use any file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "support/child.h"
#include "support/tmpdir.h"
#include "units/keyword_list.h"
#include "units/units.h"
#include "zorbelrt/units.h"

using namespace zrt::test;
namespace fs = std::filesystem;

namespace {

constexpr int k_cannot_drop = 77;
constexpr int k_unreachable = 78;

#ifndef _WIN32
// As root, become the unprivileged user; 0 or the reason the case cannot run.
int drop_root(const char* path) {
  if (::getuid() == 0) {
    const gid_t nobody_group = 65534;
    const uid_t nobody = 65534;
    if (::setgid(nobody_group) != 0 || ::setuid(nobody) != 0) return k_cannot_drop;
  }
  // The folder of the file must be reachable for the user the case runs as.
  const std::string dir = fs::path(path).parent_path().string();
  if (::access(dir.c_str(), X_OK | W_OK) != 0) return k_unreachable;
  return 0;
}
#endif

// Runs a case child on `file`; false (with the reason in *why) when it cannot run here.
bool run_case(const char* name, const std::string& file, int* iostat, std::string* out,
              std::string* why) {
  child_options o;
  o.args = {file};
  const child_result r = run_child(name, o);
  if (r.status == k_cannot_drop) {
    *why = "the child cannot give up root";
    return false;
  }
  if (r.status == k_unreachable) {
    *why = "the temporary folder is not reachable for the unprivileged user";
    return false;
  }
  EXPECT_EQ(r.status, 0) << r.err;
  *out = r.out;
  *iostat = std::atoi(r.out.c_str());
  return true;
}

// The file and its folder for a case: as root the file belongs to root and the folder is
// open to all; otherwise the file is the user's own with `own_mode`.
void prepare(const temp_dir& dir, const std::string& file, fs::perms root_mode,
             fs::perms own_mode) {
  write_file(file, std::string(12, 'x'));
#ifndef _WIN32
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(file, ::getuid() == 0 ? root_mode : own_mode);
#endif
}

}  // namespace

#ifndef _WIN32
ZRT_CHILD(open_readonly_dispose_delete) {
  const char* path = argv[argc - 1];
  if (const int r = drop_root(path)) return r;
  specifiers s;
  s.text(s_file, path).text(s_dispose, "DELETE");
  const std::int32_t open = run_statement(for_open, 61, f_iostat, s);
  specifiers none;
  run_statement(for_close, 61, f_iostat, none);
  std::printf("%d\n", open);
  return 0;
}

ZRT_CHILD(open_writeonly_append) {
  const char* path = argv[argc - 1];
  if (const int r = drop_root(path)) return r;
  specifiers s;
  s.text(s_file, path)
      .text(s_form, "UNFORMATTED")
      .text(s_action, "WRITE")
      .text(s_position, "APPEND");
  const std::int32_t open = run_statement(for_open, 62, f_iostat, s);
  long long pos = -1;
  if (const for_lub* b = zrt::units::find_lub(62); b && open == 0)
    pos = static_cast<long long>(b->current_pos);
  specifiers none;
  run_statement(for_close, 62, f_iostat, none);
  std::printf("%d %lld\n", open, pos);
  return 0;
}
#endif

TEST(OpenPermissions, DeleteDispositionOfAReadOnlyConnectionIsRefused) {
  if (under_wine()) GTEST_SKIP() << "file modes and user changes are not Windows'";
#ifdef _WIN32
  GTEST_SKIP() << "file modes and user changes are not Windows'";
#else
  temp_dir dir;
  const std::string f = dir.file("theirs.dat");
  // Another user's 0644 file, or the user's own 0444 file: readable, not writable.
  prepare(dir, f,
          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
              fs::perms::others_read,
          fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  int iostat = -1;
  std::string out, why;
  if (!run_case("open_readonly_dispose_delete", f, &iostat, &out, &why)) GTEST_SKIP() << why;
  EXPECT_EQ(iostat, 46) << out;
  EXPECT_TRUE(fs::exists(f));
  EXPECT_EQ(read_file(f), std::string(12, 'x'));
#endif
}

TEST(OpenPermissions, AppendToAFileThatCannotBeReadStaysAtTheEnd) {
  if (under_wine()) GTEST_SKIP() << "file modes and user changes are not Windows'";
#ifdef _WIN32
  GTEST_SKIP() << "file modes and user changes are not Windows'";
#else
  temp_dir dir;
  const std::string f = dir.file("log.dat");
  // Writable, not readable: by all (as root the case runs as another user), or by its owner.
  prepare(dir, f, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
          fs::perms::owner_write);
  int iostat = -1;
  std::string out, why;
  if (!run_case("open_writeonly_append", f, &iostat, &out, &why)) GTEST_SKIP() << why;
  EXPECT_EQ(out, "0 12\n");
  fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_file(f), std::string(12, 'x'));
#endif
}
