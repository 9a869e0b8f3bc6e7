// C descriptors: establishing, checking, addressing, sections, parts and pointer
// association.  Every outcome is the returned code; nothing is written before every check
// has passed.
#include <algorithm>
#include <cstring>

#include "arrays/cfi.h"
#include "core/runtime.h"

namespace {

using i128 = __int128;

// Element lengths of the fixed-length type codes 0 to 13 (0: given by the caller).
constexpr std::uint64_t k_fixed_length[14] = {0, 1, 2, 4, 8, 4, 8, 16, 8, 16, 32, 1, 0, 0};

// Layouts with more elements than this are not searched for overlaps element by element.
constexpr std::uint64_t k_enumeration_limit = 4096;

bool type_valid(std::int64_t t) { return (t >= 1 && t <= 13) || t == FOR_CFI_type_other; }

bool length_from_caller(std::int64_t t) {
  return t == FOR_CFI_type_char || t == FOR_CFI_type_struct || t == FOR_CFI_type_other;
}

std::uint64_t magnitude(std::int64_t v) {
  return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

bool fits_i64(i128 v) { return v >= INT64_MIN && v <= INT64_MAX; }

struct spread {
  std::uint64_t step;   // stride magnitude
  std::int64_t extent;  // two or more
  std::int64_t stride;  // signed
};

// Whether two elements share a byte, found by listing every element's offset.
bool offsets_collide(const spread* dims, int n, std::uint64_t count, std::uint64_t len) {
  void* block = nullptr;
  // Without room for the search nothing is proven: refused.
  if (for__vm_get(count * sizeof(i128), 0, &block) != 0 || !block) return true;
  i128* offsets = static_cast<i128*>(block);
  std::uint64_t filled = 1;
  offsets[0] = 0;
  for (int d = 0; d < n; ++d) {
    const std::uint64_t before = filled;
    for (std::int64_t k = 1; k < dims[d].extent; ++k)
      for (std::uint64_t i = 0; i < before; ++i)
        offsets[filled++] = offsets[i] + static_cast<i128>(k) * dims[d].stride;
  }
  std::sort(offsets, offsets + filled);
  bool collide = false;
  for (std::uint64_t i = 1; i < filled && !collide; ++i)
    collide = offsets[i] - offsets[i - 1] < static_cast<i128>(len);
  for__vm_free(block);
  return collide;
}

// A layout is refused when two of its elements would share storage, or when that cannot be
// ruled out.  Dimensions may come in any order of stride (a transposed view is fine) and
// may leave gaps.
bool layout_overlaps(const for_cfi_desc* dv) {
  const std::uint64_t len = dv->elem_len;
  spread dims[FOR_CFI_MAX_RANK];
  int n = 0;
  std::uint64_t count = 1;
  for (std::int64_t d = 0; d < dv->rank; ++d) {
    const for_cfi_dim& dim = dv->dim[d];
    if (dim.extent == 0) return false;  // no elements at all
    if (dim.extent < 2) continue;       // one element, or the unknown assumed-size extent
    const std::uint64_t step = magnitude(dim.sm);
    // Neighbours along this dimension overlap.
    if (step < len) return true;
    dims[n++] = {step, dim.extent, dim.sm};
    // Counted only as far as the limit.
    if (count <= k_enumeration_limit)
      count *=
          static_cast<std::uint64_t>(std::min<std::int64_t>(dim.extent, k_enumeration_limit + 1));
  }
  if (len == 0 || n < 2) return false;
  // Sorted by stride, each dimension clearing the span of the ones below it proves the
  // layout free of overlaps; that covers every layout compiled code makes.
  std::sort(dims, dims + n, [](const spread& a, const spread& b) { return a.step < b.step; });
  unsigned __int128 span = len;
  bool proven = true;
  for (int d = 0; d < n && proven; ++d) {
    if (dims[d].step < span) proven = false;
    span += static_cast<unsigned __int128>(dims[d].extent - 1) * dims[d].step;
  }
  if (proven) return false;
  // Beyond the search's reach a layout that cannot be proven free of overlaps is refused,
  // so that the answer does not depend on the size of the array.
  if (count > k_enumeration_limit) return true;
  return offsets_collide(dims, n, count, len);
}

}  // namespace

namespace zrt::cfi {

std::uint64_t fixed_length(std::int64_t type) {
  return type >= 0 && type <= 13 ? k_fixed_length[type] : 0;
}

int check_header(const for_cfi_desc* dv) {
  if (dv->version != FOR_CFI_VERSION) return FOR_CFI_INVALID_DESCRIPTOR;
  if (dv->rank < 0 || dv->rank > FOR_CFI_MAX_RANK) return FOR_CFI_INVALID_RANK;
  if (!type_valid(dv->type)) return FOR_CFI_INVALID_TYPE;
  if (dv->attribute < FOR_CFI_attribute_pointer || dv->attribute > FOR_CFI_attribute_other)
    return FOR_CFI_INVALID_ATTRIBUTE;
  if (dv->elem_len == 0 && !length_from_caller(dv->type)) return FOR_CFI_INVALID_ELEM_LEN;
  return FOR_CFI_SUCCESS;
}

int check_dims(const for_cfi_desc* dv) {
  for (std::int64_t d = 0; d < dv->rank; ++d) {
    const std::int64_t e = dv->dim[d].extent;
    const bool assumed_size =
        e == -1 && d == dv->rank - 1 && dv->attribute == FOR_CFI_attribute_other;
    if (e < 0 && !assumed_size) return FOR_CFI_INVALID_EXTENT;
  }
  return layout_overlaps(dv) ? FOR_CFI_INVALID_DESCRIPTOR : FOR_CFI_SUCCESS;
}

int check(const for_cfi_desc* dv) {
  const int r = check_header(dv);
  if (r != FOR_CFI_SUCCESS) return r;
  if (dv->rank >= 1 && dv->base_addr) return check_dims(dv);
  return FOR_CFI_SUCCESS;
}

}  // namespace zrt::cfi

using namespace zrt::cfi;

extern "C" {

void* for_CFI_address(const for_cfi_desc* dv, const int64_t subscripts[]) {
  if (check(dv) != FOR_CFI_SUCCESS) return nullptr;
  if (dv->rank == 0 || !dv->base_addr) return dv->base_addr;
  // Wrapping arithmetic: the subscripts are checked, the strides may be negative.
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(dv->base_addr);
  for (std::int64_t d = 0; d < dv->rank; ++d) {
    const for_cfi_dim& dim = dv->dim[d];
    const std::int64_t s = subscripts[d];
    const bool open_end = d == dv->rank - 1 && dim.extent == -1;
    if (!open_end && (s < dim.lower_bound ||
                      static_cast<i128>(s) > static_cast<i128>(dim.lower_bound) + dim.extent - 1))
      return nullptr;
    address += static_cast<std::uintptr_t>(static_cast<std::uint64_t>(s) -
                                           static_cast<std::uint64_t>(dim.lower_bound)) *
               static_cast<std::uintptr_t>(dim.sm);
  }
  return reinterpret_cast<void*>(address);
}

int32_t for_CFI_establish(for_cfi_desc* dv, void* base_addr, int64_t attribute, int64_t type,
                          uint64_t elem_len, int64_t rank, const int64_t extents[],
                          uint32_t version) {
  if (attribute < FOR_CFI_attribute_pointer || attribute > FOR_CFI_attribute_other)
    return FOR_CFI_INVALID_ATTRIBUTE;
  if (!type_valid(type)) return FOR_CFI_INVALID_TYPE;
  if (static_cast<std::uint64_t>(rank) > FOR_CFI_MAX_RANK) return FOR_CFI_INVALID_RANK;
  if (base_addr && attribute == FOR_CFI_attribute_allocatable)
    return FOR_CFI_ERROR_BASE_ADDR_NOT_NULL;
  if (version != FOR_CFI_VERSION) return FOR_CFI_INVALID_DESCRIPTOR;
  std::uint64_t len = fixed_length(type);
  if (length_from_caller(type)) {
    if (elem_len == 0) return FOR_CFI_INVALID_ELEM_LEN;
    len = elem_len;
  }
  const bool shaped = rank >= 1 && base_addr;
  std::int64_t strides[FOR_CFI_MAX_RANK];
  if (shaped) {
    i128 running = len;
    for (std::int64_t d = 0; d < rank; ++d) {
      if (extents[d] < 0) return FOR_CFI_INVALID_EXTENT;
      // An object whose strides do not fit 64 bits cannot exist.
      if (!fits_i64(running)) return FOR_CFI_INVALID_EXTENT;
      strides[d] = static_cast<std::int64_t>(running);
      running *= extents[d];
    }
  }
  dv->base_addr = base_addr;
  dv->elem_len = len;
  dv->version = version;
  dv->attribute = attribute;
  dv->rank = rank;
  dv->type = type;
  dv->flags = 0;
  dv->reserved[0] = dv->reserved[1] = 0;
  if (shaped)
    for (std::int64_t d = 0; d < rank; ++d) dv->dim[d] = {extents[d], strides[d], 0};
  return FOR_CFI_SUCCESS;
}

int32_t for_CFI_is_contiguous(const for_cfi_desc* dv) {
  if (check_header(dv) != FOR_CFI_SUCCESS || !dv->base_addr) return 0;
  if (dv->rank == 0) return 1;
  if (check_dims(dv) != FOR_CFI_SUCCESS) return 0;
  if (dv->attribute == FOR_CFI_attribute_allocatable) return 1;
  if (dv->dim[dv->rank - 1].extent == -1) return 1;
  i128 running = dv->elem_len;
  for (std::int64_t d = 0; d < dv->rank; ++d) {
    if (static_cast<i128>(dv->dim[d].sm) != running) return 0;
    running *= dv->dim[d].extent;
  }
  return 1;
}

int32_t for_CFI_section(for_cfi_desc* result, const for_cfi_desc* source,
                        const int64_t lower_bounds[], const int64_t upper_bounds[],
                        const int64_t strides[]) {
  int r = check(result);
  if (r != FOR_CFI_SUCCESS) return r;
  if ((r = check_header(source)) != FOR_CFI_SUCCESS) return r;
  if (!source->base_addr) return FOR_CFI_ERROR_BASE_ADDR_NULL;
  if (source->rank >= 1 && (r = check_dims(source)) != FOR_CFI_SUCCESS) return r;
  if (result->type != source->type || result->elem_len != source->elem_len)
    return FOR_CFI_INVALID_TYPE;
  if (result->attribute == FOR_CFI_attribute_allocatable) return FOR_CFI_INVALID_ATTRIBUTE;
  if (source->rank == 0 || result->rank == 0) return FOR_CFI_INVALID_RANK;
  const std::int64_t rank = source->rank;
  for_cfi_dim out[FOR_CFI_MAX_RANK];
  std::int64_t kept = 0;
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(source->base_addr);
  for (std::int64_t d = 0; d < rank; ++d) {
    const for_cfi_dim& s = source->dim[d];
    const std::int64_t stride = strides ? strides[d] : 1;
    const std::int64_t lo = lower_bounds ? lower_bounds[d] : s.lower_bound;
    const i128 up =
        upper_bounds ? upper_bounds[d] : static_cast<i128>(s.lower_bound) + s.extent - 1;
    if (stride == 0) {
      if (up != lo) return FOR_CFI_INVALID_EXTENT;
    } else {
      // An empty section has extent 0, whichever way it runs.
      i128 extent = (up - lo + stride) / stride;
      if (extent < 0) extent = 0;
      const i128 sm = static_cast<i128>(stride) * s.sm;
      if (!fits_i64(extent) || !fits_i64(sm)) return FOR_CFI_INVALID_EXTENT;
      out[kept++] = {static_cast<std::int64_t>(extent), static_cast<std::int64_t>(sm), lo};
    }
    address += static_cast<std::uintptr_t>(static_cast<std::uint64_t>(lo) -
                                           static_cast<std::uint64_t>(s.lower_bound)) *
               static_cast<std::uintptr_t>(s.sm);
  }
  if (kept != result->rank) return FOR_CFI_INVALID_RANK;
  if (!upper_bounds && source->dim[rank - 1].extent == -1) return FOR_CFI_INVALID_EXTENT;
  result->base_addr = reinterpret_cast<void*>(address);
  for (std::int64_t d = 0; d < kept; ++d) result->dim[d] = out[d];
  return FOR_CFI_SUCCESS;
}

int32_t for_CFI_select_part(for_cfi_desc* result, const for_cfi_desc* source, uint64_t displacement,
                            uint64_t elem_len) {
  int r = check(result);
  if (r != FOR_CFI_SUCCESS) return r;
  if ((r = check(source)) != FOR_CFI_SUCCESS) return r;
  if (result->rank != source->rank) return FOR_CFI_INVALID_RANK;
  if (result->attribute == FOR_CFI_attribute_allocatable) return FOR_CFI_INVALID_ATTRIBUTE;
  if (source->rank == 0) return FOR_CFI_INVALID_RANK;
  if (!source->base_addr) return FOR_CFI_ERROR_BASE_ADDR_NULL;
  const std::uint64_t whole = source->elem_len;
  if (whole == 0 || displacement >= whole) return FOR_CFI_ERROR_OUT_OF_BOUNDS;
  const std::uint64_t part = length_from_caller(result->type) ? elem_len : result->elem_len;
  // Compared against what is left of the element, so the sum cannot wrap.
  if (part > whole - displacement) return FOR_CFI_ERROR_OUT_OF_BOUNDS;
  result->base_addr = static_cast<char*>(source->base_addr) + displacement;
  result->elem_len = part;
  for (std::int64_t d = 0; d < source->rank; ++d) result->dim[d] = source->dim[d];
  return FOR_CFI_SUCCESS;
}

int32_t for_CFI_setpointer(for_cfi_desc* result, const for_cfi_desc* source,
                           const int64_t lower_bounds[]) {
  int r = check(result);
  if (r != FOR_CFI_SUCCESS) return r;
  if (!source) {
    // No target: the pointer becomes disassociated.
    if (result->attribute != FOR_CFI_attribute_pointer) return FOR_CFI_INVALID_ATTRIBUTE;
    result->base_addr = nullptr;
    return FOR_CFI_SUCCESS;
  }
  if ((r = check(source)) != FOR_CFI_SUCCESS) return r;
  if (result->attribute != FOR_CFI_attribute_pointer) return FOR_CFI_INVALID_ATTRIBUTE;
  if (result->elem_len != source->elem_len) return FOR_CFI_INVALID_ELEM_LEN;
  if (result->rank != source->rank) return FOR_CFI_INVALID_RANK;
  if (result->type != source->type) return FOR_CFI_INVALID_TYPE;
  result->base_addr = source->base_addr;
  if (!source->base_addr || source->rank == 0) return FOR_CFI_SUCCESS;
  for (std::int64_t d = 0; d < source->rank; ++d) {
    const for_cfi_dim& s = source->dim[d];
    result->dim[d] = {s.extent, s.sm, lower_bounds ? lower_bounds[d] : s.lower_bound};
  }
  return FOR_CFI_SUCCESS;
}

}  // extern "C"
