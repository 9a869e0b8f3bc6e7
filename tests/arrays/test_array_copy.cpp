// Copy-in and copy-out of array sections, checked element by element against a plain walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "zorbelrt/arrays.h"
#include "zorbelrt/diagnostics.h"

namespace {

using dv8 = DOPE_VECTOR_N(8);
// Describes array sections by descriptor, has the runtime gather each into a packed temporary,
// changes the temporary and has it scattered back. The expected bytes come from element_offsets, a
// slow walk that shares no code with the runtime. A contiguous section must come back as its own
// base address, with copy-out leaving the parent alone. Further tests cover empty arrays and
// element counts that do not fit 64 bits, the latter with a handler that records the message in
// g_last_message and goes on.
dope_vector* as_dv(dv8& d) { return reinterpret_cast<dope_vector*>(&d); }

// The flag contiguous is the expected answer, not an input: it says whether copy-in should hand
// back the array itself. base_offset is where the first element lies, so with negative strides it
// points towards the high end of the section. Entries past rank stay zero and are not read by the
// test.
struct section_case {
  const char* what;
  std::size_t length;  // element length
  std::int64_t rank;
  std::int64_t extent[8];
  std::int64_t stride[8];  // bytes
  std::int64_t lower[8];
  std::int64_t base_offset;  // bytes into the parent
  std::uint64_t flags;
  bool contiguous;
};

// Byte offsets of the elements in array element order, the first dimension fastest.
std::vector<std::int64_t> element_offsets(const section_case& c) {
  std::vector<std::int64_t> out;
  std::int64_t count = 1;
  // A negative extent counts as zero, and one empty dimension makes the whole count zero.
  for (std::int64_t k = 0; k < c.rank; ++k) count *= c.extent[k] > 0 ? c.extent[k] : 0;
  std::vector<std::int64_t> index(static_cast<std::size_t>(c.rank), 0);
  for (std::int64_t e = 0; e < count; ++e) {
    std::int64_t off = c.base_offset;
    for (std::int64_t k = 0; k < c.rank; ++k) off += index[k] * c.stride[k];
    out.push_back(off);
    // Counts like an odometer: an index that reaches its extent goes back to 0 and the next
    // dimension moves on by one. For extents {4, 3}, strides {-8, -80} and base offset 184, the
    // offsets are 184, 176, 168, 160, then 104. Lower bounds play no part, since the base already
    // points at the first element.
    for (std::int64_t k = 0; k < c.rank && ++index[k] == c.extent[k]; ++k) index[k] = 0;
  }
  return out;
}

TEST(ArrayCopy, SectionsGatherAndScatterElementByElement) {
  // Contiguity depends on the strides or on the flag: {3, 4} with strides {8, 24} is packed
  // because 24 = 3 * 8, while {10, 3} with {8, 160} has gaps because packed columns would be 80
  // bytes apart.
  const section_case cases[] = {
      {"contiguous rank 2", 8, 2, {3, 4}, {8, 24}, {1, 1}, 0, 0, true},
      {"flag 0x4 whatever the strides", 8, 2, {3, 4}, {16, 100}, {1, 1}, 0, DV_CONTIGUOUS, true},
      {"rank 1 every other element", 8, 1, {5}, {16}, {1}, 0, 0, false},
      {"lower bounds 0 gather the same", 8, 1, {5}, {16}, {0}, 0, 0, false},
      {"lower bounds 5 gather the same", 8, 1, {5}, {16}, {5}, 0, 0, false},
      {"negative stride", 8, 1, {6}, {-8}, {1}, 5 * 8, 0, false},
      {"2-D negative strides both ways", 8, 2, {4, 3}, {-8, -80}, {1, 1}, 2 * 80 + 3 * 8, 0, false},
      {"2-D dense rows, strided columns", 8, 2, {10, 3}, {8, 160}, {1, 1}, 0, 0, false},
      {"2-D zero stride", 4, 2, {3, 2}, {0, 4}, {1, 1}, 0, 0, false},
      {"one-byte elements", 1, 2, {7, 3}, {3, 40}, {1, 1}, 1, 0, false},
      {"two-byte elements", 2, 1, {9}, {6}, {1}, 0, 0, false},
      {"four-byte elements", 4, 3, {2, 3, 2}, {8, 20, 80}, {1, 1, 1}, 4, 0, false},
      {"sixteen-byte elements", 16, 2, {3, 3}, {32, 128}, {1, 1}, 0, 0, false},
      {"rank 3 with twelve-byte elements", 12, 3, {2, 3, 2}, {24, 60, 200}, {1, 1, 1}, 0, 0, false},
      {"component stride 24 of length 16", 16, 1, {5}, {24}, {1}, 8, 0, false},
      {"three-byte elements", 3, 1, {4}, {-5}, {1}, 30, 0, false},
      {"rank 8",
       4,
       8,
       {2, 2, 2, 2, 2, 2, 2, 3},
       {8, 16, 32, 64, 128, 256, 512, 1024},
       {1, 1, 1, 1, 1, 1, 1, 1},
       0,
       0,
       false},
      {"rank 7",
       2,
       7,
       {2, 1, 2, 3, 1, 2, 2},
       {4, 8, 8, 16, 48, 48, 96},
       {1, 1, 1, 1, 1, 1, 1},
       0,
       0,
       false},
  };
  for (const auto& c : cases) {
    // 4096 bytes hold every section that is walked; the rank 8 case reaches furthest, with its
    // last element at offset 3064.
    std::vector<unsigned char> parent(4096);
    for (std::size_t i = 0; i < parent.size(); ++i)
      parent[i] = static_cast<unsigned char>(i * 7 + 3);
    const std::vector<unsigned char> before = parent;
    dv8 d{};
    d.base = parent.data() + c.base_offset;
    d.element_length = c.length;
    d.flags = c.flags;
    d.rank = c.rank;
    for (std::int64_t k = 0; k < c.rank; ++k) d.dim[k] = {c.extent[k], c.stride[k], c.lower[k]};
    void* t = for_array_copy_in(as_dv(d));
    if (c.contiguous) {
      EXPECT_EQ(t, d.base) << c.what;
      // The address passed back equals the base, so there is no temporary to scatter and the
      // parent must stay as it was.
      for_array_copy_out(t, as_dv(d));
      EXPECT_EQ(parent, before) << c.what;
      continue;
    }
    ASSERT_NE(t, d.base) << c.what;
    ASSERT_NE(t, nullptr) << c.what;
    const auto offsets = element_offsets(c);
    auto* tmp = static_cast<unsigned char*>(t);
    // The temporary is packed in array element order, so element e starts at e * length whatever
    // the strides of the parent are.
    for (std::size_t e = 0; e < offsets.size(); ++e)
      ASSERT_EQ(std::memcmp(tmp + e * c.length, parent.data() + offsets[e], c.length), 0)
          << c.what << " element " << e;
    // The callee changes every element; copy-out writes them back and nothing else.
    for (std::size_t e = 0; e < offsets.size(); ++e)
      for (std::size_t b = 0; b < c.length; ++b)
        tmp[e * c.length + b] = static_cast<unsigned char>(0xC0 + e);
    // Built from the untouched copy, so the comparison also catches a write into the gaps between
    // elements.
    std::vector<unsigned char> want = before;
    for (std::size_t e = 0; e < offsets.size(); ++e)
      for (std::size_t b = 0; b < c.length; ++b)
        want[offsets[e] + b] = static_cast<unsigned char>(0xC0 + e);
    for_array_copy_out(t, as_dv(d));
    // In the zero-stride case three elements at a time share one offset, so the result would
    // depend on the order of writing; the comparison is left out there.
    if (c.stride[0] != 0) {  // with a zero stride the last write wins
      EXPECT_EQ(parent, want) << c.what;
    }
  }
}

TEST(ArrayCopy, ZeroExtentGivesATemporaryAndWritesNothing) {
  std::vector<double> parent(20, 1.5);
  for (int zero_dim = 0; zero_dim < 2; ++zero_dim) {
    dv8 d{};
    d.base = parent.data();
    d.element_length = 8;
    d.rank = 2;
    // Each pass empties one of the two dimensions and leaves the other with a normal extent.
    d.dim[0] = {zero_dim == 0 ? 0 : 3, 16, 1};
    d.dim[1] = {zero_dim == 1 ? 0 : 2, 80, 1};
    void* t = for_array_copy_in(as_dv(d));
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t, d.base);
    for_array_copy_out(t, as_dv(d));
    for (double v : parent) EXPECT_EQ(v, 1.5);
  }
}

// An empty dimension empties the array, however large the other extents are: there is
// nothing to gather and no size to overflow.
TEST(ArrayCopy, EmptyDimensionAfterHugeExtentsIsEmpty) {
  std::vector<double> parent(4, 1.5);
  for (int zero_dim = 0; zero_dim < 3; ++zero_dim) {
    dv8 d{};
    d.base = parent.data();
    d.element_length = 8;
    d.rank = 3;
    // Two extents of 2^40 already multiply to 2^80. With zero_dim = 2 the zero comes after both,
    // so a size check that stops at the first overflow would report an error for an empty array.
    for (int k = 0; k < 3; ++k)
      d.dim[k] = {k == zero_dim ? 0 : std::int64_t{1} << 40, 16 << k, 1};
    void* t = for_array_copy_in(as_dv(d));
    ASSERT_NE(t, nullptr) << zero_dim;
    EXPECT_NE(t, d.base) << zero_dim;
    for_array_copy_out(t, as_dv(d));
    for (double v : parent) EXPECT_EQ(v, 1.5);
  }
}

std::uint32_t g_last_message = 0;
std::int32_t note_and_continue(const std::uint32_t* message, const std::uint32_t*, const char*,
                               std::intptr_t*, std::uint32_t) {
  g_last_message = message[0];
  return 1;
}

// Only EXPECT checks are used after the handler is installed, because an ASSERT that failed would
// leave the test before the old handler is put back.
TEST(ArrayCopy, TemporaryTooLargeReports718) {
  for_user_error_handler old = nullptr;
  std::intptr_t old_context = 0;
  const std::intptr_t context = 0;
  for__establish_user_error_handler(note_and_continue, &context, &old, &old_context);
  double x[4] = {};
  dv8 d{};
  d.base = x;
  d.element_length = 8;
  d.rank = 2;
  // The element count does not fit 64 bits: never a wrapped-round small temporary.
  d.dim[0] = {std::int64_t{1} << 40, 16, 1};
  // The count is 2^80, which wraps to 0 in 64 bits and would look like an empty array.
  d.dim[1] = {std::int64_t{1} << 40, 16, 1};
  // Cleared just before the call, so the 718 checked below can only come from this copy-in.
  g_last_message = 0;
  void* t = for_array_copy_in(as_dv(d));
  EXPECT_EQ(g_last_message, 718u);
  // Continued: the callee gets the array itself, and copy-out does nothing.
  EXPECT_EQ(t, d.base);
  for_array_copy_out(t, as_dv(d));
  for__establish_user_error_handler(old, &old_context, nullptr, nullptr);
}

}  // namespace
