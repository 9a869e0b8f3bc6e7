// Copy-in and copy-out of array arguments: a non-contiguous array is gathered into a dense
// temporary in array element order and scattered back after the call.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "arrays/arrays.h"
#include "zorbelrt/arrays.h"
#include "zorbelrt/diagnostics.h"

namespace {

using byte = unsigned char;

// Row movers: one row (the first dimension) between the array and the temporary, returning
// the temporary's next slot.  `Gather` reads the array and writes the temporary; the scatter
// is its mirror.  The temporary's position travels by value so that it stays in a register.
template <bool Gather, std::size_t W>
struct fixed_row {
  byte* operator()(byte* a, std::int64_t n, std::int64_t stride, byte* t) const {
    for (std::int64_t i = 0; i < n; ++i, t += W, a += stride) {
      if constexpr (Gather)
        std::memcpy(t, a, W);
      else
        std::memcpy(a, t, W);
    }
    return t;
  }
};

template <bool Gather>
struct any_row {
  std::size_t len;
  byte* operator()(byte* a, std::int64_t n, std::int64_t stride, byte* t) const {
    for (std::int64_t i = 0; i < n; ++i, t += len, a += stride) {
      if constexpr (Gather)
        std::memcpy(t, a, len);
      else
        std::memcpy(a, t, len);
    }
    return t;
  }
};

// A row whose elements touch one another moves as one block.
template <bool Gather>
struct dense_row {
  std::size_t len;
  byte* operator()(byte* a, std::int64_t n, std::int64_t, byte* t) const {
    if (n <= 0) return t;
    const std::size_t bytes = static_cast<std::size_t>(n) * len;
    if constexpr (Gather)
      std::memcpy(t, a, bytes);
    else
      std::memcpy(a, t, bytes);
    return t + bytes;
  }
};

// One loop nest per rank, the first dimension innermost.
template <int R, class Row>
byte* nest(const dope_vector_dim* d, byte* a, byte* t, const Row& row) {
  if constexpr (R == 1) {
    return row(a, d[0].extent, d[0].stride, t);
  } else {
    const std::int64_t n = d[R - 1].extent, stride = d[R - 1].stride;
    for (std::int64_t i = 0; i < n; ++i, a += stride) t = nest<R - 1>(d, a, t, row);
    return t;
  }
}

// Any rank: the same nest, one level per dimension.
template <class Row>
byte* walk_any(const dope_vector_dim* d, std::int64_t k, byte* a, byte* t, const Row& row) {
  if (k == 0) return row(a, d[0].extent, d[0].stride, t);
  const std::int64_t n = d[k].extent, stride = d[k].stride;
  for (std::int64_t i = 0; i < n; ++i, a += stride) t = walk_any(d, k - 1, a, t, row);
  return t;
}

template <class Row>
void by_rank(const dope_vector* dv, byte* t, const Row& row) {
  byte* a = static_cast<byte*>(dv->base);
  const dope_vector_dim* d = dv->dim;
  switch (dv->rank) {
    case 1:
      nest<1>(d, a, t, row);
      return;
    case 2:
      nest<2>(d, a, t, row);
      return;
    case 3:
      nest<3>(d, a, t, row);
      return;
    case 4:
      nest<4>(d, a, t, row);
      return;
    case 5:
      nest<5>(d, a, t, row);
      return;
    case 6:
      nest<6>(d, a, t, row);
      return;
    case 7:
      nest<7>(d, a, t, row);
      return;
    default:
      walk_any(d, dv->rank - 1, a, t, row);
      return;
  }
}

// The row mover is chosen once per call, by element length and the first stride.
template <bool Gather>
void move(const dope_vector* dv, byte* t) {
  if (dv->rank <= 0) return;
  // Nothing to move, and no outer loop to run round over an empty inner dimension.
  for (std::int64_t k = 0; k < dv->rank; ++k)
    if (dv->dim[k].extent <= 0) return;
  const auto len = static_cast<std::size_t>(dv->element_length);
  if (dv->dim[0].stride == static_cast<std::int64_t>(len))
    return by_rank(dv, t, dense_row<Gather>{len});
  switch (len) {
    case 1:
      return by_rank(dv, t, fixed_row<Gather, 1>{});
    case 2:
      return by_rank(dv, t, fixed_row<Gather, 2>{});
    case 4:
      return by_rank(dv, t, fixed_row<Gather, 4>{});
    case 8:
      return by_rank(dv, t, fixed_row<Gather, 8>{});
    case 16:
      return by_rank(dv, t, fixed_row<Gather, 16>{});
    default:
      return by_rank(dv, t, any_row<Gather>{len});
  }
}

}  // namespace

extern "C" {

void* for_array_copy_in(const dope_vector* dv) {
  if (for_contig_array(dv)) return dv->base;
  // The element count; an extent below 0 counts as 0, and a size that does not fit is
  // reported like a failed allocation rather than wrapping round.  An empty dimension
  // empties the array whatever the other extents are.
  std::uint64_t size = dv->element_length;
  for (std::int64_t k = 0; k < dv->rank; ++k)
    if (dv->dim[k].extent <= 0) size = 0;
  for (std::int64_t k = 0; k < dv->rank && size != 0; ++k) {
    if (__builtin_mul_overflow(size, static_cast<std::uint64_t>(dv->dim[k].extent), &size)) {
      size = UINT64_MAX;
      break;
    }
  }
  void* t = size > SIZE_MAX - 1 ? nullptr : std::malloc(size ? static_cast<std::size_t>(size) : 1);
  if (!t) {
    for__issue_diagnostic(zrt::err::temporary_memory, 0);
    // Continued by a user handler: the callee gets the array itself.
    return dv->base;
  }
  move<true>(dv, static_cast<byte*>(t));
  return t;
}

void for_array_copy_out(void* t, const dope_vector* dv) {
  if (t == dv->base) return;
  move<false>(dv, static_cast<byte*>(t));
  std::free(t);
}

}  // extern "C"
