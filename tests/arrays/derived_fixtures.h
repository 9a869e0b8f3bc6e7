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
#include "zorbelrt/arrays.h"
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
  std::uint64_t stride = length;  // wraps for the sizes no allocation can give
  std::int64_t k = 0;
  for (const std::int64_t e : extents) {
    d->dim[k++] = {e, static_cast<std::int64_t>(stride), lower};
    stride *= static_cast<std::uint64_t>(e);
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

// A recursive type `node`: { int64 id; double, allocatable :: vals(:); node, allocatable ::
// kids(:) }, with both components as embedded rank-1 descriptors.
namespace node {
constexpr std::size_t vals = 8;
constexpr std::size_t kids = 8 + bytes_of(1);
constexpr std::size_t length = 8 + 2 * bytes_of(1);

inline comp_list& components() {
  static comp_list list{embedded(vals), embedded(kids)};
  return list;
}

inline dope_vector* vals_of(void* e) { return reinterpret_cast<dope_vector*>(static_cast<char*>(e) + vals); }
inline dope_vector* kids_of(void* e) { return reinterpret_cast<dope_vector*>(static_cast<char*>(e) + kids); }
inline std::int64_t& id_of(void* e) { return *static_cast<std::int64_t*>(e); }

// An element with no storage in its components.
inline void init(void* e, std::int64_t id) {
  std::memset(e, 0, length);
  id_of(e) = id;
  put_desc(vals_of(e), nullptr, 8, DV_ALLOCATABLE, {0});
  put_desc(kids_of(e), nullptr, length, DV_ALLOCATABLE, {0});
  ext(kids_of(e))->allocatable_list = &components();
}

// ALLOCATE(e%vals, SOURCE=[v...]).
inline void set_vals(void* e, std::initializer_list<double> v) {
  void* block = nullptr;
  for_allocate(8 * v.size(), &block, 0);
  std::size_t k = 0;
  for (double x : v) static_cast<double*>(block)[k++] = x;
  put_desc(vals_of(e), block, 8, DV_DEFINED | DV_ALLOCATABLE | DV_CONTIGUOUS,
           {static_cast<std::int64_t>(v.size())});
}

// ALLOCATE(e%kids(n)), ids first_id, first_id + 1, ...
inline void* set_kids(void* e, std::int64_t n, std::int64_t first_id) {
  void* block = nullptr;
  for_allocate(length * static_cast<std::uint64_t>(n), &block, 0);
  for (std::int64_t k = 0; k < n; ++k) init(static_cast<char*>(block) + k * length, first_id + k);
  put_desc(kids_of(e), block, length, DV_DEFINED | DV_ALLOCATABLE | DV_CONTIGUOUS, {n});
  ext(kids_of(e))->allocatable_list = &components();
  return block;
}

inline void* kid(void* e, std::int64_t k) { return static_cast<char*>(kids_of(e)->base) + k * length; }

// A top-level descriptor of nodes (rank 0 or 1).
inline void as_type(dope_vector* d) { ext(d)->allocatable_list = &components(); }

// The value of a node as text: id[vals](kids...).
inline std::string show(void* e) {
  std::string s = std::to_string(id_of(e)) + "[";
  const dope_vector* v = vals_of(e);
  if (v->flags & DV_DEFINED) {
    for (std::int64_t k = 0; k < v->dim[0].extent; ++k) {
      if (k) s += ",";
      s += std::to_string(static_cast<int>(static_cast<double*>(v->base)[k]));
    }
  } else {
    s += "-";
  }
  s += "](";
  const dope_vector* kd = kids_of(e);
  if (kd->flags & DV_DEFINED) {
    for (std::int64_t k = 0; k < kd->dim[0].extent; ++k) {
      if (k) s += " ";
      s += show(static_cast<char*>(kd->base) + k * kd->dim[0].stride);
    }
  } else {
    s += "-";
  }
  return s + ")";
}

inline std::string show_all(dope_vector* d) {
  if (!(d->flags & DV_DEFINED)) return "unallocated";
  if (d->rank == 0) return show(d->base);
  std::string s;
  for (std::int64_t k = 0; k < d->dim[0].extent; ++k) {
    if (k) s += " | ";
    s += show(static_cast<char*>(d->base) + k * d->dim[0].stride);
  }
  return s;
}

// Every block of the node's tree, for checks that two trees share none.
inline void blocks(void* e, std::vector<void*>& out) {
  if (vals_of(e)->flags & DV_DEFINED) out.push_back(vals_of(e)->base);
  const dope_vector* kd = kids_of(e);
  if (kd->flags & DV_DEFINED) {
    out.push_back(kd->base);
    for (std::int64_t k = 0; k < kd->dim[0].extent; ++k) blocks(static_cast<char*>(kd->base) + k * kd->dim[0].stride, out);
  }
}
}  // namespace node

}  // namespace dtfix
