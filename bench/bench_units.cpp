// Taking and releasing a unit per statement: direct slots and hash chains against a
// lookup in a standard hash map of unit numbers.
#include <benchmark/benchmark.h>

#include <unordered_map>

#include "units/units.h"

static void BM_acquire_release_direct(benchmark::State& state) {
  for_iocb iocb{};
  for (auto _ : state) {
    for_lub* b = nullptr;
    for__acquire_lub(6, &b, &iocb, for_kind_write);
    benchmark::DoNotOptimize(b);
    for__release_lub(6);
  }
}
BENCHMARK(BM_acquire_release_direct);

// Chains of `range` units in one bucket; the last one is taken.
static void BM_acquire_release_hash(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) {
    for_lub* b = nullptr;
    for__acquire_lub(100 + 521 * i, &b, nullptr, for_kind_query);
    for__release_lub(100 + 521 * i);
  }
  const int unit = 100 + 521 * (n - 1);
  for_iocb iocb{};
  for (auto _ : state) {
    for_lub* b = nullptr;
    for__acquire_lub(unit, &b, &iocb, for_kind_write);
    benchmark::DoNotOptimize(b);
    for__release_lub(unit);
  }
  for (int i = 0; i < n; ++i) for__deallocate_lub(100 + 521 * i);
}
BENCHMARK(BM_acquire_release_hash)->Arg(1)->Arg(8);

static void BM_unordered_map_lookup(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::unordered_map<int, for_lub> units;
  for (int i = 0; i < n; ++i) units[100 + 521 * i].unit = 100 + 521 * i;
  const int unit = 100 + 521 * (n - 1);
  for (auto _ : state) {
    auto it = units.find(unit);
    it->second.busy |= 1;
    benchmark::DoNotOptimize(&it->second);
    it->second.busy &= static_cast<std::uint8_t>(~1u);
  }
}
BENCHMARK(BM_unordered_map_lookup)->Arg(1)->Arg(8);

BENCHMARK_MAIN();
