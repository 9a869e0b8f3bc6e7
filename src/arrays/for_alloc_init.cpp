// ALLOCATE with a value, and filling an array with one value.
#include <cstdint>
#include <cstring>

#include "arrays/arrays.h"
#include "zorbelrt/arrays.h"
#include "zorbelrt/diagnostics.h"

namespace {

bool all_zero(const unsigned char* v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (v[i]) return false;
  return true;
}

// Stores of the element's full width, never byte by byte.
template <std::size_t W>
void fill_each(unsigned char* p, const void* value, std::uint64_t n) {
  unsigned char v[W];
  std::memcpy(v, value, W);
  if (all_zero(v, W)) {
    std::memset(p, 0, static_cast<std::size_t>(n * W));
    return;
  }
  for (std::uint64_t i = 0; i < n; ++i) std::memcpy(p + i * W, v, W);
}

// Fills n elements of `size` bytes; reports 48 for a size it does not know.
void fill(void* first, std::int32_t size, std::uint64_t n, const void* value) {
  auto* p = static_cast<unsigned char*>(first);
  switch (size) {
    case 0:
      return;
    case 1:
      std::memset(p, *static_cast<const unsigned char*>(value), static_cast<std::size_t>(n));
      return;
    case 2:
      fill_each<2>(p, value, n);
      return;
    case 4:
      fill_each<4>(p, value, n);
      return;
    case 8:
      fill_each<8>(p, value, n);
      return;
    case 16:
      fill_each<16>(p, value, n);
      return;
    case 32:
      fill_each<32>(p, value, n);
      return;
    default:
      for__issue_diagnostic(zrt::err::invalid_argument, 0);
      return;
  }
}

}  // namespace

extern "C" {

std::int32_t for_alloc_and_init(std::uint64_t size, void** slot, std::uint32_t flags,
                                std::int32_t element_size, const void* value,
                                std::int64_t allocatable) {
  const std::int32_t status =
      allocatable ? for_alloc_allocatable(size, slot, flags) : for_allocate(size, slot, flags);
  if (status != 0) return status;
  // A diagnostic that returned after 41 leaves no storage to fill.
  if (!*slot) return 0;
  const std::uint64_t n = element_size > 0 ? size / static_cast<std::uint64_t>(element_size) : 0;
  fill(*slot, element_size, n, value);
  return 0;
}

std::int32_t for_array_initialize(void* first, std::int32_t element_size, std::int32_t count,
                                  const void* value) {
  fill(first, element_size, count > 0 ? static_cast<std::uint64_t>(count) : 0, value);
  return 0;
}

}  // extern "C"
