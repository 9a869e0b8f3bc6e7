// A sum reduction of 10^8 REAL(8) over every core: through the library's private-copy,
// SIMD-lane and reduction entries, as compiled `!$omp parallel do simd reduction(+:s)` on
// an array s(1) calls them, against a plain OpenMP reduction in C++, in the same run.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zorbelrt/omp.h"

namespace {

// Both benchmarks sum one shared array that data() builds on first use, before either timed loop
// starts. The plain version leaves private sums and their merging to the compiler. The other
// carries out the same stages by hand in each thread: a private copy, eight lane sums, a loop over
// the thread's own range, lanes folded into the private copy, and that copy folded into the shared
// sum.
constexpr std::int64_t count = 100'000'000;
constexpr std::int32_t lanes = 8;

const std::vector<double>& data() {
  static const std::vector<double> x = [] {
    std::vector<double> v(count);
#pragma omp parallel for schedule(static)
    // Values are multiples of 0.25 from 0 to 249.75, so partial sums are exact in binary64 and the
    // total, 12,487,500,000, does not depend on the order of addition.
    for (std::int64_t i = 0; i < count; ++i) v[i] = static_cast<double>(i % 1000) * 0.25;
    return v;
  }();
  return x;
}

void BM_PlainOpenMP(benchmark::State& state) {
  const double* x = data().data();
  for (auto _ : state) {
    double s = 0;
#pragma omp parallel for schedule(static) reduction(+ : s)
    for (std::int64_t i = 0; i < count; ++i) s += x[i];
    benchmark::DoNotOptimize(s);
  }
  state.counters["threads"] = omp_get_max_threads();
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_LibraryEntries(benchmark::State& state) {
  const double* x = data().data();
  for (auto _ : state) {
    double s_data[1] = {0};
    DOPE_VECTOR_N(1) outer = {s_data, 8, 0, 0, 1, 0, {{1, 8, 1}}};
    auto* outer_dv = reinterpret_cast<dope_vector*>(&outer);
#pragma omp parallel
    {
      DOPE_VECTOR_N(1) priv{};
      DOPE_VECTOR_N(2) lane_dv{};
      auto* priv_dv = reinterpret_cast<dope_vector*>(&priv);
      _f90_alloc_private(priv_dv, outer_dv);
      _f90_reduction_init(priv_dv, F90_RED_ADD, F90_RED_REAL8);
      const std::uint64_t per_lane =
          _f90_simd_dope_vector_init(reinterpret_cast<dope_vector*>(&lane_dv), outer_dv, lanes);
      alignas(64) double lane[lanes * 1];
      // The lane array starts uninitialised, so it must get the add identity before the loop's +=
      // reads it.
      _f90_reduction_init_array(lane, static_cast<std::int64_t>(per_lane) * lanes, F90_RED_ADD,
                                F90_RED_REAL8);
      const int nt = omp_get_num_threads(), t = omp_get_thread_num();
      // Rounds up to whole groups of eight: with 3 threads, chunk is 33,333,336 and the last
      // thread is clamped to 33,333,328.
      const std::int64_t chunk = (count / lanes + nt - 1) / nt * lanes;
      const std::int64_t lo = std::min<std::int64_t>(count, chunk * t);
      const std::int64_t hi = std::min<std::int64_t>(count, lo + chunk);
      std::int64_t i = lo;
      for (; i + lanes <= hi; i += lanes)
#pragma omp simd
        for (std::int32_t l = 0; l < lanes; ++l) lane[l] += x[i + l];
      for (; i < hi; ++i) lane[0] += x[i];
      for (std::int32_t l = 0; l < lanes; ++l)
        _f90_simd_reduction_final_array(priv.base, lane + l, 1, lanes, 1, F90_RED_ADD,
                                        F90_RED_REAL8);
#pragma omp critical
      // outer_dv is shared, so threads merge one at a time; the critical region covers this
      // statement alone.
      _f90_reduction_final(outer_dv, priv_dv, F90_RED_ADD, F90_RED_REAL8);
      _f90_free_private(priv_dv);
    }
    benchmark::DoNotOptimize(s_data[0]);
  }
  state.counters["threads"] = omp_get_max_threads();
  state.SetItemsProcessed(state.iterations() * count);
}

// Alternated, so that load from other work on the machine falls on both sides alike.
BENCHMARK(BM_PlainOpenMP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibraryEntries)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainOpenMP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibraryEntries)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
