// The contiguity test and the descriptor builder.
#include <cstdint>

#include "arrays/derived.h"
#include "zorbelrt/dope_vector.h"

namespace zrt::arrays {

bool strides_contiguous(const dope_vector* dv) {
  if (dv->rank <= 0) return true;
  // Compared as full 64-bit values; the running product wraps like the caller's own.
  std::uint64_t running = dv->element_length;
  for (std::int64_t d = 0; d < dv->rank; ++d) {
    if (static_cast<std::uint64_t>(dv->dim[d].stride) != running) return false;
    running *= static_cast<std::uint64_t>(dv->dim[d].extent);
  }
  return true;
}

}  // namespace zrt::arrays

extern "C" {

std::int32_t for_contig_array(const dope_vector* dv) {
  if ((dv->flags & DV_CONTIGUOUS) || dv->rank == 0) return 1;
  return zrt::arrays::strides_contiguous(dv) ? 1 : 0;
}

void for_descriptor_assign(dope_vector* dv, void* base, std::int32_t element_length,
                           std::uint32_t flags, std::int32_t rank, const std::int32_t* triplets) {
  dv->flags = flags & DV_ASSIGN_KEPT_FLAGS;
  dv->base = base;
  dv->element_length = static_cast<std::uint64_t>(static_cast<std::int64_t>(element_length));
  dv->extra_triples = 0;
  dv->rank = rank;
  dv->reserved = 0;
  if (rank <= 0) return;
  // Products wrap rather than overflow: a step far beyond its dimension (a one-element
  // section of a large array) gives a stride that is never used to address anything.
  std::uint64_t running = static_cast<std::uint64_t>(static_cast<std::int64_t>(element_length));
  for (std::int32_t d = 0; d < rank; ++d) {
    const std::int64_t first = triplets[3 * d], last = triplets[3 * d + 1],
                       step = triplets[3 * d + 2];
    const std::int64_t extent = (last - first + step) / step;
    dv->dim[d].extent = extent < 0 ? 0 : extent;
    dv->dim[d].stride = static_cast<std::int64_t>(static_cast<std::uint64_t>(step) * running);
    dv->dim[d].lower_bound = first;
    // The parent's extent along this dimension; a descending or empty triplet never gives
    // a negative factor.
    std::int64_t parent =
        step < 0 ? (first > last ? first - last : last - first) + 1 : last - first + 1;
    if (parent < 0) parent = 0;
    running *= static_cast<std::uint64_t>(parent);
  }
}

}  // extern "C"
