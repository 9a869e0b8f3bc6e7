// Memory straight from the system: the page size, aligned heap blocks, and large blocks
// committed from (and given back to) the system's virtual memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrt::plat {

// The system's page size.
std::size_t page_size();

// A heap block of the C runtime aligned to `align` (a power of two), null on failure.
// Only aligned_block_free releases it.
void* aligned_block_alloc(std::size_t size, std::size_t align);
void aligned_block_free(void* p);

// What os_block_release needs to give a committed block back.
struct os_reservation {
  void* base = nullptr;
  std::uint64_t size = 0;
};
// Zeroed read-write memory of `size` bytes committed from virtual memory, its address a
// multiple of `align` (a power of two); null on failure, with `out` untouched.
void* os_block_commit(std::uint64_t size, std::uint64_t align, os_reservation* out);
void os_block_release(const os_reservation& r);

// A read-write mapping backed by the system's paging file (anonymous memory on posix),
// private to this process: it carries no name that another process could open.
struct private_mapping {
  void* view = nullptr;
  std::uint64_t size = 0;
  void* handle = nullptr;  // the mapping object where the system has one
};
bool map_private(std::uint64_t size, private_mapping* out);
void unmap_private(const private_mapping& m);

}  // namespace zrt::plat
