// Reallocation of an allocatable assignment target, and the shape check of an assignment
// whose target cannot be reallocated.
#include <cstdint>

#include "arrays/arrays.h"
#include "core/diagnostics.h"
#include "zorbelrt/arrays.h"
#include "zorbelrt/diagnostics.h"

namespace {

constexpr std::uint64_t kept_bits = ~std::uint64_t{DV_DEFINED | DV_CONTIGUOUS};

bool defined(const dope_vector* d) { return (d->flags & DV_DEFINED) != 0; }

bool same_shape(const dope_vector* t, const dope_vector* s) {
  if (s->rank == 0) return true;
  if (t->rank != s->rank) return false;
  for (std::int64_t k = 0; k < s->rank; ++k)
    if (t->dim[k].extent != s->dim[k].extent) return false;
  return true;
}

}  // namespace

extern "C" {

void* for_realloc_lhs(dope_vector* t, const dope_vector* s, std::uint32_t flags) {
  if (defined(t)) {
    if (t->element_length == s->element_length && same_shape(t, s)) return t->base;
    // A target placed in a mapped block goes back the same way.
    for_dealloc_allocatable(t->base, flags & FOR_ALLOC_MAPPED);
    t->base = nullptr;
    t->flags &= kept_bits;
  } else if (t->rank > 0 && s->rank == 0) {
    for__issue_diagnostic(zrt::err::scalar_to_unallocated, 0);
    return nullptr;
  }
  // New storage, packed.  A scalar source keeps the target's own extents and lower bounds
  // and only changes the element length.
  t->element_length = s->element_length;
  const dope_vector* shape = s->rank == 0 ? t : s;
  std::uint64_t running = s->element_length;
  bool overflow = false;
  for (std::int64_t k = 0; k < shape->rank; ++k) {
    const std::int64_t extent = shape->dim[k].extent;
    t->dim[k].extent = extent;
    t->dim[k].lower_bound = shape->dim[k].lower_bound;
    t->dim[k].stride = static_cast<std::int64_t>(running);
    overflow |= __builtin_mul_overflow(running, static_cast<std::uint64_t>(extent < 0 ? 0 : extent),
                                       &running);
  }
  void* block = nullptr;
  for_alloc_allocatable(running, &block, flags | (overflow ? FOR_ALLOC_SIZE_OVERFLOW : 0));
  t->base = block;
  // No storage (STAT= asked for, or a handler went on after the message): not defined.
  if (block) t->flags |= DV_DEFINED | DV_CONTIGUOUS;
  return block;
}

void for_check_shape(const dope_vector* t, const dope_vector* s, void*) {
  if (!defined(t)) {
    for__issue_diagnostic(zrt::err::pointer_not_associated, 0);
    return;
  }
  if (!defined(s)) {
    for__issue_diagnostic(zrt::err::uninitialised_pointer, 0);
    return;
  }
  if (s->rank == 0) return;
  for (std::int64_t k = 0; k < t->rank; ++k) {
    if (t->dim[k].extent != s->dim[k].extent) {
      // Extents of 2^31 and more print in full.
      zrt::diag::issue_wide(zrt::err::shape_mismatch, 3, std::int64_t{k + 1}, t->dim[k].extent,
                            s->dim[k].extent);
      return;
    }
  }
}

}  // extern "C"
