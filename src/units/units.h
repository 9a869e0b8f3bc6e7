// The unit table and the services that take, release and visit units.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "units/for_lub.h"

extern "C" {

// One slot of the unit table: a lock word, cleared at start-up, and the first block of its
// direct slot or hash chain.
struct for_unit_slot {
  std::uint32_t lock;
  std::uint32_t reserved;
  for_lub* first;
};

// One bucket of the open-file registry: its list head, then its lock word.
struct for_open_file_bucket {
  for_shared_file* head;
  std::uint32_t lock;
  std::uint32_t reserved;
};

constexpr int for_unit_direct_slots = 106;  // units -6 to 99
constexpr int for_unit_hash_slots = 521;
constexpr int for_unit_table_slots = for_unit_direct_slots + for_unit_hash_slots;
constexpr int for_thread_index_buckets = 128;

extern for_open_file_bucket for__open_file_table[for_unit_hash_slots];
extern for_unit_slot for__unit_table[for_unit_table_slots];
extern for_lub* for__thread_index[for_thread_index_buckets];
extern thread_local for_lub* for__internal_lub_stack;
// Written by every statement, on worker threads too.
extern std::atomic<std::uint32_t> for__units_in_use;

// Statement kinds (for_stmt_kind) named where the unit layer tests them.
enum for_stmt_kind : int {
  for_kind_read = 1,
  for_kind_read_lis = 2,
  for_kind_read_nml = 3,
  for_kind_write = 4,
  for_kind_write_seq = 5,
  for_kind_open_async = 6,
  for_kind_open_async_newunit = 7,
  for_kind_open = 9,
  for_kind_open_newunit = 10,
  for_kind_close = 11,
  for_kind_rewind = 12,
  for_kind_backspace = 13,
  for_kind_endfile = 14,
  for_kind_query = 15,
  for_kind_wait = 16,
  for_kind_eof = 18,
  for_kind_delete = 27,
  for_kind_define_file = 28,
  for_kind_find = 29,
  for_kind_flush = 30,  // FLUSH, COMMITQQ, FLUSHQQ and the console-input preparation
  for_kind_readchar = 33,
  for_kind_rewrite = 39,
  for_kind_unlock = 45,
};

// Unit key: u + 6 for u >= -6, else u itself.  The sum wraps as an unsigned number, so the
// largest units share the buckets of the negative keys they wrap to.
inline std::int32_t for__unit_key(std::int32_t u) {
  return u >= -6 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(u) + 6u) : u;
}
// Hash bucket (slot index 106..626) of a unit outside -6..99.
inline int for__unit_bucket(std::int32_t u) {
  return for_unit_direct_slots +
         static_cast<int>(static_cast<std::uint32_t>(for__unit_key(u)) % for_unit_hash_slots);
}

int for__allocate_lub(std::int32_t unit, for_lub** out);
int for__acquire_lub(std::int32_t unit, for_lub** out, for_iocb* iocb, std::int32_t kind);
int for__release_lub(std::int32_t unit);
// A unit in the direct slots that needs no lock, no console step and is not held, taken
// for a statement as for__acquire_lub takes it; null (and nothing changed) otherwise.
for_lub* for__acquire_held_lub(std::int32_t unit, for_iocb* iocb, std::int32_t kind);
int for__deallocate_lub(std::int32_t unit);
int for__hash_find_lub(std::int32_t unit, int* bucket, for_lub** block, for_lub** pred);
int for__next_connected_lub(for_lub** cursor_block, std::int32_t* cursor_key, std::int32_t kind);
std::int32_t for__chain_min_unit(int slot);
int for__sync_console_unit(for_lub* block, std::int32_t kind);
int for__allocate_newunit(std::int32_t* unit, std::int32_t type_code);
void for__free_newunit(std::int32_t unit);
int for__register_open_file(for_lub* block);
int for__unregister_open_file(for_lub* block);
void for__init_preconnected_units();

// Resets a static preconnected block to its default state (CLOSE, removal of a locked unit).
void for__reset_preconnected_lub(for_lub* block);
// Undoes the statement-level mode overrides recorded in override_flags.
void for__undo_overrides(for_lub* block);

void for__aio_init_once();
void for__init_io_env_defaults();
}

namespace zrt::units {
// What a connection reset does beyond clearing the connection (see reset_connection).
enum reset_option : unsigned {
  // Frees the transfer state, record buffer and file name and takes the file out of the
  // open-file registry.
  reset_release = 1u << 0,
  reset_close_handle = 1u << 1,      // closes the handle too (not a standard one)
  reset_keep_statement = 1u << 2,    // the running statement's kind stays (it goes on)
  reset_keep_table_marks = 1u << 3,  // every unit-table mark stays, not only the owner mark
  reset_keep_redirection = 1u << 4,  // a redirected preconnected unit stays redirected
  // CLOSE of a preconnected unit: marked closed, reset under the unit-table lock.
  reset_precon_closed = 1u << 5,
  // The block is given back: owner, busy and lock marks, lock record and control block go.
  reset_forget_holder = 1u << 6,
};
// A unit block the table makes comes with its statement object in the same allocation.
constexpr std::size_t lub_block_size = sizeof(for_lub) + sizeof(for_stmt);
static_assert(sizeof(for_lub) % alignof(for_stmt) == 0);
// The block in zeroed memory of lub_block_size bytes, its statement object attached.
inline for_lub* lub_in_block(void* mem) {
  auto* const b = static_cast<for_lub*>(mem);
  b->stmt = reinterpret_cast<for_stmt*>(b + 1);
  return b;
}
// Clears a unit block's connection and keeps its identity: unit number, hash-chain and
// thread-index links, thread key, owner thread and owner mark, busy marks, lock record,
// control block and preconnection state (a preconnected unit is back in its default state).
// The statement object stays attached, cleared but for the control block.
void reset_connection(for_lub* b, unsigned options);

// A copy of a block's state for a statement's own use.  The chain link is left out (null in
// the copy): statements on other units of the chain change it under the chain's lock.
void copy_block_state(for_lub* to, const for_lub* from);

// Registry bucket of a name (the fold of the open-file registry).
int registry_bucket(const char* name, std::size_t len);
// The block filed for a unit in its direct slot or hash chain (deleted blocks skipped).
for_lub* find_lub(std::int32_t unit);
// The first block of a slot (a direct slot's block, a chain's head).  Walks of other threads
// read it while statements file and remove blocks, so it is read and written atomically.
inline std::atomic_ref<for_lub*> slot_first(int slot) {
  return std::atomic_ref<for_lub*>(for__unit_table[slot].first);
}
// The INQUIRE by file search: the first unit without a lock record that `match` accepts,
// claimed as a statement's (busy_held | busy_inquiry), or null.  Units held by a statement
// are passed by; one that another search or the at-once flush has in hand is waited for.
// Each block is claimed before it is looked at, under its slot's lock, so that a CLOSE on
// another thread cannot free it meanwhile.
for_lub* claim_unit_matching(bool (*match)(const for_lub*, const void*), const void* context);
// Gives back a unit that claim_unit_matching returned, as for__release_lub does.
void release_claimed_unit(for_lub* b);
// Test hooks: the NEWUNIT allocator's state back to its start.
void reset_newunit_state();

// The busy word.  The at-once flush claims idle units from another thread or a signal
// handler while statements run, so the word is only ever read and changed atomically.
inline std::atomic_ref<std::uint8_t> busy_word(const for_lub* b) {
  return std::atomic_ref<std::uint8_t>(const_cast<for_lub*>(b)->busy);
}
inline bool held_by_statement(const for_lub* b) {
  return (busy_word(b).load(std::memory_order_relaxed) & lub::busy_held) != 0;
}
// Marks an idle unit held: false (nothing changed) when a statement or the flush has it.
inline bool try_take_busy(for_lub* b) {
  std::uint8_t idle = 0;
  return busy_word(b).compare_exchange_strong(idle, lub::busy_held, std::memory_order_acquire,
                                              std::memory_order_relaxed);
}
// Marks the unit held for a statement, waiting out the at-once flush.  `admit_held`: a unit
// already held counts as taken (a child transfer, a unit under its lock record); else a held
// unit gives false.
bool take_busy(for_lub* b, bool admit_held);
// The count of units that share an open-file registry entry; changed under the registry lock,
// read by statements without it.
inline std::atomic_ref<std::int32_t> registry_references_ref(for_shared_file* e) {
  return std::atomic_ref<std::int32_t>(e->references);
}
inline std::int32_t registry_references(const for_shared_file* e) {
  return registry_references_ref(const_cast<for_shared_file*>(e)).load(std::memory_order_relaxed);
}
// Clears the statement's mark; everything the statement wrote is visible to the next holder.
// While a statement holds the unit no other bit can be set, so a plain store will do.
inline void give_back_busy(for_lub* b) { busy_word(b).store(0, std::memory_order_release); }
}  // namespace zrt::units
