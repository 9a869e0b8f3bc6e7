// ALLOCATE with SOURCE= and MOLD=, and intrinsic assignment of derived-type objects: the deep
// copy that gives every allocatable and parameterized component storage of its own.
#include <cstdint>
#include <cstdlib>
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
using zrt::arrays::element_count;
using zrt::arrays::element_walk;
using zrt::arrays::low_flags;
using zrt::arrays::rank_of;
using zrt::arrays::report_status;

constexpr std::uint32_t copied_flag_bits =
    DV_DEFINED | DV_CONTIGUOUS | DV_FINAL_ELEMENTAL | DV_FINAL_TAKES_DESC;

// Allocated (or associated) as the destination checks of the entries read it.
bool counts_as_allocated(dope_vector* d, void* data) {
  const std::uint32_t f = low_flags(d);
  if (!(f & DV_BASE_BY_ADDRESS)) return (f & DV_DEFINED) != 0;
  if (f & DV_EFFECTIVE_SECOND) return data && (low_flags(static_cast<dope_vector*>(data)) & DV_DEFINED);
  return data && *static_cast<void**>(data);
}

// True when the component's storage is reached through bytes of its element, so that a byte
// copy of the element hands the destination the source's storage.
bool reached_through_element(const for_component_entry& e) {
  if (e.kind == FOR_COMPONENT_EMBEDDED || e.kind == FOR_COMPONENT_MIXED) return true;
  const std::uint32_t t = low_flags(e.template_desc);
  return (t & DV_EFFECTIVE_SECOND) || ((t & DV_BASE_BY_ADDRESS) && !(t & DV_FIXED_STORAGE));
}

// Packed triples of the source's extents, lower bounds 1.
void packed_triples(dope_vector* d, const dope_vector* s) {
  std::uint64_t stride = s->element_length;
  for (std::int64_t k = 0; k < rank_of(s); ++k) {
    const std::int64_t e = s->dim[k].extent;
    d->dim[k] = {e, static_cast<std::int64_t>(stride), 1};
    stride *= static_cast<std::uint64_t>(e < 0 ? 0 : e);
  }
}

struct copy_frame {
  dt_pair s, d;
  bool present;
  bool source_contiguous;
  std::int64_t n;        // destination elements to provide
  std::int64_t copied;   // elements that received a source element
  bool fresh;
  bool in_place;         // copied element by element through the destination's strides
  char* daddr;
};

std::int32_t deep_copy(dope_vector* sd, void* sdata, dope_vector* dd, void* ddata, bool mold,
                       bool assign, bool fixed, std::uint32_t flags, bool cloned);

// Words 0, 1 and 3 to 8 of the source's block, the flags that travel with the value, the
// element length and the triples.
void complete_descriptor(copy_frame& c) {
  dope_vector_ext* sx = c.s.ext;
  dope_vector_ext* dx = c.d.ext;
  dx->type_info[0] = sx->type_info[0];
  dx->type_info[1] = sx->type_info[1];
  dx->allocatable_list = sx->allocatable_list;
  dx->final_subroutine = sx->final_subroutine;
  dx->parent_list = sx->parent_list;
  dx->finalizable_list = sx->finalizable_list;
  dx->type_param_list = sx->type_param_list;
  dx->parameterized_list = sx->parameterized_list;
  dope_vector* de = c.d.eff;
  const dope_vector* se = c.s.eff;
  de->flags = (de->flags & ~std::uint64_t{copied_flag_bits}) | (se->flags & copied_flag_bits);
  de->element_length = se->element_length;
  const std::int64_t rank = rank_of(se);
  if (rank > 0 && rank == rank_of(de) && !c.in_place) {
    if (c.source_contiguous)
      std::memmove(de->dim, se->dim, sizeof(dope_vector_dim) * static_cast<std::size_t>(rank));
    else
      packed_triples(de, se);
  }
  if (c.fresh) de->flags &= ~std::uint64_t{DV_FIXED_STORAGE};
  // The contiguous bit describes the destination's own strides.
  if (rank_of(de) > 0) {
    if (zrt::arrays::strides_contiguous(de))
      de->flags |= DV_CONTIGUOUS;
    else
      de->flags &= ~std::uint64_t{DV_CONTIGUOUS};
  }
}

// Copies the source elements into the destination storage; sets c.copied.
void copy_data(copy_frame& c) {
  const std::uint64_t len = c.s.eff->element_length;
  const std::int64_t src_n = element_count(c.s.eff);
  const bool scalar = rank_of(c.s.eff) == 0;
  char* const src = static_cast<char*>(c.s.addr);
  if (c.in_place) {
    std::int32_t skip_n;
    const for_component_entry* skip =
        for__get_counted_list(zrt::arrays::parameterized_list(c.s), &skip_n);
    element_walk sw(c.s.eff, src);
    std::int64_t k = 0;
    for (element_walk dw(c.d.eff, c.daddr); dw.get() && sw.get() && k < c.n; dw.next(), ++k) {
      for__copy_element_skip_descriptors(sw.get(), dw.get(), len, skip, skip_n);
      if (!scalar) sw.next();
    }
    c.copied = k;
    return;
  }
  char* const dst = c.daddr;
  if (scalar) {
    for (std::int64_t k = 0; k < c.n; ++k) std::memmove(dst + k * len, src, len);
    c.copied = c.n;
    return;
  }
  // A source with fewer elements than the destination gets (only with differing ranks)
  // fills what it has; the rest is zeroed.
  const std::int64_t m = src_n < c.n ? src_n : c.n;
  if (c.source_contiguous) {
    if (m > 0) std::memmove(dst, src, static_cast<std::size_t>(m) * len);
  } else {
    std::int64_t k = 0;
    for (element_walk w(c.s.eff, src); w.get() && k < m; w.next(), ++k)
      std::memcpy(dst + k * len, w.get(), len);
  }
  if (m < c.n) std::memset(dst + m * len, 0, static_cast<std::size_t>((c.n - m) * len));
  c.copied = m;
}

// The allocatable components, then the parameterized ones, of every copied element.
std::int32_t copy_components(copy_frame& c, bool assign, bool fixed, std::uint32_t flags) {
  const bool scalar = rank_of(c.s.eff) == 0;
  const std::uint64_t len = c.s.eff->element_length;
  const void* lists[2] = {c.s.ext->allocatable_list, zrt::arrays::parameterized_list(c.s)};
  for (int pass = 0; pass < 2; ++pass) {
    std::int32_t count;
    const for_component_entry* e = for__get_counted_list(lists[pass], &count);
    if (count <= 0) continue;
    // In place, the parameterized components keep their own descriptors; every other
    // component descriptor in a destination element is a copy of the source's.
    const bool element_cloned = !(c.in_place && pass == 1);
    element_walk sw(c.s.eff, c.s.addr);
    element_walk dw(c.d.eff, c.daddr);
    for (std::int64_t k = 0; k < c.copied && sw.get(); ++k) {
      char* se = sw.get();
      char* de = c.in_place ? dw.get() : c.daddr + k * len;
      if (!de) break;
      for (std::int32_t i = 0; i < count; ++i) {
        dope_vector *scd, *dcd;
        void *scdata, *dcdata;
        if (!component_pair(e[i], se, component_use::copy_release, &scd, &scdata)) continue;
        component_pair(e[i], de, component_use::copy_release, &dcd, &dcdata);
        if (c.s.flags & DV_EXT_WORD8_VALID) {
          scd->flags |= DV_EXT_WORD8_VALID;
          dcd->flags |= DV_EXT_WORD8_VALID;
        }
        if ((low_flags(dcd) & DV_ALLOCATABLE) && (low_flags(dcd) & DV_FIXED_STORAGE))
          dcd->flags &= ~std::uint64_t{DV_FIXED_STORAGE};
        const bool cloned = element_cloned && reached_through_element(e[i]);
        if (const std::int32_t st =
                deep_copy(scd, scdata, dcd, dcdata, false, assign, fixed, flags, cloned))
          return st;
      }
      if (!scalar) sw.next();
      if (c.in_place) dw.next();
    }
  }
  return 0;
}

// After MOLD=: default initialization, and the allocatable components not allocated.
void mold_components(copy_frame& c, dope_vector* dd, void* ddata) {
  for_default_init(dd, ddata);
  std::int32_t count;
  const for_component_entry* e = for__get_counted_list(c.s.ext->allocatable_list, &count);
  if (count <= 0 || !c.daddr) return;
  const std::uint64_t len = c.d.eff->element_length;
  for (std::int64_t k = 0; k < c.n; ++k) {
    char* elem = c.daddr + k * len;
    for (std::int32_t i = 0; i < count; ++i) {
      dope_vector* cd;
      void* cdata;
      if (!component_pair(e[i], elem, component_use::copy_release, &cd, &cdata)) continue;
      const dt_pair p = for__desc_resolve(cd, cdata);
      const std::uint32_t f = p.flags;
      if ((f & DV_BASE_BY_ADDRESS) && ((f & DV_FIXED_STORAGE) || !(f & DV_EFFECTIVE_SECOND)))
        continue;
      const char* at = reinterpret_cast<const char*>(p.eff);
      if (at < elem || at >= elem + len) continue;  // a template is never changed
      p.eff->base = nullptr;
      p.eff->flags = 0;
    }
  }
}

std::int32_t deep_copy(dope_vector* sd, void* sdata, dope_vector* dd, void* ddata, bool mold,
                       bool assign, bool fixed, std::uint32_t flags, bool cloned) {
  copy_frame c{};
  c.s = for__desc_resolve(sd, sdata);
  // A mold gives its type and shape only: the destination is sized from it in any case.
  c.present = mold || ((c.s.eff_flags & DV_DEFINED) && (rank_of(c.s.eff) != 0 || c.s.addr));
  c.d = for__desc_resolve(dd, ddata);
  const std::uint32_t df = c.d.flags;
  const bool same_rank = rank_of(c.s.eff) == rank_of(c.d.eff);
  c.n = !c.present ? 0 : element_count(same_rank ? c.s.eff : c.d.eff);
  c.source_contiguous = zrt::arrays::strides_contiguous(c.s.eff);
  const std::uint64_t slen = c.s.eff->element_length;

  // Storage kept for the destination, copied into through its strides, or made here.
  bool kept = !cloned && ((fixed && (df & DV_FIXED_STORAGE)) ||
                          (!fixed && (df & DV_BASE_BY_ADDRESS) && (df & DV_FIXED_STORAGE)) ||
                          (assign && (df & DV_PARAMETERIZED) && (df & DV_DEFINED)));
  // The associated target of a pointer is copied into as it is.
  const bool pointer_target = !kept && !cloned && assign && !(df & DV_ALLOCATABLE) && c.d.addr &&
                              (c.d.eff_flags & DV_DEFINED);
  if (kept && c.present) {
    // Kept storage is filled only when the source's elements fit it.
    const std::int64_t dn = element_count(c.d.eff);
    const std::uint64_t dlen = c.d.eff->element_length;
    bool fits;
    if (assign) {
      fits = dn >= c.n && dlen >= slen;
    } else {
      std::uint64_t need, have;
      fits = zrt::arrays::strides_contiguous(c.d.eff) &&
             !__builtin_mul_overflow(static_cast<std::uint64_t>(c.n), slen, &need) &&
             !__builtin_mul_overflow(static_cast<std::uint64_t>(dn), dlen, &have) && need <= have;
    }
    if (!fits) {
      // The destination's own parameterized storage goes; fixed storage is not ours.
      if (assign && (df & DV_PARAMETERIZED) && !(df & DV_FIXED_STORAGE))
        for__dealloc_components(dd, ddata, true, true, false,
                                flags & ~static_cast<std::uint32_t>(FOR_ALLOC_NO_DEALLOC));
      kept = false;
      c.d = for__desc_resolve(dd, ddata);
    }
  }
  c.in_place = (kept && assign) || pointer_target;
  void** slot = (df & DV_BASE_BY_ADDRESS) && ddata ? static_cast<void**>(ddata) : &c.d.eff->base;
  if (cloned) {
    // The destination holds the source's reference, copied with the element: it owns
    // nothing until storage is made here, also when that fails.
    *slot = nullptr;
    if (!(df & DV_BASE_BY_ADDRESS) || (df & DV_EFFECTIVE_SECOND))
      c.d.eff->flags &= ~std::uint64_t{DV_DEFINED};
  }
  if (kept || pointer_target) {
    c.daddr = static_cast<char*>(c.d.addr);
    if (pointer_target && c.present && c.daddr) {
      const std::int64_t dn = element_count(c.d.eff);
      if (dn < c.n) c.n = dn;  // never past the pointer's target
    }
    if (!c.daddr) c.n = 0;
  } else {
    c.fresh = true;
    if (c.present) {
      std::uint32_t f = flags;
      const std::uint64_t size = zrt::arrays::block_size(c.n, slen, &f);
      // A zero-size object gets a distinct block too, as ALLOCATE gives it.
      void* block = nullptr;
      if (const std::int32_t st = for_allocate(size, &block, f)) return st;
      *slot = block;
      c.daddr = static_cast<char*>(block);
      if (!block) c.n = 0;
      if (mold && block && size) std::memset(block, 0, static_cast<std::size_t>(size));
    } else {
      // No source: the destination holds no storage, and never the source's.
      *slot = nullptr;
    }
  }

  if (mold) {
    complete_descriptor(c);
    if (c.fresh) c.d.eff->flags &= ~std::uint64_t{DV_FIXED_STORAGE};
    c.d.eff->flags |= DV_DEFINED;
    if (c.daddr) mold_components(c, dd, ddata);
    return 0;
  }
  std::int32_t status = 0;
  if (c.present && c.daddr) {
    copy_data(c);
    status = copy_components(c, assign, fixed, flags);
  }
  complete_descriptor(c);
  return status;
}

// The byte range an object's elements cover (empty without elements).
struct byte_range {
  std::uintptr_t lo = 0, hi = 0;
  bool meets(const byte_range& o) const { return lo < o.hi && o.lo < hi; }
};

byte_range object_range(const dope_vector* eff, const void* addr) {
  if (!addr || element_count(eff) == 0) return {};
  std::int64_t lo = 0, hi = 0;
  for (std::int64_t k = 0; k < rank_of(eff); ++k) {
    std::int64_t span;
    if (__builtin_mul_overflow(eff->dim[k].extent - 1, eff->dim[k].stride, &span))
      return {0, UINTPTR_MAX};
    (span < 0 ? lo : hi) += span;
  }
  const auto a = reinterpret_cast<std::uintptr_t>(addr);
  return {a + static_cast<std::uintptr_t>(lo),
          a + static_cast<std::uintptr_t>(hi) + static_cast<std::uintptr_t>(eff->element_length)};
}

byte_range bytes_at(const void* p, std::uint64_t n) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  return {a, a + static_cast<std::uintptr_t>(n)};
}

// What of the source an assignment reads: its elements and its descriptors.
struct source_reach {
  byte_range r[3];
};

// True when storage of the target's tree, which the assignment releases or writes, holds
// anything the source reads.
bool tree_meets(dope_vector* desc, void* data, const source_reach& s) {
  const dt_pair p = for__desc_resolve(desc, data);
  const bool defined = (p.eff_flags & DV_DEFINED) != 0;
  if (!p.addr || !(defined || ((p.flags | p.eff_flags) & DV_FIXED_STORAGE))) return false;
  const byte_range mine = object_range(p.eff, p.addr);
  for (const byte_range& r : s.r)
    if (mine.meets(r)) return true;
  if (!defined) return false;
  const void* lists[2] = {zrt::arrays::parameterized_list(p), p.ext->allocatable_list};
  for (const void* list : lists) {
    std::int32_t count;
    const for_component_entry* e = for__get_counted_list(list, &count);
    if (count <= 0) continue;
    for (element_walk w(p.eff, p.addr); w.get(); w.next()) {
      for (std::int32_t i = 0; i < count; ++i) {
        dope_vector* cd;
        void* cdata;
        if (component_pair(e[i], w.get(), component_use::copy_release, &cd, &cdata) &&
            tree_meets(cd, cdata, s))
          return true;
      }
    }
  }
  return false;
}

bool source_in_target(dope_vector* sd, void* sdata, dope_vector* dd, void* ddata) {
  const dt_pair s = for__desc_resolve(sd, sdata);
  source_reach reach;
  reach.r[0] = object_range(s.eff, s.addr);
  reach.r[1] = bytes_at(sd, zrt::arrays::descriptor_bytes(s.eff));
  if (s.eff != sd)
    reach.r[2] = bytes_at(s.eff, sizeof(dope_vector) + sizeof(dope_vector_dim) *
                                                          static_cast<std::uint64_t>(rank_of(s.eff)));
  else if ((s.flags & DV_BASE_BY_ADDRESS) && !(s.flags & DV_FIXED_STORAGE) && sdata)
    reach.r[2] = bytes_at(sdata, sizeof(void*));
  return tree_meets(dd, ddata, reach);
}

// A descriptor of the source's shape and type that owns a deep copy of the source.
struct source_copy {
  dope_vector* desc = nullptr;
  ~source_copy() { std::free(desc); }
};

std::int32_t assign(dope_vector* sd, void* sdata, dope_vector* dd, void* ddata,
                    std::uint32_t flags, bool fixed) {
  for__clear_stale_word8(dd, ddata);
  const std::uint32_t df = low_flags(dd);
  if (!(df & DV_ALLOCATABLE) && !(df & DV_FIXED_STORAGE) && !counts_as_allocated(dd, ddata)) {
    if (const std::int32_t r = report_status(zrt::err::pointer_not_associated, flags)) return r;
    return zrt::err::pointer_not_associated;
  }
  const dt_pair s = for__desc_resolve(sd, sdata);
  const dt_pair d = for__desc_resolve(dd, ddata);
  if (rank_of(s.eff) == 0 && rank_of(d.eff) > 0 &&
      !((df & DV_BASE_BY_ADDRESS) && (df & DV_FIXED_STORAGE)) && !counts_as_allocated(dd, ddata)) {
    if (const std::int32_t r = report_status(zrt::err::scalar_to_unallocated, flags)) return r;
    return zrt::err::scalar_to_unallocated;
  }
  // A source that lies in what the target releases or overwrites (X = X, X = X%child(1)) is
  // copied out first, so that it is read whole before anything of the target goes.
  source_copy tmp;
  if (source_in_target(sd, sdata, dd, ddata)) {
    const std::size_t bytes = static_cast<std::size_t>(zrt::arrays::descriptor_bytes(s.eff));
    tmp.desc = static_cast<dope_vector*>(std::calloc(1, bytes));
    if (!tmp.desc) return report_status(zrt::err::insufficient_memory, flags);
    const std::size_t head = sizeof(dope_vector) +
                             sizeof(dope_vector_dim) * static_cast<std::size_t>(rank_of(s.eff) +
                                                                                  s.eff->extra_triples);
    std::memcpy(tmp.desc, s.eff, head);
    std::memcpy(reinterpret_cast<char*>(tmp.desc) + head, s.ext, sizeof(dope_vector_ext));
    tmp.desc->base = nullptr;
    tmp.desc->flags = DV_ALLOCATABLE | (s.flags & DV_EXT_WORD8_VALID) |
                      ((s.flags | s.eff_flags) & DV_PARAMETERIZED ? DV_EXT_WORD8_VALID : 0);
    const std::uint32_t inner = flags & ~static_cast<std::uint32_t>(FOR_ALLOC_NO_DEALLOC);
    if (const std::int32_t st = deep_copy(sd, sdata, tmp.desc, nullptr, false, false, true, inner,
                                          false)) {
      for__dealloc_components(tmp.desc, tmp.desc->base, true, true, false, inner);
      return st;
    }
    for__dealloc_components(dd, ddata, true, false, true, flags);
    const std::int32_t st =
        deep_copy(tmp.desc, tmp.desc->base, dd, ddata, false, true, fixed, flags, false);
    for__dealloc_components(tmp.desc, tmp.desc->base, true, true, false, inner);
    return st;
  }
  for__dealloc_components(dd, ddata, true, false, true, flags);
  return deep_copy(sd, sdata, dd, ddata, false, true, fixed, flags, false);
}

}  // namespace

std::int32_t for__alloc_copy_deep(dope_vector* src, void* src_data, dope_vector* dst,
                                  void* dst_data, std::uint64_t mold, std::uint64_t assign_on,
                                  std::uint64_t fixed, std::uint32_t flags) {
  return deep_copy(src, src_data, dst, dst_data, mold != 0, assign_on != 0, fixed != 0, flags,
                   false);
}

extern "C" {

std::int32_t for_alloc_copy(dope_vector* sd, void* sdata, dope_vector* dd, void* ddata,
                            std::uint32_t flags) {
  for__clear_stale_word8(dd, ddata);
  const std::uint32_t df = low_flags(dd);
  if ((df & DV_ALLOCATABLE) && !(df & DV_FIXED_STORAGE) && counts_as_allocated(dd, ddata))
    if (const std::int32_t r = report_status(zrt::err::already_allocated, flags)) return r;
  const dt_pair s = for__desc_resolve(sd, sdata);
  if (!(s.eff_flags & DV_DEFINED) || (rank_of(s.eff) == 0 && !sdata))
    if (const std::int32_t r = report_status(zrt::err::source_not_allocated, flags)) return r;
  return deep_copy(sd, sdata, dd, ddata, false, false, true, flags, false);
}

std::int32_t for_alloc_mold(dope_vector* md, void* mdata, dope_vector* dd, void* ddata,
                            std::uint32_t flags) {
  for__clear_stale_word8(dd, ddata);
  const std::uint32_t df = low_flags(dd);
  if ((df & DV_ALLOCATABLE) && !(df & DV_FIXED_STORAGE) && counts_as_allocated(dd, ddata))
    if (const std::int32_t r = report_status(zrt::err::already_allocated, flags)) return r;
  return deep_copy(md, mdata, dd, ddata, true, false, true, flags, false);
}

std::int32_t for_alloc_assign(dope_vector* sd, void* sdata, dope_vector* dd, void* ddata,
                              std::uint32_t flags) {
  return assign(sd, sdata, dd, ddata, flags, false);
}

std::int32_t for_alloc_assign_v2(dope_vector* sd, void* sdata, dope_vector* dd, void* ddata,
                                 std::uint32_t flags) {
  return assign(sd, sdata, dd, ddata, flags, true);
}

}  // extern "C"
