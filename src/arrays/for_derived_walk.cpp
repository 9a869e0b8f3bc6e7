// The descriptor pair, the extension block and the component walks that the derived-type
// routines share.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "arrays/derived.h"

namespace zrt::arrays {

// A scalar counts as one element, and any extent of zero or less makes the count zero.
std::int64_t element_count(const dope_vector* dv) {
  std::int64_t n = 1;
  const std::int64_t rank = rank_of(dv);
  for (std::int64_t d = 0; d < rank; ++d) {
    const std::int64_t e = dv->dim[d].extent;
    if (e <= 0) return 0;
    // Overflow saturates instead of returning, so a later empty dimension can still bring the
    // result to 0.
    if (__builtin_mul_overflow(n, e, &n)) n = INT64_MAX;
  }
  return n;
}

// Turns a component entry into the descriptor and data pair that the recursive routines take. A
// false result tells the caller to skip the entry.
bool component_pair(const for_component_entry& e, char* element, component_use use,
                    dope_vector** desc, void** data) {
  char* at = element + e.offset;
  int kind = e.kind;
  if (kind == FOR_COMPONENT_MIXED) {
    if (use == component_use::finalize) return false;
    // The reading depends on the stage: release finds a descriptor in the element, while
    // allocation starts from the template.
    kind = use == component_use::copy_release ? FOR_COMPONENT_EMBEDDED : FOR_COMPONENT_INDIRECT;
  }
  switch (kind) {
    case FOR_COMPONENT_EMBEDDED:
      *desc = reinterpret_cast<dope_vector*>(at);
      *data = (*desc)->base;
      return true;
    case FOR_COMPONENT_INLINE:
      *desc = e.template_desc;
      *data = at;
      return true;
    case FOR_COMPONENT_INDIRECT:
      *desc = e.template_desc;
      // for_finalize takes `data` as the object's address, so the pointer stored in the element is
      // loaded here. Other uses pass the place itself, which for__desc_resolve can dereference.
      // With DV_EFFECTIVE_SECOND the place holds a descriptor and is passed as it is.
      if (use == component_use::finalize && !(low_flags(e.template_desc) & DV_EFFECTIVE_SECOND)) {
        void* p;
        std::memcpy(&p, at, sizeof p);
        *data = p;
      } else {
        *data = at;
      }
      return true;
    default:
      return false;
  }
}

// The walk keeps the descriptor pointer and rereads extents and strides at each step, so the
// descriptor must outlive it and keep its shape. An empty array is done at once, before any heap
// positions are needed.
element_walk::element_walk(const dope_vector* dv, void* base)
    : dv_(dv), rank_(rank_of(dv)), cur_(static_cast<char*>(base)), done_(false),
      pos_(inline_pos_) {
  if (element_count(dv) == 0) {
    done_ = true;
    return;
  }
  if (rank_ > inline_rank) {
    pos_ = static_cast<std::int64_t*>(std::malloc(sizeof(std::int64_t) * rank_));
    if (!pos_) std::abort();  // a rank far beyond any Fortran rank, and no memory
  }
  for__reset_subscripts(pos_, rank_);
}

element_walk::~element_walk() {
  // Positions are on the heap only when the rank exceeds `inline_rank`.
  if (pos_ != inline_pos_) std::free(pos_);
}

void element_walk::next() {
  if (done_) return;
  // The odometer, moving the address with the positions.
  for (std::int64_t d = 0; d < rank_; ++d) {
    const dope_vector_dim& dim = dv_->dim[d];
    if (pos_[d] < dim.extent) {
      ++pos_[d];
      cur_ += dim.stride;
      return;
    }
    // A full dimension is rewound before the carry to the next one: with extent 3 and stride 8,
    // the address goes back 16 bytes.
    cur_ -= (dim.extent - 1) * dim.stride;
    pos_[d] = 1;
  }
  // Every dimension has wrapped; a scalar gets here on its first step.
  done_ = true;
}

}  // namespace zrt::arrays

using zrt::arrays::dt_pair;
using zrt::arrays::low_flags;

const for_component_entry* for__get_counted_list(const void* list, std::int32_t* count) {
  if (!list) {
    *count = 0;
    return nullptr;
  }
  std::memcpy(count, list, sizeof *count);
  // The 32-bit count sits at the start and the entries begin at byte 8. Lists of
  // for_type_param_entry have the same head, and their callers cast the result.
  return reinterpret_cast<const for_component_entry*>(static_cast<const char*>(list) + 8);
}

std::int64_t for__desc_element_count(const dope_vector* a, const dope_vector* b) {
  return zrt::arrays::element_count(a->rank != b->rank ? b : a);
}

// The object's address comes from a second descriptor at `data`, from a pointer stored at `data`,
// or is `data` itself. `flags` describes the descriptor passed in and `eff_flags` the effective
// one; they can differ only in the first case. Resolving may also write, since a stale
// parameterized list is nulled.
dt_pair for__desc_resolve(dope_vector* desc, void* data) {
  dt_pair p;
  p.whole_flags = desc->flags;
  p.flags = low_flags(desc);
  if ((p.flags & DV_EFFECTIVE_SECOND) && data) {
    p.eff = static_cast<dope_vector*>(data);
    p.addr = p.eff->base;
    p.eff_flags = low_flags(p.eff);
  } else if ((p.flags & DV_BASE_BY_ADDRESS) && !(p.flags & DV_FIXED_STORAGE)) {
    p.eff = desc;
    p.addr = data ? *static_cast<void**>(data) : nullptr;
    p.eff_flags = p.flags;
  } else {
    p.eff = desc;
    p.addr = data;
    p.eff_flags = p.flags;
  }
  p.ext = zrt::arrays::ext_of(desc, p.eff);
  // A defined descriptor that declares no parameterized list may carry a stale word 8.
  if ((p.flags & DV_DEFINED) && !(p.flags & (DV_PARAMETERIZED | DV_EXT_WORD8_VALID)))
    p.ext->parameterized_list = nullptr;
  return p;
}

std::uint32_t for__desc_resolve(dope_vector* desc, void* data, void** addr, dope_vector_ext** ext,
                                dope_vector** eff, std::uint64_t* whole_flags,
                                std::uint32_t* eff_flags) {
  const dt_pair p = for__desc_resolve(desc, data);
  *addr = p.addr;
  *ext = p.ext;
  *eff = p.eff;
  *whole_flags = p.whole_flags;
  *eff_flags = p.eff_flags;
  return p.flags;
}

// Called only for the write that for__desc_resolve makes to the extension block.
void for__clear_stale_word8(dope_vector* desc, void* data) { (void)for__desc_resolve(desc, data); }

void for__reset_subscripts(std::int64_t* pos, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) pos[i] = 1;
}

// Returns 1 once every position has wrapped back to 1, which for a scalar is the first call, and 0
// while elements remain.
int for__advance_subscripts(std::int64_t* pos, const dope_vector* dv) {
  const std::int64_t rank = zrt::arrays::rank_of(dv);
  for (std::int64_t d = 0; d < rank; ++d) {
    if (pos[d] < dv->dim[d].extent) {
      ++pos[d];
      return 0;
    }
    pos[d] = 1;
  }
  return 1;
}

char* for__element_address(const std::int64_t* pos, const dope_vector* dv, void* base) {
  char* p = static_cast<char*>(base);
  const std::int64_t rank = zrt::arrays::rank_of(dv);
  // Positions count from 1 whatever the lower bounds are: position (2, 3) with strides 4 and 40
  // lies 84 bytes from the base.
  for (std::int64_t d = 0; d < rank; ++d) p += (pos[d] - 1) * dv->dim[d].stride;
  return p;
}

// Copies the bytes between the listed descriptors and leaves those descriptors in `dst` untouched.
// With no entries the whole element is copied.
void for__copy_element_skip_descriptors(const void* src, void* dst, std::uint64_t length,
                                        const for_component_entry* entries, std::int32_t n) {
  const auto* s = static_cast<const char*>(src);
  auto* d = static_cast<char*>(dst);
  if (n <= 0 || !entries) {
    std::memcpy(d, s, length);
    return;
  }
  // Every gap is kept inside the element, whatever an offset or a skipped descriptor's
  // shape words say.
  std::uint64_t done = 0;
  for (std::int32_t i = 0; i < n && done < length; ++i) {
    const std::int64_t off = entries[i].offset;
    std::uint64_t at = off < 0 ? 0 : static_cast<std::uint64_t>(off);
    // An offset behind `done` is raised to it, so the pass only moves forward and the gap length
    // cannot go negative.
    if (at < done) at = done;
    if (at > length) at = length;
    std::memcpy(d + done, s + done, at - done);
    // The rest of the element is skipped unless a whole header fits and its shape gives a shorter
    // length.
    std::uint64_t skip = length - at;
    if (length - at >= sizeof(dope_vector)) {
      dope_vector head;
      // The shape is read from the source, so `dst` may still be unset at this point.
      std::memcpy(&head, s + at, sizeof head);
      const std::uint64_t r = static_cast<std::uint64_t>(zrt::arrays::rank_of(&head));
      // 8 * (16 + 3 * (r + x)), with r + x bounded so that the product cannot wrap.
      if (r < (std::uint64_t{1} << 40) && head.extra_triples < (std::uint64_t{1} << 40)) {
        // A rank of 2 with no extra triples gives 8 * 22 = 176 bytes.
        const std::uint64_t bytes = 8 * (16 + 3 * (r + head.extra_triples));
        if (bytes < skip) skip = bytes;
      }
    }
    done = at + skip;
  }
  if (done < length) std::memcpy(d + done, s + done, length - done);
}
