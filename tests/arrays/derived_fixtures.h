// Descriptors with extension blocks, component lists and type-parameter lists laid out as
// compiled code lays them out, for the derived-type tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "arrays/derived.h"
#include "zorbelrt/derived_type.h"
#include "zorbelrt/dope_vector.h"

namespace dtfix {

// Words of a descriptor of rank r (no extra triples) with its extension block.
constexpr std::size_t words_of(std::int64_t r) { return 6 + 3 * static_cast<std::size_t>(r) + 10; }
constexpr std::size_t bytes_of(std::int64_t r) { return 8 * words_of(r); }

// Fills the descriptor at `at` with packed strides and lower bounds 1 (or `lower`), and a
// zeroed extension block.
inline dope_vector* put_desc(void* at, void* base, std::uint64_t length, std::uint64_t flags,
                             std::initializer_list<std::int64_t> extents, std::int64_t lower = 1) {
  const auto rank = static_cast<std::int64_t>(extents.size());
  std::memset(at, 0, bytes_of(rank));
  auto* d = static_cast<dope_vector*>(at);
  d->base = base;
  d->element_length = length;
  d->flags = flags;
  d->rank = rank;
  std::int64_t stride = static_cast<std::int64_t>(length);
  std::int64_t k = 0;
  for (const std::int64_t e : extents) {
    d->dim[k++] = {e, stride, lower};
    stride *= e;
  }
  return d;
}

inline dope_vector_ext* ext(dope_vector* d) { return zrt::arrays::ext_of(d, d); }

// A descriptor of up to rank 7 of its own.
struct desc {
  alignas(16) std::uint64_t w[words_of(7)] = {};
  desc() = default;
  desc(void* base, std::uint64_t length, std::uint64_t flags,
       std::initializer_list<std::int64_t> extents, std::int64_t lower = 1) {
    put_desc(w, base, length, flags, extents, lower);
  }
  dope_vector* dv() { return reinterpret_cast<dope_vector*>(w); }
  dope_vector_ext* x() { return ext(dv()); }
};

// A component list of up to 8 entries.
struct comp_list {
  std::int32_t count = 0;
  std::int32_t reserved = 0;
  for_component_entry entry[8] = {};
  comp_list() = default;
  comp_list(std::initializer_list<for_component_entry> es) {
    for (const auto& e : es) entry[count++] = e;
  }
};
static_assert(offsetof(comp_list, entry) == 8);

inline for_component_entry embedded(std::int64_t offset) { return {FOR_COMPONENT_EMBEDDED, 0, offset, nullptr}; }
inline for_component_entry inline_obj(std::int64_t offset, dope_vector* t) {
  return {FOR_COMPONENT_INLINE, 0, offset, t};
}
inline for_component_entry indirect(std::int64_t offset, dope_vector* t) {
  return {FOR_COMPONENT_INDIRECT, 0, offset, t};
}

struct param_list {
  std::uint64_t count = 0;
  for_type_param_entry entry[8] = {};
  param_list() = default;
  param_list(std::initializer_list<for_type_param_entry> es) {
    for (const auto& e : es) entry[count++] = e;
  }
};
static_assert(offsetof(param_list, entry) == 8);

}  // namespace dtfix
