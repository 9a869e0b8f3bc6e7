// The OPEN, INQUIRE and CLOSE statements over arbitrary specifier lists, statement flags,
// unit numbers and environment values.  IOSTAT= is always given, so every failure must come
// back as a number; the process must neither end nor leave a unit half connected.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/record_io.h"
#include "support/fuzz_env.h"
#include "support/statement_list.h"
#include "zorbelrt/inquire.h"
#include "zorbelrt/iocb.h"
#include "zorbelrt/units.h"

using namespace zrt::fuzz;

namespace {

const std::int32_t kUnits[] = {
    -7, -5, -1, 0, 5, 6, 7, 10, 99, 100, 12345, 2147483647, -2147483647 - 1};

// Statement-flag bits OPEN reads; IOSTAT= (bit 0) is always on.
constexpr std::uint64_t kFlagMask = 0xE8FFC05FF80ull;  // bits 7-16, 18, 26-35, 39, 41-43

std::int32_t pick_unit(input& in) {
  const std::uint8_t b = in.u8();
  if (b < 0xF0) return kUnits[b % (sizeof kUnits / sizeof kUnits[0])];
  return static_cast<std::int32_t>(in.u32());
}

void inquire_answers(input& in, specifier_list& s) {
  static const int texts[] = {2,  6,  8,  13, 15, 18, 23, 43, 52, 58, 59, 60, 61, 62,
                              63, 64, 67, 68, 70, 71, 75, 78, 80, 81, 82, 83, 84};
  static const int numbers[] = {21, 27, 29, 31, 33, 35, 50, 66, 73, 76, 79, 85};
  const int n = in.u8() % 8;
  for (int i = 0; i < n && !in.empty(); ++i) {
    const std::uint8_t k = in.u8();
    if (k & 1)
      s.var(texts[(k >> 1) % (sizeof texts / sizeof texts[0])], in.u8() % 40);
    else
      s.address((k & 2) ? 11 : 9, numbers[(k >> 2) % (sizeof numbers / sizeof numbers[0])]);
  }
}

void quiet_stdout() {
  const std::string path = private_dir() + "/.stdout";
  zrt::plat::os_handle h = zrt::plat::open_path(path.c_str(), 1);
  zrt::plat::set_std_handle(1, h);
  zrt::plat::close_handle(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run_scope scope;
  input in(data, size);
  const std::int32_t unit = pick_unit(in);
  const std::uint64_t flags = 1 | (in.u64() & kFlagMask);

  // Environment values the connection reads for this unit.
  const std::string var = "FORT" + std::to_string(unit);
  const std::string conv = "FORT_CONVERT" + std::to_string(unit);
  const std::uint8_t env = in.u8();
  std::string name_value = in.name(20), conv_value = in.text(12);
  // FORT0 would also take the process's standard error, the fuzzer's reports with it.
  set_env(var.c_str(), (env & 1) && unit != 0 ? &name_value : nullptr);
  set_env(conv.c_str(), (env & 2) ? &conv_value : nullptr);
  feed_stdin(in.text(30));
  // The prompts for blank names read the text above and write to a file of the folder.
  quiet_stdout();

  specifier_list open;
  open_specifiers(in, open, in.u8() % 10);
  for_iocb iocb{};
  const std::int32_t opened = for_open(&iocb, unit, flags, open.list(), open.values());

  specifier_list q;
  if (in.u8() & 1) q.text(13, in.name(24));
  inquire_answers(in, q);
  for_iocb iocb2{};
  const std::int32_t asked = for_inquire(&iocb2, (in.u8() & 1) ? unit : pick_unit(in),
                                         1 | (in.u64() & kFlagMask), q.list(), q.values());

  specifier_list c;
  if (in.u8() & 1) c.text(26, keyword_word(in.u8()));
  if (in.u8() & 1) c.var(78, in.u8() % 40);
  for_iocb iocb3{};
  const std::int32_t closed = for_close(&iocb3, unit, 1, c.list(), c.values());
  if (std::getenv("ZRT_FUZZ_TRACE"))
    std::fprintf(stderr, "unit %d flags %llx: open %d inquire %d close %d\n", unit,
                 static_cast<unsigned long long>(flags), opened, asked, closed);

  set_env(var.c_str(), nullptr);
  set_env(conv.c_str(), nullptr);
  return 0;
}
