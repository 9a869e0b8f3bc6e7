// List-directed READ over arbitrary record text: the value scanner, repeat counts, complex
// constants and character values across records, on an internal file (elements of any
// length) and on an external unit, into items of every type list-directed input takes.
// IOSTAT= and END= are always given: every failure is a number, no item is written past its
// storage, and nothing is left connected.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/fuzz_env.h"
#include "zorbelrt/iocb.h"
#include "zorbelrt/listio.h"

using namespace zrt::fuzz;

namespace {

// Option bits of the statement flags list-directed READ reads; ERR= and END= always on.
constexpr std::uint64_t kFlagMask = (1ull << 7) | (1ull << 18) | (1ull << 27) | (1ull << 29) |
                                    (1ull << 30) | (1ull << 31) | (1ull << 37);

struct items {
  std::vector<for_item_desc> desc;
  std::vector<std::uint64_t> slots;
};

// Every type code list-directed input is given, with its element size.
struct type_size {
  std::uint8_t type;
  std::uint8_t size;
};
constexpr type_size kTypes[] = {{5, 1},  {6, 1},  {7, 2},  {8, 2},  {9, 4},   {10, 4},  {11, 8},
                                {12, 8}, {13, 4}, {14, 1}, {15, 2}, {16, 4},  {17, 8},  {25, 4},
                                {26, 4}, {28, 4}, {29, 4}, {31, 4}, {40, 8},  {42, 8},  {43, 8},
                                {44, 8}, {45, 8}, {46, 8}, {48, 8}, {50, 16}, {52, 16}, {56, 0}};

bool complex_type(std::uint8_t t) {
  return t == 28 || t == 29 || t == 31 || t == 40 || t == 42 || t == 43 || t == 44 || t == 52;
}

// Items into `pool`, each inside it.
void add_items(input& in, items& it, std::uint8_t* pool, std::size_t pool_size) {
  const int count = 1 + in.u8() % 6;
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    const type_size ts = kTypes[in.u8() % (sizeof kTypes / sizeof kTypes[0])];
    const std::size_t elem = ts.type == 56 ? 1 + in.u8() % 40 : ts.size;
    const std::size_t per = complex_type(ts.type) ? 2 * elem : elem;
    const std::size_t n = in.u8() % 4;  // 0: a scalar; else an array of n - 1 elements
    const std::size_t bytes = n == 0 ? per : (n - 1) * per;
    at = (at + 15) & ~std::size_t{15};
    if (at + bytes > pool_size) break;
    void* p = pool + at;
    at += bytes;
    if (n == 0 && ts.type == 56) {
      it.desc.push_back({56, 4});
      it.slots.push_back(elem);
      it.slots.push_back(reinterpret_cast<std::uintptr_t>(p));
    } else if (n == 0) {
      it.desc.push_back({ts.type, 3});
      it.slots.push_back(reinterpret_cast<std::uintptr_t>(p));
    } else {
      it.desc.push_back({ts.type, 6});
      it.slots.push_back(bytes);
      it.slots.push_back(reinterpret_cast<std::uintptr_t>(p));
      it.slots.push_back(elem);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input in(data, size);
  const std::uint64_t flags = (in.u64() & kFlagMask) | FOR_SF_ERR | FOR_SF_END;
  const std::uint8_t mode = in.u8();
  alignas(16) static std::uint8_t pool[2048];
  std::memset(pool, 0, sizeof pool);
  items first, second;
  add_items(in, first, pool, sizeof pool / 2);
  add_items(in, second, pool + sizeof pool / 2, sizeof pool / 2);
  first.desc.push_back({FOR_TYPE_END_CALL, 0});
  second.desc.push_back({FOR_TYPE_END_LIST, 0});
  // The rest of the input is the record text.
  std::string records;
  while (!in.empty()) records.push_back(static_cast<char>(in.u8()));

  for_iocb cb{};
  if (mode & 1) {
    // An internal file: a scalar, or an array of elements of 1 to 16 characters.
    const std::size_t elem = 1 + (mode >> 1) % 16;
    std::vector<char> file(records.begin(), records.end());
    items it;
    if (mode & 0x40) {
      it.desc.push_back({56, 4});
      it.slots.push_back(file.size());
      it.slots.push_back(reinterpret_cast<std::uintptr_t>(file.data()));
    } else {
      it.desc.push_back({56, 6});
      it.slots.push_back(file.size() - file.size() % elem);
      it.slots.push_back(reinterpret_cast<std::uintptr_t>(file.data()));
      it.slots.push_back(elem);
    }
    it.desc.insert(it.desc.end(), first.desc.begin(), first.desc.end());
    it.slots.insert(it.slots.end(), first.slots.begin(), first.slots.end());
    if (for_read_int_lis(&cb, flags, it.desc.data(), it.slots.data()) == 0 && cb.lub)
      for_read_int_lis_xmit(&cb, second.desc.data(), second.slots.data());
    return 0;
  }
  run_scope scope;
  {
    std::FILE* f = std::fopen("in.txt", "wb");
    if (!f) return 0;
    std::fwrite(records.data(), 1, records.size(), f);
    std::fclose(f);
  }
  const std::string name = "in.txt";
  set_env("FORT21", &name);
  if (for_read_seq_lis(&cb, 21, flags, first.desc.data(), first.slots.data()) == 0 && cb.lub)
    for_read_seq_lis_xmit(&cb, second.desc.data(), second.slots.data());
  set_env("FORT21", nullptr);
  close_all_units();
  return 0;
}
