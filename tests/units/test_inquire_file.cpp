// INQUIRE by file and by directory: connected and unconnected files, names compared
// without regard to case, devices, folders, and a search that leaves other statements'
// units alone.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tmpdir.h"
#include "units/for_lub.h"
#include "units/inquire_support.h"
#include "units/units.h"

using namespace zrt::lub;
using namespace zrt::test;
namespace fs = std::filesystem;

namespace {

// Only FILE= is given, so form, access and status come from the OPEN defaults. The statement's
// result goes back to the caller, which must assert on it before relying on the unit.
std::int32_t open_file(std::int32_t unit, const std::string& f) {
  specifiers s;
  s.text(s_file, f.c_str());
  return run_statement(for_open, unit, f_iostat, s);
}
// The result of the CLOSE is dropped, so a test that depends on the closing has to ask again
// afterwards, as the last block of ConnectedAndUnconnectedFiles does.
void close_unit(std::int32_t unit) {
  specifiers s;
  run_statement(for_close, unit, f_iostat, s);
}

// The starting values are ones the tests never expect: a logical comes back as 0, -1 or 1 and not
// 7, and no unit number or size here is 77. A variable the inquiry leaves unwritten therefore
// fails its comparison.
struct file_answers {
  std::int32_t rc = -1;
  std::int32_t exist = 7, opened = 7, named = 7;
  std::int32_t number = 77;
  std::int64_t size = 77;
  std::string name, access;
};

file_answers ask_file(const std::string& file, std::uint64_t flags = f_iostat, int code = q_file) {
  file_answers a;
  char name[260], access[12];
  // Both buffers are passed by size and carry no terminator. The '#' fill makes an unwritten
  // answer show up as a run of marks instead of passing for a blank one.
  std::memset(name, '#', sizeof name);
  std::memset(access, '#', sizeof access);
  specifiers s;
  s.text(code, file.c_str(), file.size())
      .address(q_exist, t_log4, &a.exist)
      .address(q_opened, t_log4, &a.opened)
      .address(q_named, t_log4, &a.named)
      .address(q_number, t_int4, &a.number)
      .address(q_size, t_int8, &a.size)
      .var(q_name, name, sizeof name)
      .var(q_access, access, sizeof access);
  a.rc = inquire(0, flags, s);
  a.name = trimmed(name, sizeof name);
  a.access = trimmed(access, sizeof access);
  return a;
}

// Only the last component changes, for example /tmp/x/data.txt becomes /tmp/x/DATA.TXT, so a
// difference in the answers comes from the file name and not from the folder. The cast to unsigned
// char is needed because toupper is undefined for negative char values.
std::string upper_last(const std::string& path) {
  fs::path p(path);
  std::string leaf = p.filename().string();
  for (char& c : leaf) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return (p.parent_path() / leaf).string();
}

}  // namespace

TEST(InquireFile, ConnectedAndUnconnectedFiles) {
  temp_dir dir;
  const std::string data = dir.file("data.txt"), other = dir.file("other.txt");
  write_file(other, "12345");
  ASSERT_EQ(open_file(10, data), 0);

  // Connected: the unit's answers.  The name is matched as the system matches file names:
  // without regard to case on Windows only.
  std::vector<std::string> spellings = {data};
#ifdef _WIN32
  spellings.push_back(upper_last(data));
#else
  const file_answers other_case = ask_file(upper_last(data));
  EXPECT_EQ(other_case.opened, 0);
  EXPECT_EQ(other_case.number, 0);
#endif
  for (const std::string& asked : spellings) {
    const file_answers a = ask_file(asked);
    EXPECT_EQ(a.rc, 0);
    EXPECT_EQ(a.exist, -1);
    EXPECT_EQ(a.opened, -1);
    EXPECT_EQ(a.named, -1);
    EXPECT_EQ(a.number, 10) << asked;
    EXPECT_EQ(a.size, 0);
    // NAME= is compared with the spelling used in the OPEN, not with the one just asked, since a
    // connected file answers from its unit.
    EXPECT_EQ(a.name, data);
    EXPECT_EQ(a.access, "SEQUENTIAL");
  }
  // The hold taken to read the unit must be gone once the inquiry has answered. A hold left behind
  // would make the next search pass over unit 10 and report the file as not opened.
  EXPECT_EQ(zrt::units::find_lub(10)->busy & busy_held, 0);

  // An existing file no unit is connected to: no unit block.
  file_answers b = ask_file(other);
  EXPECT_EQ(b.rc, 0);
  EXPECT_EQ(b.exist, -1);
  EXPECT_EQ(b.opened, 0);
  EXPECT_EQ(b.named, -1);
  EXPECT_EQ(b.number, 0);
  EXPECT_EQ(b.size, 5);
  EXPECT_EQ(b.name, other);
  EXPECT_EQ(b.access, "UNKNOWN");
  // Two more flag bits change how the same facts are written: true becomes 1 instead of -1, the
  // number of an unconnected file -1 instead of 0, and the access word UNDEFINED instead of
  // UNKNOWN.
  b = ask_file(other, f_iostat | (1ull << 18) | (1ull << 30));
  EXPECT_EQ(b.exist, 1);
  EXPECT_EQ(b.number, -1);
  EXPECT_EQ(b.access, "UNDEFINED");

  // A file that does not exist.
  const file_answers c = ask_file(dir.file("missing.txt"));
  EXPECT_EQ(c.exist, 0);
  EXPECT_EQ(c.opened, 0);
  // A size of -1 keeps a missing file apart from an empty one, which gives 0 as data.txt did
  // above.
  EXPECT_EQ(c.size, -1);
  EXPECT_EQ(c.name, dir.file("missing.txt"));

  // A folder is not a file; the null device is.
  EXPECT_EQ(ask_file(dir.path().string()).exist, 0);
  EXPECT_EQ(ask_file("NUL").exist, -1);

  // After CLOSE the file is no longer connected.
  close_unit(10);
  const file_answers d = ask_file(data);
  // This CLOSE keeps the file on disk, so EXIST= stays true while OPENED= and NUMBER= fall back to
  // the unconnected answers.
  EXPECT_EQ(d.exist, -1);
  EXPECT_EQ(d.opened, 0);
  EXPECT_EQ(d.number, 0);
}

TEST(InquireFile, DefaultFileNamesTheFolder) {
  temp_dir dir;
  write_file(dir.file("in.txt"), "abc");
  // The folder ends in a separator, so the default name cannot be read as a file name to be
  // replaced by in.txt.
  const std::string folder = dir.path().string() + "/";
  std::int32_t exist = 7;
  std::int64_t size = 0;
  char name[260];
  specifiers s;
  s.text(q_file, "in.txt")
      .text(q_defaultfile, folder.c_str())
      .address(q_exist, t_log4, &exist)
      .address(q_size, t_int8, &size)
      .var(q_name, name, sizeof name);
  ASSERT_EQ(inquire(0, f_iostat, s), 0);
  EXPECT_EQ(exist, -1);
  EXPECT_EQ(size, 3);
  // The two are compared as paths because the joined name may hold "/" where the system prefers
  // "\", and fs::path treats both as separators on Windows.
  EXPECT_EQ(fs::path(trimmed(name, sizeof name)), fs::path(dir.file("in.txt")));
}

TEST(InquireFile, DirectoryForm) {
  temp_dir dir;
  const std::string plain = dir.file("plain.txt");
  write_file(plain, "x");
  // The rows are a real folder, an existing plain file and a name with nothing behind it. Only the
  // first counts as existing, so asking for a directory by the name of a file answers false.
  struct row {
    std::string name;
    std::int32_t exist;
  } rows[] = {{dir.path().string(), -1}, {plain, 0}, {dir.file("nothing"), 0}};
  for (const row& r : rows) {
    std::int32_t exist = 7;
    char full[300];
    std::memset(full, '#', sizeof full);
    specifiers s;
    s.text(q_directory, r.name.c_str())
        .address(q_exist, t_log4, &exist)
        .var(q_directory_full, full, sizeof full);
    ASSERT_EQ(inquire(0, f_iostat, s), 0);
    EXPECT_EQ(exist, r.exist) << r.name;
    if (r.exist)
      EXPECT_EQ(trimmed(full, sizeof full), r.name);
    else
      EXPECT_EQ(std::string(full, 3), "###") << "untouched when it does not exist";
  }
}

// A name of length zero is no error in either form: the status is 0, EXIST= is false, and NAME= is
// overwritten with blanks rather than left with its '#' fill.
TEST(InquireFile, EmptyNamesAskForNothing) {
  for (int code : {q_file, q_directory}) {
    std::int32_t exist = 7;
    char name[8];
    std::memset(name, '#', sizeof name);
    specifiers s;
    s.text(code, "", 0).address(q_exist, t_log4, &exist).var(q_name, name, sizeof name);
    EXPECT_EQ(inquire(0, f_iostat, s), 0);
    EXPECT_EQ(exist, 0);
    EXPECT_EQ(std::string(name, 8), "        ");
  }
}

TEST(InquireFile, NameGivenAsZeroTerminatedText) {
  temp_dir dir;
  const std::string f = dir.file("z.txt");
  write_file(f, "zz");
  std::int32_t exist = 7;
  specifiers s;
  // Passed by address, the name carries no length, so the inquiry has to find its end from the
  // terminating zero.
  s.address(q_file, 11, const_cast<char*>(f.c_str())).address(q_exist, t_log4, &exist);
  ASSERT_EQ(inquire(0, f_iostat, s), 0);
  EXPECT_EQ(exist, -1);
}

// A unit held by a running statement (an INQUIRE inside a function of an I/O list) is not
// the search's to take or to release.
TEST(InquireFile, SearchSkipsUnitsHeldByOtherStatements) {
  temp_dir dir;
  const std::string a = dir.file("a.txt"), b = dir.file("b.txt");
  ASSERT_EQ(open_file(11, a), 0);
  ASSERT_EQ(open_file(12, b), 0);
  // This block stands for the outer statement. The unit block and the control block point at each
  // other while the statement runs, and both links are checked after the search.
  for_iocb running{};
  for_lub* held = nullptr;
  ASSERT_EQ(for__acquire_lub(11, &held, &running, for_kind_write_seq), 0);
  const std::uint32_t owner = held->owner_thread;

  // The inquiry runs on the thread that already holds unit 11. It must neither wait for the unit
  // nor take it over, and passing it by is not an error, so the status stays 0.
  const file_answers on_held = ask_file(a);
  EXPECT_EQ(on_held.rc, 0);
  EXPECT_EQ(on_held.opened, 0) << "a held unit is skipped";
  EXPECT_TRUE(held->busy & busy_held);
  EXPECT_EQ(held->owner_thread, owner);
  EXPECT_EQ(running.lub, held);
  EXPECT_EQ(held->stmt->iocb, &running);

  const file_answers on_free = ask_file(b);
  EXPECT_EQ(on_free.opened, -1);
  EXPECT_EQ(on_free.number, 12);
  EXPECT_TRUE(held->busy & busy_held) << "still held after a search that passed it";
  EXPECT_EQ(running.lub, held);
  EXPECT_EQ(zrt::units::find_lub(12)->busy & busy_held, 0);

  // Once released, unit 11 is found again, which shows that the hold alone had hidden it. The
  // release also has to come before the CLOSE, which needs the unit for itself.
  for__release_lub(11);
  EXPECT_EQ(ask_file(a).number, 11);
  close_unit(11);
  close_unit(12);
}

TEST(InquireFile, NameOnlyListLeavesOrdinaryUnitsUnvisited) {
  temp_dir dir;
  const std::string a = dir.file("n.txt");
  ASSERT_EQ(open_file(13, a), 0);
  for_lub* b = zrt::units::find_lub(13);
  // The end mark serves as a tracer: an inquiry that visits the unit clears it, so a mark still
  // set proves the unit was not touched.
  b->return_flags |= ret_eof_hit;
  std::int32_t exist = 7;
  char full[4];
  specifiers s;
  s.text(q_file, a.c_str())
      .address(q_exist, t_log4, &exist)
      .var(q_directory_full, full, sizeof full);
  ASSERT_EQ(inquire(0, f_iostat, s), 0);
  EXPECT_EQ(exist, -1);  // the file exists
  EXPECT_TRUE(b->return_flags & ret_eof_hit) << "an inquired unit has its end mark cleared";
  // With OPENED= the list is not name-only: the unit is found and its mark cleared.
  std::int32_t opened = 7;
  // OPENED= can be answered only from a unit, so this second list forces the search that the first
  // one could do without.
  specifiers t;
  t.text(q_file, a.c_str()).address(q_opened, t_log4, &opened);
  ASSERT_EQ(inquire(0, f_iostat, t), 0);
  EXPECT_EQ(opened, -1);
  EXPECT_FALSE(b->return_flags & ret_eof_hit);
  close_unit(13);
}
