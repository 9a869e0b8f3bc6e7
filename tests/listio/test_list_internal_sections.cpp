// List-directed READ and WRITE on internal files given as array sections: a section whose
// elements are not one run of storage is refused before anything is read or written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "read_support.h"

using namespace zrt::test;

namespace {

constexpr for_stmt_flags k_err = FOR_SF_ERR | FOR_SF_END;
constexpr std::int64_t k_cell = 12;

// A one-dimensional CHARACTER(12) section of two elements from `first`, `stride` bytes apart.
void section(call_items& it, char* first, std::int64_t stride) {
  it.desc.push_back({FOR_TYPE_CHARACTER, 8});
  for (std::uint64_t s :
       {std::uint64_t{1}, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(first)),
        static_cast<std::uint64_t>(k_cell), std::uint64_t{1}, std::uint64_t{2},
        static_cast<std::uint64_t>(stride)})
    it.slots.push_back(s);
}

std::int32_t write_internal(for_stmt_flags flags, call_items& items) {
  for_iocb cb{};
  items.end_list();
  return for_write_int_lis(&cb, flags, items.desc.data(), items.slots.data());
}

struct section_case {
  const char* name;
  int first;            // the section's first cell
  std::int64_t stride;  // bytes
  std::int32_t rc;
};

// clang-format off
const section_case k_cases[] = {
    {"every cell", 0, k_cell, 0},
    {"every other cell", 0, 2 * k_cell, 48},
    {"backwards from the last cell", 3, -k_cell, 48},
};
// clang-format on

TEST(ListInternalSections, WriteTouchesOnlyAContiguousSection) {
  for (const section_case& c : k_cases) {
    char cells[4][k_cell];
    std::memset(cells, 'z', sizeof cells);
    std::int32_t v[2] = {1, 2};
    call_items it;
    section(it, cells[c.first], c.stride);
    it.by_address(9, &v[0]).by_address(9, &v[1]);
    EXPECT_EQ(write_internal(k_err, it), c.rc) << c.name;
    const std::string all(&cells[0][0], sizeof cells);
    if (c.rc == 0)
      EXPECT_EQ(all, "           1           2" + std::string(2 * k_cell, 'z')) << c.name;
    else
      EXPECT_EQ(all, std::string(sizeof cells, 'z')) << c.name;
  }
}

TEST(ListInternalSections, ReadTakesOnlyAContiguousSection) {
  for (const section_case& c : k_cases) {
    char cells[4][k_cell];
    for (int k = 0; k < 4; ++k) {
      std::memset(cells[k], ' ', k_cell);
      cells[k][0] = static_cast<char>('1' + k);
    }
    std::int32_t v[2] = {-1, -1};
    call_items it;
    section(it, cells[c.first], c.stride);
    it.by_address(9, &v[0]).by_address(9, &v[1]);
    EXPECT_EQ(read_internal(k_err, it), c.rc) << c.name;
    EXPECT_EQ(v[0], c.rc == 0 ? 1 : -1) << c.name;
    EXPECT_EQ(v[1], c.rc == 0 ? 2 : -1) << c.name;
  }
}

// A file of no characters may come at no address.  Both statements end at once (nothing to
// read, no record to write), and the work copy is still freed: LeakSanitizer checks that.
TEST(ListInternalSections, AFileOfNoCharactersAtNoAddress) {
  for (const bool array : {false, true}) {
    for (const bool write : {false, true}) {
      std::int32_t v = 7;
      call_items it;
      if (array) {
        it.desc.push_back({FOR_TYPE_CHARACTER, 6});
        for (std::uint64_t s : {std::uint64_t{0}, std::uint64_t{0}, std::uint64_t{4}})
          it.slots.push_back(s);
      } else {
        it.desc.push_back({FOR_TYPE_CHARACTER, 4});
        for (std::uint64_t s : {std::uint64_t{0}, std::uint64_t{0}}) it.slots.push_back(s);
      }
      it.by_address(9, &v);
      const std::int32_t rc = write ? write_internal(k_err, it) : read_internal(k_err, it);
      EXPECT_NE(rc, 0) << "array " << array << " write " << write;
      EXPECT_EQ(v, 7) << "array " << array << " write " << write;
    }
  }
}

}  // namespace
