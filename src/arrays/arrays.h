// What the allocation routines share inside the library.
#pragma once

#include <cstdint>

#include "core/runtime.h"
#include "platform/memory.h"

extern "C" {
// Mapped blocks: the data address (null only when the heap fallback failed too).
void* for__alloc_mapped(std::uint64_t size, std::uint64_t alignment);
void for__free_mapped(void* block);

extern std::int32_t for__fastmem_policy;
extern std::int32_t for__hbw_availability;
}

namespace zrt::arrays {

// Blocks of this size and more come from the system's virtual memory.
constexpr std::uint64_t large_block_threshold = std::uint64_t{1} << 28;

// The large-block table: records a block committed from the system, and takes it back
// out (true with its reservation) when `address` is one.
bool large_block_record(void* address, const plat::os_reservation& r);
bool large_block_take(void* address, plat::os_reservation* r);
// True while `address` is recorded (tests).
bool large_block_recorded(const void* address);

// The alignment an allocation with these flags gets.
std::uint64_t alignment_of(std::uint32_t flags);

}  // namespace zrt::arrays
