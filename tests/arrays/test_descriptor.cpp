// The descriptor layout, the contiguity test and the descriptor builder.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zorbelrt/dope_vector.h"

namespace {

using dv4 = DOPE_VECTOR_N(4);
// Pins down the descriptor's byte layout, the answers of for_contig_array and the words that
// for_descriptor_assign writes. dv4 is storage for up to four dimensions, and as_dv views it as
// the dope_vector the functions take. The contiguity cases fill the fields by hand, while the
// assign cases let the builder derive them from triplets. The last test joins the two by asking
// for the contiguity of built descriptors.
dope_vector* as_dv(dv4& d) { return reinterpret_cast<dope_vector*>(&d); }

// Offsets are in bytes, with 8-byte words and 24-byte triples from 48 on: the stride of dim[1] is
// at 48 + 24 + 8 = 80. Anything that addresses a descriptor by word number depends on this.
TEST(Descriptor, WordLayoutIsFixed) {
  EXPECT_EQ(offsetof(dope_vector, base), 0u);
  EXPECT_EQ(offsetof(dope_vector, element_length), 8u);
  EXPECT_EQ(offsetof(dope_vector, extra_triples), 16u);
  EXPECT_EQ(offsetof(dope_vector, flags), 24u);
  EXPECT_EQ(offsetof(dope_vector, rank), 32u);
  EXPECT_EQ(offsetof(dope_vector, reserved), 40u);
  EXPECT_EQ(offsetof(dope_vector, dim), 48u);
  EXPECT_EQ(offsetof(dope_vector_dim, stride), 8u);
  EXPECT_EQ(offsetof(dope_vector_dim, lower_bound), 16u);
  EXPECT_EQ(sizeof(dv4), 48u + 4 * 24u);
}

struct contig_case {
  const char* what;
  std::uint64_t flags;
  std::int64_t rank;
  std::uint64_t length;
  std::int64_t extent[2], stride[2];
  std::int32_t expected;
};

TEST(Descriptor, ContiguityRule) {
  // Packed means that the first stride equals the element length and each later one equals the
  // previous stride times the previous extent: 8 * 3 = 24 passes, 32 fails. Strides of 16 and 48
  // agree with each other but already fail at the first.
  const contig_case cases[] = {
      {"rank 0 whatever the rest", 0, 0, 8, {0, 0}, {99, 99}, 1},
      {"flag 0x4 with failing strides", DV_CONTIGUOUS, 2, 8, {3, 4}, {16, 7}, 1},
      {"rank 1 unit stride", 0, 1, 4, {10, 0}, {4, 0}, 1},
      {"rank 1 stride twice the length", 0, 1, 4, {10, 0}, {8, 0}, 0},
      {"rank 1 negative stride", 0, 1, 4, {10, 0}, {-4, 0}, 0},
      {"rank 2 packed", 0, 2, 8, {3, 4}, {8, 24}, 1},
      {"rank 2 padded second stride", 0, 2, 8, {3, 4}, {8, 32}, 0},
      {"rank 2 first stride wrong", 0, 2, 8, {3, 4}, {16, 48}, 0},
      {"other flag bits do not count", DV_DEFINED | DV_ALLOCATABLE, 1, 8, {5, 0}, {16, 0}, 0},
  };
  for (const auto& c : cases) {
    dv4 d{};
    d.flags = c.flags;
    d.rank = c.rank;
    d.element_length = c.length;
    for (int i = 0; i < 2; ++i) {
      d.dim[i].extent = c.extent[i];
      d.dim[i].stride = c.stride[i];
      d.dim[i].lower_bound = 1;
    }
    // Extra triples are not examined.
    d.extra_triples = 1;
    d.dim[2].stride = 12345;
    EXPECT_EQ(for_contig_array(as_dv(d)), c.expected) << c.what;
  }
}

// A triplet is start, end and step. The extent is (end - start + step) / step, or 0 if that is
// negative, so 1:10:3 gives 12 / 3 = 4. The stride is the step times the bytes spanned by the
// dimensions before it, counting their whole range and not just the selected elements: after
// 1:10:3 that is 8 * 10 = 80, and a step of 2 makes 160.
struct assign_case {
  const char* what;
  std::int32_t length;
  std::int32_t rank;
  std::int32_t triplets[6];
  std::int64_t extent[2], stride[2], lower[2];
};

TEST(Descriptor, AssignFromTriplets) {
  // clang-format off
  const assign_case cases[] = {
      {"ascending step 3", 4, 1, {1, 10, 3}, {4}, {12}, {1}},
      {"empty ascending", 4, 1, {5, 1, 1}, {0}, {4}, {5}},
      {"descending step -3", 8, 1, {10, 1, -3}, {4}, {-24}, {10}},
      {"after 1:10:3 the parent extent is 10", 8, 2, {1, 10, 3, 2, 5, 2}, {4, 2}, {24, 160}, {1, 2}},
      {"after a descending triplet the parent extent is 10", 8, 2, {10, 1, -3, 1, 3, 1}, {4, 3}, {-24, 80}, {10, 1}},
      // An empty ascending triplet contributes nothing, never a negative factor.
      {"after an empty triplet", 8, 2, {5, 1, 1, 1, 4, 1}, {0, 4}, {8, 0}, {5, 1}},
      {"empty descending triplet", 8, 2, {1, 10, -1, 1, 2, 1}, {0, 2}, {-8, 80}, {1, 1}},
      {"negative bounds", 2, 1, {-5, 5, 5}, {3}, {10}, {-5}},
  };
  // clang-format on
  for (const auto& c : cases) {
    dv4 d;
    // The filler exposes any header word the builder leaves unwritten, including the two that must
    // become 0.
    std::memset(&d, 0xAB, sizeof d);
    char data[8];
    for_descriptor_assign(as_dv(d), data, c.length, 0xFF, c.rank, c.triplets);
    EXPECT_EQ(d.base, data) << c.what;
    EXPECT_EQ(d.element_length, static_cast<std::uint64_t>(c.length)) << c.what;
    EXPECT_EQ(d.extra_triples, 0u) << c.what;
    // 0xFF goes in and 0x7 comes out, so only the low three flag bits are taken over.
    EXPECT_EQ(d.flags, 0x7u) << c.what;
    EXPECT_EQ(d.rank, c.rank) << c.what;
    EXPECT_EQ(d.reserved, 0u) << c.what;
    for (int i = 0; i < c.rank; ++i) {
      EXPECT_EQ(d.dim[i].extent, c.extent[i]) << c.what << " dim " << i;
      EXPECT_EQ(d.dim[i].stride, c.stride[i]) << c.what << " dim " << i;
      EXPECT_EQ(d.dim[i].lower_bound, c.lower[i]) << c.what << " dim " << i;
    }
  }
}

// A one-element section whose step lies far beyond its dimension, of an 8 GiB parent: the
// stride's product does not fit 64 bits and is never used; the rest is exact.
TEST(Descriptor, AssignStepFarBeyondALargeParent) {
  dv4 d{};
  const std::int32_t t[] = {1, 65536, 1, 1, 16384, 1, 3, 3, 2147483647};
  for_descriptor_assign(as_dv(d), nullptr, 8, 0, 3, t);
  EXPECT_EQ(d.dim[0].extent, 65536);
  EXPECT_EQ(d.dim[0].stride, 8);
  EXPECT_EQ(d.dim[1].extent, 16384);
  EXPECT_EQ(d.dim[1].stride, std::int64_t{8} << 16);
  EXPECT_EQ(d.dim[2].extent, 1);
  EXPECT_EQ(d.dim[2].lower_bound, 3);
}

TEST(Descriptor, AssignRankZeroWritesNoTriple) {
  dv4 d;
  std::memset(&d, 0xAB, sizeof d);
  int x = 0;
  // Rank 0 reads no triplet, so null is accepted. A rank 0 descriptor may end right after its 48
  // header bytes, so a write to dim could hit whatever follows it.
  for_descriptor_assign(as_dv(d), &x, 4, DV_DEFINED | DV_ALLOCATABLE, 0, nullptr);
  EXPECT_EQ(d.flags, static_cast<std::uint64_t>(DV_DEFINED));
  EXPECT_EQ(d.rank, 0);
  unsigned char untouched[sizeof d.dim];
  std::memset(untouched, 0xAB, sizeof untouched);
  EXPECT_EQ(std::memcmp(d.dim, untouched, sizeof untouched), 0);
}

TEST(Descriptor, AssignedPackedSectionIsContiguous) {
  dv4 d{};
  double a[12];
  // These triplets give strides 8 and 8 * 3 = 24, the packed layout. The step of 2 below makes the
  // first stride 16, and with flags 0 only the strides can decide.
  const std::int32_t t[] = {1, 3, 1, 1, 4, 1};
  for_descriptor_assign(as_dv(d), a, 8, 0, 2, t);
  EXPECT_EQ(for_contig_array(as_dv(d)), 1);
  const std::int32_t strided[] = {1, 3, 2, 1, 4, 1};
  for_descriptor_assign(as_dv(d), a, 8, 0, 2, strided);
  EXPECT_EQ(for_contig_array(as_dv(d)), 0);
}

}  // namespace
