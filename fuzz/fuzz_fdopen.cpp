// for_fdopen over arbitrary units, option texts and descriptors, followed by a WRITE and a
// CLOSE of the unit.  A refused descriptor stays the caller's and open; an accepted one is
// closed with its unit.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/open.h"
#include "support/fuzz_env.h"
#include "zorbelrt/iocb.h"
#include "zorbelrt/listio.h"
#include "zorbelrt/posix_io.h"
#include "zorbelrt/units.h"

using namespace zrt::fuzz;
namespace plat = zrt::plat;

namespace {
const std::int32_t kUnits[] = {
    -7, -6, -5, -4, -3, -2, -1, 0, 5, 6, 7, 61, 100, 2147483647, -2147483647 - 1};
// Parts are joined with commas, so "," yields empty entries, "=" and "NEWLINE" lack a key or a
// value, and the last one brings blanks and lower case.
const char* const kOptions[] = {
    "NEWLINE=YES", "NEWLINE=NO", "FORM=FORMATTED",    "FORM=UNFORMATTED",
    "BLANK=NULL",  "STATUS=OLD", "STATUS=NEW",        ",",
    "=",           "NEWLINE",    " form = formatted "};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run_scope scope;
  static const std::int32_t one = 1;
  // The static initialiser runs the call once per process, on the first input; the comma operator
  // supplies the true.
  static const bool set = (__dravik_set_posix_io_flag(&one), true);
  (void)set;
  input in(data, size);
  const std::int32_t unit = kUnits[in.u8() % (sizeof kUnits / sizeof kUnits[0])];
  std::string options;
  const int parts = in.u8() % 4;
  for (int i = 0; i < parts; ++i) {
    const std::uint8_t k = in.u8();
    if (i) options += ',';
    // Bytes below 0xC0 pick from the table, so 12 gives 12 % 11 = 1, "NEWLINE=NO"; the rest take
    // raw input text.
    options += k < 0xC0 ? kOptions[k % (sizeof kOptions / sizeof kOptions[0])] : in.text(12);
  }
  const std::string path = private_dir() + "/fd.dat";
  const plat::os_handle h =
      plat::create_file(path.c_str(), plat::access_read | plat::access_write, 3, 4, 0x80);
  if (plat::handle_unusable(h)) return 0;
  const int fd = plat::handle_descriptor(h, plat::crt_rdwr);
  // The length may stop one or two characters short, cutting the last option; with empty options
  // it becomes 0, -1 or -2. It never exceeds the text.
  const std::int64_t length = static_cast<std::int64_t>(options.size()) - (in.u8() % 3);
  const std::int32_t rc = for_fdopen(fd, unit, options.data(), length);
  // Only a refusal closes the descriptor here; after success for_close does it, and a second close
  // could hit a reused number.
  if (rc != 0) {
    plat::close_handle(plat::descriptor_handle(fd));
    return 0;
  }
  const std::string text = in.text(40);
  const for_item_desc items[] = {{56, 4}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t slots[] = {text.size(), reinterpret_cast<std::uintptr_t>(text.data())};
  // The result is ignored so that a failed WRITE still reaches the CLOSE below.
  for_iocb cb{};
  (void)for_write_seq_lis(&cb, unit, FOR_SF_ERR, items, slots);
  const std::uint8_t end[4] = {1, 0, 0, 0};
  const std::uint64_t none[1] = {0};
  for_iocb c{};
  (void)for_close(&c, unit, 1, end, none);
  return 0;
}
