// User-defined derived-type transfers inside list-directed statements on internal files: the
// child works in the parent's records and moves through them as the parent does, and the
// parent frees nothing of a formatted child's state.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "format/format.h"
#include "read_support.h"
#include "zorbelrt/fmt_read.h"
#include "zorbelrt/fmt_write.h"

using namespace zrt::test;

namespace {

// The derived type the tests transfer. Each child gets it as a plain address and casts it back, so
// the object handed to udio must be a pair2.
struct pair2 {
  std::int32_t a, b;
};

// The child's argument list has no room for a test's own data, so the format travels through this
// global. Set it before the parent statement starts; the child takes its length with strlen when
// it runs.
const char* g_format = "";

// Writes both components with a formatted WRITE of its own on the unit the parent hands over. It
// uses a fresh control block, and FOR_SF_ERR makes an error come back as the result, which goes to
// the parent through iostat.
void formatted_output(void* object, std::int32_t* unit, const char*, void*, std::int32_t* iostat,
                      char*, std::int64_t, std::int64_t) {
  auto* p = static_cast<pair2*>(object);
  for_iocb cb{};
  call_items it;
  it.by_address(9, &p->a).by_address(9, &p->b).end_list();
  const for_fmt_text t{static_cast<std::int32_t>(std::strlen(g_format)), g_format};
  *iostat = for_write_seq_fmt(&cb, *unit, FOR_SF_ERR | FOR_SF_FMT_TEXT, it.desc.data(),
                              it.slots.data(), &t);
}

void formatted_input(void* object, std::int32_t* unit, const char*, void*, std::int32_t* iostat,
                     char*, std::int64_t, std::int64_t) {
  auto* p = static_cast<pair2*>(object);
  for_iocb cb{};
  call_items it;
  // Only the first component is read, so the text that follows stays for the parent's next item.
  it.by_address(9, &p->a).end_list();
  const for_fmt_text t{static_cast<std::int32_t>(std::strlen(g_format)), g_format};
  *iostat = for_read_seq_fmt(&cb, *unit, FOR_SF_ERR | FOR_SF_END | FOR_SF_FMT_TEXT, it.desc.data(),
                             it.slots.data(), &t);
}

void list_input(void* object, std::int32_t* unit, const char*, void*, std::int32_t* iostat, char*,
                std::int64_t, std::int64_t) {
  auto* p = static_cast<pair2*>(object);
  for_iocb cb{};
  call_items it;
  it.by_address(9, &p->a).by_address(9, &p->b).end_list();
  *iostat = for_read_seq_lis(&cb, *unit, FOR_SF_ERR | FOR_SF_END, it.desc.data(), it.slots.data());
}

// The width a default integer has in list-directed output: right-justified in 12 columns. The
// longest 32-bit value has 11 characters, so the subtraction cannot go below zero.
std::string i12(int v) {
  std::string s = std::to_string(v);
  return std::string(12 - s.size(), ' ') + s;
}

TEST(ListInternalChildren, FormattedOutputGoesIntoTheParentsRecords) {
  struct row {
    const char* format;
    std::string want;  // two records of 20
  } rows[] = {
      {"(I2,I2)", i12(1) + " 4 5    " + i12(2) + std::string(8, ' ')},
      // The child's slash begins the parent's next record; the parent goes on after it.
      {"(I2,/,I2)", i12(1) + " 4      " + " 5" + i12(2) + std::string(6, ' ')},
  };
  // In the first row the child ends at column 16 of 20. The parent's next value needs 12 columns,
  // so the rest is blank and the 2 opens the second record.
  for (const row& r : rows) {
    g_format = r.format;
    // Dots show up any column that was neither written nor padded with blanks.
    std::string file(2 * 20, '.');
    pair2 p{4, 5};
    std::int32_t one = 1, two = 2;
    call_items it;
    it.array(56, file.data(), file.size(), 20)
        .by_address(9, &one)
        .udio(&p, reinterpret_cast<void*>(&formatted_output))
        .by_address(9, &two)
        .end_list();
    for_iocb cb{};
    EXPECT_EQ(for_write_int_lis(&cb, FOR_SF_ERR, it.desc.data(), it.slots.data()), 0) << r.format;
    EXPECT_EQ(file, r.want) << r.format;
  }
}

TEST(ListInternalChildren, FormattedInputReadsOnInTheParentsRecord) {
  g_format = "(I2)";
  // The parent takes the 1 in column 1, the child's I2 takes columns 2 and 3 (" 2"), and the
  // parent goes on at column 4 with the 3. Had the child's READ ended the record, the 3 would be
  // lost.
  std::string line = "1 23 4";
  pair2 p{0, 0};
  std::int32_t one = 0, two = 0;
  call_items it;
  it.text(line.data(), line.size())
      .by_address(9, &one)
      .udio(&p, reinterpret_cast<void*>(&formatted_input))
      .by_address(9, &two);
  EXPECT_EQ(read_internal(FOR_SF_ERR | FOR_SF_END, it), 0);
  EXPECT_EQ(one, 1);
  EXPECT_EQ(p.a, 2);
  EXPECT_EQ(two, 3);
}

// A list-directed child READ goes on into the parent's next element, as the parent would.
TEST(ListInternalChildren, ListInputCrossesTheParentsRecords) {
  // Three records of four characters: the parent reads 1, the child reads 2 and then 3 from the
  // second record, and the parent finds 4 in the third. The length passed is 12, which leaves out
  // the terminating null.
  char recs[] = "1 2 3   4   ";
  pair2 p{-1, -1};
  std::int32_t first = -1, last = -1;
  call_items it;
  it.array(56, recs, 12, 4)
      .by_address(9, &first)
      .udio(&p, reinterpret_cast<void*>(&list_input))
      .by_address(9, &last);
  EXPECT_EQ(read_internal(FOR_SF_ERR | FOR_SF_END, it), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(p.a, 2);
  EXPECT_EQ(p.b, 3);
  EXPECT_EQ(last, 4);
}

}  // namespace
