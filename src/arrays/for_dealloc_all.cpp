// DEALLOCATE of derived-type objects with their allocatable and parameterized components,
// and ALLOCATE of objects of a parameterized type.
#include <cstdint>
#include <cstring>

#include "arrays/arrays.h"
#include "arrays/derived.h"
#include "core/codes.h"
#include "zorbelrt/arrays.h"
#include "zorbelrt/derived_type.h"
#include "zorbelrt/diagnostics.h"

namespace {

using zrt::arrays::component_pair;
using zrt::arrays::component_use;
using zrt::arrays::dt_pair;
using zrt::arrays::element_walk;
using zrt::arrays::low_flags;
using zrt::arrays::report_status;

// Releases the components `list` names in every element, depth first.
std::int32_t release_list(const void* list, const dt_pair& p, bool lenparams, std::uint32_t flags) {
  std::int32_t count;
  // A null list gives a count of zero, so a type without such components ends here.
  const for_component_entry* e = for__get_counted_list(list, &count);
  if (count <= 0) return 0;
  for (element_walk w(p.eff, p.addr); w.get(); w.next()) {
    for (std::int32_t i = 0; i < count; ++i) {
      dope_vector* d;
      void* data;
      if (!component_pair(e[i], w.get(), component_use::copy_release, &d, &data)) continue;
      // The mark is handed down because for__desc_resolve would otherwise null the parameterized
      // list of a defined component that lacks DV_PARAMETERIZED.
      if (p.flags & DV_EXT_WORD8_VALID) d->flags |= DV_EXT_WORD8_VALID;
      // With `top` false, the component's own storage goes only if its flags show it is
      // allocatable or parameterized. The first nonzero status ends the whole walk.
      if (const std::int32_t st =
              for__dealloc_components(d, data, false, lenparams, false, flags))
        return st;
    }
  }
  return 0;
}

// Storage, default initialization, length parameters and parameterized components.
std::int32_t pdt_walk(dope_vector* desc, void* data, std::uint32_t flags, bool top) {
  dt_pair p = for__desc_resolve(desc, data);
  const std::int64_t n = zrt::arrays::element_count(p.eff);
  const std::uint64_t length = p.eff->element_length;
  void* obj = p.addr;
  const bool fixed_exists = (p.flags & DV_DEFINED) && (p.flags & DV_FIXED_STORAGE);
  // At the top, storage is obtained unless the descriptor is both defined and fixed. A nested
  // component gets storage only when flagged DV_PARAMETERIZED; otherwise the object already at
  // `p.addr` is set up in place.
  if (top ? !fixed_exists : (p.flags & DV_PARAMETERIZED) != 0) {
    void** slot = top ? zrt::arrays::storage_slot(desc, data, p.eff) : &p.eff->base;
    std::uint32_t f = flags;
    // block_size receives a copy of the flags by address, so whatever it changes there reaches
    // for_allocate but not the nested calls below.
    const std::uint64_t size = zrt::arrays::block_size(n, length, &f);
    // A zero-size object gets a distinct block too, as ALLOCATE gives it, and DEALLOCATE
    // releases it.
    if (const std::int32_t st = for_allocate(size, slot, f)) return st;
    obj = *slot;
    // Fresh storage is never read as component descriptors before it is written.
    if (obj && size) std::memset(obj, 0, static_cast<std::size_t>(size));
  }
  if (!obj) return 0;  // a handler went on after a failed allocation
  // This has to precede the length parameters, since the initialization image is copied over the
  // element and would overwrite them.
  for_default_init(desc, data);

  std::int32_t count;
  const auto* params = reinterpret_cast<const for_type_param_entry*>(
      for__get_counted_list(p.ext->type_param_list, &count));
  if (count > 0) {
    char* e = static_cast<char*>(obj);
    for (std::int64_t k = 0; k < n; ++k, e += length) {
      for (std::int32_t i = 0; i < count; ++i) {
        // The value is cut to the width its code names: 300 stored as FOR_TYPE_PARAM_LEN1 becomes
        // 44. The copies by memcpy need no alignment at `where`.
        const std::uint64_t v = params[i].value;
        char* at = e + params[i].where;
        switch (params[i].code) {
          case FOR_TYPE_PARAM_LEN1: {
            const auto b = static_cast<std::uint8_t>(v);
            std::memcpy(at, &b, 1);
            break;
          }
          case FOR_TYPE_PARAM_LEN2: {
            const auto b = static_cast<std::uint16_t>(v);
            std::memcpy(at, &b, 2);
            break;
          }
          case FOR_TYPE_PARAM_LEN4: {
            const auto b = static_cast<std::uint32_t>(v);
            std::memcpy(at, &b, 4);
            break;
          }
          case FOR_TYPE_PARAM_LEN8:
            std::memcpy(at, &v, 8);
            break;
          // Other codes share this list, such as the FOR_TYPE_PARAM_INIT_IMAGE entry that
          // for_default_init looks for, and they store nothing here.
          default:
            break;
        }
      }
    }
  }
  // The flag is set only where the address is not kept in a plain pointer at `data`;
  // for__dealloc_components clears it under the same condition.
  if (!((p.flags & DV_BASE_BY_ADDRESS) && !(p.flags & DV_EFFECTIVE_SECOND)))
    p.eff->flags |= DV_DEFINED;

  const for_component_entry* comps =
      for__get_counted_list(zrt::arrays::parameterized_list(p), &count);
  if (count <= 0) return 0;
  char* e = static_cast<char*>(obj);
  for (std::int64_t k = 0; k < n; ++k, e += length) {
    for (std::int32_t i = 0; i < count; ++i) {
      dope_vector* d;
      void* cdata;
      // For pdt_alloc a mixed entry yields its template and the place in the element. release_list
      // later reads the same entry as an embedded descriptor, which is what the copy below puts
      // there.
      if (!component_pair(comps[i], e, component_use::pdt_alloc, &d, &cdata)) continue;
      // A template is placed into the element, and the copy is the component's descriptor;
      // an embedded descriptor is already in place.
      if ((low_flags(d) & DV_PARAMETERIZED) && comps[i].kind != FOR_COMPONENT_EMBEDDED) {
        std::memcpy(cdata, d, zrt::arrays::descriptor_bytes(d));
        d = static_cast<dope_vector*>(cdata);
      }
      // The component goes through the same steps in turn, so parameterized types nested to any
      // depth are set up from the outside in.
      if (const std::int32_t st = for__alloc_pdt_nested(d, cdata, flags)) return st;
    }
  }
  return 0;
}

}  // namespace

using zrt::arrays::element_count;
using zrt::arrays::parameterized_list;
using zrt::arrays::rank_of;

// Components are released before the object's own block, because their descriptors lie inside that
// block. An object that is not defined gives status 0, with nothing touched.
std::int32_t for__dealloc_components(dope_vector* desc, void* data, bool top, bool lenparams,
                                     bool keep_pointers, std::uint32_t flags) {
  const dt_pair p = for__desc_resolve(desc, data);
  if (!(p.eff_flags & DV_DEFINED)) return 0;
  // A scalar without an address has nothing to release, while an array without one goes on so that
  // its descriptor can still be reset.
  if (rank_of(p.eff) == 0 && !p.addr) return 0;
  const std::int64_t n = element_count(p.eff);
  // The bit is removed for the components only; the object's own block is released with the
  // caller's flags unchanged.
  const std::uint32_t inner = flags & ~static_cast<std::uint32_t>(FOR_ALLOC_NO_DEALLOC);
  if (n > 0 && p.addr) {
    if (const std::int32_t st = release_list(parameterized_list(p), p, lenparams, inner)) return st;
    if (const std::int32_t st = release_list(p.ext->allocatable_list, p, lenparams, inner))
      return st;
  }
  // Storage not from ALLOCATE stays, whichever of the pair says so.
  if ((p.flags | p.eff_flags) & DV_FIXED_STORAGE) return 0;
  // The outermost object counts as owned by its caller, while a component must carry a flag saying
  // so. Without `lenparams`, a parameterized block is kept even at the top, though its components
  // have been walked by then.
  const bool owned = top || (p.eff_flags & (DV_ALLOCATABLE | DV_PARAMETERIZED));
  if (!owned || ((p.eff_flags & DV_PARAMETERIZED) && !lenparams)) return 0;
  if (keep_pointers && !(p.eff_flags & DV_ALLOCATABLE)) return 0;
  std::int32_t st = 0;
  // A zero-size object holds a distinct block of its own when it has one.
  if (n > 0 || p.addr) st = for_dealloc_allocatable(p.addr, flags);
  // The address is cleared where for__desc_resolve found it: in the pointer at `data`, or in the
  // effective descriptor together with its defined flag.
  if ((p.flags & DV_BASE_BY_ADDRESS) && !(p.flags & DV_EFFECTIVE_SECOND)) {
    if (data) *static_cast<void**>(data) = nullptr;
  } else {
    p.eff->base = nullptr;
    p.eff->flags &= ~static_cast<std::uint64_t>(DV_DEFINED);
  }
  return st;
}

std::int32_t for__alloc_pdt_walk(dope_vector* desc, void* data, std::uint32_t flags) {
  return pdt_walk(desc, data, flags, true);
}

std::int32_t for__alloc_pdt_nested(dope_vector* desc, void* data, std::uint32_t flags) {
  return pdt_walk(desc, data, flags, false);
}

extern "C" {

// report_status may return 0, and control then goes on. for__dealloc_components still does nothing
// for an undefined object, and for fixed storage it releases the components but leaves the block.
std::int32_t for_deallocate_all(dope_vector* desc, void* data, std::uint32_t flags) {
  const dt_pair p = for__desc_resolve(desc, data);
  if (!(p.eff_flags & DV_DEFINED))
    if (const std::int32_t r = report_status(zrt::err::not_allocated, flags)) return r;
  if (p.eff_flags & DV_FIXED_STORAGE)
    if (const std::int32_t r = report_status(zrt::err::cannot_deallocate, flags)) return r;
  return for__dealloc_components(desc, data, true, true, false, flags);
}

// Without the two reports, an undefined object is passed over silently with status 0.
std::int32_t for_dealloc_all_nocheck(dope_vector* desc, void* data, std::uint32_t flags) {
  return for__dealloc_components(desc, data, true, true, false, flags);
}

// Passing `lenparams` as false keeps every block flagged DV_PARAMETERIZED, at the top and in
// components alike, while other allocatable components are still released.
std::int32_t for_dealloc_all_nopdtlen(dope_vector* desc, void* data, std::uint32_t flags) {
  return for__dealloc_components(desc, data, true, false, false, flags);
}

std::int32_t for_alloc_pdtlen(dope_vector* desc, void* data, std::uint32_t flags) {
  for__clear_stale_word8(desc, data);
  return for__alloc_pdt_walk(desc, data, flags);
}

}  // extern "C"
