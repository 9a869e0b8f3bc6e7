// Copy-in and copy-out of strided REAL(8) sections against a plain nested loop that gathers
// into and scatters from a malloc'd temporary, and a section of dense rows against memcpy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zorbelrt/arrays.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using dv3 = DOPE_VECTOR_N(3);

constexpr std::int64_t n2 = 1024;  // 2-D parent: n2 x n2
constexpr std::int64_t n3 = 128;   // 3-D parent: n3 x n3 x n3

struct section {
  std::int64_t rank;
  std::int64_t first[3];  // zero-based start per dimension
  std::int64_t extent[3];
  std::int64_t step[3];  // in elements of the parent
};

dv3 describe(double* parent, std::int64_t n, const section& s) {
  dv3 d{};
  d.element_length = 8;
  d.rank = s.rank;
  std::int64_t offset = 0, running = 8;
  for (std::int64_t k = 0; k < s.rank; ++k) {
    offset += s.first[k] * (running / 8);
    d.dim[k] = {s.extent[k], s.step[k] * running, 1};
    running *= n;
  }
  d.base = parent + offset;
  return d;
}

// The obvious alternative: the same walk written out as loops.
void loop_copy(const dv3& d) {
  std::int64_t count = 1;
  for (std::int64_t k = 0; k < d.rank; ++k) count *= d.dim[k].extent;
  auto* t = static_cast<double*>(std::malloc(static_cast<std::size_t>(count) * 8));
  auto* base = static_cast<char*>(d.base);
  const std::int64_t e0 = d.dim[0].extent, s0 = d.dim[0].stride / 8;
  const std::int64_t e1 = d.rank > 1 ? d.dim[1].extent : 1, s1 = d.rank > 1 ? d.dim[1].stride : 0;
  const std::int64_t e2 = d.rank > 2 ? d.dim[2].extent : 1, s2 = d.rank > 2 ? d.dim[2].stride : 0;
  double* out = t;
  for (std::int64_t k = 0; k < e2; ++k)
    for (std::int64_t j = 0; j < e1; ++j) {
      const double* row = reinterpret_cast<const double*>(base + k * s2 + j * s1);
      for (std::int64_t i = 0; i < e0; ++i) *out++ = row[i * s0];
    }
  benchmark::DoNotOptimize(t);
  const double* in = t;
  for (std::int64_t k = 0; k < e2; ++k)
    for (std::int64_t j = 0; j < e1; ++j) {
      double* row = reinterpret_cast<double*>(base + k * s2 + j * s1);
      for (std::int64_t i = 0; i < e0; ++i) row[i * s0] = *in++;
    }
  std::free(t);
}

void library_copy(dv3& d) {
  auto* dv = reinterpret_cast<dope_vector*>(&d);
  void* t = for_array_copy_in(dv);
  benchmark::DoNotOptimize(t);
  for_array_copy_out(t, dv);
}

const section sections[] = {
    {2, {0, 0}, {n2 / 2, n2}, {2, 1}},                            // 0: a(1::2, :)
    {2, {0, 0}, {n2, n2 / 2}, {1, 2}},                            // 1: a(:, 1::2), dense rows
    {2, {n2 - 1, n2 - 1}, {n2 / 3, n2 / 2}, {-3, -2}},            // 2: a(n::-3, n::-2)
    {3, {0, 0, 0}, {n3 / 2, n3 / 2, n3 / 2}, {2, 2, 2}},          // 3: b(::2, ::2, ::2)
    {3, {n3 - 1, 0, n3 - 1}, {n3, n3 / 2, n3 / 4}, {-1, 2, -4}},  // 4: b(n::-1, ::2, n::-4)
    {3, {0, 0, 0}, {n3, n3 / 2, n3}, {1, 2, 1}},                  // 5: b(:, ::2, :), dense rows
};

std::vector<double>& parent_of(std::int64_t rank) {
  static std::vector<double> a(static_cast<std::size_t>(n2 * n2), 1.0);
  static std::vector<double> b(static_cast<std::size_t>(n3 * n3 * n3), 2.0);
  return rank == 2 ? a : b;
}

void BM_copy_library(benchmark::State& state) {
  const section& s = sections[state.range(0)];
  dv3 d = describe(parent_of(s.rank).data(), s.rank == 2 ? n2 : n3, s);
  for (auto _ : state) library_copy(d);
}
BENCHMARK(BM_copy_library)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void BM_copy_loop(benchmark::State& state) {
  const section& s = sections[state.range(0)];
  dv3 d = describe(parent_of(s.rank).data(), s.rank == 2 ? n2 : n3, s);
  for (auto _ : state) loop_copy(d);
}
BENCHMARK(BM_copy_loop)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// Dense rows against one memcpy each way of the same number of bytes.
void BM_copy_memcpy(benchmark::State& state) {
  const section& s = sections[state.range(0)];
  std::int64_t count = 1;
  for (std::int64_t k = 0; k < s.rank; ++k) count *= s.extent[k];
  const auto bytes = static_cast<std::size_t>(count) * 8;
  double* src = parent_of(s.rank).data();
  for (auto _ : state) {
    void* t = std::malloc(bytes);
    std::memcpy(t, src, bytes);
    benchmark::DoNotOptimize(t);
    std::memcpy(src, t, bytes);
    std::free(t);
  }
}
BENCHMARK(BM_copy_memcpy)->Arg(1)->Arg(5)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Temporaries of megabytes would otherwise be fresh mappings or trimmed heap in one run and
  // warm heap in the next: keep them on a warm heap so both sides time the copy, not page faults.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
