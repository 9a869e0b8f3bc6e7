// Formatted READ and WRITE on internal files with run-time format texts: the internal file is
// a CHARACTER scalar, an array (its total not always a multiple of the element length, the
// element length 0), an array section, or a DECODE/ENCODE character count, of any length, 0
// included, each in storage of exactly its size so that a byte touched past it is caught.
// IOSTAT= and END= are always given: every statement ends with a number, no item is written
// past its end, and a WRITE changes nothing but the internal file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format/format.h"
#include "support/fuzz_env.h"
#include "zorbelrt/fmt_read_dir_int.h"
#include "zorbelrt/fmt_write.h"
#include "zorbelrt/iocb.h"

using namespace zrt::fuzz;

namespace {

constexpr std::uint64_t kOptions[] = {FOR_SF_PAD_ALLOWED, FOR_SF_REMAP_REAL, FOR_SF_ALT_DEFAULTS,
                                      FOR_SF_ALT_LIST,    FOR_SF_LOGICAL_ONE, FOR_SF_MINUS_ZERO};

struct internal_file {
  std::size_t bytes = 0;  // storage size
  std::unique_ptr<char[]> store;
  for_item_desc desc{56, 4};
  std::vector<std::uint64_t> slots;

  void build(input& in) {
    const std::uint8_t shape = in.u8();
    const std::size_t elem = in.u8() % 41;
    switch (shape % 5) {
      case 0:  // CHARACTER scalar
        bytes = elem;
        desc = {56, 4};
        alloc();
        slots = {elem, addr()};
        break;
      case 1: {  // CHARACTER array: its byte length, its element length
        bytes = in.u8() % 161;
        desc = {56, 6};
        alloc();
        slots = {bytes, addr(), elem};
        break;
      }
      case 2: {  // an array section of rank 1 to 3, bounds of any order, contiguous storage
        const int rank = 1 + in.u8() % 3;
        std::vector<std::int64_t> dims;
        std::size_t count = 1;
        for (int d = 0; d < rank; ++d) {
          const std::int64_t lo = static_cast<std::int8_t>(in.u8()) % 4;
          const std::int64_t hi = lo + static_cast<std::int8_t>(in.u8()) % 5 - 1;
          dims.insert(dims.end(), {lo, hi, 1});
          count *= hi >= lo ? static_cast<std::size_t>(hi - lo + 1) : 0;
        }
        bytes = count * elem;
        desc = {56, 8};
        alloc();
        slots = {static_cast<std::uint64_t>(rank), addr(), elem};
        for (const std::int64_t v : dims) slots.push_back(static_cast<std::uint64_t>(v));
        break;
      }
      case 3:  // DECODE/ENCODE: a count of characters
        bytes = elem;
        desc = {5, 5};
        alloc();
        slots = {elem, addr()};
        break;
      default: {  // negative lengths, taken as 0
        bytes = elem;
        desc = {56, (shape & 8) ? std::uint8_t{6} : std::uint8_t{4}};
        alloc();
        const std::int64_t neg = -static_cast<std::int64_t>(1 + in.u8());
        if (desc.form == 4)
          slots = {static_cast<std::uint64_t>(neg), addr()};
        else
          slots = {(shape & 16) ? static_cast<std::uint64_t>(neg) : bytes, addr(),
                   (shape & 16) ? elem : static_cast<std::uint64_t>(neg)};
        break;
      }
    }
    for (std::size_t i = 0; i < bytes; ++i) store[i] = static_cast<char>(in.u8());
  }
  void alloc() { store.reset(new char[bytes]); }  // exactly its size, 0 included
  std::uint64_t addr() const { return reinterpret_cast<std::uintptr_t>(store.get()); }
};

struct storage {
  alignas(16) std::uint8_t bytes[256];
};

// i1 i2 i4 i8 l4 r4 r8 r16 c8 a12 i4(4) at their own aligned places; 176 on are guard bytes.
struct slot {
  std::uint8_t type;
  std::uint8_t form;
  std::size_t at;
  std::size_t len;
};
constexpr slot kVars[] = {{5, 3, 0, 1},     {7, 3, 16, 2},    {9, 3, 32, 4},   {11, 3, 48, 8},
                          {16, 3, 64, 4},   {26, 3, 80, 4},   {48, 3, 96, 8},  {50, 3, 112, 16},
                          {40, 3, 128, 16}, {56, 4, 144, 12}, {9, 5, 160, 16}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input in(data, size);
  run_scope scope;
  const std::uint8_t opts = in.u8();
  const bool write = (opts & 1) != 0;
  const bool split = (opts & 2) != 0;      // the items in two calls (entry, then _xmit)
  const bool into_file = (opts & 4) != 0;  // a READ item that is the internal file's own storage
  std::uint64_t flags = FOR_SF_ERR | FOR_SF_END | FOR_SF_FMT_TEXT;
  const std::uint8_t more = in.u8();
  for (std::size_t i = 0; i < sizeof kOptions / sizeof kOptions[0]; ++i)
    if (more & (1u << i)) flags |= kOptions[i];
  const std::string format = in.text(80);
  internal_file file;
  file.build(in);
  // Which variables the list holds, in which order: from the input.
  std::vector<int> order;
  const int count = in.u8() % 12;
  for (int i = 0; i < count; ++i) order.push_back(in.u8() % 11);

  storage s;
  std::memset(s.bytes, 0x5A, sizeof s.bytes);
  if (write)
    for (std::size_t i = 0; i < 176 && !in.empty(); ++i) s.bytes[i] = in.u8();
  const std::string outside(reinterpret_cast<const char*>(s.bytes), sizeof s.bytes);

  std::vector<for_item_desc> desc{file.desc};
  std::vector<std::uint64_t> slots(file.slots);
  std::vector<for_item_desc> desc2;
  std::vector<std::uint64_t> slots2;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const slot& v = kVars[order[i]];
    const bool second = split && i >= order.size() / 2;
    auto& d = second ? desc2 : desc;
    auto& sl = second ? slots2 : slots;
    if (into_file && !write && i == 0 && file.bytes > 0) {
      d.push_back({56, 4});
      sl.push_back(file.bytes);
      sl.push_back(file.addr());
      continue;
    }
    d.push_back({v.type, v.form});
    if (v.form == 4 || v.form == 5) sl.push_back(v.len);
    sl.push_back(reinterpret_cast<std::uintptr_t>(s.bytes + v.at));
  }
  if (split) {
    desc.push_back({FOR_TYPE_END_CALL, 0});
    desc2.push_back({FOR_TYPE_END_LIST, 0});
    if (slots2.empty()) slots2.push_back(0);
  } else {
    desc.push_back({FOR_TYPE_END_LIST, 0});
  }
  const for_fmt_text text{static_cast<std::int32_t>(format.size()), format.data()};
  for_iocb cb{};
  std::int32_t r = write ? for_write_int_fmt(&cb, flags, desc.data(), slots.data(), &text)
                         : for_read_int_fmt(&cb, flags, desc.data(), slots.data(), &text);
  if (split && r == 0 && cb.lub)
    r = write ? for_write_int_fmt_xmit(&cb, desc2.data(), slots2.data())
              : for_read_int_fmt_xmit(&cb, desc2.data(), slots2.data());
  if (cb.lub) std::abort();  // every statement ends, normally or not
  if (r < -1) std::abort();
  for (std::size_t i = 176; i < sizeof s.bytes; ++i)
    if (s.bytes[i] != 0x5A) std::abort();
  // A WRITE reads its items and stores only into the internal file.
  if (write && std::memcmp(outside.data(), s.bytes, sizeof s.bytes) != 0) std::abort();
  return 0;
}
