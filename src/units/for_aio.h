// Lock records of units opened with ASYNCHRONOUS='YES' and the locked paths.
#pragma once

#include <cstdint>

#include "units/for_lub.h"

extern "C" {

struct for_aio_slot;
struct for_unit_waiter;

struct for_unit_lock {
  for_aio_slot* slots;
  std::int64_t slot_count;
  void* owner_handle;
  std::uint32_t owner_id;
  std::uint32_t pad0;
  void* worker_handle;
  std::uint32_t worker_id;
  std::uint32_t pad1;
  void* guard[5];  // the unit lock (a critical section)
  void* handoff_event;
  for_unit_waiter* waiters;
  std::int32_t result;
  std::int32_t result2;
  std::uint8_t owner_kind;
  std::uint8_t flags;  // bit 0 held; bit 1 held by a worker thread
};

constexpr std::uint8_t for_lock_held = 1u << 0;
constexpr std::uint8_t for_lock_worker = 1u << 1;

// slot: the caller's table slot, null without one, (for_unit_slot*)-1 for internal callers.
int for__lock_lub(std::int32_t unit, for_lub** out, std::int32_t kind, std::int32_t* found,
                  std::int32_t* waited, void* slot);
int for__unlock_lub(std::int32_t unit, std::int32_t mode);
int for__io_error_locked(for_lub* block, std::int64_t slot, std::uint32_t modes, std::int32_t code,
                         std::int32_t code2);
std::int32_t for__unit_number_free(std::int32_t unit);
// End of run: closes every unit that has a lock record (before the other units).
void for__aio_shutdown();
}
