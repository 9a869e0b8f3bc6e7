// Connecting and closing a unit on a file against the C library's fopen and fclose of the
// same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "units/for_close.h"
#include "units/for_nt_open_proc.h"
#include "units/units.h"

namespace {
// Times one open and close of a single temp file per iteration, through a unit and through the C
// library. Both benchmarks take the path from here and remove the file only after their loop, so
// later iterations can find it in place.
std::string bench_file() {
  static const std::string name =
      (std::filesystem::temp_directory_path() / "zrt_bench_open.dat").string();
  return name;
}
}  // namespace

static void BM_open_proc_close(benchmark::State& state) {
  const std::string name = bench_file();
  for (auto _ : state) {
    for_lub* u = nullptr;
    for__acquire_lub(20, &u, nullptr, for_kind_open);
    for_open_block b{};
    b.file = name.c_str();
    b.file_len = name.size();
    b.form = state.range(0) ? 2 : 1;
    b.position = 1;
    const int rc = for__open_proc(&b, u);
    benchmark::DoNotOptimize(rc);
    for__close_lub(u, 1);
  }
  std::filesystem::remove(name);
}
BENCHMARK(BM_open_proc_close)->Arg(0)->Arg(1);

static void BM_fopen_fclose(benchmark::State& state) {
  const std::string name = bench_file();
  for (auto _ : state) {
    // Mode "a+" creates the file if it is absent and keeps its contents otherwise, so repeated
    // iterations never truncate it.
    std::FILE* f = std::fopen(name.c_str(), "a+");
    benchmark::DoNotOptimize(f);
    if (f) std::fclose(f);
  }
  std::filesystem::remove(name);
}
BENCHMARK(BM_fopen_fclose);

BENCHMARK_MAIN();
