// What the derived-type routines share: reading a descriptor pair, the extension block, the
// component lists, element walks and the element copy that keeps embedded descriptors.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "zorbelrt/derived_type.h"
#include "zorbelrt/dope_vector.h"

namespace zrt::arrays {

// A negative rank is read as a scalar.
inline std::int64_t rank_of(const dope_vector* dv) { return dv->rank > 0 ? dv->rank : 0; }
inline std::uint32_t low_flags(const dope_vector* dv) { return static_cast<std::uint32_t>(dv->flags); }

// Bytes of a descriptor of this shape with its extension block.
inline std::uint64_t descriptor_bytes(const dope_vector* dv) {
  return 8 * (6 + 3 * (static_cast<std::uint64_t>(rank_of(dv)) + dv->extra_triples) + 10);
}

// The extension block of `desc`, placed after the triples that `eff` counts.
inline dope_vector_ext* ext_of(dope_vector* desc, const dope_vector* eff) {
  return reinterpret_cast<dope_vector_ext*>(
      reinterpret_cast<std::uint64_t*>(desc) + 6 +
      3 * (static_cast<std::uint64_t>(rank_of(eff)) + eff->extra_triples));
}

// True when the strides describe elements packed in array element order (rank 0 is).  The
// one stride test of the library: for_contig_array adds the contiguous flag in front of it.
bool strides_contiguous(const dope_vector* dv);

// Resolved pair: the object, its extension block and its effective descriptor.
struct dt_pair {
  void* addr = nullptr;
  dope_vector_ext* ext = nullptr;
  dope_vector* eff = nullptr;
  std::uint64_t whole_flags = 0;  // the descriptor's own flags word
  std::uint32_t flags = 0;        // the descriptor's own flags, low 32 bits
  std::uint32_t eff_flags = 0;    // the effective descriptor's
};

// Where the routines that follow the pointer slot store an address: the data argument for
// DV_BASE_BY_ADDRESS without DV_EFFECTIVE_SECOND, else the effective base word.
inline void** storage_slot(dope_vector* desc, void* data, dope_vector* eff) {
  const std::uint32_t f = low_flags(desc);
  if ((f & DV_BASE_BY_ADDRESS) && !(f & DV_EFFECTIVE_SECOND)) return static_cast<void**>(data);
  return &eff->base;
}

// Extension word 8 (the parameterized-component list): null unless the pair declares it
// with DV_PARAMETERIZED or DV_EXT_WORD8_VALID.
inline const void* parameterized_list(const dt_pair& p) {
  return ((p.flags | p.eff_flags) & (DV_PARAMETERIZED | DV_EXT_WORD8_VALID))
             ? p.ext->parameterized_list
             : nullptr;
}

// Product of the extents over the rank (1 for a scalar, 0 with an empty dimension); the
// count stops at INT64_MAX instead of wrapping.
std::int64_t element_count(const dope_vector* dv);

// Kind-table columns.
enum class component_use { copy_release, pdt_alloc, finalize };

// The pair an entry gives for the element at `element`; false when this use skips it.
bool component_pair(const for_component_entry& e, char* element, component_use use,
                    dope_vector** desc, void** data);

// Element walk in array element order, first dimension fastest, through the strides; any
// rank, 64-bit positions.
class element_walk {
 public:
  element_walk(const dope_vector* dv, void* base);
  ~element_walk();
  element_walk(const element_walk&) = delete;
  element_walk& operator=(const element_walk&) = delete;
  // The current element, or null once the walk is over (at once for no elements).
  char* get() const { return done_ ? nullptr : cur_; }
  void next();

 private:
  static constexpr std::int64_t inline_rank = 16;
  const dope_vector* dv_;
  std::int64_t rank_;
  char* cur_;
  bool done_;
  std::int64_t* pos_;
  std::int64_t inline_pos_[inline_rank];
};

}  // namespace zrt::arrays

// The helpers under the names the derived-type routines know them by.
const for_component_entry* for__get_counted_list(const void* list, std::int32_t* count);
std::int64_t for__desc_element_count(const dope_vector* a, const dope_vector* b);
// Applies the pair rule and the stale-word rule; returns the descriptor's flags.
std::uint32_t for__desc_resolve(dope_vector* desc, void* data, void** addr, dope_vector_ext** ext,
                                dope_vector** eff, std::uint64_t* whole_flags,
                                std::uint32_t* eff_flags);
// The pair rule and the stale-word rule into one record.
zrt::arrays::dt_pair for__desc_resolve(dope_vector* desc, void* data);
// The stale-word rule alone.
void for__clear_stale_word8(dope_vector* desc, void* data);
void for__reset_subscripts(std::int64_t* pos, std::int64_t n);
int for__advance_subscripts(std::int64_t* pos, const dope_vector* dv);
char* for__element_address(const std::int64_t* pos, const dope_vector* dv, void* base);
void for__copy_element_skip_descriptors(const void* src, void* dst, std::uint64_t length,
                                        const for_component_entry* entries, std::int32_t n);

// The release walk: components of every element depth first, then the object's own storage
// when it is owned here.
std::int32_t for__dealloc_components(dope_vector* desc, void* data, bool top, bool lenparams,
                                     bool keep_pointers, std::uint32_t flags);
// The parameterized allocation walk: the top level, and the levels under it.
std::int32_t for__alloc_pdt_walk(dope_vector* desc, void* data, std::uint32_t flags);
std::int32_t for__alloc_pdt_nested(dope_vector* desc, void* data, std::uint32_t flags);
// The deep copy of a source pair into a destination pair; the switches are nonzero for on.
std::int32_t for__alloc_copy_deep(dope_vector* src, void* src_data, dope_vector* dst,
                                  void* dst_data, std::uint64_t mold, std::uint64_t assign,
                                  std::uint64_t fixed, std::uint32_t flags);
