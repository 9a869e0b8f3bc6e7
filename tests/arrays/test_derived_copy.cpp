// ALLOCATE with SOURCE= and MOLD=, and assignment with a deep copy, on nested types with
// allocatable components.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "derived_fixtures.h"
#include "zorbelrt/arrays.h"
#include "zorbelrt/derived_type.h"

namespace {

using dtfix::desc;
namespace node = dtfix::node;

// Flags of an allocatable that is not yet allocated: DV_DEFINED is absent, so the tests that use
// it for a target pair it with a null base and expect the call to set the bit.
constexpr std::uint64_t alloc_flags = DV_ALLOCATABLE;
// A defined object in the test's own storage: its components are released, never the object.
constexpr std::uint64_t on_stack = DV_DEFINED | DV_ALLOCATABLE | DV_FIXED_STORAGE;

// A source node: 7[1,2](8[3]() 9[-]())
void make_source(void* e) {
  // The children must exist before node::kid can address them, so set_kids comes before the last
  // call. It numbers the two children from 8, giving 8 and 9. Child 0 then receives one value,
  // while child 1 keeps both components unallocated, so a copy has to handle both states.
  node::init(e, 7);
  node::set_vals(e, {1, 2});
  node::set_kids(e, 2, 8);
  node::set_vals(node::kid(e, 0), {3});
}
// What node::show prints for make_source: the number, the values in square brackets, the children
// in parentheses, and "-" for a component that is not allocated.
const char* const source_text = "7[1,2](8[3](-) 9[-](-))";

// Gathers the component blocks that node::blocks reports for each element. An undefined descriptor
// gives an empty list before its base is touched. Just the first dimension is walked, so the
// helper suits scalars and rank-1 arrays.
std::vector<void*> tree_blocks(dope_vector* d) {
  std::vector<void*> out;
  if (!(d->flags & DV_DEFINED)) return out;
  const std::int64_t n = d->rank == 0 ? 1 : d->dim[0].extent;
  // A scalar has no dimension entry to read, so its single pass uses offset 0. A rank-1 array
  // steps by its own byte stride, which also makes the walk right for sections.
  for (std::int64_t k = 0; k < n; ++k)
    node::blocks(static_cast<char*>(d->base) + (d->rank ? k * d->dim[0].stride : 0), out);
  return out;
}

// True when no component block is reachable from both trees, which is what separates a deep copy
// from a copied descriptor. set_intersection needs sorted input, hence the two sorts. Two trees
// without blocks also give true, so callers check the contents as well.
bool share_nothing(dope_vector* a, dope_vector* b) {
  std::vector<void*> x = tree_blocks(a), y = tree_blocks(b);
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  std::vector<void*> both;
  std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(both));
  return both.empty();
}

// Releases through the address held in the descriptor itself. It does not fit a DV_BASE_BY_ADDRESS
// descriptor whose address lives in a separate slot; such tests pass the slot's address directly.
// EXPECT lets the remaining clean-up run after a failure.
void release(desc& d) { EXPECT_EQ(for_dealloc_all_nocheck(d.dv(), d.dv()->base, 0), 0); }

// A scalar source has no shape to give, so the target's descriptor must already carry its extent
// and bounds: five elements from 3 to 7, each filled with a full copy of the one source node.
TEST(AllocCopy, ScalarSourceIntoFiveElements) {
  alignas(16) unsigned char s_elem[node::length];
  make_source(s_elem);
  desc s(s_elem, node::length, on_stack, {});
  node::as_type(s.dv());
  desc x(nullptr, node::length, alloc_flags, {5}, 3);
  node::as_type(x.dv());
  // ASSERT rather than EXPECT, because the lines below dereference the new base and would crash
  // after a failed allocation.
  ASSERT_EQ(for_alloc_copy(s.dv(), s_elem, x.dv(), nullptr, 0), 0);
  EXPECT_TRUE(x.dv()->flags & DV_DEFINED);
  EXPECT_EQ(x.dv()->dim[0].extent, 5);  // its own triples: the ranks differ
  EXPECT_EQ(x.dv()->dim[0].lower_bound, 3);
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(node::show(static_cast<char*>(x.dv()->base) + k * node::length), source_text);
  // This compares the target with the source and says nothing about sharing between the target's
  // own elements, which needs the comparison that follows.
  EXPECT_TRUE(share_nothing(x.dv(), s.dv()));
  // Every element has components of its own.
  EXPECT_NE(node::vals_of(x.dv()->base)->base,
            node::vals_of(static_cast<char*>(x.dv()->base) + node::length)->base);
  // x does not have DV_FIXED_STORAGE, so the release frees the array too, and the null base and
  // cleared bit can be checked. For s, below, just the components go.
  release(x);
  EXPECT_EQ(x.dv()->base, nullptr);
  EXPECT_FALSE(x.dv()->flags & DV_DEFINED);
  EXPECT_EQ(for_dealloc_all_nocheck(s.dv(), s_elem, 0), 0);
}

// The source section picks elements 0, 2 and 4 of six. The copy has to follow the strides and not
// the contiguous bit: trusting the bit would read elements 0, 1 and 2 and give the values 0, 10
// and 20.
TEST(AllocCopy, SectionIsPacked) {
  alignas(16) unsigned char parent[6 * node::length];
  for (int k = 0; k < 6; ++k) {
    node::init(parent + k * node::length, k);
    node::set_vals(parent + k * node::length, {double(10 * k)});
  }
  // Every second element, and a contiguous bit that the strides contradict.
  desc s(parent, node::length, on_stack | DV_CONTIGUOUS, {3}, 4);
  // Set after construction to step over every other node. The three extents and the lower bound of
  // 4 stay as given above.
  s.dv()->dim[0].stride = 2 * node::length;
  node::as_type(s.dv());
  desc x(nullptr, node::length, alloc_flags, {1});
  node::as_type(x.dv());
  ASSERT_EQ(for_alloc_copy(s.dv(), parent, x.dv(), nullptr, 0), 0);
  EXPECT_EQ(node::show_all(x.dv()), "0[0](-) | 2[20](-) | 4[40](-)");
  EXPECT_EQ(x.dv()->dim[0].extent, 3);
  // The section's lower bound of 4 is not carried over: a packed copy gets bounds starting at 1,
  // and its stride shrinks from two node lengths to one.
  EXPECT_EQ(x.dv()->dim[0].lower_bound, 1);
  EXPECT_EQ(x.dv()->dim[0].stride, static_cast<std::int64_t>(node::length));
  EXPECT_TRUE(x.dv()->flags & DV_CONTIGUOUS);
  release(x);
  // s reaches three of the six nodes, so releasing through it would leave the values of nodes 1, 3
  // and 5 allocated. A descriptor over the whole parent covers them all.
  desc whole(parent, node::length, on_stack, {6});
  node::as_type(whole.dv());
  release(whole);
}

// Counterpart of the packed case: when the source has no gaps, its extents, lower bounds and
// strides are taken over unchanged, here a lower bound of 0 in both dimensions. The 1 by 1 shape
// that x starts with is replaced.
TEST(AllocCopy, ContiguousSourceKeepsItsTriples) {
  alignas(16) unsigned char parent[4 * node::length];
  for (int k = 0; k < 4; ++k) node::init(parent + k * node::length, k);
  desc s(parent, node::length, on_stack, {2, 2}, 0);
  node::as_type(s.dv());
  desc x(nullptr, node::length, alloc_flags, {1, 1});
  node::as_type(x.dv());
  ASSERT_EQ(for_alloc_copy(s.dv(), parent, x.dv(), nullptr, 0), 0);
  for (int d = 0; d < 2; ++d) {
    EXPECT_EQ(x.dv()->dim[d].extent, 2);
    EXPECT_EQ(x.dv()->dim[d].lower_bound, 0);
    EXPECT_EQ(x.dv()->dim[d].stride, s.dv()->dim[d].stride);
  }
  // The parent needs no release, since its nodes were given neither values nor children.
  release(x);
}

TEST(AllocCopy, ZeroSizeSourceGetsADistinctBlock) {
  // With an extent of 0 there is no element to read, so the base can be an arbitrary non-null
  // address. It owns nothing and s must not be released.
  desc s(reinterpret_cast<void*>(0x100), node::length, on_stack, {0});
  node::as_type(s.dv());
  desc x(nullptr, node::length, alloc_flags, {1});
  node::as_type(x.dv());
  ASSERT_EQ(for_alloc_copy(s.dv(), s.dv()->base, x.dv(), nullptr, 0), 0);
  EXPECT_TRUE(x.dv()->flags & DV_DEFINED);
  EXPECT_EQ(x.dv()->dim[0].extent, 0);
  // A zero-size array still counts as allocated, so it needs a real address that a later
  // DEALLOCATE can hand back.
  EXPECT_NE(x.dv()->base, nullptr);
  // DEALLOCATE gives the block back (the leak check sees it otherwise).
  EXPECT_EQ(for_deallocate_all(x.dv(), x.dv()->base, 0), 0);
  EXPECT_EQ(x.dv()->base, nullptr);
  EXPECT_FALSE(x.dv()->flags & DV_DEFINED);
}

// Statuses of the argument checks: 190 when the source is undefined or has a null address, 151
// when the target is already allocated. FOR_ALLOC_STAT is passed because these failures are meant
// to come back as return values.
TEST(AllocCopy, Checks) {
  alignas(16) unsigned char e[node::length];
  node::init(e, 1);
  desc s(e, node::length, alloc_flags, {});  // not defined
  node::as_type(s.dv());
  desc x(nullptr, node::length, alloc_flags, {});
  node::as_type(x.dv());
  EXPECT_EQ(for_alloc_copy(s.dv(), e, x.dv(), nullptr, FOR_ALLOC_STAT), 190);
  // From here the flag check passes, so the next 190 can come just from the null data argument. s
  // lacks DV_FIXED_STORAGE although e is on the stack, so it must not go to a release call.
  s.dv()->flags |= DV_DEFINED;
  EXPECT_EQ(for_alloc_copy(s.dv(), nullptr, x.dv(), nullptr, FOR_ALLOC_STAT), 190);
  // The target's base is still null: for a direct descriptor the defined bit alone decides that it
  // is allocated.
  x.dv()->flags |= DV_DEFINED;
  EXPECT_EQ(for_alloc_copy(s.dv(), e, x.dv(), nullptr, FOR_ALLOC_STAT), 151);
  EXPECT_EQ(for_alloc_mold(s.dv(), e, x.dv(), nullptr, FOR_ALLOC_STAT), 151);
  // Through a pointer slot: allocated when the slot holds an address.
  void* slot = e;
  // No DV_DEFINED here. Behind a slot it is the non-null address in the slot that gives 151.
  desc p(nullptr, node::length, alloc_flags | DV_BASE_BY_ADDRESS, {});
  node::as_type(p.dv());
  EXPECT_EQ(for_alloc_copy(s.dv(), e, p.dv(), &slot, FOR_ALLOC_STAT), 151);
}

// With DV_BASE_BY_ADDRESS the fourth argument is the address of the pointer variable. The new
// block's address is written there, and the release takes the same argument so that it can null
// the pointer afterwards.
TEST(AllocCopy, ThroughAPointerSlot) {
  alignas(16) unsigned char s_elem[node::length];
  make_source(s_elem);
  desc s(s_elem, node::length, on_stack, {});
  node::as_type(s.dv());
  void* slot = nullptr;
  desc p(nullptr, node::length, DV_BASE_BY_ADDRESS, {});  // a POINTER
  node::as_type(p.dv());
  ASSERT_EQ(for_alloc_copy(s.dv(), s_elem, p.dv(), &slot, 0), 0);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(node::show(slot), source_text);
  p.dv()->base = slot;
  EXPECT_EQ(for_dealloc_all_nocheck(p.dv(), &slot, 0), 0);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(for_dealloc_all_nocheck(s.dv(), s_elem, 0), 0);
}

TEST(AllocCopy, PointerComponentsAreCopiedAsTheyAre) {
  // { double, allocatable :: a(:); double, pointer :: p(:) }: only a is in the list.
  const std::size_t a_off = 0, p_off = dtfix::bytes_of(1), len = 2 * dtfix::bytes_of(1);
  // Static storage that no release may free. Its last value is read again after x is gone to show
  // that the pointer component's target was left alone.
  static double target[4] = {1, 2, 3, 4};
  // The list is what tells the runtime which components to copy deeply. p is left out of it, so
  // its descriptor travels as plain bytes with the rest of the element.
  dtfix::comp_list list{dtfix::embedded(a_off)};
  alignas(16) unsigned char e[2 * dtfix::bytes_of(1)];
  void* block = nullptr;
  // The block comes from for_allocate because the final release of s hands it back to the runtime.
  ASSERT_EQ(for_allocate(16, &block, 0), 0);
  static_cast<double*>(block)[1] = 7;
  dtfix::put_desc(e + a_off, block, 8, DV_DEFINED | DV_ALLOCATABLE, {2});
  dtfix::put_desc(e + p_off, target, 8, DV_DEFINED, {4});
  desc s(e, len, on_stack, {});
  s.x()->allocatable_list = &list;
  desc x(nullptr, len, alloc_flags, {});
  ASSERT_EQ(for_alloc_copy(s.dv(), e, x.dv(), nullptr, 0), 0);
  auto* xe = static_cast<unsigned char*>(x.dv()->base);
  const auto* xa = reinterpret_cast<dope_vector*>(xe + a_off);
  const auto* xp = reinterpret_cast<dope_vector*>(xe + p_off);
  EXPECT_NE(xa->base, block);
  EXPECT_EQ(static_cast<double*>(xa->base)[1], 7);
  EXPECT_EQ(xp->base, target);  // the same target
  // Compares the whole descriptor, so flags, bounds and strides must match as well as the address.
  EXPECT_EQ(std::memcmp(xp, e + p_off, dtfix::bytes_of(1)), 0);
  release(x);
  EXPECT_EQ(target[3], 4);
  EXPECT_EQ(for_dealloc_all_nocheck(s.dv(), e, 0), 0);
}

TEST(AllocCopy, EffectiveDescriptorsInTheDataArguments) {
  // Both pairs carry only the extension block in the first descriptor; base, shape and flags
  // are in the second.
  alignas(16) unsigned char s_elems[2 * node::length];
  make_source(s_elems);
  // The second node has no components, so the result mixes a deep element with an empty one, shown
  // as "3[-](-)".
  node::init(s_elems + node::length, 3);
  desc s_eff(s_elems, node::length, on_stack, {2});
  // Null base and zero element length: a call that took these from the first descriptor instead of
  // the second would have nothing to copy.
  desc s(nullptr, 0, DV_EFFECTIVE_SECOND, {2});
  node::as_type(s.dv());
  desc x_eff(nullptr, node::length, alloc_flags, {2});
  desc x(nullptr, 0, DV_EFFECTIVE_SECOND, {2});
  node::as_type(x.dv());
  ASSERT_EQ(for_alloc_copy(s.dv(), s_eff.dv(), x.dv(), x_eff.dv(), 0), 0);
  // The state change must land in the second descriptor, since that one describes the target. The
  // later deallocation clears the base and the defined bit in the same place.
  EXPECT_TRUE(x_eff.dv()->flags & DV_DEFINED);
  EXPECT_EQ(node::show_all(x_eff.dv()), std::string(source_text) + " | 3[-](-)");
  EXPECT_TRUE(share_nothing(x_eff.dv(), s_eff.dv()));
  ASSERT_EQ(for_deallocate_all(x.dv(), x_eff.dv(), 0), 0);
  EXPECT_EQ(x_eff.dv()->base, nullptr);
  EXPECT_FALSE(x_eff.dv()->flags & DV_DEFINED);
  EXPECT_EQ(for_dealloc_all_nocheck(s.dv(), s_eff.dv(), 0), 0);
}

// The mold gives type and shape but not values. Its node is 7 with values and children, yet the
// result is 42 with neither, taken from the default image. x starts with extent 2 and ends with
// the mold's extent of 1.
TEST(AllocMold, AllocatedDefaultInitializedComponentsNotAllocated) {
  alignas(16) unsigned char m_elem[node::length];
  make_source(m_elem);
  alignas(16) unsigned char image[node::length];
  node::init(image, 42);
  // The parameter holds just the address of the image, so the image has to outlive the allocation
  // call.
  dtfix::param_list params{{FOR_TYPE_PARAM_INIT_IMAGE, reinterpret_cast<std::uintptr_t>(image), 0}};
  desc m(m_elem, node::length, on_stack, {3});
  // The mold's storage holds one node, so the extent is cut from 3 to 1 before any call can walk
  // it.
  m.dv()->dim[0].extent = 1;
  node::as_type(m.dv());
  m.x()->type_param_list = &params;
  // A marker value to recognise later. x is not given its type lists here, so finding this word
  // and the component list in x proves that they were copied from the mold.
  m.x()->type_info[0] = 0xABC;
  desc x(nullptr, node::length, alloc_flags, {2});
  ASSERT_EQ(for_alloc_mold(m.dv(), m_elem, x.dv(), nullptr, 0), 0);
  EXPECT_TRUE(x.dv()->flags & DV_DEFINED);
  EXPECT_EQ(x.x()->type_info[0], 0xABCu);
  EXPECT_EQ(x.x()->allocatable_list, &node::components());
  EXPECT_EQ(node::show_all(x.dv()), "42[-](-)");
  const auto* kids = node::kids_of(x.dv()->base);
  EXPECT_EQ(kids->base, nullptr);
  // The whole flag word is zero, a stronger check than testing the defined bit alone.
  EXPECT_EQ(kids->flags, 0u);
  release(x);
  EXPECT_EQ(for_dealloc_all_nocheck(m.dv(), m_elem, 0), 0);
}

// The target starts as a copy of one node, 5[9,9,9], while the source has three elements. The
// shapes differ, so the target is rebuilt with the source's extent and its old components have to
// be released on the way.
TEST(AllocAssign, OtherShapeReallocates) {
  alignas(16) unsigned char s_elems[3 * node::length];
  for (int k = 0; k < 3; ++k) make_source(s_elems + k * node::length);
  desc s(s_elems, node::length, on_stack, {3});
  node::as_type(s.dv());
  // The target: two elements with components of their own.
  desc x(nullptr, node::length, alloc_flags, {1});
  node::as_type(x.dv());
  alignas(16) unsigned char t_elem[node::length];
  node::init(t_elem, 5);
  node::set_vals(t_elem, {9, 9, 9});
  desc t1(t_elem, node::length, on_stack, {});
  node::as_type(t1.dv());
  // A scalar copy fills x according to its own extent of 1. t1 keeps separate components, which is
  // why it is released on its own at the end.
  ASSERT_EQ(for_alloc_copy(t1.dv(), t_elem, x.dv(), nullptr, 0), 0);
  ASSERT_EQ(for_alloc_assign(s.dv(), s_elems, x.dv(), x.dv()->base, 0), 0);
  EXPECT_EQ(x.dv()->dim[0].extent, 3);
  EXPECT_EQ(node::show_all(x.dv()),
            std::string(source_text) + " | " + source_text + " | " + source_text);
  EXPECT_TRUE(share_nothing(x.dv(), s.dv()));
  release(x);
  release(s);
  release(t1);
}

TEST(AllocAssign, SelfAssignmentIsSafe) {
  // X = X: the source is read whole before the target lets anything go.
  alignas(16) unsigned char e[node::length];
  make_source(e);
  desc s(e, node::length, on_stack, {});
  node::as_type(s.dv());
  desc x(nullptr, node::length, alloc_flags, {});
  node::as_type(x.dv());
  ASSERT_EQ(for_alloc_copy(s.dv(), e, x.dv(), nullptr, 0), 0);
  // Source and target are the same descriptor and the same address. Releasing the old components
  // first would leave nothing to copy from. The second entry is put through the same case just
  // below.
  ASSERT_EQ(for_alloc_assign(x.dv(), x.dv()->base, x.dv(), x.dv()->base, 0), 0);
  EXPECT_EQ(node::show_all(x.dv()), source_text);
  ASSERT_EQ(for_alloc_assign_v2(x.dv(), x.dv()->base, x.dv(), x.dv()->base, 0), 0);
  EXPECT_EQ(node::show_all(x.dv()), source_text);
  release(x);
  release(s);
}

TEST(AllocAssign, FromItsOwnComponent) {
  // X = X%kids(1): the source lies in storage that the assignment releases.
  alignas(16) unsigned char e[node::length];
  make_source(e);
  // The tree becomes 7[1,2](8[3](20[5,6](-)) 9[-](-)). Assigning child 8 to the root therefore has
  // to carry a grandchild along.
  node::set_kids(node::kid(e, 0), 1, 20);
  node::set_vals(node::kid(node::kid(e, 0), 0), {5, 6});
  desc x(e, node::length, on_stack | DV_FIXED_STORAGE, {});
  node::as_type(x.dv());
  // s refers to memory owned by x. Once the assignment has run, that memory may be gone, so s is
  // not used again and x alone is released.
  desc s(node::kid(e, 0), node::length, on_stack, {});
  node::as_type(s.dv());
  ASSERT_EQ(for_alloc_assign_v2(s.dv(), node::kid(e, 0), x.dv(), e, 0), 0);
  EXPECT_EQ(node::show(e), "8[3](20[5,6](-))");
  release(x);
}

// The scalar source is spread over both elements, so x goes from 7[...] and 3[4] to 3[4] twice.
// The second element is both source and target, and its values must survive until every copy has
// been made.
TEST(AllocAssign, FromAnElementOfItself) {
  // X = X(2) for an allocatable array X of nodes: the scalar source is an element of X.
  alignas(16) unsigned char s_elems[2 * node::length];
  make_source(s_elems);
  node::init(s_elems + node::length, 3);
  node::set_vals(s_elems + node::length, {4});
  desc init(s_elems, node::length, on_stack, {2});
  node::as_type(init.dv());
  desc x(nullptr, node::length, alloc_flags, {1});
  node::as_type(x.dv());
  ASSERT_EQ(for_alloc_copy(init.dv(), s_elems, x.dv(), nullptr, 0), 0);
  // Points straight into the array's block, one node length past its base. Like the array's old
  // contents, it must not be used after the assignment.
  desc s(static_cast<char*>(x.dv()->base) + node::length, node::length, on_stack, {});
  node::as_type(s.dv());
  ASSERT_EQ(for_alloc_assign(s.dv(), s.dv()->base, x.dv(), x.dv()->base, 0), 0);
  EXPECT_EQ(node::show_all(x.dv()), "3[4](-) | 3[4](-)");
  release(x);
  release(init);
}

TEST(AllocAssign, PointerTargetChecks) {
  alignas(16) unsigned char e[node::length];
  node::init(e, 1);
  desc s(e, node::length, on_stack, {});
  node::as_type(s.dv());
  // Without DV_ALLOCATABLE the target counts as a pointer, and a pointer needs an existing target
  // to assign into, hence 122.
  desc p(nullptr, node::length, 0, {});  // a pointer, not associated
  node::as_type(p.dv());
  EXPECT_EQ(for_alloc_assign(s.dv(), e, p.dv(), nullptr, FOR_ALLOC_STAT), 122);
  desc a(nullptr, node::length, alloc_flags, {4});  // unallocated array, scalar source
  node::as_type(a.dv());
  // A scalar source cannot supply a shape, and the extent of 4 written in the unallocated
  // descriptor is not accepted in its place, hence 123.
  EXPECT_EQ(for_alloc_assign(s.dv(), e, a.dv(), nullptr, FOR_ALLOC_STAT), 123);
}

TEST(AllocAssign, IntoAStridedPointerTarget) {
  // P => A(1:6:2); P = S copies through P's strides and P keeps describing its target.
  alignas(16) unsigned char a_elems[6 * node::length];
  for (int k = 0; k < 6; ++k) node::init(a_elems + k * node::length, k);
  alignas(16) unsigned char s_elems[3 * node::length];
  for (int k = 0; k < 3; ++k) {
    node::init(s_elems + k * node::length, 100 + k);
    node::set_vals(s_elems + k * node::length, {double(k)});
  }
  // The source's contiguous bit does not travel to a destination whose strides say otherwise.
  desc s(s_elems, node::length, on_stack | DV_CONTIGUOUS, {3});
  node::as_type(s.dv());
  desc p(a_elems, node::length, DV_DEFINED, {3});
  // Makes P describe elements 0, 2 and 4. The assignment must write 100, 101 and 102 there and
  // leave 1, 3 and 5 as they were.
  p.dv()->dim[0].stride = 2 * node::length;
  node::as_type(p.dv());
  ASSERT_EQ(for_alloc_assign(s.dv(), s_elems, p.dv(), a_elems, 0), 0);
  EXPECT_EQ(p.dv()->dim[0].stride, static_cast<std::int64_t>(2 * node::length));
  EXPECT_FALSE(p.dv()->flags & DV_CONTIGUOUS);
  // P skips the odd elements and does not own its target, so the full array gets its own
  // descriptor for both the check and the release.
  desc whole(a_elems, node::length, on_stack, {6});
  node::as_type(whole.dv());
  EXPECT_EQ(node::show_all(whole.dv()), "100[0](-) | 1[-](-) | 101[1](-) | 3[-](-) | 102[2](-) | 5[-](-)");
  release(whole);
  release(s);
}

TEST(AllocAssign, FixedStorageSwitch) {
  // A target in storage of its own (0x2): the second entry copies into it; the first gives
  // the target fresh storage unless the storage is reached through a pointer slot (0x40).
  alignas(16) unsigned char s_elem[node::length];
  make_source(s_elem);
  desc s(s_elem, node::length, on_stack, {});
  node::as_type(s.dv());
  for (const bool v2 : {false, true}) {
    SCOPED_TRACE(v2);
    // Declared inside the loop so that each entry starts from a fresh node 1 with no components.
    // Nothing is left behind when the first entry turns the descriptor away from it.
    alignas(16) unsigned char t_elem[node::length];
    node::init(t_elem, 1);
    desc t(t_elem, node::length, on_stack, {});
    node::as_type(t.dv());
    const std::int32_t st = v2 ? for_alloc_assign_v2(s.dv(), s_elem, t.dv(), t_elem, 0)
                               : for_alloc_assign(s.dv(), s_elem, t.dv(), t_elem, 0);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(node::show_all(t.dv()), source_text);
    if (v2) {
      EXPECT_EQ(t.dv()->base, t_elem);
      EXPECT_TRUE(t.dv()->flags & DV_FIXED_STORAGE);
      EXPECT_EQ(node::show(t_elem), source_text);
    } else {
      EXPECT_NE(t.dv()->base, t_elem);
      EXPECT_FALSE(t.dv()->flags & DV_FIXED_STORAGE);
    }
    // One call fits both outcomes: after the first entry it frees the new block along with its
    // components, after the second it frees the components and leaves t_elem in place.
    EXPECT_EQ(for_dealloc_all_nocheck(t.dv(), t.dv()->base, 0), 0);
  }
  // Through a pointer slot with 0x40 and 0x2, both entries copy into place.
  alignas(16) unsigned char p_elem[node::length];
  node::init(p_elem, 1);
  desc p(p_elem, node::length, DV_DEFINED | DV_ALLOCATABLE | DV_FIXED_STORAGE | DV_BASE_BY_ADDRESS, {});
  node::as_type(p.dv());
  // The data argument is the object's own address, not that of a pointer variable. The result is
  // read from p_elem itself, which proves that the copy was made in place.
  ASSERT_EQ(for_alloc_assign(s.dv(), s_elem, p.dv(), p_elem, 0), 0);
  EXPECT_EQ(node::show(p_elem), source_text);
  EXPECT_EQ(for_dealloc_all_nocheck(p.dv(), p_elem, 0), 0);
  release(s);
}

// A parameterized type: { int32 n; pad; real, len(n) :: v(:) as a kind-3 component } with the
// length parameter n at offset 0.
struct pdt_type {
  // The 4-byte length and 4 bytes of padding come first, so the component's descriptor starts on
  // an 8-byte boundary.
  static constexpr std::size_t v = 8;
  static constexpr std::size_t length = 8 + dtfix::bytes_of(1);
  // Declared before list because members are initialised in declaration order and list stores the
  // address of this template.
  desc tmpl;  // the component's template: 0x200, elements of 4 bytes, extent n
  dtfix::comp_list list;
  dtfix::param_list params;
  // With n = 3 the template describes three 4-byte elements, 12 bytes per component, and the
  // parameter entry asks for a 3 to be stored at offset 0 of each element. Both must come from the
  // same n, or the stored length and the component's extent would disagree.
  explicit pdt_type(std::int64_t n)
      : tmpl(nullptr, 4, DV_PARAMETERIZED, {n}),
        list{{FOR_COMPONENT_MIXED, 0, v, tmpl.dv()}},
        params{{FOR_TYPE_PARAM_LEN4, 0, static_cast<std::uint64_t>(n)}} {}
  // Stores pointers to this object's members, so it has to outlive each descriptor it is applied
  // to.
  void as_type(dope_vector* d) {
    dtfix::ext(d)->parameterized_list = &list;
    dtfix::ext(d)->type_param_list = &params;
  }
  static dope_vector* comp(void* e) { return reinterpret_cast<dope_vector*>(static_cast<char*>(e) + v); }
};

// Gives each float a value that tells its element and position: first + 10 * k + i. With first =
// 1, element 1 holds 11, 12, 13. The components must already be allocated, and elements are taken
// to lie one type length apart.
void fill_pdt(dope_vector* d, float first) {
  const std::int64_t n = d->rank ? d->dim[0].extent : 1;
  for (std::int64_t k = 0; k < n; ++k) {
    dope_vector* c = pdt_type::comp(static_cast<char*>(d->base) + k * pdt_type::length);
    for (std::int64_t i = 0; i < c->dim[0].extent; ++i)
      static_cast<float*>(c->base)[i] = first + static_cast<float>(10 * k + i);
  }
}

// Shape and length parameter match on both sides, so the values are copied into the storage the
// target already has: neither the array nor its components may move.
TEST(AllocAssign, IntoADefinedParameterizedTargetKeepsItsStorage) {
  pdt_type t3(3);
  desc s(nullptr, pdt_type::length, alloc_flags | DV_PARAMETERIZED, {2});
  t3.as_type(s.dv());
  ASSERT_EQ(for_alloc_pdtlen(s.dv(), nullptr, 0), 0);
  fill_pdt(s.dv(), 1);
  desc x(nullptr, pdt_type::length, alloc_flags | DV_PARAMETERIZED, {2});
  t3.as_type(x.dv());
  ASSERT_EQ(for_alloc_pdtlen(x.dv(), nullptr, 0), 0);
  // Both addresses are saved before the assignment, to be compared with what the descriptors hold
  // after it.
  void* const base = x.dv()->base;
  void* const comp_base = pdt_type::comp(base)->base;
  ASSERT_EQ(for_alloc_assign(s.dv(), s.dv()->base, x.dv(), x.dv()->base, 0), 0);
  EXPECT_EQ(x.dv()->base, base);
  EXPECT_EQ(pdt_type::comp(base)->base, comp_base);
  const float* v = static_cast<const float*>(pdt_type::comp(static_cast<char*>(base) + pdt_type::length)->base);
  EXPECT_EQ(v[0], 11.0f);
  EXPECT_EQ(v[2], 13.0f);
  EXPECT_EQ(for_dealloc_all_nocheck(x.dv(), x.dv()->base, 0), 0);
  EXPECT_EQ(for_dealloc_all_nocheck(s.dv(), s.dv()->base, 0), 0);
}

// The target has two elements with components of length 2, the source four of length 3. Neither
// level fits, so both are allocated again, and the new components take the source's length.
TEST(AllocAssign, ParameterizedTargetTooSmallIsReallocated) {
  pdt_type t3(3), t2(2);
  desc s(nullptr, pdt_type::length, alloc_flags | DV_PARAMETERIZED, {4});
  t3.as_type(s.dv());
  ASSERT_EQ(for_alloc_pdtlen(s.dv(), nullptr, 0), 0);
  fill_pdt(s.dv(), 1);
  desc x(nullptr, pdt_type::length, alloc_flags | DV_PARAMETERIZED, {2});
  t2.as_type(x.dv());
  ASSERT_EQ(for_alloc_pdtlen(x.dv(), nullptr, 0), 0);
  ASSERT_EQ(for_alloc_assign(s.dv(), s.dv()->base, x.dv(), x.dv()->base, 0), 0);
  EXPECT_EQ(x.dv()->dim[0].extent, 4);
  for (int k = 0; k < 4; ++k) {
    const dope_vector* c = pdt_type::comp(static_cast<char*>(x.dv()->base) + k * pdt_type::length);
    EXPECT_EQ(c->dim[0].extent, 3);
    // For the last element, k = 3, the value is 1 + 30 + 2 = 33. Index 2 exists just because the
    // component grew from 2 to 3.
    EXPECT_EQ(static_cast<const float*>(c->base)[2], 1.0f + 10 * k + 2);
    // Storage of its own, not the source's.
    EXPECT_NE(c->base, pdt_type::comp(static_cast<char*>(s.dv()->base) + k * pdt_type::length)->base);
  }
  EXPECT_EQ(for_dealloc_all_nocheck(x.dv(), x.dv()->base, 0), 0);
  EXPECT_EQ(for_dealloc_all_nocheck(s.dv(), s.dv()->base, 0), 0);
}

TEST(AllocAssign, FreshTargetGetsParameterizedComponentsOfItsOwn) {
  pdt_type t3(3);
  desc s(nullptr, pdt_type::length, alloc_flags | DV_PARAMETERIZED, {2});
  t3.as_type(s.dv());
  ASSERT_EQ(for_alloc_pdtlen(s.dv(), nullptr, 0), 0);
  fill_pdt(s.dv(), 1);
  // An allocatable target that is not itself parameterized storage.
  desc x(nullptr, pdt_type::length, alloc_flags | DV_EXT_WORD8_VALID, {2});
  t3.as_type(x.dv());
  // x has no storage yet, so the call gets a null address and must allocate the array as well as a
  // component block for each element.
  ASSERT_EQ(for_alloc_assign(s.dv(), s.dv()->base, x.dv(), x.dv()->base, 0), 0);
  for (int k = 0; k < 2; ++k) {
    const dope_vector* c = pdt_type::comp(static_cast<char*>(x.dv()->base) + k * pdt_type::length);
    const dope_vector* sc = pdt_type::comp(static_cast<char*>(s.dv()->base) + k * pdt_type::length);
    // Equal addresses would mean that a descriptor was copied as it stood, and the two releases
    // below would then free one block twice.
    EXPECT_NE(c->base, sc->base);
    EXPECT_EQ(static_cast<const float*>(c->base)[1], 1.0f + 10 * k + 1);
  }
  // Both release without a double free.
  EXPECT_EQ(for_dealloc_all_nocheck(x.dv(), x.dv()->base, 0), 0);
  EXPECT_EQ(for_dealloc_all_nocheck(s.dv(), s.dv()->base, 0), 0);
}

TEST(AllocCopy, NestedAllocationFailureIsReturned) {
  alignas(16) unsigned char e[node::length];
  node::init(e, 1);
  // A component whose size cannot be computed: 2^62 elements of 8 bytes.
  static double one;
  // 2^62 * 8 is 2^65 bytes, more than 64 bits can hold. The variable merely gives the descriptor a
  // non-null address, so s must not be released: that would try to free static storage.
  dtfix::put_desc(node::vals_of(e), &one, 8, DV_DEFINED | DV_ALLOCATABLE, {std::int64_t{1} << 62});
  desc s(e, node::length, on_stack, {});
  node::as_type(s.dv());
  desc x(nullptr, node::length, alloc_flags, {});
  node::as_type(x.dv());
  EXPECT_EQ(for_alloc_copy(s.dv(), e, x.dv(), nullptr, FOR_ALLOC_STAT), 179);
  // The object itself was made and is defined; its failed component is not.
  ASSERT_TRUE(x.dv()->flags & DV_DEFINED);
  EXPECT_FALSE(node::vals_of(x.dv()->base)->flags & DV_DEFINED);
  // The failed component is marked undefined, so this release passes over it and still frees the
  // node.
  release(x);
}

}  // namespace
