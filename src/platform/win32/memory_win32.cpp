// Memory services on Windows: the C runtime's aligned allocator, VirtualAlloc and VirtualFree.
#include "platform/memory.h"

#include <windows.h>

#include <malloc.h>

namespace zrt::plat {

namespace {
SYSTEM_INFO system_info() {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return si;
}
}  // namespace

// Asked once and kept, as the page size does not change while the process runs.
std::size_t page_size() {
  static const std::size_t size = system_info().dwPageSize;
  return size;
}

// The block must go back through aligned_block_free; plain free cannot release it. The alignment
// must be a power of two.
void* aligned_block_alloc(std::size_t size, std::size_t align) {
  return _aligned_malloc(size, align);
}

void aligned_block_free(void* p) { _aligned_free(p); }

// Returns the usable block and describes in out the reservation that holds it. The two can start
// at different addresses, so os_block_release must be given out, not the returned pointer.
void* os_block_commit(std::uint64_t size, std::uint64_t align, os_reservation* out) {
  static const std::uint64_t granularity = system_info().dwAllocationGranularity;
  if (size == 0 || size > (UINT64_MAX >> 1)) return nullptr;
  // VirtualAlloc places new reservations on a granularity boundary, so these alignments need no
  // slack.
  if (align <= granularity) {
    void* p =
        VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p) return nullptr;
    out->base = p;
    out->size = size;
    return p;
  }
  // A stricter alignment: reserve the slack too and commit only the aligned block.
  const std::uint64_t total = size + align;
  // Catches a sum that wrapped round, which a huge alignment can cause.
  if (total < size) return nullptr;
  void* r = VirtualAlloc(nullptr, static_cast<SIZE_T>(total), MEM_RESERVE, PAGE_NOACCESS);
  if (!r) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(r);
  // Rounds up to the next multiple of align, a power of two. With start 0x10000 and align 0x100000
  // the sum is 0x10FFFF and the result 0x100000. The slack of align bytes ensures that size bytes
  // still fit behind it.
  const std::uintptr_t aligned = (start + align - 1) & ~static_cast<std::uintptr_t>(align - 1);
  void* p = VirtualAlloc(reinterpret_cast<void*>(aligned), static_cast<SIZE_T>(size), MEM_COMMIT,
                         PAGE_READWRITE);
  if (!p) {
    VirtualFree(r, 0, MEM_RELEASE);
    return nullptr;
  }
  // MEM_RELEASE accepts only the address the reservation began with, so r is recorded rather than
  // aligned.
  out->base = r;
  out->size = total;
  return p;
}

void os_block_release(const os_reservation& r) {
  if (r.base) VirtualFree(r.base, 0, MEM_RELEASE);
}

// Memory backed by the paging file, its size passed as two 32-bit halves. On success out holds
// view and handle, both of which unmap_private gives back.
bool map_private(std::uint64_t size, private_mapping* out) {
  if (size == 0 || size > (UINT64_MAX >> 1)) return false;
  // No name: nothing outside this process can open the mapping.
  HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
  if (!h) return false;
  void* view = MapViewOfFile(h, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size));
  if (!view) {
    CloseHandle(h);
    return false;
  }
  *out = {view, size, h};
  return true;
}

void unmap_private(const private_mapping& m) {
  if (m.view) UnmapViewOfFile(m.view);
  if (m.handle) CloseHandle(m.handle);
}

}  // namespace zrt::plat
