// The descriptor pair, the extension block, the element walks and the element copy that
// keeps embedded descriptors.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "arrays/derived.h"
#include "derived_fixtures.h"
#include "zorbelrt/dope_vector.h"

namespace {

using dtfix::desc;

// Calls the descriptor and element-walk helpers directly, on descriptors built with dtfix::desc or
// laid over raw words. The tests go from counted lists and element counts to stepping through
// subscripts, then to for__desc_resolve, which turns a descriptor and a data argument into an
// address, an effective descriptor, an extension block and flags, and end with element copies,
// contiguity and component lookup. Several base addresses are null or invented integers, since
// those checks concern address arithmetic and need no storage behind them.
TEST(DerivedWalk, CountedList) {
  std::int32_t n = -1;
  EXPECT_EQ(for__get_counted_list(nullptr, &n), nullptr);
  EXPECT_EQ(n, 0);
  dtfix::comp_list list{dtfix::embedded(0), dtfix::embedded(96)};
  const for_component_entry* e = for__get_counted_list(&list, &n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(e, &list.entry[0]);
  EXPECT_EQ(e[1].offset, 96);
}

TEST(DerivedWalk, ElementCount) {
  desc scalar(nullptr, 8, 0, {});
  // A single zero extent makes the count 3 * 0 * 2 = 0, whereas the scalar, with no extents to
  // multiply, counts as 1.
  desc empty(nullptr, 8, 0, {3, 0, 2});
  desc a(nullptr, 8, 0, {2, 3});
  desc b(nullptr, 8, 0, {5});
  EXPECT_EQ(for__desc_element_count(scalar.dv(), scalar.dv()), 1);
  EXPECT_EQ(for__desc_element_count(empty.dv(), empty.dv()), 0);
  EXPECT_EQ(for__desc_element_count(a.dv(), a.dv()), 6);
  // Ranks differ: the second one counts.
  EXPECT_EQ(for__desc_element_count(a.dv(), b.dv()), 5);
  EXPECT_EQ(for__desc_element_count(scalar.dv(), a.dv()), 6);
  // Counts past 2^32 are kept whole.
  desc big(nullptr, 1, 0, {std::int64_t{1} << 20, std::int64_t{1} << 20, 3});
  // 2^20 * 2^20 * 3 is 3 * 2^40, whose low 32 bits are all zero, so a product cut to 32 bits would
  // look like an empty array.
  EXPECT_EQ(for__desc_element_count(big.dv(), big.dv()), std::int64_t{3} << 40);
}

TEST(DerivedWalk, OdometerOrderAndAddresses) {
  desc d(reinterpret_cast<void*>(0x10000), 8, 0, {2, 3}, 5);  // lower bounds do not matter
  std::int64_t pos[2];
  // Positions count from 1 whatever the lower bound, which is 5 here. An address is the base plus
  // (position - 1) * stride over the dimensions: (2, 3) gives 8 + 2 * 16 = 40 bytes.
  for__reset_subscripts(pos, 2);
  std::vector<std::pair<std::int64_t, std::int64_t>> seen;
  std::vector<char*> addrs;
  // The body runs before the first advance, since position (1, 1) is itself an element, and a
  // nonzero result means the last one has been passed. A loop of this form visits one position
  // even for an empty array, so callers must rule that case out first.
  do {
    seen.emplace_back(pos[0], pos[1]);
    addrs.push_back(for__element_address(pos, d.dv(), d.dv()->base));
  } while (!for__advance_subscripts(pos, d.dv()));
  const std::vector<std::pair<std::int64_t, std::int64_t>> want = {{1, 1}, {2, 1}, {1, 2},
                                                                   {2, 2}, {1, 3}, {2, 3}};
  EXPECT_EQ(seen, want);
  for (std::size_t i = 0; i < addrs.size(); ++i)
    EXPECT_EQ(addrs[i], reinterpret_cast<char*>(0x10000) + 8 * i);
  // The walker visits the same addresses.
  std::vector<char*> walked;
  for (zrt::arrays::element_walk w(d.dv(), d.dv()->base); w.get(); w.next()) walked.push_back(w.get());
  EXPECT_EQ(walked, addrs);
  // Rank 0: one element, then over at once.
  desc s(reinterpret_cast<void*>(0x20000), 8, 0, {});
  EXPECT_EQ(for__element_address(pos, s.dv(), s.dv()->base), reinterpret_cast<char*>(0x20000));
  EXPECT_EQ(for__advance_subscripts(pos, s.dv()), 1);
  int n = 0;
  for (zrt::arrays::element_walk w(s.dv(), s.dv()->base); w.get(); w.next()) ++n;
  EXPECT_EQ(n, 1);
  // A zero extent: nothing.
  desc z(reinterpret_cast<void*>(0x20000), 8, 0, {4, 0});
  zrt::arrays::element_walk wz(z.dv(), z.dv()->base);
  // The walker handles emptiness itself: get() is null from the start, so its loops need no count
  // check beforehand.
  EXPECT_EQ(wz.get(), nullptr);
}

TEST(DerivedWalk, PositionsPastTwoToThe31) {
  desc d(nullptr, 1, 0, {std::int64_t{1} << 33, 2});
  std::int64_t pos[2] = {(std::int64_t{1} << 31) + 5, 1};
  EXPECT_EQ(for__advance_subscripts(pos, d.dv()), 0);
  EXPECT_EQ(pos[0], (std::int64_t{1} << 31) + 6);
  // The base is null, so the difference is the plain offset: position 2^31 + 6 gives 2^31 + 5,
  // more than a signed 32-bit integer holds.
  EXPECT_EQ(for__element_address(pos, d.dv(), nullptr) - static_cast<char*>(nullptr),
            (std::int64_t{1} << 31) + 5);
  // This is the last position of the first dimension, so the advance wraps it to 1 and carries
  // into the second. The result is still 0 because the second column remains to be visited.
  pos[0] = std::int64_t{1} << 33;
  EXPECT_EQ(for__advance_subscripts(pos, d.dv()), 0);
  EXPECT_EQ(pos[0], 1);
  EXPECT_EQ(pos[1], 2);
}

TEST(DerivedWalk, WalkAboveSixteenDimensions) {
  // Rank 18, extents 1 except two: a walk keeps a position per dimension, on the heap.
  std::vector<std::uint64_t> words(6 + 3 * 18 + 10);
  auto* d = reinterpret_cast<dope_vector*>(words.data());
  static char data[64];
  d->base = data;
  d->element_length = 1;
  d->rank = 18;
  for (int k = 0; k < 18; ++k) d->dim[k] = {1, 1, 1};
  d->dim[0] = {2, 1, 1};
  // The offset is i + 2 * j with i below 2 and j below 3, giving 0 to 5. Reaching j = 1 requires
  // the carry to pass through the sixteen dimensions of extent 1 in between.
  d->dim[17] = {3, 2, 1};
  std::vector<char*> walked;
  for (zrt::arrays::element_walk w(d, data); w.get(); w.next()) walked.push_back(w.get());
  const std::vector<char*> want = {data, data + 1, data + 2, data + 3, data + 4, data + 5};
  EXPECT_EQ(walked, want);
}

TEST(DerivedWalk, PairRule) {
  int object = 0;
  void* slot = &object;
  desc effective(&object, 4, DV_DEFINED | DV_ALLOCATABLE, {3});
  struct pair_case {
    const char* what;
    std::uint64_t flags;
    void* data;
    dope_vector* want_eff;  // null: the descriptor itself
  };
  // Every row must resolve to &object. Base-by-address costs one load through slot, the
  // fixed-storage bit cancels that load, and the last row takes the base of the effective
  // descriptor.
  const pair_case cases[] = {
      {"object address", DV_DEFINED, &object, nullptr},
      {"pointer slot", DV_DEFINED | DV_BASE_BY_ADDRESS, &slot, nullptr},
      {"slot ignored with fixed storage", DV_DEFINED | DV_BASE_BY_ADDRESS | DV_FIXED_STORAGE,
       &object, nullptr},
      {"effective descriptor", DV_EFFECTIVE_SECOND, effective.dv(), effective.dv()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first descriptor has rank 0 in each case, but with the effective descriptor of rank 3
    // its block is expected at word 6 + 3 * 3 = 15 instead of word 6.
    desc first(nullptr, 4, c.flags, {});
    const zrt::arrays::dt_pair p = for__desc_resolve(first.dv(), c.data);
    EXPECT_EQ(p.addr, &object);
    EXPECT_EQ(p.eff, c.want_eff ? c.want_eff : first.dv());
    EXPECT_EQ(p.flags, static_cast<std::uint32_t>(c.flags));
    EXPECT_EQ(p.eff_flags, static_cast<std::uint32_t>(p.eff->flags));
    // The block follows the effective rank's triples of the first descriptor.
    EXPECT_EQ(reinterpret_cast<std::uint64_t*>(p.ext),
              first.w + 6 + 3 * zrt::arrays::rank_of(p.eff));
  }
}

TEST(DerivedWalk, StaleWordEight) {
  static int list;
  struct stale_case {
    std::uint64_t flags;
    bool kept;
  };
  // Resolving can write to the descriptor: when it is defined and neither of the two other flags
  // vouches for parameterized_list, that word is set to null, so that leftover bytes are not
  // followed as a list.
  const stale_case cases[] = {
      {DV_DEFINED, false},
      {DV_DEFINED | DV_EXT_WORD8_VALID, true},
      {DV_DEFINED | DV_PARAMETERIZED, true},
      {0, true},  // not defined: left alone
  };
  for (const auto& c : cases) {
    desc d(&list, 4, c.flags, {2});
    d.x()->parameterized_list = &list;
    void* addr;
    dope_vector_ext* x;
    dope_vector* eff;
    std::uint64_t whole;
    std::uint32_t ef;
    EXPECT_EQ(for__desc_resolve(d.dv(), &list, &addr, &x, &eff, &whole, &ef),
              static_cast<std::uint32_t>(c.flags));
    EXPECT_EQ(x, d.x());
    EXPECT_EQ(x->parameterized_list, c.kept ? &list : nullptr) << c.flags;
  }
}

TEST(DerivedWalk, ElementCopyKeepsEmbeddedDescriptors) {
  // Element: a rank-2 descriptor at 0, 8 bytes, a rank-0 descriptor, 16 bytes.
  const std::size_t first = dtfix::bytes_of(2), second = dtfix::bytes_of(0);
  const std::size_t length = first + 8 + second + 16;
  std::vector<unsigned char> src(length), dst(length, 0xEE);
  for (std::size_t i = 0; i < length; ++i) src[i] = static_cast<unsigned char>(i);
  // Has to come after the fill. The destination holds only 0xEE, so the size of each skipped part
  // must be taken from the rank in the source.
  dtfix::put_desc(src.data(), nullptr, 4, 0, {2, 2});
  dtfix::put_desc(src.data() + first + 8, nullptr, 4, 0, {});
  const dtfix::comp_list list{dtfix::embedded(0), dtfix::embedded(first + 8)};
  for__copy_element_skip_descriptors(src.data(), dst.data(), length, list.entry, list.count);
  for (std::size_t i = 0; i < length; ++i) {
    const bool inside = i < first || (i >= first + 8 && i < first + 8 + second);
    EXPECT_EQ(dst[i], inside ? 0xEE : src[i]) << i;
  }
  // No entries: the whole element.
  for__copy_element_skip_descriptors(src.data(), dst.data(), length, nullptr, 0);
  EXPECT_EQ(dst, src);
}

TEST(DerivedWalk, ElementCopyStaysInsideTheElement) {
  // A descriptor whose shape words claim more than the element holds, and an offset past
  // the end: nothing is written outside the element.
  std::vector<unsigned char> src(260, 0x11), dst(260, 0xEE);
  dtfix::put_desc(src.data() + 104, nullptr, 4, 0, {});
  reinterpret_cast<dope_vector*>(src.data() + 104)->rank = 1000;
  const dtfix::comp_list list{dtfix::embedded(104), dtfix::embedded(500)};
  // Rank 1000 claims at least 48 + 1000 * 24 = 24048 bytes, so the skip is cut at the element's
  // end and bytes 104 to 199 stay as they were. The buffers are 60 bytes longer than the length
  // passed, which makes a write past the element visible.
  for__copy_element_skip_descriptors(src.data(), dst.data(), 200, list.entry, list.count);
  for (std::size_t i = 0; i < 104; ++i) EXPECT_EQ(dst[i], 0x11);
  for (std::size_t i = 104; i < 260; ++i) EXPECT_EQ(dst[i], 0xEE);
}

TEST(DerivedWalk, OneContiguityTest) {
  // The contiguous flag is trusted by for_contig_array alone; the stride test is shared.
  double a[8];
  desc packed(a, 8, 0, {2, 4});
  desc strided(a, 8, DV_CONTIGUOUS, {4});
  // The flag now contradicts the strides, 16 bytes apart for 8-byte elements, so the two functions
  // give different answers. Code that depends on the real layout has to ask strides_contiguous.
  strided.dv()->dim[0].stride = 16;
  EXPECT_TRUE(zrt::arrays::strides_contiguous(packed.dv()));
  EXPECT_EQ(for_contig_array(packed.dv()), 1);
  EXPECT_FALSE(zrt::arrays::strides_contiguous(strided.dv()));
  EXPECT_EQ(for_contig_array(strided.dv()), 1);
  desc scalar(a, 8, 0, {});
  EXPECT_TRUE(zrt::arrays::strides_contiguous(scalar.dv()));
}

TEST(DerivedWalk, ComponentPairs) {
  alignas(16) unsigned char element[256] = {};
  desc tmpl(nullptr, 8, DV_DEFINED, {});
  desc tmpl_eff(nullptr, 8, DV_DEFINED | DV_EFFECTIVE_SECOND, {});
  auto* inner = dtfix::put_desc(element + 16, reinterpret_cast<void*>(0x1234), 8, DV_DEFINED, {});
  void* pointee = reinterpret_cast<void*>(0x5678);
  std::memcpy(element + 128, &pointee, sizeof pointee);
  using zrt::arrays::component_use;
  dope_vector* d;
  void* data;
  const char* e = reinterpret_cast<char*>(element);
  struct pair_case {
    for_component_entry entry;
    component_use use;
    bool taken;
    dope_vector* d;
    const void* data;
  };
  // The pair depends on the use as well as on the entry. For the indirect entry at 128,
  // copy_release gets the address of the slot and finalize the pointer stored in it, unless the
  // entry's descriptor has DV_EFFECTIVE_SECOND, when finalize gets the slot too. A mixed entry at
  // 16 gives the embedded descriptor for copy_release but is refused for finalize, and kind 7 is
  // refused as well.
  const pair_case cases[] = {
      {dtfix::embedded(16), component_use::copy_release, true, inner, inner->base},
      {dtfix::inline_obj(64, tmpl.dv()), component_use::finalize, true, tmpl.dv(), e + 64},
      {dtfix::indirect(128, tmpl.dv()), component_use::copy_release, true, tmpl.dv(), e + 128},
      {dtfix::indirect(128, tmpl.dv()), component_use::finalize, true, tmpl.dv(), pointee},
      {dtfix::indirect(128, tmpl_eff.dv()), component_use::finalize, true, tmpl_eff.dv(), e + 128},
      {{FOR_COMPONENT_MIXED, 0, 16, tmpl.dv()}, component_use::copy_release, true, inner, inner->base},
      {{FOR_COMPONENT_MIXED, 0, 128, tmpl.dv()}, component_use::pdt_alloc, true, tmpl.dv(), e + 128},
      {{FOR_COMPONENT_MIXED, 0, 16, tmpl.dv()}, component_use::finalize, false, nullptr, nullptr},
      {{7, 0, 16, tmpl.dv()}, component_use::copy_release, false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const bool taken = zrt::arrays::component_pair(c.entry, reinterpret_cast<char*>(element), c.use, &d, &data);
    EXPECT_EQ(taken, c.taken) << c.entry.kind;
    // After a refusal d and data may still hold the previous case's values, so they are not
    // compared.
    if (!taken) continue;
    EXPECT_EQ(d, c.d) << c.entry.kind;
    EXPECT_EQ(data, c.data) << c.entry.kind;
  }
}

}  // namespace
