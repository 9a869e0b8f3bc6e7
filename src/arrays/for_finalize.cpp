// Finalization and default initialization of derived-type objects.
#include <cstdint>

#include "arrays/derived.h"
#include "zorbelrt/derived_type.h"

namespace {

using zrt::arrays::component_pair;
using zrt::arrays::component_use;
using zrt::arrays::element_walk;
using zrt::arrays::low_flags;

// Finalizes, element by element, the components that the entries of `list` give; `first_only`
// reads one entry (the parent component).
void finalize_components(const void* list, bool first_only, const dope_vector* eff, void* addr) {
  std::int32_t count;
  const for_component_entry* e = for__get_counted_list(list, &count);
  if (count <= 0) return;
  // The list may hold more entries, but only the first is taken as the parent.
  if (first_only) count = 1;
  for (element_walk w(eff, addr); w.get(); w.next()) {
    for (std::int32_t i = 0; i < count; ++i) {
      dope_vector* d;
      void* data;
      // for_finalize repeats its own checks for each component, so an undefined one is passed over
      // there.
      if (component_pair(e[i], w.get(), component_use::finalize, &d, &data)) for_finalize(d, data);
    }
  }
}

}  // namespace

extern "C" {

// The object's own final subroutine runs first, then its components are finalized and last its
// parent, so the subroutine still sees its components unfinalized. Nothing is deallocated here.
void for_finalize(dope_vector* desc, void* data) {
  const std::uint32_t f = low_flags(desc);
  dope_vector* eff = desc;
  void* addr = data;
  if ((f & DV_EFFECTIVE_SECOND) && data) {
    eff = static_cast<dope_vector*>(data);
    addr = eff->base;
  }
  if (!(low_flags(eff) & DV_DEFINED)) return;
  const std::int64_t rank = zrt::arrays::rank_of(eff);
  if (rank == 0 && !addr) return;
  const std::int64_t n = zrt::arrays::element_count(eff);
  dope_vector_ext* x = zrt::arrays::ext_of(desc, eff);
  if (void (*final_sub)(void*) = x->final_subroutine) {
    // An elemental subroutine is called once per element of an array; a scalar takes one of the
    // branches below. The flags that choose come from `desc`, even when a second descriptor is in
    // effect.
    if (rank > 0 && (f & DV_FINAL_ELEMENTAL)) {
      if (n == 0) return;
      for (element_walk w(eff, addr); w.get(); w.next()) final_sub(w.get());
    } else if (f & DV_FINAL_TAKES_DESC) {
      // The subroutine reads the address from the descriptor, so `addr` is lent to it for the call
      // and the former base is put back.
      void* const old = eff->base;
      eff->base = addr;
      final_sub(eff);
      eff->base = old;
    } else {
      final_sub(addr);
    }
  }
  // An empty array may have reached a non-elemental subroutine above, but it has no components to
  // walk.
  if (n == 0 || !addr) return;
  finalize_components(x->finalizable_list, false, eff, addr);
  finalize_components(x->parent_list, true, eff, addr);
}

void for_default_init(dope_vector* desc, void* data) {
  zrt::arrays::dt_pair p = for__desc_resolve(desc, data);
  // With neither flag set, `data` is ignored and the base in the descriptor is used, so a new
  // block must be stored there before this call.
  if (!(p.flags & (DV_EFFECTIVE_SECOND | DV_BASE_BY_ADDRESS))) p.addr = desc->base;
  std::int32_t count;
  const auto* params =
      reinterpret_cast<const for_type_param_entry*>(for__get_counted_list(p.ext->type_param_list, &count));
  const void* image = nullptr;
  for (std::int32_t i = 0; i < count; ++i) {
    if (params[i].code == FOR_TYPE_PARAM_INIT_IMAGE) {
      // For this code `where` holds the address of the image, not an offset into the element.
      image = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(params[i].where));
      break;
    }
  }
  // A type without an image keeps whatever its storage holds.
  if (!image || !p.addr) return;
  std::int32_t skip_count;
  // Parameterized component descriptors are left out of the copy, so the image does not replace
  // them.
  const for_component_entry* skip =
      for__get_counted_list(zrt::arrays::parameterized_list(p), &skip_count);
  const std::uint64_t length = p.eff->element_length;
  for (element_walk w(p.eff, p.addr); w.get(); w.next())
    for__copy_element_skip_descriptors(image, w.get(), length, skip, skip_count);
}

}  // extern "C"
