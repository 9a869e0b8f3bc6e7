// List-directed WRITE on an internal file and on an external unit over arbitrary item lists:
// every type code with values, addresses, character items and arrays of the fuzz bytes, the
// statement options, and records of any length.  IOSTAT= is always given: every failure is a
// number, the internal file is never written past its end, and nothing is left connected.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "records/for_desc_item.h"
#include "support/fuzz_env.h"
#include "zorbelrt/iocb.h"
#include "zorbelrt/listio.h"

using namespace zrt::fuzz;

namespace {

// Option bits of the statement flags the list-directed WRITE entries read; ERR= is always on.
constexpr std::uint64_t kFlagMask = (1ull << 7) | (1ull << 18) | (1ull << 26) | (1ull << 27) |
                                    (1ull << 29) | (1ull << 30) | (1ull << 31) | (1ull << 32) |
                                    (1ull << 39) | (1ull << 42);

struct items {
  std::vector<for_item_desc> desc;
  std::vector<std::uint64_t> slots;
};

// Data the items point into: copied from the input, with room past every item.
struct pool {
  alignas(16) std::uint8_t bytes[512];
};

void add_items(input& in, items& it, pool& p, int count) {
  for (int i = 0; i < count && !in.empty(); ++i) {
    // The data type codes compiled code gives list-directed output, with their sizes.
    static const std::uint8_t types[] = {5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 25,
                                         26, 28, 29, 31, 40, 42, 43, 44, 45, 46, 48, 50, 52, 56};
    const std::uint8_t type = types[in.u8() % sizeof types];
    const int words = type == 52                                                             ? 4
                      : (type == 40 || type == 42 || type == 43 || type == 44 || type == 50) ? 2
                                                                                             : 1;
    const std::uint8_t k = in.u8();
    // Numbers lie at addresses of their own alignment, as compiled code places them.
    const std::size_t at = in.u8() % 256;
    const std::size_t num_at = at & ~std::size_t{15};
    switch (k % 4) {
      case 0:  // the value in its slot
        if (type == 56) {
          it.desc.push_back({9, 1});
          it.slots.push_back(in.u64());
          break;
        }
        it.desc.push_back({type, 1});
        for (int w = 0; w < words; ++w) it.slots.push_back(in.u64());
        break;
      case 1:  // by address
        it.desc.push_back({type == 56 ? std::uint8_t{9} : type, 3});
        it.slots.push_back(reinterpret_cast<std::uintptr_t>(p.bytes + num_at));
        break;
      case 2: {  // a CHARACTER value
        it.desc.push_back({56, 4});
        it.slots.push_back(in.u8() % 200);
        it.slots.push_back(reinterpret_cast<std::uintptr_t>(p.bytes + at));
        break;
      }
      default: {  // an array of whole elements inside the pool
        // Elements of the type's own size, as compiled code describes an array.
        const std::uint8_t t = type == 56 ? std::uint8_t{9} : type;
        const std::uint64_t elem = static_cast<std::uint64_t>(for_type_size_table[t].size);
        const std::uint64_t n = in.u8() % 16;
        it.desc.push_back({t, 6});
        it.slots.push_back(std::min<std::uint64_t>(n * elem, 256));
        it.slots.push_back(reinterpret_cast<std::uintptr_t>(p.bytes + num_at));
        it.slots.push_back(elem);
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run_scope scope;
  input in(data, size);
  pool p{};
  for (std::size_t i = 0; i < sizeof p.bytes; ++i) p.bytes[i] = in.u8();
  const std::uint8_t mode = in.u8();
  const std::uint64_t flags = FOR_SF_ERR | (in.u64() & kFlagMask);
  const int calls = 1 + in.u8() % 3;

  if (mode & 1) {
    // Internal: the file is a CHARACTER variable with a guard after it.
    const std::size_t len = in.u8() % 160;
    std::vector<char> file(len + 16, '#');
    items it;
    it.desc.push_back({56, 4});
    it.slots.push_back(len);
    it.slots.push_back(reinterpret_cast<std::uintptr_t>(file.data()));
    add_items(in, it, p, in.u8() % 12);
    it.desc.push_back({FOR_TYPE_END_LIST, 0});
    for_iocb cb{};
    (void)for_write_int_lis(&cb, flags, it.desc.data(), it.slots.data());
    for (std::size_t i = len; i < file.size(); ++i)
      if (file[i] != '#') std::abort();
    return 0;
  }

  // External: unit 60 named by FORT60 in the private folder, a record length maybe given.
  const std::string name = "unit60.txt";
  set_env("FORT60", &name);
  std::string recl;
  if (mode & 2) recl = std::to_string(1 + in.u8() % 100);
  set_env("FORT_FMT_RECL", (mode & 2) ? &recl : nullptr);
  for (int c = 0; c < calls; ++c) {
    items it;
    add_items(in, it, p, in.u8() % 12);
    it.desc.push_back({FOR_TYPE_END_LIST, 0});
    for_iocb cb{};
    if (for_write_seq_lis(&cb, 60, flags, it.desc.data(), it.slots.data()) != 0) break;
  }
  set_env("FORT60", nullptr);
  set_env("FORT_FMT_RECL", nullptr);
  return 0;
}
