// OpenMP private copies of arrays and descriptors for storage compiled code allocates.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "arrays/omp_walk.h"
#include "zorbelrt/omp.h"

namespace {

using zrt::arrays::omp::element_count;
using zrt::arrays::omp::walk;

// Extents and lower bounds of `src`, contiguous strides; the bytes of the whole shape, or
// false when they do not fit in 64 bits.
// An empty shape takes 0 bytes whatever its other extents are.
bool contiguous_shape(dope_vector* dst, const dope_vector* src, std::uint64_t* bytes) {
  // Emptiness is settled before any multiplying: extents {2^40, 2^40, 0} overflow at the second
  // dimension, yet the shape takes 0 bytes and the result is true.
  const bool empty = zrt::arrays::omp::element_count(src) == 0;
  std::uint64_t running = src->element_length;
  bool fits = true;
  for (std::int64_t d = 0; d < src->rank; ++d) {
    const std::int64_t e = src->dim[d].extent;
    dst->dim[d].extent = e;
    dst->dim[d].lower_bound = src->dim[d].lower_bound;
    // The stride is taken before this extent is multiplied in, so it is the size of all lower
    // dimensions: element length 8 with extents {3, 4} gives strides 8 and 24 and 96 bytes in
    // total.
    dst->dim[d].stride = static_cast<std::int64_t>(running);
    // A negative extent counts as 0; converted directly to unsigned it would become a huge factor.
    const std::uint64_t factor = e > 0 ? static_cast<std::uint64_t>(e) : 0;
    // The loop goes on after an overflow, so that every dimension of `dst` is still filled in.
    if (__builtin_mul_overflow(running, factor, &running)) fits = false;
  }
  *bytes = empty ? 0 : running;
  return fits || empty;
}

// Copies `n` elements of `length` bytes between a strided array and consecutive storage.
template <bool ToPrivate>
void strided_copy(char* priv, const dope_vector* outer, std::uint64_t length) {
  // `unit` is passed for its type alone: sizeof(T) is then a constant, so each memcpy can become a
  // plain load and store, and it needs no alignment of either side.
  auto move = [&](auto unit) {
    using T = decltype(unit);
    walk(outer, [&](char* e, std::int64_t i) {
      char* p = priv + i * static_cast<std::int64_t>(sizeof(T));
      if constexpr (ToPrivate)
        std::memcpy(p, e, sizeof(T));
      else
        std::memcpy(e, p, sizeof(T));
    });
  };
  struct b16 {
    unsigned char b[16];
  };
  struct b32 {
    unsigned char b[32];
  };
  switch (length) {
    case 1:
      move(std::uint8_t{});
      return;
    case 2:
      move(std::uint16_t{});
      return;
    case 4:
      move(std::uint32_t{});
      return;
    case 8:
      move(std::uint64_t{});
      return;
    case 16:
      move(b16{});
      return;
    case 32:
      move(b32{});
      return;
    default:
      // Any other length (CHARACTER sections, odd derived types) byte by byte.
      walk(outer, [&](char* e, std::int64_t i) {
        char* p = priv + i * static_cast<std::int64_t>(length);
        if constexpr (ToPrivate)
          std::memcpy(p, e, length);
        else
          std::memcpy(e, p, length);
      });
  }
}

// Moves the values between the outer array and its private copy, in the direction ToPrivate gives.
// `priv` must already be contiguous with the shape of `outer`, as _f90_alloc_private makes it,
// since its elements are addressed by their running number alone.
template <bool ToPrivate>
void copy(const dope_vector* priv, const dope_vector* outer) {
  const std::uint64_t length = outer->element_length;
  char* pbase = static_cast<char*>(priv->base);
  char* obase = static_cast<char*>(outer->base);
  if (priv->rank == 0) {
    if (ToPrivate)
      std::memmove(pbase, obase, length);
    else
      std::memmove(obase, pbase, length);
    return;
  }
  const std::int64_t n = element_count(outer);
  // An empty array returns before either base is used; malloc(0) may have given the private copy a
  // null one.
  if (n == 0) return;
  // With element length 8 and extents {3, 4}, outer strides {8, 24} match the private copy and 96
  // bytes move at once; strides {8, 80} leave gaps and take the element walk.
  if (zrt::arrays::omp::dense(outer, priv)) {
    const std::size_t bytes = static_cast<std::size_t>(n) * length;
    if (ToPrivate)
      std::memmove(pbase, obase, bytes);
    else
      std::memmove(obase, pbase, bytes);
    return;
  }
  strided_copy<ToPrivate>(pbase, outer, length);
}

}  // namespace

extern "C" {

// Gives `priv` the header and shape of `outer` with packed strides and a malloc block whose
// contents are not set; _f90_firstprivate_copy or _f90_reduction_init fills it. The result is null
// when the size overflows or malloc fails, and priv->base holds the same pointer, which
// _f90_free_private releases.
void* _f90_alloc_private(dope_vector* priv, const dope_vector* outer) {
  priv->element_length = outer->element_length;
  priv->extra_triples = outer->extra_triples;
  priv->flags = outer->flags;
  priv->rank = outer->rank;
  priv->reserved = outer->reserved;
  std::uint64_t bytes = outer->element_length;
  // A size that wraps would hand back a block too small for the shape: refuse it.
  if (outer->rank > 0 && !contiguous_shape(priv, outer, &bytes)) {
    // A null base keeps a later _f90_free_private harmless.
    priv->base = nullptr;
    return nullptr;
  }
  void* block = std::malloc(bytes);
  priv->base = block;
  return block;
}

void _f90_free_private(dope_vector* priv) { std::free(priv->base); }

void _f90_firstprivate_copy(dope_vector* priv, const dope_vector* outer) {
  copy<true>(priv, outer);
}

void _f90_lastprivate_copy(const dope_vector* priv, dope_vector* outer) {
  copy<false>(priv, outer);
}

// Describes a packed copy of `src` without allocating it. The byte size is both returned and kept
// in `reserved`, and the base stays null until the caller supplies storage.
std::uint64_t _f90_dope_vector_init(dope_vector* dst, const dope_vector* src) {
  dst->flags = src->flags;
  dst->element_length = src->element_length;
  dst->rank = src->rank;
  dst->extra_triples = 0;
  std::uint64_t total = src->element_length;
  if (src->rank > 0) contiguous_shape(dst, src, &total);
  dst->base = nullptr;
  dst->reserved = total;
  return total;
}

// Describes storage for one packed copy of `outer` per lane, with the lane as an extra last
// dimension, so `lanes` needs room for rank + 1 dimensions. The result is the element count of one
// lane, while `reserved` holds its bytes.
std::uint64_t _f90_simd_dope_vector_init(dope_vector* lanes, const dope_vector* outer,
                                         std::int32_t lane_count) {
  const std::int64_t rank = outer->rank;
  if (rank < 1 || rank > zrt::arrays::omp::max_walk_rank) std::abort();
  lanes->flags = outer->flags;
  lanes->element_length = outer->element_length;
  lanes->extra_triples = 0;
  lanes->rank = rank + 1;
  std::uint64_t lane_bytes = 0;
  contiguous_shape(lanes, outer, &lane_bytes);
  lanes->dim[rank].extent = lane_count;
  // Lanes follow one another whole: ten 8-byte elements make lane_bytes 80, so the second lane
  // starts at byte 80.
  lanes->dim[rank].stride = static_cast<std::int64_t>(lane_bytes);
  lanes->dim[rank].lower_bound = 1;
  lanes->base = nullptr;
  lanes->reserved = lane_bytes;
  return static_cast<std::uint64_t>(element_count(outer));
}

}  // extern "C"
