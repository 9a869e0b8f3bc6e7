// Memory services on posix: malloc and posix_memalign, mmap and munmap.
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace zrt::plat {

std::size_t page_size() {
  static const std::size_t size = [] {
    const long v = sysconf(_SC_PAGESIZE);
    return v > 0 ? static_cast<std::size_t>(v) : std::size_t{4096};
  }();
  return size;
}

void* aligned_block_alloc(std::size_t size, std::size_t align) {
  // malloc already gives the fundamental alignment.
  if (align <= alignof(std::max_align_t)) return std::malloc(size);
  // Past malloc's alignment, posix_memalign needs a power of two; it reports failure by its return
  // value, so p counts only on 0.
  void* p = nullptr;
  return posix_memalign(&p, align, size) == 0 ? p : nullptr;
}

// Serves both paths of aligned_block_alloc, since free also takes posix_memalign blocks.
void aligned_block_free(void* p) { std::free(p); }

void* os_block_commit(std::uint64_t size, std::uint64_t align, os_reservation* out) {
  const std::uint64_t page = page_size();
  if (size == 0 || size > (UINT64_MAX >> 1)) return nullptr;
  // Rounds up to whole pages, 5000 to 8192 with 4096-byte pages; the bound above keeps the sum
  // from wrapping.
  size = (size + page - 1) & ~(page - 1);
  // mmap aligns only to a page, so at most align - page bytes are skipped: 61440 for align 65536
  // and page 4096. A mapping at 0x11000 then starts at 0x20000 and has no tail left.
  const std::uint64_t slack = align > page ? align - page : 0;
  if (size + slack < size) return nullptr;
  void* m = mmap(nullptr, static_cast<std::size_t>(size + slack), PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(m);
  if (slack) {
    // Over-mapped by the slack: give back what lies before and after the aligned block.
    const std::uintptr_t aligned = (start + align - 1) & ~static_cast<std::uintptr_t>(align - 1);
    const std::uintptr_t end = start + size + slack;
    // Both trims are guarded because munmap rejects a zero length.
    if (aligned > start) munmap(m, aligned - start);
    if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
    start = aligned;
  }
  out->base = reinterpret_cast<void*>(start);
  // The rounded size, without slack, is what os_block_release must unmap.
  out->size = size;
  return out->base;
}

void os_block_release(const os_reservation& r) {
  if (r.base) munmap(r.base, static_cast<std::size_t>(r.size));
}

bool map_private(std::uint64_t size, private_mapping* out) {
  if (size == 0 || size > (UINT64_MAX >> 1)) return false;
  void* m = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return false;
  *out = {m, size, nullptr};
  return true;
}

// The size is kept as asked for; munmap covers the whole last page anyway.
void unmap_private(const private_mapping& m) {
  if (m.view) munmap(m.view, static_cast<std::size_t>(m.size));
}

}  // namespace zrt::plat
