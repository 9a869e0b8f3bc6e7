// What the OpenMP private-copy and reduction routines share: element counts, the density
// test and the strided walk over a descriptor's elements.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "zorbelrt/dope_vector.h"

namespace zrt::arrays::omp {

// Fortran's largest rank; a walk keeps one index per dimension.
constexpr std::int64_t max_walk_rank = 15;

// Product of the extents over the rank (1 for a scalar); an empty dimension gives 0
// wherever it stands, and a product beyond 64 bits (no such array exists) saturates.
inline std::int64_t element_count(const dope_vector* dv) {
  for (std::int64_t d = 0; d < dv->rank; ++d)
    if (dv->dim[d].extent <= 0) return 0;
  std::int64_t n = 1;
  for (std::int64_t d = 0; d < dv->rank; ++d)
    if (__builtin_mul_overflow(n, dv->dim[d].extent, &n)) return INT64_MAX;
  return n;
}

// Whether the outer array's elements lie back to back, in the order of the elements of
// `model` (the contiguous private copy or lane storage beside it), judged by the strides
// alone: compiled code may set the contiguous flag on a strided section, so the flag is
// not trusted here.  A scalar is one element.
inline bool dense(const dope_vector* outer, const dope_vector* model) {
  if (outer->rank == 0) return true;
  if (outer->dim[0].stride != static_cast<std::int64_t>(outer->element_length)) return false;
  for (std::int64_t d = 1; d < outer->rank; ++d) {
    std::int64_t want;
    if (__builtin_mul_overflow(model->dim[d - 1].stride, outer->dim[d - 1].extent, &want) ||
        outer->dim[d].stride != want)
      return false;
  }
  return true;
}

// Calls f(element address, i) for every element in array element order, the first
// dimension fastest; every dimension is walked over exactly its extent.
template <class F>
inline void walk(const dope_vector* dv, F&& f) {
  const std::int64_t rank = dv->rank;
  if (rank < 0 || rank > max_walk_rank) std::abort();
  char* p = static_cast<char*>(dv->base);
  if (rank == 0) {
    f(p, std::int64_t{0});
    return;
  }
  if (element_count(dv) == 0) return;
  std::int64_t index[max_walk_rank] = {};
  const std::int64_t ext0 = dv->dim[0].extent, str0 = dv->dim[0].stride;
  std::int64_t i = 0;
  for (;;) {
    char* q = p;
    for (std::int64_t k = 0; k < ext0; ++k, q += str0) f(q, i++);
    std::int64_t d = 1;
    for (; d < rank; ++d) {
      p += dv->dim[d].stride;
      if (++index[d] < dv->dim[d].extent) break;
      p -= dv->dim[d].extent * dv->dim[d].stride;
      index[d] = 0;
    }
    if (d == rank) return;
  }
}

}  // namespace zrt::arrays::omp
