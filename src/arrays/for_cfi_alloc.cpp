// C descriptors: allocation and deallocation through the ALLOCATE and DEALLOCATE cores.
#include "arrays/cfi.h"
#include "zorbelrt/arrays.h"
#include "zorbelrt/dope_vector.h"

namespace {
using u128 = unsigned __int128;
}  // namespace

using namespace zrt::cfi;

extern "C" {

// Strides grow in dimension order from the element length, so the block comes out contiguous. This
// function writes to the descriptor only after the allocation has succeeded. With 4-byte elements
// and bounds 1:10 and 0:4, the strides are 4 and 40 and the size is 200 bytes.
int32_t for_CFI_allocate(for_cfi_desc* dv, const int64_t lower_bounds[],
                         const int64_t upper_bounds[], uint64_t elem_len) {
  const int r = check(dv);
  if (r != FOR_CFI_SUCCESS) return r;
  if (dv->base_addr) return FOR_CFI_ERROR_BASE_ADDR_NOT_NULL;
  const std::uint64_t len = dv->type == FOR_CFI_type_char ? elem_len : dv->elem_len;
  // Every product is checked: a size or a stride that does not fit is not had.
  std::int64_t extents[FOR_CFI_MAX_RANK], strides[FOR_CFI_MAX_RANK];
  u128 running = len;
  for (std::int64_t d = 0; d < dv->rank; ++d) {
    // Widened to 128 bits first, because bounds near opposite ends of the 64-bit range would
    // overflow the subtraction. Bounds 5:4 give extent 0, which is accepted.
    const __int128 extent = static_cast<__int128>(upper_bounds[d]) - lower_bounds[d] + 1;
    if (extent < 0 || extent > INT64_MAX || running > static_cast<u128>(INT64_MAX))
      return FOR_CFI_ERROR_MEM_ALLOCATION;
    strides[d] = static_cast<std::int64_t>(running);
    extents[d] = static_cast<std::int64_t>(extent);
    // Both factors are at most INT64_MAX here, so the product fits in 128 bits.
    running *= static_cast<u128>(extent);
  }
  // The loop tests the product only before multiplying, so the last product, or the bare element
  // length at rank 0, is tested here.
  if (running > static_cast<u128>(INT64_MAX)) return FOR_CFI_ERROR_MEM_ALLOCATION;
  const auto size = static_cast<std::uint64_t>(running);
  void* p = nullptr;
  int got;
  if (dv->attribute == FOR_CFI_attribute_allocatable)
    got = for_alloc_allocatable(size, &p, FOR_ALLOC_STAT);
  else if (dv->attribute == FOR_CFI_attribute_pointer)
    got = for_allocate(size, &p, FOR_ALLOC_STAT);
  else
    return FOR_CFI_INVALID_ATTRIBUTE;
  if (got != 0) return FOR_CFI_ERROR_MEM_ALLOCATION;
  dv->elem_len = len;
  dv->base_addr = p;
  for (std::int64_t d = 0; d < dv->rank; ++d)
    dv->dim[d] = {extents[d], strides[d], lower_bounds[d]};
  dv->flags |= DV_DEFINED | DV_CONTIGUOUS;
  return FOR_CFI_SUCCESS;
}

int32_t for_CFI_deallocate(for_cfi_desc* dv) {
  int r = check_header(dv);
  if (r != FOR_CFI_SUCCESS) return r;
  if (!dv->base_addr) return FOR_CFI_ERROR_BASE_ADDR_NULL;
  if (dv->rank >= 1 && (r = check_dims(dv)) != FOR_CFI_SUCCESS) return r;
  int got;
  // The attribute must pick the release that matches the core used by for_CFI_allocate.
  if (dv->attribute == FOR_CFI_attribute_allocatable)
    got = for_dealloc_allocatable(dv->base_addr, FOR_ALLOC_STAT);
  else if (dv->attribute == FOR_CFI_attribute_pointer)
    got = for_deallocate(dv->base_addr, FOR_ALLOC_STAT);
  else
    return FOR_CFI_INVALID_ATTRIBUTE;
  if (got != 0) return FOR_CFI_INVALID_DESCRIPTOR;
  dv->base_addr = nullptr;
  dv->flags = 0;
  return FOR_CFI_SUCCESS;
}

}  // extern "C"
