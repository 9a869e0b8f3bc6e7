// Building list-directed WRITE calls as compiled code lays them out: item-descriptor strings
// of 2-byte entries and 8-byte argument slots.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/tmpdir.h"
#include "units/for_close.h"
#include "units/units.h"
#include "units/for_lub.h"
#include "zorbelrt/iocb.h"
#include "zorbelrt/listio.h"

namespace zrt::test {

// Items of one call.
struct call_items {
  std::vector<for_item_desc> desc;
  std::vector<std::uint64_t> slots;

  call_items& by_address(std::uint8_t type, const void* p) {
    desc.push_back({type, 3});
    slots.push_back(reinterpret_cast<std::uintptr_t>(p));
    return *this;
  }
  call_items& inline_value(std::uint8_t type, std::uint64_t v) {
    desc.push_back({type, 1});
    slots.push_back(v);
    return *this;
  }
  call_items& text(const char* p, std::size_t n) {
    desc.push_back({56, 4});
    slots.push_back(n);
    slots.push_back(reinterpret_cast<std::uintptr_t>(p));
    return *this;
  }
  // An array of n elements of `elem` bytes.
  call_items& array(std::uint8_t type, const void* p, std::uint64_t bytes, std::uint64_t elem) {
    desc.push_back({type, 6});
    slots.push_back(bytes);
    slots.push_back(reinterpret_cast<std::uintptr_t>(p));
    slots.push_back(elem);
    return *this;
  }
  call_items& udio(void* object, void* proc) {
    desc.push_back({63, 11});
    slots.push_back(reinterpret_cast<std::uintptr_t>(proc));
    slots.push_back(reinterpret_cast<std::uintptr_t>(object));
    return *this;
  }
  call_items& end_call() {
    desc.push_back({FOR_TYPE_END_CALL, 0});
    return *this;
  }
  call_items& end_list() {
    desc.push_back({FOR_TYPE_END_LIST, 0});
    return *this;
  }
};

// A keyword list: CHARACTER values only ({length, address}).
struct keywords {
  std::vector<for_kw_entry> list;
  std::vector<std::uint64_t> values;
  keywords& text(std::uint8_t spec, const char* s) {
    list.push_back({56, 4, spec, 0});
    values.push_back(std::strlen(s));
    values.push_back(reinterpret_cast<std::uintptr_t>(s));
    return *this;
  }
  keywords& iomsg(char* buf, std::size_t n) {
    list.push_back({56, 4, FOR_KW_IOMSG, 0});
    values.push_back(n);
    values.push_back(reinterpret_cast<std::uintptr_t>(buf));
    return *this;
  }
  keywords& done() {
    list.push_back({FOR_TYPE_END_LIST, 0, 0, 0});
    return *this;
  }
};

constexpr for_stmt_flags kw_flags = FOR_SF_UPPER_VALID | FOR_SF_KEYWORDS;

// One list-directed WRITE of a single call to an external unit.
inline std::int32_t write_list(std::int32_t unit, for_stmt_flags flags, call_items& items,
                               keywords* kw = nullptr) {
  for_iocb cb{};
  items.end_list();
  if (kw)
    return for_write_seq_lis(&cb, unit, flags | kw_flags, items.desc.data(), items.slots.data(),
                             kw->list.data(), kw->values.data());
  return for_write_seq_lis(&cb, unit, flags, items.desc.data(), items.slots.data());
}

// A unit connected by the default rules to a file of the temporary folder (FORTn names it).
class file_unit {
 public:
  file_unit(const temp_dir& dir, std::int32_t unit);
  ~file_unit();
  // Closes the unit and returns the file's bytes.
  std::string contents();
  std::int32_t unit() const { return unit_; }

 private:
  std::int32_t unit_;
  std::string path_;
  std::string var_;
  bool closed_ = false;
};

// Closes a unit that a list-directed statement connected.
void close_unit(std::int32_t unit);

}  // namespace zrt::test
