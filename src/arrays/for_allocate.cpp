// ALLOCATE and DEALLOCATE: the status protocol, alignment, and the three placements
// (aligned heap, system virtual memory for large blocks, mapped blocks).
#include <cstdarg>
#include <cstdint>

#include "arrays/arrays.h"
#include "zorbelrt/arrays.h"
#include "zorbelrt/diagnostics.h"

namespace {

using zrt::plat::os_reservation;

// One slot of the large-block table, indexed by bits 28 to 39 of a block's address.  A slot
// can hold more than one block only when their addresses differ by a multiple of 2^40; the
// further ones hang on a short chain.
struct large_block {
  void* address;
  os_reservation reservation;
  large_block* more;
};
struct large_slot {
  std::atomic<std::uint32_t> count;  // blocks on this slot: read without the busy word
  large_block first;
};

large_slot g_large_blocks[4096];
// Guards the table's changes; held only for a few stores, never across a system call.
std::atomic<std::uint32_t> g_table_busy{0};

large_slot& slot_of(const void* address) {
  return g_large_blocks[(reinterpret_cast<std::uintptr_t>(address) >> 28) & 0xFFF];
}

using zrt::arrays::report_status;

void* place(std::uint64_t size, std::uint32_t flags) {
  const std::uint64_t align = zrt::arrays::alignment_of(flags);
  if (flags & FOR_ALLOC_MAPPED) return for__alloc_mapped(size, align);
  return zrt::arrays::place_ordinary(size, align);
}

std::int32_t allocate(std::uint64_t size, void** slot, std::uint32_t flags) {
  if (flags & FOR_ALLOC_SIZE_OVERFLOW)
    if (const std::int32_t r = report_status(zrt::err::size_overflow, flags)) return r;
  // Every successful ALLOCATE yields a distinct non-null address.
  void* p = place(size == 0 ? 1 : size, flags);
  *slot = p;
  if (!p) return report_status(zrt::err::insufficient_memory, flags);
  return 0;
}

std::int32_t release(void* block, std::uint32_t flags) {
  if (!block) return 0;
  if (flags & FOR_ALLOC_MAPPED)
    for__free_mapped(block);
  else
    zrt::arrays::release_ordinary(block);
  return 0;
}

}  // namespace

namespace zrt::arrays {

std::int32_t report_status(std::int32_t code, std::uint32_t flags) {
  if (flags & FOR_ALLOC_STAT) return code;
  for__issue_diagnostic(static_cast<std::uint32_t>(code), 0);
  return 0;
}

void* place_ordinary(std::uint64_t size, std::uint64_t align) {
  if (size < large_block_threshold)
    return plat::aligned_block_alloc(static_cast<std::size_t>(size),
                                     static_cast<std::size_t>(align));
  plat::os_reservation r;
  void* p = plat::os_block_commit(size, align, &r);
  if (p && !large_block_record(p, r)) {
    plat::os_block_release(r);
    p = nullptr;
  }
  return p;
}

void release_ordinary(void* block) {
  plat::os_reservation r;
  if (large_block_take(block, &r))
    plat::os_block_release(r);
  else
    plat::aligned_block_free(block);
}

std::uint64_t alignment_of(std::uint32_t flags) {
  std::uint64_t a = std::uint64_t{1} << ((flags >> FOR_ALLOC_ALIGN_SHIFT) & FOR_ALLOC_ALIGN_MASK);
  if (flags & FOR_ALLOC_ALIGN32) {
    if (a < 32) a = 32;
  } else if (a < 16) {
    a = 16;
  }
  // Page alignment never lowers a stricter request.
  if (flags & FOR_ALLOC_PAGE_ALIGN) {
    const std::uint64_t page = plat::page_size();
    if (a < page) a = page;
  }
  return a;
}

bool large_block_record(void* address, const plat::os_reservation& r) {
  large_slot& s = slot_of(address);
  large_block* extra = nullptr;
  for (;;) {
    if (!extra && s.count.load(std::memory_order_relaxed) != 0) {
      // A chain node, taken before the busy word so that no heap call runs under it.
      void* mem = nullptr;
      if (for__vm_get(sizeof(large_block), 0, &mem) != 0 || !mem) return false;
      extra = static_cast<large_block*>(mem);
    }
    zrt::arrays::busy_hold hold(g_table_busy);
    if (s.count.load(std::memory_order_relaxed) == 0) {
      s.first = {address, r, nullptr};
    } else if (extra) {
      *extra = {address, r, s.first.more};
      s.first.more = extra;
      extra = nullptr;
    } else {
      continue;  // another block took the slot meanwhile
    }
    s.count.fetch_add(1, std::memory_order_release);
    break;
  }
  if (extra) for__vm_free(extra);
  return true;
}

bool large_block_take(void* address, plat::os_reservation* r) {
  large_slot& s = slot_of(address);
  // The common case, a heap block on an empty slot, costs one load.
  if (s.count.load(std::memory_order_acquire) == 0) return false;
  large_block* unlinked = nullptr;
  {
    zrt::arrays::busy_hold hold(g_table_busy);
    if (s.count.load(std::memory_order_relaxed) == 0) return false;
    if (s.first.address == address) {
      *r = s.first.reservation;
      if (large_block* next = s.first.more) {
        s.first = *next;
        unlinked = next;
      } else {
        s.first = {};
      }
    } else {
      large_block** link = &s.first.more;
      while (*link && (*link)->address != address) link = &(*link)->more;
      if (!*link) return false;
      unlinked = *link;
      *r = unlinked->reservation;
      *link = unlinked->more;
    }
    s.count.fetch_sub(1, std::memory_order_release);
  }
  if (unlinked) for__vm_free(unlinked);
  return true;
}

bool large_block_recorded(const void* address) {
  large_slot& s = slot_of(address);
  zrt::arrays::busy_hold hold(g_table_busy);
  if (s.count.load(std::memory_order_relaxed) == 0) return false;
  for (const large_block* b = &s.first; b; b = b->more)
    if (b->address == address) return true;
  return false;
}

}  // namespace zrt::arrays

extern "C" {

std::int32_t for_allocate(std::uint64_t size, void** slot, std::uint32_t flags) {
  return allocate(size, slot, flags);
}

std::int32_t for_alloc_allocatable(std::uint64_t size, void** slot, std::uint32_t flags) {
  if (*slot)
    if (const std::int32_t r = report_status(zrt::err::already_allocated, flags)) return r;
  return allocate(size, slot, flags);
}

std::int32_t for_deallocate(void* block, std::uint32_t flags) {
  if (flags & FOR_ALLOC_NO_DEALLOC)
    if (const std::int32_t r = report_status(zrt::err::cannot_deallocate, flags)) return r;
  return release(block, flags);
}

std::int32_t for_dealloc_allocatable(void* block, std::uint32_t flags) {
  if (flags & FOR_ALLOC_NO_DEALLOC)
    if (const std::int32_t r = report_status(zrt::err::cannot_deallocate, flags)) return r;
  if (!block)
    if (const std::int32_t r = report_status(zrt::err::not_allocated, flags)) return r;
  // The not-deallocatable bit is already reported once.
  return release(block, flags);
}

std::int32_t for_check_mult_overflow(std::uint32_t* result, std::int32_t n, ...) {
  // A count of 0 or less reads no factor: there may be none.
  if (n <= 0) {
    *result = 0;
    return 0;
  }
  va_list ap;
  va_start(ap, n);
  std::uint64_t product = va_arg(ap, std::uint32_t);
  for (std::int32_t i = 1; i < n; ++i) {
    product *= va_arg(ap, std::uint32_t);
    if (product > UINT32_MAX) {
      va_end(ap);
      return 1;
    }
  }
  va_end(ap);
  *result = static_cast<std::uint32_t>(product);
  return 0;
}

std::int32_t for_check_mult_overflow64(std::uint64_t* result, std::int32_t n, ...) {
  if (n <= 0) {
    *result = 0;
    return 0;
  }
  va_list ap;
  va_start(ap, n);
  std::uint64_t product = va_arg(ap, std::uint64_t);
  for (std::int32_t i = 1; i < n; ++i) {
    const unsigned __int128 full =
        static_cast<unsigned __int128>(product) * va_arg(ap, std::uint64_t);
    if (full >> 64) {
      va_end(ap);
      return 1;
    }
    product = static_cast<std::uint64_t>(full);
  }
  va_end(ap);
  *result = product;
  return 0;
}

}  // extern "C"
