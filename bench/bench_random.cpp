// RANDOM_NUMBER filling a REAL(8) array of 10^8 elements, through the scalar entry and the
// 128-bit and 256-bit vector entries, against std::mt19937_64 with
// std::uniform_real_distribution in the same run.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "zorbelrt/intrinsics.h"

namespace {

// Each benchmark overwrites the same array in full per iteration, with one, two or four values per
// call, then hands it to finish() for the item count. The vector loops have no tail, so this count
// must stay a multiple of 4.
constexpr std::size_t k_count = 100'000'000;

std::vector<double>& target() {
  static std::vector<double> a(k_count);
  return a;
}

void finish(benchmark::State& state, const std::vector<double>& a) {
  // Makes the array's address and contents observable, so the compiler can't drop the stores.
  benchmark::DoNotOptimize(a.data());
  benchmark::ClobberMemory();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_count));
}

void BM_random_number_scalar(benchmark::State& state) {
  auto& a = target();
  for (auto _ : state)
    for (double& x : a) x = for_random_number();
  finish(state, a);
}

void BM_random_number_simd2(benchmark::State& state) {
  auto& a = target();
  for (auto _ : state)
    for (std::size_t i = 0; i < k_count; i += 2) _mm_storeu_pd(&a[i], for_simd_random_number());
  finish(state, a);
}

// The attribute enables AVX for this function alone, which is why the loop lives outside the
// benchmark body; callers must check the processor first.
__attribute__((target("avx"))) void fill_ymv(std::vector<double>& a) {
  for (std::size_t i = 0; i < k_count; i += 4)
    _mm256_storeu_pd(&a[i], for_simd_random_number_ymv());
}

void BM_random_number_ymv(benchmark::State& state) {
  if (!__builtin_cpu_supports("avx")) {
    state.SkipWithError("no 256-bit vector operations on this processor");
    return;
  }
  auto& a = target();
  for (auto _ : state) fill_ymv(a);
  finish(state, a);
}

void BM_mt19937_64_uniform_real(benchmark::State& state) {
  auto& a = target();
  // A fixed seed gives the same sequence in every run.
  std::mt19937_64 gen(12345);
  std::uniform_real_distribution<double> dist(0.0, 1.0);
  for (auto _ : state)
    for (double& x : a) x = dist(gen);
  finish(state, a);
}

}  // namespace

BENCHMARK(BM_mt19937_64_uniform_real)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_random_number_scalar)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_random_number_simd2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_random_number_ymv)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
