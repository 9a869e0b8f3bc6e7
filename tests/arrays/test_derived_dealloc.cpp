// DEALLOCATE of objects with allocatable and parameterized components, and ALLOCATE of
// parameterized types.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "derived_fixtures.h"
#include "zorbelrt/arrays.h"
#include "zorbelrt/derived_type.h"

namespace {

using dtfix::desc;

// An element with a parameterized component (kind 3, 0x200) at 0 and an allocatable one at
// bytes_of(1), both rank-1 arrays of 8-byte elements.
constexpr std::size_t comp_a = 0;
// The second descriptor follows directly on the first, so the offset equals the size of one rank-1
// descriptor.
constexpr std::size_t comp_b = dtfix::bytes_of(1);
constexpr std::size_t elem_len = 2 * dtfix::bytes_of(1);

// View of the descriptor that starts off bytes into an element. The offset has to be comp_a or
// comp_b, or another place where put_desc has written one.
dope_vector* at(void* e, std::size_t off) {
  return reinterpret_cast<dope_vector*>(static_cast<char*>(e) + off);
}

// Blocks come from for_allocate so that the deallocation calls under test can give them back. A
// size of 0 is allowed and is used for the zero-size case.
void* block_of(std::uint64_t bytes) {
  void* p = nullptr;
  EXPECT_EQ(for_allocate(bytes, &p, 0), 0);
  return p;
}

// Each component sits in the list for its kind, so the runtime walks the two kinds separately. The
// parameterized entry has a null template, which is enough here because these tests build the
// components by hand and just release them.
struct two_component_type {
  dtfix::comp_list pdt{{FOR_COMPONENT_MIXED, 0, comp_a, nullptr}};
  dtfix::comp_list alloc{dtfix::embedded(comp_b)};
  // The descriptor keeps pointers to the two lists, so this object must live until the last
  // deallocation call.
  void as_type(dope_vector* d) {
    dtfix::ext(d)->parameterized_list = &pdt;
    dtfix::ext(d)->allocatable_list = &alloc;
  }
};

// Writes both descriptors of one element. The sizes match the extents: 2 * 8 = 16 bytes and 3 * 8
// = 24. A component that is not wanted gets a null base and no defined bit, which a release passes
// over.
void put_components(void* e, bool pdt_defined, bool alloc_defined) {
  dtfix::put_desc(at(e, comp_a), pdt_defined ? block_of(16) : nullptr, 8,
                  DV_PARAMETERIZED | (pdt_defined ? DV_DEFINED : 0), {2});
  dtfix::put_desc(at(e, comp_b), alloc_defined ? block_of(24) : nullptr, 8,
                  DV_ALLOCATABLE | (alloc_defined ? DV_DEFINED : 0), {3});
}

TEST(DeallocAll, ComponentsThenTheArray) {
  two_component_type t;
  char* elems = static_cast<char*>(block_of(3 * elem_len));
  for (int k = 0; k < 3; ++k) put_components(elems + k * elem_len, true, true);
  desc a(elems, elem_len, DV_DEFINED | DV_ALLOCATABLE | DV_EXT_WORD8_VALID, {3});
  t.as_type(a.dv());
  // The components cannot be inspected afterwards, because their descriptors lie in the freed
  // array. A component block left behind would show up in the leak check.
  ASSERT_EQ(for_deallocate_all(a.dv(), elems, 0), 0);
  EXPECT_EQ(a.dv()->base, nullptr);
  EXPECT_FALSE(a.dv()->flags & DV_DEFINED);
}

TEST(DeallocAll, ParameterizedFirstThenAllocatableInElementOrder) {
  // The second element's allocatable component is defined with a null address: the walk
  // stops there, after all three parameterized components and the first allocatable one.
  two_component_type t;
  char* elems = static_cast<char*>(block_of(3 * elem_len));
  // Elements 0 and 2 get both components, element 1 just the parameterized one.
  for (int k = 0; k < 3; ++k) put_components(elems + k * elem_len, true, k != 1);
  at(elems + elem_len, comp_b)->flags |= DV_DEFINED;
  desc a(elems, elem_len, DV_DEFINED | DV_ALLOCATABLE | DV_EXT_WORD8_VALID, {3});
  t.as_type(a.dv());
  EXPECT_EQ(for_dealloc_all_nocheck(a.dv(), elems, FOR_ALLOC_STAT), 153);
  // All three are gone although the failure is in element 1: the parameterized pass covers the
  // whole array before the allocatable pass begins.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(at(elems + k * elem_len, comp_a)->base, nullptr) << k;
  EXPECT_EQ(at(elems, comp_b)->base, nullptr);
  // Element 2 comes after the failing one, so its allocatable component was not reached and still
  // has its block.
  EXPECT_NE(at(elems + 2 * elem_len, comp_b)->base, nullptr);
  EXPECT_EQ(a.dv()->base, elems);  // the array stays
  // Mend the second element and finish.
  at(elems + elem_len, comp_b)->flags &= ~std::uint64_t{DV_DEFINED};
  // The second run meets components that are already released. They are null and undefined, so it
  // skips them, frees the one left in element 2 and then the array.
  ASSERT_EQ(for_dealloc_all_nocheck(a.dv(), elems, 0), 0);
  EXPECT_EQ(a.dv()->base, nullptr);
}

TEST(DeallocAll, NotAllocatedAndNeitherKindAreLeft) {
  // A component not allocated is passed over; a defined one that is neither allocatable
  // nor parameterized is never released (its storage is static here).
  static double fixed_target[3];
  // Both components are listed as allocatable here, so it is the flags in each component's
  // descriptor that decide what is released.
  dtfix::comp_list list{dtfix::embedded(0), dtfix::embedded(dtfix::bytes_of(1))};
  char* e = static_cast<char*>(block_of(elem_len));
  dtfix::put_desc(at(e, 0), nullptr, 8, DV_ALLOCATABLE, {3});
  dtfix::put_desc(at(e, comp_b), fixed_target, 8, DV_DEFINED, {3});
  desc s(e, elem_len, DV_DEFINED | DV_ALLOCATABLE, {});
  s.x()->allocatable_list = &list;
  ASSERT_EQ(for_deallocate_all(s.dv(), e, 0), 0);
  EXPECT_EQ(s.dv()->base, nullptr);
}

// The object lies on the stack and must not be freed. The walk empties its components and then
// leaves its base and defined bit as they were.
TEST(DeallocAll, FixedStorageKeepsTheObject) {
  two_component_type t;
  alignas(16) char e[elem_len];
  put_components(e, true, true);
  desc s(e, elem_len, DV_DEFINED | DV_FIXED_STORAGE | DV_EXT_WORD8_VALID, {});
  t.as_type(s.dv());
  ASSERT_EQ(for_dealloc_all_nocheck(s.dv(), e, 0), 0);
  EXPECT_EQ(at(e, comp_a)->base, nullptr);
  EXPECT_EQ(at(e, comp_b)->base, nullptr);
  EXPECT_EQ(s.dv()->base, e);
  EXPECT_TRUE(s.dv()->flags & DV_DEFINED);
  // DEALLOCATE reports it.
  EXPECT_EQ(for_deallocate_all(s.dv(), e, FOR_ALLOC_STAT), 173);
  s.dv()->flags &= ~std::uint64_t{DV_DEFINED};
  EXPECT_EQ(for_deallocate_all(s.dv(), e, FOR_ALLOC_STAT), 153);
}

TEST(DeallocAll, ParameterizedStorageNeedsTheLengthWalk) {
  for (const bool lengths : {false, true}) {
    void* block = block_of(8);
    desc s(block, 8, DV_DEFINED | DV_PARAMETERIZED, {});
    // Both entries return 0, so the status does not tell whether the block was freed. The base
    // does: it is null after the first call and unchanged after the other, where the test frees
    // the block itself.
    const std::int32_t st = lengths ? for_dealloc_all_nocheck(s.dv(), block, 0)
                                    : for_dealloc_all_nopdtlen(s.dv(), block, 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(s.dv()->base, lengths ? nullptr : block);
    if (!lengths) {
      EXPECT_EQ(for_deallocate(block, 0), 0);
    }
  }
}

TEST(DeallocAll, ZeroSizeReleasesItsBlock) {
  two_component_type t;
  // Even a request for 0 bytes gives a block that must be returned. With an extent of 0 there are
  // no elements whose components could be walked.
  void* block = block_of(0);
  desc a(block, elem_len, DV_DEFINED | DV_ALLOCATABLE, {0});
  t.as_type(a.dv());
  // The leak check sees the block if it is not given back.
  ASSERT_EQ(for_deallocate_all(a.dv(), block, 0), 0);
  EXPECT_EQ(a.dv()->base, nullptr);
  EXPECT_FALSE(a.dv()->flags & DV_DEFINED);
}

TEST(DeallocAll, ThroughAPointerSlot) {
  void* slot = block_of(16);
  desc p(nullptr, 16, DV_DEFINED | DV_BASE_BY_ADDRESS, {});
  // The block is found through the slot; the descriptor's own base is null from the start.
  ASSERT_EQ(for_deallocate_all(p.dv(), &slot, 0), 0);
  EXPECT_EQ(slot, nullptr);
  EXPECT_TRUE(p.dv()->flags & DV_DEFINED);  // only the slot is cleared
}

// A parameterized type: { int16 n; int64 m; kind-3 component v(n) of 4-byte elements }.
constexpr std::size_t pdt_v = 16;
// The 2-byte length at 0 and the 8-byte one at 8 end at byte 16, where the component's descriptor
// begins.
constexpr std::size_t pdt_len = 16 + dtfix::bytes_of(1);

TEST(AllocPdtlen, LengthsAndComponentsInEveryElement) {
  desc tmpl(nullptr, 4, DV_PARAMETERIZED, {5});
  dtfix::comp_list comps{{FOR_COMPONENT_MIXED, 0, pdt_v, tmpl.dv()}};
  std::vector<unsigned char> image(pdt_len, 0x33);
  // The value is wider than its field: 2 bytes are stored, so 0x12345 becomes 0x2345. The image
  // stands after the lengths in the list and still does not overwrite them, so it has to be
  // applied first whatever the order.
  dtfix::param_list params{{FOR_TYPE_PARAM_LEN2, 0, 0x12345},
                           {FOR_TYPE_PARAM_LEN8, 8, 0x1122334455667788u},
                           {FOR_TYPE_PARAM_INIT_IMAGE, reinterpret_cast<std::uintptr_t>(image.data()), 0},
                           {99, 2, 0xFF}};
  // Two by two, so four elements lie one type length apart and each needs its lengths, image bytes
  // and component set.
  desc a(nullptr, pdt_len, DV_ALLOCATABLE | DV_PARAMETERIZED, {2, 2});
  a.x()->parameterized_list = &comps;
  a.x()->type_param_list = &params;
  ASSERT_EQ(for_alloc_pdtlen(a.dv(), nullptr, 0), 0);
  ASSERT_NE(a.dv()->base, nullptr);
  EXPECT_TRUE(a.dv()->flags & DV_DEFINED);
  std::vector<void*> seen;
  for (int k = 0; k < 4; ++k) {
    auto* e = static_cast<unsigned char*>(a.dv()->base) + k * pdt_len;
    std::uint16_t n;
    std::uint64_t m;
    std::memcpy(&n, e, 2);
    std::memcpy(&m, e + 8, 8);
    EXPECT_EQ(n, 0x2345);
    EXPECT_EQ(m, 0x1122334455667788u);
    EXPECT_EQ(e[2], 0x33);  // from the image; the unknown code stored nothing
    const dope_vector* c = at(e, pdt_v);
    EXPECT_TRUE(c->flags & DV_DEFINED);
    EXPECT_TRUE(c->flags & DV_PARAMETERIZED);
    EXPECT_EQ(c->dim[0].extent, 5);
    ASSERT_NE(c->base, nullptr);
    seen.push_back(c->base);
    std::memset(c->base, 0, 20);  // writable, 5 elements of 4 bytes
  }
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) EXPECT_NE(seen[i], seen[j]);
  // Each element got a descriptor modelled on the template with a block of its own; writing the
  // address into the template would have made the elements share it.
  EXPECT_EQ(tmpl.dv()->base, nullptr);  // the template itself is untouched
  ASSERT_EQ(for_dealloc_all_nocheck(a.dv(), a.dv()->base, 0), 0);
  EXPECT_EQ(a.dv()->base, nullptr);
}

TEST(AllocPdtlen, FixedStorageIsNotAllocated) {
  alignas(16) unsigned char e[16];
  // A pattern that differs from the image, so bytes the call did not write would stand out.
  std::memset(e, 0xAA, sizeof e);
  std::vector<unsigned char> image(16, 0x44);
  dtfix::param_list params{{FOR_TYPE_PARAM_INIT_IMAGE, reinterpret_cast<std::uintptr_t>(image.data()), 0},
                           {FOR_TYPE_PARAM_LEN4, 4, 77}};
  desc s(e, 16, DV_DEFINED | DV_FIXED_STORAGE, {});
  s.x()->type_param_list = &params;
  // The object exists already, so the call fills it in place: image bytes throughout, then 77 over
  // bytes 4 to 7. Bytes 0 and 15 show that the rest of the image is intact.
  ASSERT_EQ(for_alloc_pdtlen(s.dv(), e, 0), 0);
  EXPECT_EQ(s.dv()->base, e);
  std::int32_t v;
  std::memcpy(&v, e + 4, 4);
  EXPECT_EQ(v, 77);
  EXPECT_EQ(e[0], 0x44);
  EXPECT_EQ(e[15], 0x44);
}

TEST(AllocPdtlen, AllocationFailureIsReturned) {
  // 2^62 elements of 8 bytes make 2^65 bytes, which overflows 64 bits. The call must return 179
  // and leave the descriptor undefined, so there is nothing to release.
  desc a(nullptr, 8, DV_ALLOCATABLE | DV_PARAMETERIZED, {std::int64_t{1} << 62});
  EXPECT_EQ(for_alloc_pdtlen(a.dv(), nullptr, FOR_ALLOC_STAT), 179);
  EXPECT_FALSE(a.dv()->flags & DV_DEFINED);
}

}  // namespace
