// The short way a statement takes and gives back its unit: a unit numbered 0 to 99, found in
// its direct slot idle, without a lock record, a console binding or a prompt left pending on
// its file.  Inline, for the statement start and end every READ and WRITE goes through; any
// other case goes the long way (for__acquire_lub, for__release_lub), whose steps these are
// where they apply.
#pragma once

#include <atomic>
#include <cstdint>

#include "format/stmt_formats.h"
#include "units/units.h"

namespace zrt::units {

// The thread's id once an acquire (for__acquire_held_lub, for__acquire_lub) has set the
// thread up for statements (the asynchronous machinery, the alternate signal stack); 0 before.
#if defined(__ELF__)
extern constinit thread_local std::uint32_t t_statement_thread
    __attribute__((tls_model("initial-exec")));
#else
extern constinit thread_local std::uint32_t t_statement_thread;
#endif

// The statements the short take serves: not OPEN (it may make the block), REWIND (it marks
// the unit), an inquiry or EOF (they leave the unit's last-REWIND mark alone).
constexpr bool short_take_kind(std::int32_t kind) {
  return kind != for_kind_open && kind != for_kind_open_async && kind != for_kind_open_newunit &&
         kind != for_kind_open_async_newunit && kind != for_kind_rewind && kind != for_kind_query &&
         kind != for_kind_eof;
}

// Takes `unit` (0 to 99) for a statement of a short_take_kind on a thread set up (`me`, its
// id), as for__acquire_lub would take it; null, and nothing changed, when it cannot.
inline for_lub* take_idle_unit(std::int32_t unit, for_iocb* iocb, std::int32_t kind,
                               std::uint32_t me) {
  using namespace zrt::lub;
  for_lub* const b = slot_first(for__unit_key(unit)).load(std::memory_order_acquire);
  if (!b || busy_word(b).load(std::memory_order_relaxed) != 0 || (b->table_flags & tbl_deleted) ||
      b->lock || (b->stmt_flags & stmt_console))
    return nullptr;
  // A prompt another unit left on the file is written first, the long way.
  const for_shared_file* const entry = b->shared_file;
  if ((b->open_flags & open_formatted) && entry && entry->marks[2]) return nullptr;
  if (!try_take_busy(b)) return nullptr;
  if (b->child_depth == 0 || b->owner_thread != me) {
    b->owner_thread = me;
    b->table_flags |= tbl_owner_recorded;
  }
  for__units_in_use.store(1, std::memory_order_relaxed);
  b->stmt->iocb = iocb;
  if (iocb) iocb->lub = b;
  b->stmt_kind = static_cast<std::uint8_t>(kind);
  b->stmt_flags &=
      static_cast<std::uint8_t>(~(stmt_last_rewind | stmt_report_position | stmt_cleared_on_take));
  return b;
}

// Gives back a unit of the direct slots that its statement holds, as for__release_lub would,
// and the control block the statement end names (`iocb`, may be null) forgets it: not for a
// child statement (its parent still holds the unit), a unit under a lock record, or while
// this thread keeps formats compiled for its statements.  False, and nothing changed, when
// the unit goes the long way.
inline bool give_back_idle_unit(for_lub* b, for_stmt* s, for_iocb* iocb) {
  using namespace zrt::lub;
  // -6 to 99 and nothing else falls below the slot count: the others wrap past it.
  const std::uint32_t key = static_cast<std::uint32_t>(b->unit) + 6u;
  if (key >= static_cast<std::uint32_t>(for_unit_direct_slots) || b->lock || b->child_depth != 0 ||
      (b->table_flags & tbl_deleted) || zrt::fmt::statement_formats_kept() ||
      slot_first(static_cast<int>(key)).load(std::memory_order_relaxed) != b)
    return false;
  for_iocb* const linked = s->iocb;
  if (linked != iocb && linked && linked->lub == b) linked->lub = nullptr;
  s->iocb = nullptr;
  if (iocb) iocb->lub = nullptr;
  if (b->override_flags & 0x3Fu) for__undo_overrides(b);
  b->owner_thread = 0;
  b->table_flags &= static_cast<std::uint8_t>(~tbl_owner_recorded);
  give_back_busy(b);
  return true;
}

}  // namespace zrt::units
