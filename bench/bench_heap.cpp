// The heap trio against plain malloc/free.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/runtime.h"

// Times one allocation and its release per iteration, first through for__vm_get and for__vm_free,
// then through malloc and free, at the same two sizes, so the two figures can be compared
// directly.
static void BM_vm_get_free(benchmark::State& state) {
  for (auto _ : state) {
    void* p = nullptr;
    for__vm_get(static_cast<std::uint64_t>(state.range(0)), 0, &p);
    benchmark::DoNotOptimize(p);
    for__vm_free(p);
  }
}
BENCHMARK(BM_vm_get_free)->Arg(64)->Arg(4096);

static void BM_malloc_free(benchmark::State& state) {
  for (auto _ : state) {
    void* p = std::malloc(static_cast<std::size_t>(state.range(0)));
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}
BENCHMARK(BM_malloc_free)->Arg(64)->Arg(4096);

BENCHMARK_MAIN();
