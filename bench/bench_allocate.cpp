// ALLOCATE and DEALLOCATE against the obvious alternatives: 1,000,000 small arrays against
// malloc/free, and 100 blocks of 300 MiB against mmap/munmap.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "zorbelrt/arrays.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

namespace {

// Each iteration runs a whole batch, so a reported time covers all blocks of that batch. The small
// pair fills a vector of pointers before it frees the first block, so a million blocks are live at
// once and come back in the order they were made. The large pair releases each block before it
// asks for the next, so one block is live at a time. The loops do not write into the blocks
// themselves.
constexpr int small_count = 1000000;
constexpr std::uint64_t big_size = std::uint64_t{300} << 20;
constexpr int big_count = 100;

// Sizes cycle through 16 multiples of 8: i = 0 gives 8 bytes, i = 15 gives 128, and i = 16 is back
// at 8.
std::size_t small_size(int i) { return 8 + static_cast<std::size_t>(i % 16) * 8; }

void BM_allocate_small(benchmark::State& state) {
  std::vector<void*> blocks(small_count);
  for (auto _ : state) {
    for (int i = 0; i < small_count; ++i) for_allocate(small_size(i), &blocks[i], FOR_ALLOC_STAT);
    benchmark::DoNotOptimize(blocks.data());
    for (int i = 0; i < small_count; ++i) for_deallocate(blocks[i], FOR_ALLOC_STAT);
  }
}
BENCHMARK(BM_allocate_small)->Unit(benchmark::kMillisecond);

void BM_malloc_small(benchmark::State& state) {
  std::vector<void*> blocks(small_count);
  for (auto _ : state) {
    for (int i = 0; i < small_count; ++i) blocks[i] = std::malloc(small_size(i));
    benchmark::DoNotOptimize(blocks.data());
    for (int i = 0; i < small_count; ++i) std::free(blocks[i]);
  }
}
BENCHMARK(BM_malloc_small)->Unit(benchmark::kMillisecond);

void BM_allocate_large(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < big_count; ++i) {
      void* p = nullptr;
      for_allocate(big_size, &p, FOR_ALLOC_STAT);
      benchmark::DoNotOptimize(p);
      for_deallocate(p, FOR_ALLOC_STAT);
    }
  }
}
BENCHMARK(BM_allocate_large)->Unit(benchmark::kMicrosecond);

#if !defined(_WIN32)
void BM_mmap_large(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < big_count; ++i) {
      void* p = mmap(nullptr, big_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      benchmark::DoNotOptimize(p);
      munmap(p, big_size);
    }
  }
}
BENCHMARK(BM_mmap_large)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
