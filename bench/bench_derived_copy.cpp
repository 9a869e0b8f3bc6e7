// ALLOCATE(X, SOURCE=S) of an array of a derived type with one allocatable REAL(8) component
// per element, against the same deep copy written out by hand (one malloc and memcpy for the
// array, then one for each element's component), and DEALLOCATE of the copy against a loop
// of frees.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zorbelrt/arrays.h"
#include "zorbelrt/derived_type.h"

namespace {

// { double x; double, allocatable :: v(:) } with v as an embedded rank-1 descriptor.
constexpr std::size_t desc_bytes = 8 * (6 + 3 + 10);
constexpr std::size_t elem_len = 8 + desc_bytes;
constexpr std::size_t v_off = 8;

struct comp_list1 {
  std::int32_t count = 1, reserved = 0;
  for_component_entry entry[1] = {{FOR_COMPONENT_EMBEDDED, 0, v_off, nullptr}};
};
comp_list1 g_list;

struct top_desc {
  alignas(16) std::uint64_t w[6 + 3 + 10] = {};
  dope_vector* dv() { return reinterpret_cast<dope_vector*>(w); }
  dope_vector_ext* ext() { return reinterpret_cast<dope_vector_ext*>(w + 9); }
};

dope_vector* comp(void* e) { return reinterpret_cast<dope_vector*>(static_cast<char*>(e) + v_off); }

void put(dope_vector* d, void* base, std::uint64_t len, std::uint64_t flags, std::int64_t n) {
  std::memset(d, 0, desc_bytes);
  d->base = base;
  d->element_length = len;
  d->flags = flags;
  d->rank = 1;
  d->dim[0] = {n, static_cast<std::int64_t>(len), 1};
}

struct source {
  std::vector<unsigned char> elems;
  top_desc d;
  source(std::int64_t n, std::int64_t m) : elems(static_cast<std::size_t>(n) * elem_len) {
    for (std::int64_t k = 0; k < n; ++k) {
      void* e = elems.data() + k * elem_len;
      void* v = std::malloc(static_cast<std::size_t>(m) * 8);
      std::memset(v, 1, static_cast<std::size_t>(m) * 8);
      put(comp(e), v, 8, DV_DEFINED | DV_ALLOCATABLE, m);
    }
    put(d.dv(), elems.data(), elem_len, DV_DEFINED | DV_ALLOCATABLE | DV_FIXED_STORAGE, n);
    d.ext()->allocatable_list = &g_list;
  }
  ~source() {
    for (std::size_t k = 0; k < elems.size() / elem_len; ++k) std::free(comp(elems.data() + k * elem_len)->base);
  }
};

void BM_alloc_copy(benchmark::State& state) {
  source s(state.range(0), state.range(1));
  for (auto _ : state) {
    top_desc x;
    put(x.dv(), nullptr, elem_len, DV_ALLOCATABLE, 1);
    for_alloc_copy(s.d.dv(), s.elems.data(), x.dv(), nullptr, 0);
    benchmark::DoNotOptimize(x.dv()->base);
    for_dealloc_all_nocheck(x.dv(), x.dv()->base, 0);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The obvious alternative: the same copy and release as plain loops.
void BM_hand_copy(benchmark::State& state) {
  source s(state.range(0), state.range(1));
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    auto* x = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(n) * elem_len));
    std::memcpy(x, s.elems.data(), static_cast<std::size_t>(n) * elem_len);
    for (std::int64_t k = 0; k < n; ++k) {
      dope_vector* c = comp(x + k * elem_len);
      const std::size_t bytes = static_cast<std::size_t>(c->dim[0].extent) * 8;
      void* v = std::malloc(bytes);
      std::memcpy(v, c->base, bytes);
      c->base = v;
    }
    benchmark::DoNotOptimize(x);
    for (std::int64_t k = 0; k < n; ++k) std::free(comp(x + k * elem_len)->base);
    std::free(x);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_alloc_copy)->Args({1000, 4})->Args({1000, 256});
BENCHMARK(BM_hand_copy)->Args({1000, 4})->Args({1000, 256});

}  // namespace

BENCHMARK_MAIN();
