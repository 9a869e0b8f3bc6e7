// Catalog lookup: for__lookup_msg (binary search of the sorted table) against a plain scan
// from the first record, and a whole formatted message text.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/diagnostics.h"
#include "core/msg_catalog.h"

static void BM_lookup_msg(benchmark::State& state) {
  const auto number = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    std::uint32_t severity = 0;
    const char* text = nullptr;
    benchmark::DoNotOptimize(for__lookup_msg(number, &severity, &text));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_lookup_msg)->Arg(41)->Arg(553)->Arg(781);

static void BM_linear_scan(benchmark::State& state) {
  const auto number = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    const char* text = nullptr;
    for (const auto& e : for_msg_catalog)
      if (e.number == number) {
        text = e.text;
        break;
      }
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_linear_scan)->Arg(41)->Arg(553)->Arg(781);

static void BM_get_msg_formatted(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(for__get_msg(29, 2, 10, "input.dat"));
}
BENCHMARK(BM_get_msg_formatted);

BENCHMARK_MAIN();
