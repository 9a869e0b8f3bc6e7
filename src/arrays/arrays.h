// What the allocation routines share inside the library.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "core/runtime.h"
#include "platform/memory.h"
#include "zorbelrt/arrays.h"

// The 16-byte header in front of a mapped block's data, little-endian.
constexpr std::uint32_t for_mapped_tag = 0x1160913;
struct for_mapped_header {
  std::uint32_t tag;             // for_mapped_tag
  std::uint32_t mapping_handle;  // low 32 bits of the mapping object's handle (0: none)
  std::uint32_t random_number;   // a rand() value, 0 to 32767
  std::uint32_t process_id;      // the allocating process
};
static_assert(sizeof(for_mapped_header) == 16);

extern "C" {
// Mapped blocks: the data address (null only when the heap fallback failed too).
void* for__alloc_mapped(std::uint64_t size, std::uint64_t alignment);
void for__free_mapped(void* block);

extern std::int32_t for__fastmem_policy;
extern std::int32_t for__hbw_availability;
}

namespace zrt::arrays {

// Holds one of the busy words that guard the process-wide block tables.  Held only for a few
// stores, never across a system or heap call, so a waiter only yields.
class busy_hold {
 public:
  explicit busy_hold(std::atomic<std::uint32_t>& word) : word_(word) {
    while (word_.exchange(1, std::memory_order_acquire)) std::this_thread::yield();
  }
  ~busy_hold() { word_.store(0, std::memory_order_release); }
  busy_hold(const busy_hold&) = delete;
  busy_hold& operator=(const busy_hold&) = delete;

 private:
  std::atomic<std::uint32_t>& word_;
};

// Blocks of this size and more come from the system's virtual memory.
constexpr std::uint64_t large_block_threshold = std::uint64_t{1} << 28;

// The large-block table: records a block committed from the system, and takes it back
// out (true with its reservation) when `address` is one.
bool large_block_record(void* address, const plat::os_reservation& r);
bool large_block_take(void* address, plat::os_reservation* r);
// True while `address` is recorded (tests).
bool large_block_recorded(const void* address);
// True while `data` is a live mapped block.
bool mapped_block_live(const void* data);

// The placement of a block that is not mapped: the aligned heap below the threshold, else
// the system's virtual memory, recorded in the large-block table; and its release.
void* place_ordinary(std::uint64_t size, std::uint64_t align);
void release_ordinary(void* block);

// The alignment an allocation with these flags gets.
std::uint64_t alignment_of(std::uint32_t flags);

// The status protocol of the allocation entries: with STAT= the error number is returned;
// without it the message is issued and 0 returned when the caller is let go on.
std::int32_t report_status(std::int32_t code, std::uint32_t flags);

// The bytes of n elements of `length`; a product that does not fit sets the size-overflow bit
// in `flags` so that the allocation reports it.
inline std::uint64_t block_size(std::int64_t n, std::uint64_t length, std::uint32_t* flags) {
  std::uint64_t size;
  if (n < 0 || __builtin_mul_overflow(static_cast<std::uint64_t>(n), length, &size)) {
    *flags |= FOR_ALLOC_SIZE_OVERFLOW;
    return 0;
  }
  return size;
}

}  // namespace zrt::arrays
