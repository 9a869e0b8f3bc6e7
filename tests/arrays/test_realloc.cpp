// Reallocation of an allocatable assignment target, and the shape check.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zorbelrt/arrays.h"
#include "zorbelrt/diagnostics.h"

namespace {

using dv3 = DOPE_VECTOR_N(3);
// Room for three dimensions covers the ranks used here, and the cast gives the pointer type the
// entry points take.
dope_vector* as_dv(dv3& d) { return reinterpret_cast<dope_vector*>(&d); }

// The handler is a plain function, so it leaves what it saw in these two lists. The guard below
// clears them, so nothing carries over from an earlier test or case.
std::vector<std::uint32_t> g_numbers;
std::vector<std::string> g_lines;
// Records the message number and a copy of its text. The return value of 1 lets the program go on
// after a severe message, which the checks after the failing call depend on.
std::int32_t note_and_continue(const std::uint32_t* message, const std::uint32_t*, const char* line,
                               std::intptr_t*, std::uint32_t) {
  g_numbers.push_back(message[0]);
  g_lines.emplace_back(line);
  return 1;
}
// Installs the recording handler for its own lifetime and saves the previous one with its context.
// The destructor restores them, even when a failed ASSERT leaves the test early.
struct continue_after_messages {
  for_user_error_handler old = nullptr;
  std::intptr_t old_context = 0;
  continue_after_messages() {
    g_numbers.clear();
    g_lines.clear();
    const std::intptr_t context = 0;
    for__establish_user_error_handler(note_and_continue, &context, &old, &old_context);
  }
  ~continue_after_messages() {
    for__establish_user_error_handler(old, &old_context, nullptr, nullptr);
  }
};

// Rank 0 describes a scalar, and its extents and bounds are then ignored.
struct shape {
  std::uint64_t length;
  std::int64_t rank;
  std::int64_t extent[3];
  std::int64_t lower[3];
};

// Builds a descriptor without gaps: each stride is the element length times the extents before it.
// Length 8 with extents 3 and 4 gives strides 8 and 24.
dv3 packed(const shape& s, void* base, std::uint64_t flags) {
  dv3 d{};
  d.base = base;
  d.element_length = s.length;
  d.flags = flags;
  d.rank = s.rank;
  std::uint64_t stride = s.length;  // wraps for the sizes no allocation can give
  for (std::int64_t k = 0; k < s.rank; ++k) {
    d.dim[k] = {s.extent[k], static_cast<std::int64_t>(stride), s.lower[k]};
    stride *= static_cast<std::uint64_t>(s.extent[k]);
  }
  return d;
}

// Length 8 with extents 3 and 4 gives 96 bytes. A scalar gives its element length, and a single
// zero extent makes the result 0.
std::uint64_t bytes_of(const shape& s) {
  std::uint64_t n = s.length;
  for (std::int64_t k = 0; k < s.rank; ++k) n *= static_cast<std::uint64_t>(s.extent[k]);
  return n;
}

struct realloc_case {
  const char* what;
  shape target;
  bool target_defined;
  std::uint64_t target_flags;  // besides the defined bit
  shape source;
  // When true, the block and every byte of the descriptor must stay as they were, and the two
  // result fields are not looked at.
  bool kept;
  shape result;  // when reallocated
  std::uint64_t result_flags;
};

TEST(Realloc, Cases) {
  // These two bits belong to the target variable and not to its current block, so they have to
  // survive a reallocation.
  const std::uint64_t alloc_bits = DV_ALLOCATABLE | DV_FINAL_ELEMENTAL;
  const realloc_case cases[] = {
      {"same extents, other lower bounds: kept",
       {8, 2, {3, 4}, {1, 1}},
       true,
       DV_CONTIGUOUS,
       {8, 2, {3, 4}, {0, 0}},
       true,
       {},
       0},
      {"new shape",
       {8, 2, {3, 4}, {1, 1}},
       true,
       DV_CONTIGUOUS,
       {8, 2, {4, 3}, {0, 2}},
       false,
       {8, 2, {4, 3}, {0, 2}},
       DV_DEFINED | DV_CONTIGUOUS},
      {"new shape keeps the allocatable and finalization bits",
       {8, 2, {3, 4}, {1, 1}},
       true,
       alloc_bits,
       {8, 2, {4, 3}, {1, 1}},
       false,
       {8, 2, {4, 3}, {1, 1}},
       alloc_bits | DV_DEFINED | DV_CONTIGUOUS},
      {"character length 5 to 7",
       {5, 1, {6}, {1}},
       true,
       0,
       {7, 1, {6}, {1}},
       false,
       {7, 1, {6}, {1}},
       DV_DEFINED | DV_CONTIGUOUS},
      {"scalar source of the same length: kept",
       {4, 2, {3, 4}, {2, 2}},
       true,
       0,
       {4, 0, {}, {}},
       true,
       {},
       0},
      {"scalar source of another length keeps extents and bounds",
       {4, 2, {3, 4}, {2, -1}},
       true,
       DV_ALLOCATABLE,
       {12, 0, {}, {}},
       false,
       {12, 2, {3, 4}, {2, -1}},
       DV_ALLOCATABLE | DV_DEFINED | DV_CONTIGUOUS},
      {"undefined target takes the source's shape",
       {8, 2, {0, 0}, {1, 1}},
       false,
       DV_ALLOCATABLE,
       {8, 2, {2, 5}, {3, 1}},
       false,
       {8, 2, {2, 5}, {3, 1}},
       DV_ALLOCATABLE | DV_DEFINED | DV_CONTIGUOUS},
      {"undefined scalar target and scalar source",
       {8, 0, {}, {}},
       false,
       DV_ALLOCATABLE,
       {8, 0, {}, {}},
       false,
       {8, 0, {}, {}},
       DV_ALLOCATABLE | DV_DEFINED | DV_CONTIGUOUS},
      {"rank 3 with an empty dimension",
       {4, 3, {2, 2, 2}, {1, 1, 1}},
       true,
       0,
       {4, 3, {2, 0, 3}, {1, 1, 1}},
       false,
       {4, 3, {2, 0, 3}, {1, 1, 1}},
       DV_DEFINED | DV_CONTIGUOUS},
  };
  for (const auto& c : cases) {
    // Stays null for an undefined target, which therefore has no earlier block to give up.
    void* old = nullptr;
    if (c.target_defined) {
      ASSERT_EQ(for_allocate(bytes_of(c.target), &old, 0), 0);
    }
    dv3 t = packed(c.target, old, c.target_flags | (c.target_defined ? DV_DEFINED : 0));
    const dv3 before = t;
    // Eight bytes are enough even where the source shape describes 96, because the reallocation is
    // expected to use the descriptor and leave the elements unread.
    char source_data[8];
    dv3 s = packed(c.source, source_data, DV_DEFINED);
    void* got = for_realloc_lhs(as_dv(t), as_dv(s), 0);
    EXPECT_EQ(got, t.base) << c.what;
    if (c.kept) {
      EXPECT_EQ(got, old) << c.what;
      EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0) << c.what;
    } else {
      ASSERT_NE(got, nullptr) << c.what;
      // The expected strides are worked out afresh from the new shape: extents 4 and 3 with length
      // 8 give 8 and 32, whatever the source's own strides are.
      const dv3 want = packed(c.result, got, c.result_flags);
      EXPECT_EQ(t.element_length, want.element_length) << c.what;
      EXPECT_EQ(t.flags, want.flags) << c.what;
      EXPECT_EQ(t.rank, c.target.rank) << c.what;  // the rank word is the target's own
      for (std::int64_t k = 0; k < c.result.rank; ++k) {
        EXPECT_EQ(t.dim[k].extent, want.dim[k].extent) << c.what << " dim " << k;
        EXPECT_EQ(t.dim[k].stride, want.dim[k].stride) << c.what << " dim " << k;
        EXPECT_EQ(t.dim[k].lower_bound, want.dim[k].lower_bound) << c.what << " dim " << k;
      }
      // The whole new shape is writable (the address sanitizer would see an overrun).
      std::memset(got, 0x5C, bytes_of(c.result) ? bytes_of(c.result) : 1);
    }
    // One block is left in either case: the old one if it was kept, or its replacement. The old
    // block passed to the reallocation must not be freed again here.
    EXPECT_EQ(for_deallocate(t.base, 0), 0) << c.what;
  }
}

TEST(Realloc, ScalarIntoUndefinedArrayReports123) {
  continue_after_messages handler;
  // An array without storage has no shape of its own, and a scalar source offers none to take
  // over. The call must report 123 and leave the descriptor untouched.
  dv3 t = packed({8, 1, {4}, {1}}, nullptr, DV_ALLOCATABLE);
  const dv3 before = t;
  double x = 1;
  dv3 s = packed({8, 0, {}, {}}, &x, DV_DEFINED);
  EXPECT_EQ(for_realloc_lhs(as_dv(t), as_dv(s), 0), nullptr);
  EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
  EXPECT_EQ(g_numbers, std::vector<std::uint32_t>{123});
}

TEST(Realloc, FailedAllocationLeavesTheTargetUndefined) {
  void* old = nullptr;
  ASSERT_EQ(for_allocate(32, &old, 0), 0);
  dv3 t = packed({8, 1, {4}, {1}}, old, DV_DEFINED | DV_CONTIGUOUS | DV_ALLOCATABLE);
  char x[8];
  // 8 * 2^30 * 2^28 is 2^61 bytes. That fits 64 bits, so the size calculation succeeds and it is
  // the allocation itself that fails.
  dv3 s = packed({8, 2, {std::int64_t{1} << 30, std::int64_t{1} << 28}, {1, 1}}, x, DV_DEFINED);
  EXPECT_EQ(for_realloc_lhs(as_dv(t), as_dv(s), FOR_ALLOC_STAT), nullptr);
  // After the failure the descriptor owns nothing: the base is null, and the defined and
  // contiguous bits are gone. The test therefore has no block to free.
  EXPECT_EQ(t.base, nullptr);
  EXPECT_EQ(t.flags, static_cast<std::uint64_t>(DV_ALLOCATABLE));
  // A size product beyond 64 bits is refused before any allocation.
  dv3 t2 = packed({8, 0, {}, {}}, nullptr, 0);
  // Here the product is 2^83, which cannot be represented in 64 bits.
  dv3 huge = packed({8, 2, {std::int64_t{1} << 40, std::int64_t{1} << 40}, {1, 1}}, x, DV_DEFINED);
  EXPECT_EQ(for_realloc_lhs(as_dv(t2), as_dv(huge), FOR_ALLOC_STAT), nullptr);
  EXPECT_EQ(t2.flags & DV_DEFINED, 0u);
}

TEST(CheckShape, Messages) {
  struct shape_case {
    const char* what;
    // When both are false, the expected report is 122 alone: the target is checked first, and the
    // differing extents bring no further message.
    bool target_defined, source_defined;
    shape target, source;
    std::vector<std::uint32_t> numbers;
    const char* text;
  };
  // Larger than 2147483647, so an extent passed through a 32-bit signed integer would be printed
  // wrongly.
  const std::int64_t big = 3000000000;
  const shape_case cases[] = {
      {"conforming", true, true, {8, 2, {3, 4}, {1, 1}}, {8, 2, {3, 4}, {0, 0}}, {}, nullptr},
      {"second dimension differs",
       true,
       true,
       {8, 2, {3, 4}, {1, 1}},
       {8, 2, {3, 5}, {1, 1}},
       {747},
       "Shape mismatch: Dimension 2 extents are 4 and 5"},
      {"only the first mismatch",
       true,
       true,
       {8, 2, {2, 4}, {1, 1}},
       {8, 2, {3, 5}, {1, 1}},
       {747},
       "Shape mismatch: Dimension 1 extents are 2 and 3"},
      {"extents of 2^31 and more",
       true,
       true,
       {1, 2, {3, big}, {1, 1}},
       {1, 2, {3, 5}, {1, 1}},
       {747},
       "Shape mismatch: Dimension 2 extents are 3000000000 and 5"},
      {"scalar source conforms", true, true, {8, 2, {3, 4}, {1, 1}}, {8, 0, {}, {}}, {}, nullptr},
      {"target not associated",
       false,
       false,
       {8, 1, {3}, {1}},
       {8, 1, {4}, {1}},
       {122},
       "invalid attempt to assign into a pointer that is not associated"},
      {"source not defined",
       true,
       false,
       {8, 1, {3}, {1}},
       {8, 1, {4}, {1}},
       {659},
       "Reference to uninitialised POINTER"},
  };
  for (const auto& c : cases) {
    // Created anew for each case, so the lists hold the messages of this one call.
    continue_after_messages handler;
    char data[8];
    dv3 t = packed(c.target, data, c.target_defined ? DV_DEFINED : 0);
    dv3 s = packed(c.source, data, c.source_defined ? DV_DEFINED : 0);
    for_check_shape(as_dv(t), as_dv(s), nullptr);
    EXPECT_EQ(g_numbers, c.numbers) << c.what;
    // Guards the access to g_lines[0]. A missing message has already been reported by the
    // comparison of the numbers.
    if (c.text && !g_lines.empty()) {
      const std::string head =
          "forrtl: severe (" + std::to_string(c.numbers[0]) + "): " + c.text + "\n";
      // Just the beginning is compared, so text after the first line does not matter.
      EXPECT_EQ(g_lines[0].substr(0, head.size()), head) << c.what;
    }
  }
}

}  // namespace
