// Real file naming through OPEN, INQUIRE and CLOSE: FORTn, FOR_READ, FOR_ACCEPT, FOR_TYPE and
// FOR_PRINT, FORT_TMPDIR, FILE= and DEFAULTFILE=, scratch names, the command-line naming
// option with its console prompt (the reply is the fuzz input on standard input).  Every
// name stays inside the private folder; IOSTAT= is always given.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/fuzz_env.h"
#include "support/statement_list.h"
#include "units/for_file_name.h"
#include "core/runtime.h"
#include "zorbelrt/inquire.h"
#include "zorbelrt/iocb.h"
#include "zorbelrt/units.h"

using namespace zrt::fuzz;

namespace {
const std::int32_t kUnits[] = {-4, -3, -2, -1, 0, 5, 6, 7, 8, 42, 100, 2147483647};
const char* const kVars[] = {"FOR_READ", "FOR_ACCEPT", "FOR_TYPE", "FOR_PRINT", "FORT_TMPDIR"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run_scope scope;
  input in(data, size);
  const std::int32_t unit = kUnits[in.u8() % (sizeof kUnits / sizeof kUnits[0])];
  const std::uint8_t opts = in.u8();
  // Naming options of the calling program: relative names (27), command-line naming (28),
  // no environment names (7).
  std::uint64_t flags = 1;
  if (opts & 1) flags |= 1ull << 27;
  if (opts & 2) flags |= 1ull << 28;
  if (opts & 4) flags |= 1ull << 7;

  const std::string fort = "FORT" + std::to_string(unit);
  std::string values[6];
  const std::uint8_t which = in.u8();
  for (int k = 0; k < 5; ++k) {
    values[k] = in.name(20);
    if (k == 4 && (which & 0x40)) values[k] = private_dir() + "/" + values[k];  // a folder
    set_env(kVars[k], (which >> k) & 1 ? &values[k] : nullptr);
  }
  values[5] = in.name(20);
  set_env(fort.c_str(), (which & 0x80) ? &values[5] : nullptr);
  feed_stdin(in.text(64));
  for__next_arg_index = (opts & 8) ? 1 : for__argc;  // the fuzzer's own arguments are names too

  specifier_list open;
  const std::uint8_t choice = in.u8();
  if (choice & 1) open.text(13, in.name(24));
  if (choice & 2) open.text(10, (choice & 0x40) ? private_dir() : in.name(24));
  if (choice & 4) open.text(26, (choice & 8) ? "SCRATCH" : keyword_word(in.u8()));
  if (choice & 16) open.text(2, keyword_word(in.u8()));
  if (choice & 32) open.var(78, 60);
  for_iocb a{};
  (void)for_open(&a, unit, flags, open.list(), open.values());

  specifier_list q;
  if (in.u8() & 1) q.text(13, in.name(24));
  if (in.u8() & 1) q.text(10, in.name(24));
  q.var(43, in.u8() % 64);
  q.address(16, 27);
  for_iocb b{};
  (void)for_inquire(&b, unit, flags, q.list(), q.values());

  specifier_list c;
  if (in.u8() & 1) c.text(26, (in.u8() & 1) ? "DELETE" : "KEEP");
  for_iocb d{};
  (void)for_close(&d, unit, 1, c.list(), c.values());

  for (const char* v : kVars) set_env(v, nullptr);
  set_env(fort.c_str(), nullptr);
  return 0;
}
