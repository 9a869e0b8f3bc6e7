// Mapped blocks: private mappings behind a 16-byte header, in several sizes and alignments,
// freed in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "arrays/arrays.h"
#include "platform/platform.h"
#include "zorbelrt/arrays.h"

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// All nine blocks of a seed are live together before the first free, so an allocation or a release
// that disturbs another block's record can show up in a later check.
TEST(Mapped, SizesAndAlignmentsFreedInAnyOrder) {
  struct block_case {
    std::uint64_t size;
    std::uint32_t flags;
    // A 0 here means the page size, which is known only at run time. The loop replaces it before
    // using it as a divisor.
    std::uint64_t alignment;
  };
  const block_case cases[] = {
      {0, 0, 16},
      {1, 0, 16},
      {100, FOR_ALLOC_ALIGN32, 32},
      {4096, FOR_ALLOC_ALIGN_LOG2(6), 64},
      {5000, FOR_ALLOC_ALIGN_LOG2(12), 4096},
      {70000, FOR_ALLOC_ALIGN_LOG2(16), 65536},
      {3 * MiB, FOR_ALLOC_ALIGN_LOG2(21), 2 * MiB},
      {300 * MiB, 0, 16},
      {123, FOR_ALLOC_PAGE_ALIGN, 0},
  };
  for (const unsigned seed : {1u, 2u, 3u}) {
    std::vector<void*> live;
    for (const auto& c : cases) {
      void* p = nullptr;
      ASSERT_EQ(for_alloc_allocatable(c.size, &p, FOR_ALLOC_MAPPED | FOR_ALLOC_STAT | c.flags), 0);
      ASSERT_NE(p, nullptr);
      const std::uint64_t want = c.alignment ? c.alignment : zrt::plat::page_size();
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % want, 0u) << c.size;
      EXPECT_TRUE(zrt::arrays::mapped_block_live(p)) << c.size;
      EXPECT_FALSE(zrt::arrays::large_block_recorded(p)) << c.size;
      // The header's 16 bytes end where the user's block begins, hence p - 16. memcpy brings them
      // into a real header object.
      for_mapped_header h;
      std::memcpy(&h, static_cast<unsigned char*>(p) - 16, sizeof h);
      EXPECT_EQ(h.tag, 0x1160913u);
      EXPECT_EQ(h.process_id, zrt::plat::current_process_id());
      EXPECT_LE(h.random_number, 32767u);
      // Fresh mapped memory reads as zeros and takes the whole size.
      auto* b = static_cast<unsigned char*>(p);
      // A request for zero bytes must still give one writable byte. With n left at 0, b[n - 1]
      // would be the byte before the block.
      const std::uint64_t n = c.size ? c.size : 1;
      EXPECT_EQ(b[0], 0);
      b[0] = 1;
      b[n - 1] = 2;
      live.push_back(p);
    }
    std::mt19937 order(seed);
    std::shuffle(live.begin(), live.end(), order);
    for (void* p : live) {
      EXPECT_EQ(for_dealloc_allocatable(p, FOR_ALLOC_MAPPED | FOR_ALLOC_STAT), 0);
      EXPECT_FALSE(zrt::arrays::mapped_block_live(p));
    }
  }
}

TEST(Mapped, HeapFallbackBlocksAreReleasedFromTheHeap) {
  // What the fallback hands out when no mapping can be had.
  void* p = zrt::plat::aligned_block_alloc(64, 64);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(zrt::arrays::mapped_block_live(p));
  // The flag says mapped, but the block is not in the mapped table, so the release has to go by
  // the block itself.
  EXPECT_EQ(for_deallocate(p, FOR_ALLOC_MAPPED), 0);
}

TEST(Mapped, NoMemoryAtAllReports41) {
  // Starting from a non-null value shows that the failing call stores the null itself.
  void* p = reinterpret_cast<void*>(std::uintptr_t{1});
  EXPECT_EQ(for_allocate(std::uint64_t{1} << 62, &p, FOR_ALLOC_MAPPED | FOR_ALLOC_STAT), 41);
  EXPECT_EQ(p, nullptr);
}

}  // namespace

namespace {

TEST(Mapped, ThreadsShareTheBlockTables) {
  // Large and mapped blocks from several threads at once: both tables stay consistent.
  constexpr int threads = 4, rounds = 25;
  std::vector<std::thread> pool;
  // Each thread counts in its own element, so the counters need no lock, and the main thread reads
  // them after the joins.
  std::vector<int> failures(threads, 0);
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t, &failures] {
      for (int i = 0; i < rounds; ++i) {
        void* big = nullptr;
        void* mapped = nullptr;
        // A request of exactly the threshold must already count as large, since the check below
        // expects it in the large-block table.
        if (for_allocate(zrt::arrays::large_block_threshold, &big, FOR_ALLOC_STAT) != 0)
          ++failures[t];
        if (for_allocate(64 + 16 * i, &mapped, FOR_ALLOC_STAT | FOR_ALLOC_MAPPED) != 0)
          ++failures[t];
        if (!zrt::arrays::large_block_recorded(big) || !zrt::arrays::mapped_block_live(mapped))
          ++failures[t];
        static_cast<unsigned char*>(mapped)[0] = 1;
        for_deallocate(mapped, FOR_ALLOC_MAPPED);
        for_deallocate(big, 0);
      }
    });
  }
  for (auto& th : pool) th.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
