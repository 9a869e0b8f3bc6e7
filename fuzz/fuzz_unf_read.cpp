// Outside bytes as an unformatted sequential file of each record form, read through the READ
// statement with item lists from the fuzz input: every statement ends with a result (never
// a crash, a loop or memory sized from a length word), and no item is written past its end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/fuzz_env.h"
#include "support/statement_list.h"
#include "zorbelrt/iocb.h"
#include "zorbelrt/transfer.h"
#include "zorbelrt/units.h"

using namespace zrt::fuzz;

namespace {

constexpr std::size_t k_guard = 16;

// One READ of a few items into guarded storage.
struct read_list {
  std::vector<for_item_desc> desc;
  std::vector<std::uint64_t> slots;
  std::vector<unsigned char> store;
  std::vector<std::pair<std::size_t, std::size_t>> items;  // offset, length in store

  void build(input& in) {
    const int count = in.u8() % 5;
    std::size_t at = 0;
    struct kind {
      std::uint8_t type;
      std::size_t len;
    } kinds[] = {{9, 4}, {48, 8}, {40, 16}, {7, 2}, {56, 0}, {9, 0}};
    for (int i = 0; i < count; ++i) {
      const kind k = kinds[in.u8() % 6];
      std::size_t len = k.len;
      if (len == 0) len = 1 + in.u8() % 64 * (k.type == 56 ? 1 : 4);
      if (k.type == 9 && k.len == 0) len = 4 * (1 + in.u8() * 300u);  // up to past the read chunk
      items.push_back({at, len});
      at += len + k_guard;
      desc.push_back({k.type, static_cast<std::uint8_t>(k.len ? 3 : k.type == 56 ? 4 : 6)});
    }
    store.assign(at, 0xA5);
    for (std::size_t i = 0; i < items.size(); ++i) {
      unsigned char* p = store.data() + items[i].first;
      const std::size_t len = items[i].second;
      if (desc[i].form == 3) {
        slots.push_back(reinterpret_cast<std::uintptr_t>(p));
      } else if (desc[i].form == 4) {
        slots.push_back(len);
        slots.push_back(reinterpret_cast<std::uintptr_t>(p));
      } else {
        slots.push_back(len);
        slots.push_back(reinterpret_cast<std::uintptr_t>(p));
        slots.push_back(4);
      }
    }
    desc.push_back({FOR_TYPE_END_LIST, 0});
    if (slots.empty()) slots.push_back(0);
  }
  bool guards_intact() const {
    for (const auto& it : items)
      for (std::size_t g = 0; g < k_guard; ++g)
        if (store[it.first + it.second + g] != 0xA5) return false;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run_scope scope;
  input in(data, size);
  const std::uint8_t sel = in.u8();
  const std::string script = in.text(64);
  // The rest of the input is the file.
  in.rest_to_file("unf.bin");
  specifier_list open;
  open.text(FOR_SPEC_FILE, "unf.bin");
  open.text(FOR_SPEC_FORM, "UNFORMATTED");
  open.text(FOR_SPEC_STATUS, "OLD");
  std::uint64_t flags = 1;  // IOSTAT=
  switch (sel % 6) {
    case 1:
      open.text(FOR_SPEC_RECORDTYPE, "VARIABLE");
      break;
    case 2:
      open.text(FOR_SPEC_RECORDTYPE, "FIXED");
      open.value(11, FOR_SPEC_RECL8, 1 + (sel >> 4));
      break;
    case 3:
      open.text(FOR_SPEC_RECORDTYPE, "SEGMENTED");
      break;
    case 4:
      open.text(FOR_SPEC_ACCESS, "STREAM");
      break;
    case 5:
      flags |= 1ull << 29;  // the byte-blocked form
      break;
    default:
      break;
  }
  if (sel & 8) open.text(FOR_SPEC_CONVERT, (sel & 64) ? "IBM" : "BIG_ENDIAN");
  for_iocb o{};
  if (for_open(&o, 61, flags, open.list(), open.values()) != 0) return 0;
  input items(reinterpret_cast<const std::uint8_t*>(script.data()), script.size());
  for (int k = 0; k < 400; ++k) {
    read_list l;
    l.build(items);
    for_iocb cb{};
    const std::int32_t r = for_read_seq(&cb, 61, FOR_SF_ERR | FOR_SF_END, l.desc.data(),
                                        l.slots.data());
    if (cb.lub != nullptr || !l.guards_intact()) std::abort();
    if (r == -1 || (r != 0 && k > 200)) break;
    if (items.empty()) items = input(reinterpret_cast<const std::uint8_t*>(script.data()),
                                     script.size());
  }
  close_all_units();
  return 0;
}
