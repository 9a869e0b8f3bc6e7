// The implicit open of a unit used before any OPEN, and the open on a C descriptor.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "env_guard.h"
#include "open_support.h"
#include "platform/open.h"
#include "records/portlib.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "zorbelrt/posix_io.h"

using namespace zrt::lub;
using zrt::test::drop_unit;
using zrt::test::open_unit;
using zrt::test::set_file;

namespace plat = zrt::plat;

namespace {

// Takes a unit and connects it implicitly; prints what the connection became.
int implicit_report(std::int32_t unit, std::int32_t kind, std::int32_t access, std::int32_t status,
                    std::int32_t form, std::uint8_t naming = 0, std::uint8_t options = 0) {
  // Exit status 90 means the unit could not be taken. Past that point the child exits 0 even if
  // the open fails, because the open's result is printed as rc. The parents therefore check the
  // status first and then compare the whole printed line.
  for_lub* u = nullptr;
  if (for__acquire_lub(unit, &u, nullptr, kind) != 0) return 90;
  // Both bytes are ORed in before the open, since they steer it; the default of 0 leaves what the
  // acquire set up.
  u->naming_flags |= naming;
  u->option_flags |= options;
  const int rc = for__open_default_unit(u, access, status, form);
  // Stays -1 when the handle is none of the three standard ones. If two standard handles are
  // equal, the higher number wins, since the loop does not stop at a match.
  int bound = -1;
  for (int k = 0; k < 3; ++k)
    if (u->handle == plat::std_handle(k)) bound = k;
  std::printf("[rc=%d connected=%d state=%d name=%s bound=%d write_only=%d readonly=%d]\n", rc,
              (u->conn_flags & conn_connected) ? 1 : 0, precon_state(u),
              u->file_name ? u->file_name : "-", bound, (u->mode_flags & mode_write_only) ? 1 : 0,
              (u->conn_flags & conn_readonly) ? 1 : 0);
  // Proves that the handle can be written, but only for a unit with a file of its own. A console
  // unit is skipped, as the text would land in the output that the parents compare exactly. The
  // length leaves out the closing NUL, so 8 bytes reach the file.
  if (rc == 0 && (u->conn_flags & conn_connected) && bound < 0) {
    const char text[] = "written\n";
    plat::write_handle(u->handle, text, sizeof text - 1);
  }
  std::fflush(stdout);
  return 0;
}

ZRT_CHILD(implicit_print) { return implicit_report(-1, for_kind_write_seq, 1, 4, 1); }
// The same unit as implicit_print, but taken with the query kind and with -1 for access, status
// and form.
ZRT_CHILD(inquire_print) { return implicit_report(-1, for_kind_query, -1, -1, -1); }
ZRT_CHILD(implicit_read_cmdline) {
  return implicit_report(-4, for_kind_read, 1, 1, 1, name_cmdline);
}
ZRT_CHILD(implicit_unit5) { return implicit_report(5, for_kind_read, 1, 1, 1); }
ZRT_CHILD(implicit_unit0) { return implicit_report(0, for_kind_write_seq, 1, 4, 1); }

// Connections report absolute names, so expected names go through here. A relative name resolves
// against the current directory, so call this after ImplicitFile::SetUp has changed it; the file
// need not exist.
std::string full(const std::string& p) { return std::filesystem::absolute(p).string(); }

TEST(ImplicitOpen, PrintGoesToTheConsole) {
  zrt::test::child_options o;
  // A FOR_PRINT inherited from the environment running the tests would send the unit to a file and
  // change the state, name and bound fields.
  o.env_unset = {"FOR_PRINT"};
  const auto r = zrt::test::run_child("implicit_print", o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(zrt::test::lf_lines(r.out),
            "[rc=0 connected=1 state=1 name=CONOUT$ bound=1 write_only=1 readonly=0]\n");
}

TEST(ImplicitOpen, PrintGoesToTheFileOfForPrint) {
  zrt::test::temp_dir dir;
  const std::string file = dir.file("out.lis");
  zrt::test::child_options o;
  o.env_set = {"FOR_PRINT=" + file};
  const auto r = zrt::test::run_child("implicit_print", o);
  ASSERT_EQ(r.status, 0) << r.err;
  // Compared with the console case, state goes from 1 to 2, bound becomes -1 and write_only is
  // clear. Because bound is -1, the child also writes its text, which the read below finds in the
  // file.
  EXPECT_EQ(zrt::test::lf_lines(r.out), "[rc=0 connected=1 state=2 name=" + full(file) +
                                            " bound=-1 write_only=0 readonly=0]\n");
  EXPECT_EQ(zrt::test::read_file(file), "written\n");
}

TEST(ImplicitOpen, InquireWithForPrintConnectsNothing) {
  zrt::test::child_options o;
  o.env_set = {"FOR_PRINT=never.lis"};
  const auto r = zrt::test::run_child("inquire_print", o);
  ASSERT_EQ(r.status, 0) << r.err;
  // State 2 shows that FOR_PRINT was noticed, yet the call succeeds with no connection and no
  // name. With connected=0 the child skips its trial write too.
  EXPECT_EQ(zrt::test::lf_lines(r.out),
            "[rc=0 connected=0 state=2 name=- bound=-1 write_only=0 readonly=0]\n");
}

TEST(ImplicitOpen, CommandLineNamingIgnoresForRead) {
  zrt::test::child_options o;
  // The variable is set so that ignoring it can be seen: if it were used, the name would be that
  // of never.dat and bound would be -1 instead of 0.
  o.env_set = {"FOR_READ=never.dat"};
  const auto r = zrt::test::run_child("implicit_read_cmdline", o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(zrt::test::lf_lines(r.out),
            "[rc=0 connected=1 state=1 name=CONIN$ bound=0 write_only=0 readonly=1]\n");
}

TEST(ImplicitOpen, PreconnectedDefaults) {
  const auto r5 = zrt::test::run_child("implicit_unit5");
  ASSERT_EQ(r5.status, 0) << r5.err;
  EXPECT_EQ(zrt::test::lf_lines(r5.out),
            "[rc=0 connected=1 state=1 name=CONIN$ bound=0 write_only=0 readonly=1]\n");
  zrt::test::child_options o;
  o.env_unset = {"FORT0"};
  const auto r0 = zrt::test::run_child("implicit_unit0", o);
  ASSERT_EQ(r0.status, 0) << r0.err;
  // Unit 0 shares the CONOUT$ name with the print unit but is bound to standard handle 2, and it
  // is not marked write-only.
  EXPECT_EQ(zrt::test::lf_lines(r0.out),
            "[rc=0 connected=1 state=1 name=CONOUT$ bound=2 write_only=0 readonly=0]\n");
}

class ImplicitFile : public ::testing::Test {
 protected:
  // These tests open units in the test process itself, and default names such as fort.7 land in
  // the current directory. The old directory is saved before the change so that TearDown can
  // return to it while the temporary one still exists; members are destroyed after TearDown.
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    env_.unset("FORT7");
    env_.unset("FORT8");
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  zrt::test::temp_dir dir_;
  zrt::test::env_guard env_;
  std::filesystem::path old_;
};

TEST_F(ImplicitFile, DefaultNameFortN) {
  for_lub* u = nullptr;
  ASSERT_EQ(for__acquire_lub(7, &u, nullptr, for_kind_write_seq), 0);
  ASSERT_EQ(for__open_default_unit(u, 1, 4, 1), 0);
  EXPECT_EQ(std::string(u->file_name), full("fort.7"));
  EXPECT_TRUE(u->open_flags & open_formatted);
  EXPECT_EQ(u->record_type, 8);
  EXPECT_TRUE(std::filesystem::exists("fort.7"));
  drop_unit(u);
}

TEST_F(ImplicitFile, DefineFileValues) {
  for_lub* u = nullptr;
  ASSERT_EQ(for__acquire_lub(8, &u, nullptr, for_kind_write), 0);
  // The flag and both sizes are inputs of the open and must be set before it. The length has to
  // come through unscaled: 10 stays 10 in both recl and record_size.
  u->return_flags |= ret_define_file;
  u->recl = 10;
  u->max_record = 50;
  ASSERT_EQ(for__open_default_unit(u, 2, 4, 2), 0);
  EXPECT_EQ(u->recl, 10u);
  EXPECT_EQ(u->record_size, 10u) << "DEFINE FILE lengths are in bytes";
  EXPECT_EQ(u->max_record, 50u);
  EXPECT_TRUE(u->access_flags & acc_direct);
  drop_unit(u);
}

TEST_F(ImplicitFile, ModesOfTheUnit) {
  struct row {
    const char* what;
    std::uint8_t options;
    char delim;
    bool pad_yes;
  };
  const row rows[] = {{"PAD default option", opt_pad_allowed, '"', true},
                      {"no PAD default option", 0, '\'', false},
                      {"no delimiter", 0, 0, false}};
  // Each round takes unit 7 again and reopens the same fort.7, so drop_unit at the end of the
  // round is what lets the next acquire start afresh. From the second round on the file already
  // exists.
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    for_lub* u = nullptr;
    ASSERT_EQ(for__acquire_lub(7, &u, nullptr, for_kind_write_seq), 0);
    // Assigned, not ORed, so that PAD depends on the row alone and not on options the acquire may
    // have set.
    u->option_flags = r.options;
    u->delim = static_cast<std::uint8_t>(r.delim);
    ASSERT_EQ(for__open_default_unit(u, 1, 4, 1), 0);
    EXPECT_EQ(u->delim, static_cast<std::uint8_t>(r.delim));
    EXPECT_EQ((u->mode_flags & mode_pad_yes) != 0, r.pad_yes);
    drop_unit(u);
  }
}

// ---- for_fdopen --------------------------------------------------------------------

class FdOpen : public ::testing::Test {
 protected:
  // for_fdopen refuses to work while this flag is clear. The setter returns the former value,
  // which TearDown puts back so that later tests in the process see the flag unchanged.
  void SetUp() override {
    const std::int32_t one = 1;
    saved_ = __dravik_set_posix_io_flag(&one);
  }
  void TearDown() override { __dravik_set_posix_io_flag(&saved_); }
  // A descriptor of a new file in the folder.
  int descriptor(const std::string& name) {
    // The handle is not kept: tests reach it again through descriptor_handle(fd), and whoever ends
    // up owning the descriptor closes it that way or by closing the unit.
    const plat::os_handle h = plat::create_file(dir_.file(name).c_str(),
                                                plat::access_read | plat::access_write, 3, 4, 0x80);
    return plat::handle_descriptor(h, plat::crt_rdwr);
  }
  zrt::test::temp_dir dir_;
  std::int32_t saved_ = 0;
};

TEST_F(FdOpen, FlagClearOrNegativeDescriptor) {
  const std::int32_t zero = 0;
  __dravik_set_posix_io_flag(&zero);
  // Descriptor 1 is not negative, so this refusal comes from the clear flag; the second call sets
  // the flag again and leaves the negative descriptor as the cause.
  EXPECT_EQ(for_fdopen(1, 61, "", 0), 9);
  const std::int32_t one = 1;
  __dravik_set_posix_io_flag(&one);
  EXPECT_EQ(for_fdopen(-1, 61, "", 0), 9);
}

TEST_F(FdOpen, OptionTexts) {
  struct row {
    const char* text;
    int rc;
    std::uint8_t cc, record_type;
    bool formatted;
  };
  // Blanks around '=' and ',' and lower case are accepted. An unformatted form overrides
  // newline=yes, giving cc 3 and not 2. STATUS=OLD changes nothing against the empty text, while
  // STATUS=NEW is refused. One bad item fails the whole text, as in "NEWLINE=YES,BLANK". The zeros
  // in rows with rc 22 are not compared.
  const row rows[] = {
      {"newline = no , form = formatted", 0, 3, 5, true},
      {"", 0, 2, 8, true},
      {"NEWLINE=YES", 0, 2, 8, true},
      {"form=unformatted,newline=yes", 0, 3, 4, false},
      {"BLANK=NULL,STATUS=OLD", 0, 2, 8, true},
      {"STATUS=NEW", 22, 0, 0, false},
      {"NEWLINE=YES,BLANK", 22, 0, 0, false},
      {"FOO=1", 22, 0, 0, false},
      {"NEWLINE=MAYBE", 22, 0, 0, false},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    // A new file for each row, fd0.txt to fd8.txt, because the row before has closed its own.
    const int fd = descriptor("fd" + std::to_string(n++) + ".txt");
    ASSERT_GE(fd, 0);
    const std::string text = r.text;
    EXPECT_EQ(for_fdopen(fd, 61, text.c_str(), static_cast<std::int64_t>(text.size())), r.rc);
    for_lub* u = zrt::units::find_lub(61);
    if (r.rc == 0) {
      ASSERT_NE(u, nullptr);
      EXPECT_TRUE(u->conn_flags & conn_connected);
      EXPECT_EQ(u->c_descriptor, fd);
      EXPECT_EQ(u->handle, plat::descriptor_handle(fd));
      EXPECT_EQ(u->carriage_control, r.cc);
      EXPECT_EQ(u->record_type, r.record_type);
      EXPECT_EQ((u->open_flags & open_formatted) != 0, r.formatted);
      EXPECT_EQ(u->option_flags, opt_pad_allowed);
      EXPECT_TRUE(u->naming_flags & name_relative);
      // for_fdopen returns with the unit released, so it has to be acquired again below before it
      // can be closed.
      EXPECT_EQ(u->busy & busy_held, 0);
      ASSERT_EQ(for__acquire_lub(61, &u, nullptr, for_kind_close), 0);
      for__close_lub(u, 1);  // closes the descriptor's file with it
    } else {
      // After a refusal the descriptor still belongs to the caller, so the test closes it.
      plat::close_handle(plat::descriptor_handle(fd));
    }
  }
}

// The internal-file units, the other reserved units and NEWUNIT numbers are not for a
// descriptor: refused, with the descriptor left open and nothing connected.
TEST_F(FdOpen, ReservedUnitsAreRefused) {
  for (const std::int32_t unit : {-6, -5, -4, -3, -2, -1, -7, -32769}) {
    const int fd = descriptor("reserved" + std::to_string(-unit) + ".txt");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(for_fdopen(fd, unit, "", 0), 9) << unit;
    for_lub* u = zrt::units::find_lub(unit);
    // A reserved unit may already have a block, or even a connection of its own, so the check is
    // just that it did not take this descriptor.
    if (u) EXPECT_FALSE((u->conn_flags & conn_connected) && u->c_descriptor == fd) << unit;
    EXPECT_TRUE(plat::close_handle(plat::descriptor_handle(fd))) << unit;
  }
}

// A connected unit is refused and left exactly as it was.
TEST_F(FdOpen, ConnectedUnitIsRefusedUntouched) {
  const std::string name = dir_.file("conn.dat");
  for_open_block b{};
  set_file(b, name);
  for_lub* u = nullptr;
  ASSERT_EQ(open_unit(62, b, &u, opt_alt_list_widths | opt_cc_fortran_tty), 0);
  // Set by hand, like the unusual options above, so that a for_fdopen which reset the unit before
  // refusing it would be caught.
  u->io_flags |= io_byte_swap;
  const void* handle = u->handle;
  const std::int32_t descriptor_before = u->c_descriptor;
  // open_unit leaves the unit held. It is released so that the refusal comes from its connection;
  // the block stays allocated, so u remains valid for the checks.
  for__release_lub(62);
  const int fd = descriptor("other.dat");
  EXPECT_EQ(for_fdopen(fd, 62, "", 0), 9);
  EXPECT_EQ(u->handle, handle);
  EXPECT_EQ(u->option_flags, opt_alt_list_widths | opt_cc_fortran_tty);
  EXPECT_TRUE(u->io_flags & io_byte_swap);
  EXPECT_EQ(u->c_descriptor, descriptor_before);
  EXPECT_EQ(u->busy & busy_held, 0);
  ASSERT_EQ(for__acquire_lub(62, &u, nullptr, for_kind_close), 0);
  drop_unit(u);
  plat::close_handle(plat::descriptor_handle(fd));
}

TEST_F(FdOpen, DefineFileUnitIsRefused) {
  for_lub* u = nullptr;
  ASSERT_EQ(for__acquire_lub(63, &u, nullptr, for_kind_open), 0);
  // The unit is never connected, so this flag alone is what makes for_fdopen refuse it.
  u->return_flags |= ret_define_file;
  u->option_flags = opt_cc_fortran_tty;
  for__release_lub(63);
  const int fd = descriptor("df.dat");
  EXPECT_EQ(for_fdopen(fd, 63, "", 0), 9);
  EXPECT_EQ(u->option_flags, opt_cc_fortran_tty);
  EXPECT_FALSE(u->conn_flags & conn_connected);
  // With no connection to close, it is enough to free the unit's block.
  for__deallocate_lub(63);
  plat::close_handle(plat::descriptor_handle(fd));
}

// A descriptor that is not open: the platform open fails, the unit stays unconnected
// and free for an ordinary OPEN.
TEST_F(FdOpen, ClosedDescriptorFails) {
  EXPECT_EQ(for_fdopen(4000, 64, "", 0), 9);
  for_lub* u = zrt::units::find_lub(64);
  // The failure comes after the unit was taken, so unlike a refusal up front it leaves a block
  // behind, which must hold no name and not be busy.
  ASSERT_NE(u, nullptr);
  EXPECT_FALSE(u->conn_flags & conn_connected);
  EXPECT_EQ(u->file_name, nullptr);
  EXPECT_EQ(u->busy & busy_held, 0);
  for_open_block b{};
  const std::string name = dir_.file("after.dat");
  set_file(b, name);
  ASSERT_EQ(open_unit(64, b, &u), 0);
  drop_unit(u);
}

// With the POSIX-I/O flag a connection by name gets a descriptor of its handle.
TEST_F(FdOpen, OpenByNameGetsADescriptor) {
  const std::string name = dir_.file("named.dat");
  for_open_block b{};
  set_file(b, name);
  for_lub* u = nullptr;
  ASSERT_EQ(open_unit(65, b, &u), 0);
  ASSERT_GE(u->c_descriptor, 0);
  EXPECT_EQ(plat::descriptor_handle(u->c_descriptor), u->handle);
  drop_unit(u);
  // Same unit and file as before, with a fresh block so that nothing carries over from the first
  // open; access 2 with a record length makes it DIRECT.
  b = for_open_block{};
  set_file(b, name);
  b.access = 2;
  b.recl = 4;
  ASSERT_EQ(open_unit(65, b, &u), 0);
  EXPECT_EQ(u->c_descriptor, -1) << "DIRECT connections get no descriptor";
  drop_unit(u);
}

}  // namespace
