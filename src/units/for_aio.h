// Lock records of units opened with ASYNCHRONOUS='YES' and the locked paths.
#pragma once

#include <cstdint>

#include "units/for_lub.h"

namespace zrt::plat {
struct event;
struct handoff_lock;
}  // namespace zrt::plat

extern "C" {

// One asynchronous statement in flight; its index is the statement's ID= value.
struct for_aio_slot {
  zrt::plat::event* event;  // made by a WAIT(ID=) that waits for this slot
  std::uint32_t* abandon;   // that WAIT's flag: 0 completed, 1 the unit was torn down
  std::int64_t result;      // the statement's result and secondary code
  std::int64_t result2;
  std::int32_t* wait_result;  // while a WAIT waits: where the two codes go instead
  std::int32_t* wait_result2;
  std::uint8_t flags;  // for_slot_*
};

constexpr std::uint8_t for_slot_pending = 1u << 0;
constexpr std::uint8_t for_slot_done = 1u << 1;
constexpr std::uint8_t for_slot_waiting = 1u << 2;

// One thread queued for a unit; lives on the waiting thread's stack.
struct for_unit_waiter {
  for_unit_waiter* next;
  void* handle;
  std::uint32_t id;
  std::uint8_t kind;
  std::uint8_t removed;  // woken because the unit went away: touch nothing of it
  zrt::plat::event* event;
};

struct for_unit_lock {
  for_aio_slot* slots;
  std::int64_t slot_count;
  void* owner_handle;
  std::uint32_t owner_id;
  std::uint32_t pad0;
  void* worker_handle;
  std::uint32_t worker_id;
  std::uint32_t pad1;
  // The unit lock.  It travels between threads: one thread enters it and hands it to the
  // next holder, which leaves it.
  zrt::plat::handoff_lock* guard;
  zrt::plat::event* handoff_event;
  for_unit_waiter* waiters;
  std::int32_t result;
  std::int32_t result2;
  std::uint8_t owner_kind;
  std::uint8_t flags;  // bit 0 held; bit 1 held by a worker thread
};

constexpr std::uint8_t for_lock_held = 1u << 0;
constexpr std::uint8_t for_lock_worker = 1u << 1;

// The statement routine of an asynchronous transfer: gets the address of the pair
// {unit number, request flags} and returns the statement's result.
using for_aio_routine = std::int32_t (*)(std::int32_t* pair);

// Request flags of for_asynchronous.
constexpr std::uint32_t for_aio_err = 1u << 0;
constexpr std::uint32_t for_aio_end = 1u << 1;
constexpr std::uint32_t for_aio_eor = 1u << 2;
constexpr std::uint32_t for_aio_iostat = 1u << 3;
constexpr std::uint32_t for_aio_id = 1u << 4;
constexpr int for_aio_iostat_size_shift = 5;
constexpr int for_aio_id_size_shift = 7;
constexpr std::uint32_t for_aio_iomsg = 1u << 9;

void for__aio_init_once();
// slot: the caller's table slot, null without one, (void*)-1 for internal callers that
// never create blocks.  0 (block or null), 40, -3 (look the unit up again) or 41.
int for__lock_lub(std::int32_t unit, for_lub** out, std::int32_t kind, std::int32_t* found,
                  std::int32_t* waited, void* slot);
// mode 0 release after a statement, 1 remove (CLOSE, end of run), 2 remove and stop threads.
int for__unlock_lub(std::int32_t unit, std::int32_t mode);
// slot -3: caller does not hold the unit lock; -2: it does; -1 or an index: entered here.
int for__io_error_locked(for_lub* block, std::int64_t slot, std::uint32_t modes, std::int32_t code,
                         std::int32_t code2);
int for__lock_lub_by_name(const char* name, std::int32_t kind, for_lub** out);
std::int32_t for__unit_number_free(std::int32_t unit);
// PENDING= of a unit with a lock record: without an ID, whether threads are queued for the
// unit; with one, whether its slot is pending (read under the unit lock).  0, or 102 for an
// ID outside the lock record's slots.
int for__aio_query_pending(for_lub* block, std::int32_t id_given, std::int64_t id,
                           std::int32_t* pending);
// End of run: closes every unit that has a lock record (before the other units).
void for__aio_shutdown();
// Process exit: deletes the run-time critical sections, once.
void for__aio_cleanup();

// The unit-table lock (a no-op before the set-up and after the cleanup).
void for__unit_table_lock();
void for__unit_table_unlock();
// The open-file registry's lock: OPEN and CLOSE of different units on different threads add
// and drop entries of one process-wide table.  Taken with no other lock held after it.
void for__open_file_registry_lock();
void for__open_file_registry_unlock();
}

namespace zrt::aio {
// Test hooks: the started-thread count and the thread limit back to their start.
void reset_thread_counts();
std::int64_t started_threads();
// Workers whose statement routine is running.
std::int64_t running_workers();
}  // namespace zrt::aio
