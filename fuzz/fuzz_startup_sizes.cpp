// The start-up size variables (FORT_FMT_RECL, FORT_UFMT_RECL, FORT_BLOCKSIZE,
// FORT_BUFFERCOUNT) read afresh for each run, with OPEN's own sizing specifiers, a WRITE and
// a CLOSE: every size is refused with a number or gives a buffer that holds the records.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/fuzz_env.h"
#include "support/statement_list.h"
#include "units/for_io_env.h"
#include "units/units.h"
#include "zorbelrt/iocb.h"
#include "zorbelrt/listio.h"
#include "zorbelrt/units.h"

using namespace zrt::fuzz;

namespace {
const char* const kVars[] = {"FORT_FMT_RECL", "FORT_UFMT_RECL", "FORT_BLOCKSIZE",
                             "FORT_BUFFERCOUNT"};

// A value as a user would set it: digits mostly, with signs, blanks and junk sometimes.
std::string size_text(input& in) {
  const std::uint8_t k = in.u8();
  if (k < 0x30) return in.text(14);
  // Sizes past 2^24 are accepted and filled with blanks: a run would hold gigabytes.
  if (k < 0x40) return std::to_string(-static_cast<std::int64_t>(in.u32()));
  return std::to_string(size_value(in));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run_scope scope;
  input in(data, size);
  std::string values[4];
  const std::uint8_t which = in.u8();
  for (int k = 0; k < 4; ++k) {
    values[k] = size_text(in);
    set_env(kVars[k], (which >> k) & 1 ? &values[k] : nullptr);
  }
  for (std::int32_t& d : for__io_env_defaults) d = 0;
  for__init_io_env_defaults();  // read again for this run

  specifier_list open;
  open.text(13, "sized.dat");
  const std::uint8_t choice = in.u8();
  if (choice & 1) open.text(15, (choice & 2) ? "UNFORMATTED" : "FORMATTED");
  if (choice & 4) open.text(2, (choice & 8) ? "DIRECT" : "SEQUENTIAL");
  if (choice & 16) open.text(23, keyword_word(in.u8()));
  open_specifiers(in, open, in.u8() % 4);
  for_iocb a{};
  const std::int32_t rc = for_open(&a, 62, 1, open.list(), open.values());
  if (rc == 0) {
    const std::string text = in.text(200);
    const for_item_desc items[] = {{56, 4}, {FOR_TYPE_END_LIST, 0}};
    const std::uint64_t slots[] = {text.size(), reinterpret_cast<std::uintptr_t>(text.data())};
    for (int i = 0; i < 3; ++i) {
      for_iocb cb{};
      if (for_write_seq_lis(&cb, 62, FOR_SF_ERR, items, slots) != 0) break;
    }
  }
  for (const char* v : kVars) set_env(v, nullptr);
  for (std::int32_t& d : for__io_env_defaults) d = 0;
  for__init_io_env_defaults();
  return 0;
}
