// OpenMP private copies, descriptor set-up and array reductions, driven as compiled
// parallel regions drive them: one private copy per worker thread, combines one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "support/child.h"
#include "zorbelrt/arrays.h"
#include "zorbelrt/omp.h"

namespace {

using quad = __float128;
using dv16 = DOPE_VECTOR_N(16);
// The entry points take a dope_vector pointer, while the tests keep descriptors on the stack with
// room for 16 dimensions. Ranks up to 15 are expected to work, and the SIMD set-up appends one
// lane dimension, so 16 triples are enough.
dope_vector* as_dv(dv16& d) { return reinterpret_cast<dope_vector*>(&d); }

// Puts up to eight leading bytes of v into a zeroed word, so values are compared by bit pattern
// and 0.0 differs from -0.0. A 16-byte value is represented by its first half alone.
template <class T>
std::uint64_t bits_of(const T& v) {
  std::uint64_t b = 0;
  std::memcpy(&b, &v, sizeof v < 8 ? sizeof v : 8);
  return b;
}

// ---- private copies and descriptor set-up ---------------------------------------------

TEST(OmpPrivate, SectionOfRank2GetsContiguousStridesAndColumnOrder) {
  // The parent has 6 rows and 4 columns, stored column by column. The section takes rows 0 to 2,
  // so its element (i, j) is big[6 * j + i].
  double big[6 * 4];
  for (int i = 0; i < 24; ++i) big[i] = i;
  dv16 outer{}, priv{};
  outer.base = big;
  outer.element_length = 8;
  outer.rank = 2;
  // A marker value: the private set-up is expected to carry this word over, whereas
  // _f90_dope_vector_init stores the byte size there.
  outer.reserved = 777;
  outer.flags = DV_DEFINED;
  outer.dim[0] = {3, 8, 0};
  outer.dim[1] = {4, 48, 0};
  void* block = _f90_alloc_private(as_dv(priv), as_dv(outer));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(priv.base, block);
  EXPECT_EQ(priv.dim[0].stride, 8);
  // The gaps between the parent's columns are closed: a private column takes 3 * 8 = 24 bytes,
  // where the parent steps 48.
  EXPECT_EQ(priv.dim[1].stride, 24);
  EXPECT_EQ(priv.dim[1].extent, 4);
  EXPECT_EQ(priv.reserved, 777u);
  EXPECT_EQ(priv.flags, std::uint64_t{DV_DEFINED});
  _f90_firstprivate_copy(as_dv(priv), as_dv(outer));
  const double* p = static_cast<const double*>(block);
  // For j = 2 and i = 1 the private element p[7] must hold 13, the value the parent has at 6 * 2 +
  // 1.
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p[j * 3 + i], 6 * j + i);
  _f90_free_private(as_dv(priv));
  // Freeing leaves the base word as it was. The stale pointer is compared here and not read
  // through.
  EXPECT_EQ(priv.base, block);
}

// A section of every rank from 1 to 15: every other element along the first dimension of
// a parent with extents 3, 2, 2, ...; odd lower bounds; element lengths the unit copies
// handle and one they do not.
TEST(OmpPrivate, StridedSectionsOfEveryRankRoundTrip) {
  for (std::uint64_t len :
       {std::uint64_t{1}, std::uint64_t{8}, std::uint64_t{12}, std::uint64_t{32}}) {
    for (int rank = 1; rank <= 15; ++rank) {
      SCOPED_TRACE("rank " + std::to_string(rank) + " length " + std::to_string(len));
      // The parent has 3 * 2^(rank - 1) elements; rank 3 gives 12.
      std::int64_t parent_elems = 3;
      for (int d = 1; d < rank; ++d) parent_elems *= 2;
      std::vector<unsigned char> parent(parent_elems * len);
      // Since 7 is odd, the pattern repeats only after 256 bytes, so an element copied from a
      // nearby wrong place does not match.
      for (std::size_t b = 0; b < parent.size(); ++b)
        parent[b] = static_cast<unsigned char>(b * 7 + 1);
      const std::vector<unsigned char> before = parent;
      dv16 outer{}, priv{};
      outer.base = parent.data();
      outer.element_length = len;
      outer.rank = rank;
      outer.extra_triples = 1;
      std::int64_t stride = static_cast<std::int64_t>(len) * 3;
      // Two elements, two element lengths apart: indices 0 and 2 of the parent's three are in the
      // section and index 1 is a gap that must stay untouched.
      outer.dim[0] = {2, static_cast<std::int64_t>(2 * len), -3};
      for (int d = 1; d < rank; ++d) {
        // The lower bounds run from 4 down to -9, but the expected offsets do not use them: base
        // already points at the first element, whatever its subscripts are.
        outer.dim[d] = {2, stride, 5 - d};
        stride *= 2;
      }
      ASSERT_NE(_f90_alloc_private(as_dv(priv), as_dv(outer)), nullptr);
      EXPECT_EQ(priv.extra_triples, 1u);
      _f90_firstprivate_copy(as_dv(priv), as_dv(outer));
      // Each extent is 2, so the section has 2^rank elements, from 2 up to 32768.
      const std::int64_t n = std::int64_t{1} << rank;
      auto* p = static_cast<unsigned char*>(priv.base);
      // Element i of the section: its index digits in base 2 give the subscripts.
      auto parent_offset = [&](std::int64_t i) {
        // Bit 0 of i chooses parent element 0 or 2 along the first dimension, and each later bit
        // adds that dimension's step of 3, 6, 12 and so on. With rank 3, i = 5 is binary 101 and
        // gives 2 + 6 = 8 elements.
        std::int64_t off = (i & 1) * 2, scale = 3;
        for (int d = 1; d < rank; ++d) {
          off += ((i >> d) & 1) * scale;
          scale *= 2;
        }
        return off * static_cast<std::int64_t>(len);
      };
      // One flag for the whole section keeps a failure to a single message instead of thousands at
      // the high ranks.
      bool same = true;
      for (std::int64_t i = 0; i < n; ++i)
        same = same && std::memcmp(p + i * len, parent.data() + parent_offset(i), len) == 0;
      EXPECT_TRUE(same);
      // Flipping every bit changes each private byte for certain, so a byte that is not copied
      // back will differ.
      for (std::int64_t b = 0; b < n * static_cast<std::int64_t>(len); ++b) p[b] ^= 0xFF;
      _f90_lastprivate_copy(as_dv(priv), as_dv(outer));
      // The expected parent is the old one with just the section's bytes flipped. Comparing the
      // whole parent therefore also finds a store into a gap.
      std::vector<unsigned char> want = before;
      for (std::int64_t i = 0; i < n; ++i)
        for (std::uint64_t b = 0; b < len; ++b) want[parent_offset(i) + b] ^= 0xFF;
      EXPECT_TRUE(want == parent);
      _f90_free_private(as_dv(priv));
    }
  }
}

TEST(OmpPrivate, EmptyAndScalarAndContiguousLength12) {
  dv16 outer{}, priv{};
  char buf[48];
  for (int i = 0; i < 48; ++i) buf[i] = static_cast<char>(i);
  outer.base = buf;
  outer.element_length = 12;
  outer.rank = 1;
  // Four elements of 12 bytes fill the 48-byte buffer without gaps, so a plain memcmp can check
  // the copy.
  outer.dim[0] = {4, 12, 7};
  ASSERT_NE(_f90_alloc_private(as_dv(priv), as_dv(outer)), nullptr);
  _f90_firstprivate_copy(as_dv(priv), as_dv(outer));
  EXPECT_EQ(std::memcmp(priv.base, buf, 48), 0);
  _f90_free_private(as_dv(priv));

  outer.dim[0] = {0, 12, 1};
  // No check for null here: an empty array may have no block at all. The pointer goes straight to
  // std::free, which accepts null.
  void* b = _f90_alloc_private(as_dv(priv), as_dv(outer));
  _f90_firstprivate_copy(as_dv(priv), as_dv(outer));
  _f90_lastprivate_copy(as_dv(priv), as_dv(outer));
  std::free(b);

  double x = 2.5;
  // Rank stays 0 from the initialiser, so there are no extents to read and the element length
  // alone is the size.
  dv16 sc{}, sp{};
  sc.base = &x;
  sc.element_length = 8;
  ASSERT_NE(_f90_alloc_private(as_dv(sp), as_dv(sc)), nullptr);
  _f90_firstprivate_copy(as_dv(sp), as_dv(sc));
  EXPECT_EQ(*static_cast<double*>(sp.base), 2.5);
  *static_cast<double*>(sp.base) = -1.0;
  _f90_lastprivate_copy(as_dv(sp), as_dv(sc));
  EXPECT_EQ(x, -1.0);
  _f90_free_private(as_dv(sp));
}

TEST(OmpPrivate, SizeThatWrapsIsRefused) {
  dv16 outer{}, priv{};
  outer.element_length = 8;
  outer.rank = 2;
  // The full size would be 8 * 2^40 * 2^30 = 2^73 bytes, which wraps to 0 in 64 bits. Without an
  // overflow check the array would look empty instead of impossible.
  outer.dim[0] = {std::int64_t{1} << 40, 8, 1};
  outer.dim[1] = {std::int64_t{1} << 30, 8, 1};
  EXPECT_EQ(_f90_alloc_private(as_dv(priv), as_dv(outer)), nullptr);
  EXPECT_EQ(priv.base, nullptr);
}

// An empty dimension empties the array wherever it stands, even after extents whose product
// would not fit 64 bits: the copies, set-ups, fills and combines have nothing to do.
TEST(OmpPrivate, EmptyDimensionAfterHugeExtents) {
  double x = 7.0;
  // The zero is tried in each position. When it comes last, the product of the extents before it
  // is already 2^80, so a size calculation that gives up at the first overflow would wrongly
  // refuse an empty array.
  for (int zero_dim = 0; zero_dim < 3; ++zero_dim) {
    SCOPED_TRACE(zero_dim);
    dv16 outer{}, priv{}, dst{}, lanes{};
    // One real double stands behind the huge extents. A copy or combine that handles even the
    // first element can alter x, which is checked at the end of each round.
    outer.base = &x;
    outer.element_length = 8;
    outer.rank = 3;
    for (int k = 0; k < 3; ++k)
      outer.dim[k] = {k == zero_dim ? 0 : std::int64_t{1} << 40, 16 << k, 1};
    // The result may be null for an empty array, so the test asks just that the descriptor holds
    // the same pointer.
    void* block = _f90_alloc_private(as_dv(priv), as_dv(outer));
    EXPECT_EQ(priv.base, block);
    EXPECT_EQ(priv.dim[zero_dim].extent, 0);
    _f90_firstprivate_copy(as_dv(priv), as_dv(outer));
    _f90_reduction_init(as_dv(priv), F90_RED_ADD, F90_RED_REAL8);
    _f90_reduction_final(as_dv(outer), as_dv(priv), F90_RED_ADD, F90_RED_REAL8);
    _f90_lastprivate_copy(as_dv(priv), as_dv(outer));
    _f90_free_private(as_dv(priv));
    EXPECT_EQ(_f90_dope_vector_init(as_dv(dst), as_dv(outer)), 0u);
    EXPECT_EQ(dst.reserved, 0u);
    EXPECT_EQ(_f90_simd_dope_vector_init(as_dv(lanes), as_dv(outer), 4), 0u);
    EXPECT_EQ(lanes.reserved, 0u);
    _f90_simd_reduction_final(as_dv(outer), as_dv(lanes), F90_RED_MAX, F90_RED_REAL8, 4, 1);
    EXPECT_EQ(x, 7.0);
  }
}

TEST(OmpPrivate, DescriptorSetUp) {
  dv16 src{}, dst{};
  // Filling the target with 0xAB first proves that the call writes the words checked below. A
  // zeroed descriptor would hide a base or extra_triples that was never set.
  std::memset(&dst, 0xAB, sizeof dst);
  src.element_length = 8;
  src.flags = 0x81;
  src.extra_triples = 2;
  // At rank 0 the returned byte size is one element length, here 8.
  EXPECT_EQ(_f90_dope_vector_init(as_dv(dst), as_dv(src)), 8u);
  EXPECT_EQ(dst.reserved, 8u);
  EXPECT_EQ(dst.base, nullptr);
  EXPECT_EQ(dst.extra_triples, 0u);
  EXPECT_EQ(dst.flags, 0x81u);

  src.rank = 2;
  src.dim[0] = {3, 64, -1};
  src.dim[1] = {5, 8, 2};
  // The size is 8 * 3 * 5 = 120 bytes. The source strides of 64 and 8 are ignored: the new ones
  // are packed, so dimension 2 steps 3 * 8 = 24.
  EXPECT_EQ(_f90_dope_vector_init(as_dv(dst), as_dv(src)), 120u);
  EXPECT_EQ(dst.dim[1].stride, 24);
  EXPECT_EQ(dst.dim[1].lower_bound, 2);

  dv16 outer{}, lanes{};
  outer.element_length = 4;
  outer.rank = 2;
  outer.dim[0] = {5, 4, 1};
  outer.dim[1] = {2, 20, 1};
  // The return value counts elements of one lane, 5 * 2 = 10, while the reserved word holds that
  // lane's size in bytes, 10 * 4 = 40. The appended third dimension runs over the 8 lanes with
  // that same 40 as its stride.
  EXPECT_EQ(_f90_simd_dope_vector_init(as_dv(lanes), as_dv(outer), 8), 10u);
  EXPECT_EQ(lanes.rank, 3);
  EXPECT_EQ(lanes.dim[0].stride, 4);
  EXPECT_EQ(lanes.dim[1].stride, 20);
  EXPECT_EQ(lanes.dim[2].stride, 40);
  EXPECT_EQ(lanes.dim[2].extent, 8);
  EXPECT_EQ(lanes.dim[2].lower_bound, 1);
  EXPECT_EQ(lanes.reserved, 40u);
}

// LASTPRIVATE of an ALLOCATABLE array: each worker has its own copy, the last iteration's
// worker copies back into the allocated storage.
TEST(OmpPrivate, LastprivateOfAllocatableArray) {
  // The storage comes from the allocatable routines and goes back through them at the end. The
  // private blocks have their own release, called in each worker.
  void* storage = nullptr;
  ASSERT_EQ(for_alloc_allocatable(100 * 8, &storage, 0), 0);
  dv16 outer{};
  outer.base = storage;
  outer.element_length = 8;
  outer.flags = DV_DEFINED | DV_ALLOCATABLE;
  outer.rank = 2;
  outer.dim[0] = {10, 8, 1};
  outer.dim[1] = {10, 80, 1};
  for (int i = 0; i < 100; ++i) static_cast<double*>(storage)[i] = -1;
  constexpr int workers = 4;
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; ++w)
    pool.emplace_back([&, w] {
      dv16 priv{};
      // A failed ASSERT in a thread body leaves just that worker's lambda, and the test still
      // reaches the joins.
      ASSERT_NE(_f90_alloc_private(as_dv(priv), as_dv(outer)), nullptr);
      EXPECT_EQ(priv.flags, std::uint64_t{DV_DEFINED | DV_ALLOCATABLE});
      auto* p = static_cast<double*>(priv.base);
      for (int i = 0; i < 100; ++i) p[i] = w * 1000 + i;
      // Just one worker writes to the shared array, so the copy needs no lock. The private copies
      // are separate blocks, and the others merely read the outer descriptor.
      if (w == workers - 1) _f90_lastprivate_copy(as_dv(priv), as_dv(outer));
      _f90_free_private(as_dv(priv));
    });
  for (auto& t : pool) t.join();
  // The last worker has w = 3, so element i must be 3000 + i. Another worker's copy would show 0,
  // 1000 or 2000 there.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(static_cast<double*>(storage)[i], 3000 + i);
  EXPECT_EQ(for_dealloc_allocatable(storage, 0), 0);
}

// ---- reductions --------------------------------------------------------------------------

template <class R>
struct cplx {
  // The real part comes first and the imaginary part follows directly, the layout of a Fortran
  // COMPLEX value.
  R re, im;
};

template <class T>
constexpr bool is_int = std::is_integral_v<T>;
// Whether std::is_floating_point holds for __float128 depends on the language mode, so quad is
// named separately.
template <class T>
constexpr bool is_real = std::is_floating_point_v<T> || std::is_same_v<T, quad>;

// Equality is exact, with no tolerance. That works because the contributions are chosen so that
// rounding never enters.
template <class T>
bool same(const T& a, const T& b) {
  if constexpr (is_int<T> || is_real<T>)
    return a == b;
  else
    return a.re == b.re && a.im == b.im;
}

// The reference: what a serial reduction computes, written out for each operator.
template <class T>
T serial(std::int32_t op, T a, T b) {
  if constexpr (is_int<T>) {
    using U = std::make_unsigned_t<T>;
    // A value counts as true when its lowest bit is set: -1, 1 and 3 are true, 0 and 2 are false.
    // A plain test against zero would take 2 for true.
    const bool ta = (a & 1) != 0, tb = (b & 1) != 0;
    switch (op) {
      case 1:
        // The sum is formed in the unsigned type so that it wraps instead of overflowing, which is
        // undefined for signed integers.
        return T(U(U(a) + U(b)));
      case 2:
        // Both factors are widened to 64 bits first. Left alone, 16-bit unsigned operands would be
        // promoted to int, and 65535 * 65535 does not fit there. The conversion back to T keeps
        // the low bits.
        return T(std::uint64_t(U(a)) * std::uint64_t(U(b)));
      case 3:
        return T(U(U(a) - U(b)));
      case 4:
        return a > b ? a : b;
      case 5:
        return a < b ? a : b;
      case 6:
        // True is stored with all bits set, which reads as -1 in a signed kind and 255 in a
        // one-byte unsigned one.
        return (ta && tb) ? T(~U(0)) : T(0);
      case 7:
        return (ta || tb) ? T(~U(0)) : T(0);
      case 8:
        return T(a & b);
      case 9:
        return T(a | b);
      // Codes 10 and 11 both give the bitwise exclusive or.
      case 10:
      case 11:
        return T(a ^ b);
      case 12:
        // The truth values are compared and not the numbers, so 1 and 3 are equivalent here.
        return ta == tb ? T(~U(0)) : T(0);
      default:
        return ta != tb ? T(~U(0)) : T(0);
    }
  } else if constexpr (is_real<T>) {
    switch (op) {
      case 1:
        return a + b;
      case 2:
        return a * b;
      case 3:
        return a - b;
      case 4:
        return a > b ? a : b;
      // The default serves as code 5: real kinds are called with codes 1 to 5.
      default:
        return a < b ? a : b;
    }
  } else {
    switch (op) {
      case 1:
        return T{a.re + b.re, a.im + b.im};
      case 2:
        return T{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
      default:
        return T{a.re - b.re, a.im - b.im};
    }
  }
}

// A contribution of worker w to element i, exact under every order of combination.
template <class T>
T value(std::int32_t op, int w, int k, int i) {
  // Worker, round and element each shift s, so contributions vary across all three. The largest
  // value, for the starting contents with w = 5, k = 1 and i = 36, is 35 + 3 + 36 = 74.
  const int s = w * 7 + k * 3 + i;
  if constexpr (is_int<T>) {
    // The exclusions leave codes 6, 7, 12 and 13, the logical operators. Their values mix odd and
    // even numbers, including 2, which is nonzero but false.
    if (op >= 6 && op != 8 && op != 9 && op != 10 && op != 11) {
      static const int logical[] = {-1, 0, 1, -1, 2, 3};
      return T(logical[s % 6]);
    }
    if (op == 2) {
      // Integer products may wrap, but wrapping multiplication gives the same low bits in every
      // order, so the result stays comparable.
      static const int factors[] = {2, 3, -1, 5, 1};
      return T(factors[s % 5]);
    }
    return T(s * 37 - 100);
  } else if constexpr (is_real<T>) {
    if (op == 2) {
      // The factors are powers of two, with or without a sign. Multiplying them changes just the
      // exponent and sign, so no order of combination can round.
      static const double factors[] = {2, 0.5, -1, 4, 1};
      return T(factors[s % 5]);
    }
    // These are small whole numbers from -50 to 172, whose sums are exact even in REAL(4).
    return T(s * 3 - 50);
  } else {
    using R = decltype(T::re);
    // The parts are -1, 0 or 1, so the products stay small whole numbers and are exact.
    if (op == 2) return T{R(s % 3 - 1), R((s + w) % 2)};
    return T{R(s - 20), R(7 - s)};
  }
}

// Computes the reduction twice, serially into want and over threads into outer_data, and compares
// them. Threads may finish in whatever order they like: for these operators and values, the order
// of combination does not alter the result.
template <class T>
void reduce_over_threads(std::int32_t op, std::int32_t type) {
  // 37 is odd, so it leaves a remainder after blocks of 2, 4, 8 or 16 and the tail of a vectorised
  // loop is exercised as well.
  constexpr int n = 37, workers = 4, per_worker = 2;
  std::vector<T> outer_data(n), want(n);
  // The outer array starts with contributions of a worker 5 that does not exist among workers 0 to
  // 3. The reduction has to keep these starting values, and a result that merely stored the
  // workers' total would differ.
  for (int i = 0; i < n; ++i) outer_data[i] = want[i] = value<T>(op, 5, 1, i);
  for (int w = 0; w < workers; ++w)
    for (int k = 0; k < per_worker; ++k)
      for (int i = 0; i < n; ++i) want[i] = serial<T>(op, want[i], value<T>(op, w, k, i));
  dv16 outer{};
  outer.base = outer_data.data();
  outer.element_length = sizeof(T);
  outer.rank = 1;
  outer.dim[0] = {n, static_cast<std::int64_t>(sizeof(T)), 1};
  std::mutex combine;
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; ++w)
    pool.emplace_back([&, w] {
      dv16 priv{};
      _f90_alloc_private(as_dv(priv), as_dv(outer));
      // The private copy must start at the operator's identity before the worker adds to it; a
      // fresh block has no usable contents. For code 3 it starts at 0 and gathers -(v0 + v1),
      // which the final step then adds to the outer element.
      _f90_reduction_init(as_dv(priv), op, type);
      T* p = static_cast<T*>(priv.base);
      for (int k = 0; k < per_worker; ++k)
        for (int i = 0; i < n; ++i) p[i] = serial<T>(op, p[i], value<T>(op, w, k, i));
      {
        // The final step reads and rewrites the shared outer elements. Two workers doing so
        // together could lose a contribution, so they take turns.
        std::lock_guard<std::mutex> g(combine);
        _f90_reduction_final(as_dv(outer), as_dv(priv), op, type);
      }
      _f90_free_private(as_dv(priv));
    });
  for (auto& t : pool) t.join();
  // Counting the mismatches gives one message for each pair of type and operator instead of up to
  // 37.
  int wrong = 0;
  for (int i = 0; i < n; ++i) wrong += !same(outer_data[i], want[i]);
  EXPECT_EQ(wrong, 0) << "type " << type << " op " << op;
}

TEST(OmpReduction, EveryOperatorAndKindOverWorkerThreads) {
  // Integer kinds accept all 13 codes. Real kinds stop at 5, since logical and bitwise operators
  // do not apply to them, and complex kinds stop at 3, since complex numbers have no order for a
  // maximum or minimum.
  for (std::int32_t op = 1; op <= 13; ++op) {
    reduce_over_threads<std::uint8_t>(op, F90_RED_UINT1);
    reduce_over_threads<std::int8_t>(op, F90_RED_INT1);
    reduce_over_threads<std::uint16_t>(op, F90_RED_UINT2);
    reduce_over_threads<std::int16_t>(op, F90_RED_INT2);
    reduce_over_threads<std::uint32_t>(op, F90_RED_UINT4);
    reduce_over_threads<std::int32_t>(op, F90_RED_INT4);
    reduce_over_threads<std::uint64_t>(op, F90_RED_UINT8);
    reduce_over_threads<std::int64_t>(op, F90_RED_INT8);
  }
  for (std::int32_t op = 1; op <= 5; ++op) {
    reduce_over_threads<float>(op, F90_RED_REAL4);
    reduce_over_threads<double>(op, F90_RED_REAL8);
    reduce_over_threads<quad>(op, F90_RED_REAL16);
  }
  for (std::int32_t op = 1; op <= 3; ++op) {
    reduce_over_threads<cplx<float>>(op, F90_RED_COMPLEX4);
    reduce_over_threads<cplx<double>>(op, F90_RED_COMPLEX8);
    reduce_over_threads<cplx<quad>>(op, F90_RED_COMPLEX16);
  }
}

// Fills three elements with 0x5A and initialises two. The first two must agree, and the third must
// still hold the fill, which proves that the count is respected. Returns the identity for the
// caller to compare.
template <class T>
T identity_of(std::int32_t op, std::int32_t type) {
  T v[3];
  std::memset(v, 0x5A, sizeof v);
  _f90_reduction_init_array(v, 2, op, type);
  EXPECT_EQ(bits_of(v[0]), bits_of(v[1]));
  std::uint64_t tail = 0;
  // Builds the word that bits_of gives for an untouched element. Kinds narrower than 8 bytes leave
  // the upper part zero, just as bits_of does.
  std::memset(&tail, 0x5A, sizeof(T) < 8 ? sizeof(T) : 8);
  EXPECT_EQ(bits_of(v[2]), tail) << "stored past the count";
  return v[0];
}

TEST(OmpReduction, Identities) {
  // The identity of a maximum is the smallest value of the kind, so the first real contribution
  // replaces it or equals it. An unsigned kind therefore starts at 0.
  EXPECT_EQ(identity_of<std::int32_t>(F90_RED_MAX, F90_RED_INT4), INT32_MIN);
  EXPECT_EQ(identity_of<std::uint32_t>(F90_RED_MAX, F90_RED_UINT4), 0u);
  EXPECT_EQ(identity_of<std::uint16_t>(F90_RED_MIN, F90_RED_UINT2), 0xFFFFu);
  EXPECT_EQ(identity_of<std::int8_t>(F90_RED_MIN, F90_RED_INT1), 127);
  // This is the largest finite double, not infinity. The next line expects the matching negative
  // value for a REAL(4) maximum.
  EXPECT_EQ(bits_of(identity_of<double>(F90_RED_MIN, F90_RED_REAL8)), 0x7FEFFFFFFFFFFFFFull);
  EXPECT_EQ(bits_of(identity_of<float>(F90_RED_MAX, F90_RED_REAL4)), 0xFF7FFFFFull);
  const quad qmax = identity_of<quad>(F90_RED_MAX, F90_RED_REAL16);
  // bits_of covers just 8 bytes, so the REAL(16) value is read as two words. On a little-endian
  // machine the second holds the sign and exponent, here those of the most negative finite value.
  std::uint64_t qw[2];
  std::memcpy(qw, &qmax, 16);
  EXPECT_EQ(qw[0], ~std::uint64_t{0});
  EXPECT_EQ(qw[1], 0xFFFEFFFFFFFFFFFFull);
  // The logical identities are the library's .TRUE. and .FALSE.
  EXPECT_EQ(identity_of<std::int32_t>(F90_RED_AND, F90_RED_INT4), -1);
  EXPECT_EQ(identity_of<std::int32_t>(F90_RED_EQV, F90_RED_INT4), -1);
  EXPECT_EQ(identity_of<std::int64_t>(F90_RED_NEQV, F90_RED_INT8), 0);
  EXPECT_EQ(identity_of<std::uint8_t>(F90_RED_IAND, F90_RED_UINT1), 0xFF);
  EXPECT_EQ(identity_of<std::int16_t>(F90_RED_MUL, F90_RED_INT2), 1);
  const auto c = identity_of<cplx<double>>(F90_RED_MUL, F90_RED_COMPLEX8);
  EXPECT_EQ(c.re, 1.0);
  EXPECT_EQ(c.im, 0.0);
  // A count of zero or below stores nothing, so the 9 must survive both calls.
  std::int32_t untouched = 9;
  _f90_reduction_init_array(&untouched, 0, F90_RED_ADD, F90_RED_INT4);
  _f90_reduction_init_array(&untouched, -4, F90_RED_ADD, F90_RED_INT4);
  EXPECT_EQ(untouched, 9);
}

// Combines one element b into a through the SIMD entry. With a single element in a single lane
// there is nothing to step over, so the layout argument of 0 makes no difference.
template <class T>
T combine_one(T a, T b, std::int32_t op, std::int32_t type) {
  _f90_simd_reduction_final_array(&a, &b, 1, 1, 0, op, type);
  return a;
}

TEST(OmpReduction, SingleCombines) {
  EXPECT_EQ(combine_one<std::int64_t>(-5, 3, F90_RED_MAX, F90_RED_INT8), 3);
  // The first operand is 2^64 - 5. Compared as signed it would be -5 and lose to 3, so this tells
  // the unsigned comparison from the signed one.
  EXPECT_EQ(combine_one<std::uint64_t>(~std::uint64_t{0} - 4, 3, F90_RED_MAX, F90_RED_UINT8),
            ~std::uint64_t{0} - 4);
  // '-' adds: the private copy already holds the negated partial result.
  EXPECT_EQ(combine_one<std::int32_t>(10, -4, F90_RED_SUB, F90_RED_INT4), 6);
  EXPECT_EQ(combine_one<double>(10, -4, F90_RED_SUB, F90_RED_REAL8), 6.0);
  const auto c = combine_one<cplx<float>>({10, 1}, {-4, 2}, F90_RED_SUB, F90_RED_COMPLEX4);
  EXPECT_EQ(c.re, 6.0f);
  EXPECT_EQ(c.im, 3.0f);
  // .EQV. and .NEQV. compare truth values and give .TRUE. or .FALSE.
  EXPECT_EQ(combine_one<std::int32_t>(7, 7, F90_RED_EQV, F90_RED_INT4), -1);
  // 1 and -1 are different numbers but both are true, so they are equivalent and the result is the
  // stored form of true.
  EXPECT_EQ(combine_one<std::int32_t>(1, -1, F90_RED_EQV, F90_RED_INT4), -1);
  EXPECT_EQ(combine_one<std::int32_t>(0, -1, F90_RED_EQV, F90_RED_INT4), 0);
  EXPECT_EQ(combine_one<std::int8_t>(1, -1, F90_RED_NEQV, F90_RED_INT1), 0);
  // 2 has its lowest bit clear and counts as false, so it differs from the true -1.
  EXPECT_EQ(combine_one<std::int8_t>(2, -1, F90_RED_NEQV, F90_RED_INT1), -1);
  // The expected 1 is the bitwise AND of the two operands. A true value stored as 1 is not widened
  // to all ones here.
  EXPECT_EQ(combine_one<std::uint16_t>(0xFFFF, 1, F90_RED_AND, F90_RED_UINT2), 1);
  // The product 32768 does not fit 16 bits and wraps back to -32768.
  EXPECT_EQ(combine_one<std::int16_t>(-32768, -1, F90_RED_MUL, F90_RED_INT2), -32768);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN in the private copy must come through for REAL(8), while the next line expects REAL(16)
  // to keep the 1. Code shared between the kinds has to preserve this difference.
  EXPECT_TRUE(std::isnan(combine_one<double>(1.0, nan, F90_RED_MAX, F90_RED_REAL8)));
  EXPECT_EQ(combine_one<quad>(quad(1), quad(nan), F90_RED_MAX, F90_RED_REAL16), quad(1));
  EXPECT_EQ(combine_one<quad>(quad(1), quad(2), F90_RED_MIN, F90_RED_REAL16), quad(1));
  // (1 + 2i)(3 + 4i) has real part 3 - 8 = -5 and imaginary part 4 + 6 = 10.
  const auto q = combine_one<cplx<quad>>({1, 2}, {3, 4}, F90_RED_MUL, F90_RED_COMPLEX16);
  EXPECT_TRUE(q.re == -5 && q.im == 10);
}

TEST(OmpReduction, StridedOuterGetsOnlyItsOwnElements) {
  double big[2 * 3 * 2];
  for (int i = 0; i < 12; ++i) big[i] = 100 + i;
  dv16 outer{}, priv{};
  outer.base = big;
  outer.element_length = 8;
  outer.rank = 2;
  // The stride of 16 bytes skips every second double, and 48 bytes is six doubles, so the section
  // consists of big[0], big[2] and so on up to big[10].
  outer.dim[0] = {3, 16, -7};  // every other element
  outer.dim[1] = {2, 48, 4};
  ASSERT_NE(_f90_alloc_private(as_dv(priv), as_dv(outer)), nullptr);
  _f90_reduction_init(as_dv(priv), F90_RED_ADD, F90_RED_REAL8);
  for (int i = 0; i < 6; ++i) static_cast<double*>(priv.base)[i] = i + 1;
  _f90_reduction_final(as_dv(outer), as_dv(priv), F90_RED_ADD, F90_RED_REAL8);
  // Even positions hold 100 + 2k plus the private k + 1: for k = 1 that is 102 + 2 = 104. Odd
  // positions keep their first values.
  const double want[12] = {101, 101, 104, 103, 107, 105, 110, 107, 113, 109, 116, 111};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(big[i], want[i]) << i;
  _f90_free_private(as_dv(priv));
}

// Compiled code may leave the contiguous flag on a strided section; the copies and combines
// go by the strides.  Each outer array is every other REAL(8) of a parent on the heap that
// ends, or (reversed) starts, at the parent's last element, where a block copy would run
// past the parent.
TEST(OmpStridedWithContiguousFlag, EveryEntryFamilyTouchesOnlyTheSection) {
  enum entry { first, last, reduce, simd };
  struct row {
    const char* name;
    entry e;
    std::int64_t ext0, ext1;  // rank 1 when ext1 is 0
    bool reversed;            // from the parent's last element down
  };
  const row rows[] = {
      {"firstprivate rank 1", first, 5, 0, false},
      {"firstprivate rank 2", first, 3, 2, false},
      {"firstprivate reversed", first, 5, 0, true},
      {"lastprivate rank 1", last, 5, 0, false},
      {"lastprivate rank 2", last, 3, 2, false},
      {"lastprivate reversed", last, 5, 0, true},
      {"reduction_final rank 1", reduce, 5, 0, false},
      {"reduction_final rank 2", reduce, 3, 2, false},
      {"reduction_final reversed", reduce, 5, 0, true},
      {"simd_reduction_final rank 1", simd, 5, 0, false},
      {"simd_reduction_final rank 2", simd, 3, 2, false},
      {"simd_reduction_final reversed", simd, 5, 0, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const int rank = r.ext1 ? 2 : 1;
    const std::int64_t n = r.ext0 * (r.ext1 ? r.ext1 : 1);
    // Twice as many doubles as the section has elements, which leaves one untouched neighbour for
    // each of them.
    std::vector<double> parent(static_cast<std::size_t>(2 * n));
    for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = 100.0 + static_cast<double>(i);
    const std::vector<double> before = parent;
    dv16 outer{}, priv{};
    // Element i of the section is parent element at(i), an odd one.
    const auto at = [&](std::int64_t i) {
      // With n = 5 the forward section visits 1, 3, 5, 7, 9 and the reversed one 9, 7, 5, 3, 1.
      return static_cast<std::size_t>(r.reversed ? 2 * n - 1 - 2 * i : 2 * i + 1);
    };
    outer.base = parent.data() + at(0);
    outer.element_length = 8;
    outer.flags = DV_DEFINED | DV_CONTIGUOUS;
    outer.rank = rank;
    outer.dim[0] = {r.ext0, r.reversed ? -16 : 16, 1};
    // The second stride continues where the first dimension ends, so one running index i covers
    // both dimensions and at(i) needs no subscripts.
    if (rank == 2) outer.dim[1] = {r.ext1, 16 * r.ext0, 1};
    ASSERT_NE(_f90_alloc_private(as_dv(priv), as_dv(outer)), nullptr);
    double* p = static_cast<double*>(priv.base);
    // For firstprivate this copy stays unchanged, because reading the section must leave the
    // parent as it was.
    std::vector<double> want = before;
    switch (r.e) {
      case first:
        _f90_firstprivate_copy(as_dv(priv), as_dv(outer));
        for (std::int64_t i = 0; i < n; ++i) EXPECT_EQ(p[i], before[at(i)]) << i;
        break;
      case last:
        // Negative values cannot be mistaken for the parent's own, which start at 100.
        for (std::int64_t i = 0; i < n; ++i) p[i] = -1.0 - static_cast<double>(i);
        _f90_lastprivate_copy(as_dv(priv), as_dv(outer));
        for (std::int64_t i = 0; i < n; ++i) want[at(i)] = -1.0 - static_cast<double>(i);
        break;
      case reduce:
        _f90_reduction_init(as_dv(priv), F90_RED_ADD, F90_RED_REAL8);
        // The worker adds to the identity already in place. Halves are exact in binary, so the
        // sums can be compared with plain equality.
        for (std::int64_t i = 0; i < n; ++i) p[i] += 0.5 * static_cast<double>(i + 1);
        _f90_reduction_final(as_dv(outer), as_dv(priv), F90_RED_ADD, F90_RED_REAL8);
        for (std::int64_t i = 0; i < n; ++i) want[at(i)] += 0.5 * static_cast<double>(i + 1);
        break;
      case simd: {
        dv16 lanes{};
        const std::uint64_t per_lane = _f90_simd_dope_vector_init(as_dv(lanes), as_dv(outer), 2);
        std::vector<double> storage(per_lane * 2);
        for (std::size_t i = 0; i < storage.size(); ++i)
          storage[i] = 1000.0 + static_cast<double>(i);
        // The caller selects the lane by moving the base. Lane values from 1000 up exceed the
        // parent's, so each maximum is a lane value, and folding lane 0 by mistake would give
        // smaller numbers.
        lanes.base = storage.data() + per_lane;  // lane 1
        _f90_simd_reduction_final(as_dv(outer), as_dv(lanes), F90_RED_MAX, F90_RED_REAL8, 2, 0);
        for (std::int64_t i = 0; i < n; ++i)
          want[at(i)] = std::max(before[at(i)], storage[per_lane + i]);
        break;
      }
    }
    // The whole parent is compared, so a store into a gap fails as surely as a wrong element.
    for (std::size_t i = 0; i < parent.size(); ++i) EXPECT_EQ(parent[i], want[i]) << i;
    _f90_free_private(as_dv(priv));
  }
}

TEST(OmpReduction, SimdLaneFolds) {
  std::int32_t lanes[32];
  for (int i = 0; i < 32; ++i) lanes[i] = i + 1;
  std::int32_t outer[4] = {1000, 2000, 3000, 4000};
  // With the fifth argument 1, the lanes are interleaved and the source steps by the lane count:
  // elements 0, 8, 16 and 24 are added, that is 1, 9, 17 and 25.
  _f90_simd_reduction_final_array(outer, lanes, 4, 8, 1, F90_RED_ADD, F90_RED_INT4);
  EXPECT_EQ(outer[0], 1001);
  EXPECT_EQ(outer[1], 2009);
  EXPECT_EQ(outer[2], 3017);
  EXPECT_EQ(outer[3], 4025);
  // With 0, a lane's elements lie side by side, so 1, 2, 3 and 4 are added: 1001 + 1 = 1002 and
  // 4025 + 4 = 4029.
  _f90_simd_reduction_final_array(outer, lanes, 4, 8, 0, F90_RED_ADD, F90_RED_INT4);
  EXPECT_EQ(outer[0], 1002);
  EXPECT_EQ(outer[3], 4029);

  // Lane 2 of 3 of a rank-2 outer array, through the lane descriptor.
  double od[6] = {0, 0, 0, 0, 0, 0};
  dv16 o{}, l{};
  o.base = od;
  o.element_length = 8;
  o.rank = 2;
  o.dim[0] = {3, 8, 1};
  o.dim[1] = {2, 24, 1};
  const std::uint64_t per_lane = _f90_simd_dope_vector_init(as_dv(l), as_dv(o), 3);
  std::vector<double> storage(per_lane * 3);
  l.base = storage.data();
  _f90_reduction_init_array(storage.data(), static_cast<std::int64_t>(storage.size()), F90_RED_MAX,
                            F90_RED_REAL8);
  for (std::size_t i = 0; i < storage.size(); ++i) storage[i] = static_cast<double>(i);
  // Each lane has 3 * 2 = 6 elements, so lane 2 starts at 12. The outer array is zero, and the
  // maxima are therefore 12 to 17.
  l.base = storage.data() + 2 * per_lane;
  _f90_simd_reduction_final(as_dv(o), as_dv(l), F90_RED_MAX, F90_RED_REAL8, 3, 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(od[i], 12 + i);
}

// Runs in a child process because a refused call ends the program. The environment variable names
// the one call to make, so each refusal gets a process of its own.
ZRT_CHILD(omp_refused) {
  const char* which = std::getenv("ZRT_OMP_CASE");
  // getenv returns null for an unset variable, and a std::string must not be built from a null
  // pointer.
  const std::string c = which ? which : "";
  std::int32_t v[4] = {1, 2, 3, 4}, w[4] = {5, 6, 7, 8};
  double d[2] = {};
  dv16 dv{};
  dv.base = v;
  dv.element_length = 4;
  dv.rank = 1;
  dv.dim[0] = {4, 4, 1};
  if (c == "init_real_and") _f90_reduction_init_array(d, 2, F90_RED_AND, F90_RED_REAL4);
  if (c == "init_complex_max") _f90_reduction_init_array(d, 1, F90_RED_MAX, F90_RED_COMPLEX8);
  // 14 is one past the last operator code, 13, and 0 on the next line is one below the first.
  if (c == "init_int_op14") _f90_reduction_init_array(v, 4, 14, F90_RED_INT4);
  if (c == "init_int_op0") _f90_reduction_init(as_dv(dv), 0, F90_RED_INT4);
  if (c == "final_int_op14") _f90_simd_reduction_final_array(v, w, 4, 1, 0, 14, F90_RED_INT4);
  if (c == "final_real_ior") _f90_simd_reduction_final_array(d, d, 1, 1, 0, 9, F90_RED_REAL8);
  if (c == "type_11") _f90_reduction_init_array(d, 1, F90_RED_ADD, 11);
  if (c == "type_neg") _f90_simd_reduction_final_array(d, d, 1, 1, 0, 1, -1);
  if (c == "simd_rank0") {
    dv.rank = 0;
    dv16 l{};
    _f90_simd_dope_vector_init(as_dv(l), as_dv(dv), 4);
  }
  // The lane dimension would be a seventeenth triple here, while l has room for 16.
  if (c == "simd_rank16") {
    dv.rank = 16;
    dv16 l{};
    _f90_simd_dope_vector_init(as_dv(l), as_dv(dv), 4);
  }
  // Reaching this line means that no call was refused, and the parent sees that as status 0.
  return 0;
}

TEST(OmpReduction, RefusedPairsEndTheProgram) {
  for (const char* c :
       {"init_real_and", "init_complex_max", "init_int_op14", "init_int_op0", "final_int_op14",
        "final_real_ior", "type_11", "type_neg", "simd_rank0", "simd_rank16"}) {
    zrt::test::child_options o;
    o.env_set = {std::string("ZRT_OMP_CASE=") + c};
    const auto r = zrt::test::run_child("omp_refused", o);
    EXPECT_NE(r.status, 0) << c;
  }
  zrt::test::child_options o;
  // A name that matches no case must end with status 0. Without this control run, a child that
  // always failed to start would make the refusals above appear to pass.
  o.env_set = {"ZRT_OMP_CASE=none"};
  EXPECT_EQ(zrt::test::run_child("omp_refused", o).status, 0);
}

}  // namespace
