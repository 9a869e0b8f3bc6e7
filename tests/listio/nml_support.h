// Building namelist groups as compiled code lays them out.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "list_support.h"

namespace zrt::test {

// One dimension of a section; its three values go into the slots in this order.
struct bounds {
  std::int64_t lower, upper, stride;
};

// A namelist group: the item list of one call (internal file first for the internal form).
struct nml_group {
  std::vector<for_item_desc> desc;
  std::vector<std::uint64_t> slots;
  std::vector<std::size_t> marker_at;  // open type-60 markers: index of their count slot
  // Index of each open marker's descriptor. It grows and shrinks together with marker_at, so the
  // last entries of both belong to the innermost open list.
  std::vector<std::size_t> marker_desc;

  nml_group& name(const char* s) { return text(s, std::strlen(s)); }
  nml_group& text(const char* p, std::size_t n) {
    desc.push_back({56, 4});
    slots.push_back(n);
    slots.push_back(reinterpret_cast<std::uintptr_t>(p));
    return *this;
  }
  // The slot holds the address, not the value, so the object must still exist when the statement
  // runs.
  nml_group& scalar(std::uint8_t type, const void* p) {
    desc.push_back({type, 3});
    slots.push_back(reinterpret_cast<std::uintptr_t>(p));
    return *this;
  }
  // A whole contiguous array: {byte length, address, element length}.
  nml_group& array(std::uint8_t type, const void* p, std::uint64_t bytes, std::uint64_t elem) {
    desc.push_back({type, 6});
    slots.push_back(bytes);
    slots.push_back(reinterpret_cast<std::uintptr_t>(p));
    slots.push_back(elem);
    return *this;
  }
  // A shaped section: form 8 with the element length, else form 7.
  nml_group& section(std::uint8_t type, const void* base, std::initializer_list<bounds> dims,
                     std::int64_t elem = 0) {
    // The form decides how many slots follow: rank and base, the element length for form 8 only,
    // then three per dimension. One dimension {1, 10, 2} without an element length takes five
    // slots: 1, base, 1, 10, 2.
    desc.push_back({type, static_cast<std::uint8_t>(elem ? 8 : 7)});
    slots.push_back(dims.size());
    slots.push_back(reinterpret_cast<std::uintptr_t>(base));
    if (elem) slots.push_back(static_cast<std::uint64_t>(elem));
    for (const bounds& b : dims) {
      slots.push_back(static_cast<std::uint64_t>(b.lower));
      slots.push_back(static_cast<std::uint64_t>(b.upper));
      slots.push_back(static_cast<std::uint64_t>(b.stride));
    }
    return *this;
  }
  nml_group& udio(void* object, void* proc) {
    // The procedure goes in before the object, the reverse of the parameter order.
    desc.push_back({63, 11});
    slots.push_back(reinterpret_cast<std::uintptr_t>(proc));
    slots.push_back(reinterpret_cast<std::uintptr_t>(object));
    return *this;
  }
  // A derived-type object: its item (type 56) and the opening marker of its components.
  nml_group& derived(const void* p, std::uint64_t bytes, std::uint64_t elem) {
    desc.push_back({56, 6});
    slots.push_back(bytes);
    slots.push_back(reinterpret_cast<std::uintptr_t>(p));
    slots.push_back(elem);
    return open_components();
  }
  nml_group& derived_section(const void* base, std::initializer_list<bounds> dims,
                             std::int64_t elem) {
    section(56, base, dims, elem);
    return open_components();
  }
  // The marker owns two slots, a zero and the count. The count is not known yet, so a zero holds
  // its place and its index is kept for close().
  nml_group& open_components() {
    marker_desc.push_back(desc.size());
    desc.push_back({60, 1});
    slots.push_back(0);
    marker_at.push_back(slots.size());
    slots.push_back(0);
    return *this;
  }
  // Closes the innermost component list; the count names every entry of it.
  nml_group& close() {
    desc.push_back({61, 0});
    // The closing entry is already in the list, so the count takes in both markers. With the
    // opening marker at index 2, a name, a scalar and the closing entry make the size 6 and the
    // count 4. Entries of a nested list count for the outer one too. There must be an open list,
    // as back() on an empty vector is undefined.
    const std::size_t count = desc.size() - marker_desc.back();
    slots[marker_at.back()] = count;
    marker_at.pop_back();
    marker_desc.pop_back();
    return *this;
  }
  nml_group& end() {
    desc.push_back({FOR_TYPE_END_LIST, 0});
    return *this;
  }
};

inline std::int32_t write_nml(std::int32_t unit, for_stmt_flags flags, nml_group& g,
                              keywords* kw = nullptr) {
  for_iocb cb{};
  // The terminator must go in before data() is called, because push_back may move the arrays. It
  // stays in the caller's group, so items added after the call would land behind it.
  g.end();
  // The keyword list is passed as it stands, so the caller must have ended it with done().
  if (kw)
    return for_write_seq_nml(&cb, unit, flags | kw_flags, g.desc.data(), g.slots.data(),
                             kw->list.data(), kw->values.data());
  return for_write_seq_nml(&cb, unit, flags, g.desc.data(), g.slots.data());
}

// No unit is passed; the first item of the group supplies the internal file.
inline std::int32_t write_nml_internal(for_stmt_flags flags, nml_group& g,
                                       keywords* kw = nullptr) {
  for_iocb cb{};
  g.end();
  if (kw)
    return for_write_int_nml(&cb, flags | kw_flags, g.desc.data(), g.slots.data(),
                             kw->list.data(), kw->values.data());
  return for_write_int_nml(&cb, flags, g.desc.data(), g.slots.data());
}

}  // namespace zrt::test

namespace zrt::test {

// Takes the same layout as the write, but here the addresses in the slots are where the values are
// stored, so they must point to writable objects although the builders accept const pointers.
inline std::int32_t read_nml(std::int32_t unit, for_stmt_flags flags, nml_group& g,
                             keywords* kw = nullptr) {
  for_iocb cb{};
  g.end();
  if (kw)
    return for_read_seq_nml(&cb, unit, flags | kw_flags, g.desc.data(), g.slots.data(),
                            kw->list.data(), kw->values.data());
  return for_read_seq_nml(&cb, unit, flags, g.desc.data(), g.slots.data());
}

inline std::int32_t read_nml_internal(for_stmt_flags flags, nml_group& g) {
  for_iocb cb{};
  g.end();
  return for_read_int_nml(&cb, flags, g.desc.data(), g.slots.data());
}

}  // namespace zrt::test
