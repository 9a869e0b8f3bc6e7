// Formatted READ of arbitrary records with arbitrary run-time formats: the input gives the
// statement options, a format text and the file's bytes; the items are every kind of
// variable, an array and a complex value with guards after them.  IOSTAT=, END= and EOR= are
// always given: every failure is a number, no item is written past its end, and nothing is
// left connected.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format/format.h"
#include "support/fuzz_env.h"
#include "zorbelrt/fmt_read.h"
#include "zorbelrt/iocb.h"

using namespace zrt::fuzz;

namespace {

constexpr std::uint64_t kAlways = (1ull << 0) | (1ull << 1) | (1ull << 21) | (1ull << 3);
constexpr std::uint64_t kOptions[] = {1ull << 18, 1ull << 24, 1ull << 27, 1ull << 29, 1ull << 30};

struct storage {
  alignas(16) std::uint8_t bytes[256];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input in(data, size);
  run_scope scope;
  const std::uint8_t opts = in.u8();
  std::uint64_t flags = kAlways;
  for (std::size_t i = 0; i < sizeof kOptions / sizeof kOptions[0]; ++i)
    if (opts & (1u << i)) flags |= kOptions[i];
  const bool nonadvancing = (opts & 0x20) != 0;
  const std::string format = in.text(80);
  const std::string name = "read.txt";
  in.rest_to_file(name.c_str());
  set_env("FORT61", &name);

  storage s;
  std::memset(s.bytes, 0x5A, sizeof s.bytes);
  // i1 i2 i4 i8 l4 r4 r8 r16 c8 a12 i4(4), each at its own aligned place, 8 guard bytes after
  // the last.
  struct slot {
    std::uint8_t type;
    std::uint8_t form;
    std::size_t at;
    std::size_t len;
  };
  const slot vars[] = {{5, 3, 0, 1},   {7, 3, 16, 2},  {9, 3, 32, 4},  {11, 3, 48, 8},
                       {16, 3, 64, 4}, {26, 3, 80, 4}, {48, 3, 96, 8}, {50, 3, 112, 16},
                       {40, 3, 128, 16}, {56, 4, 144, 12}, {9, 5, 160, 16}};
  std::vector<for_item_desc> desc;
  std::vector<std::uint64_t> slots;
  const char* advance = nullptr;
  std::int32_t size_var = 0;
  if (nonadvancing) {
    advance = "NO";
    flags |= (1ull << 19) | (1ull << 20);
    desc.push_back({56, 4});
    slots.push_back(2);
    slots.push_back(reinterpret_cast<std::uintptr_t>(advance));
    desc.push_back({9, 3});
    slots.push_back(reinterpret_cast<std::uintptr_t>(&size_var));
  }
  for (const slot& v : vars) {
    desc.push_back({v.type, v.form});
    if (v.form == 4 || v.form == 5) slots.push_back(v.len);
    slots.push_back(reinterpret_cast<std::uintptr_t>(s.bytes + v.at));
  }
  desc.push_back({FOR_TYPE_END_LIST, 0});
  const for_fmt_text text{static_cast<std::int32_t>(format.size()), format.data()};
  for (int k = 0; k < 3; ++k) {
    for_iocb cb{};
    const std::int32_t r = for_read_seq_fmt(&cb, 61, flags, desc.data(), slots.data(), &text);
    if (cb.lub) std::abort();  // every statement ends, normally or not
    if (r == -1 || r == 62) break;
  }
  for (std::size_t i = 176; i < sizeof s.bytes; ++i)
    if (s.bytes[i] != 0x5A) std::abort();
  close_all_units();
  set_env("FORT61", nullptr);
  return 0;
}
