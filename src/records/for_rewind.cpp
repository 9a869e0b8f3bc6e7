// REWIND: the unit goes back to its first record.
#include "core/io_error.h"
#include "records/io_stmt.h"
#include "records/positioning.h"
#include "records/records.h"
#include "units/units.h"
#include "zorbelrt/positioning.h"

using namespace zrt::lub;
namespace rec = zrt::records;

namespace {

constexpr std::int32_t k_rewind_error = 20;

constexpr for_stmt_desc k_rewind =
    rec::statement_desc(for_kind_rewind, "for_rewind", rec::end_if_unconnected);

}  // namespace

extern "C" {

std::int32_t for_rewind(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                        const std::uint8_t* kw, const std::uint64_t* kwv) {
  for_lub* u = nullptr;
  const std::int32_t started = for__start_io_statement(&k_rewind, iocb, unit, flags, kw, kwv, &u);
  // A statement the start finished holds no unit.
  if (started != 0 || u == nullptr) return started;
  (void)for__write_output(u, nullptr, 0);
  if (u->access_flags & acc_keyed) return for__stmt_error(u, 1, k_rewind_error, k_rewind_error);
  // A console or a pipe cannot go back: the unit is left as it stands.
  if (!rec::seekable_disk(u)) return for__stmt_error(u, 1, k_rewind_error, k_rewind_error);
  if (for__discard_read_ahead(u, 0) != 0)
    return for__stmt_error(u, 1, k_rewind_error, k_rewind_error);
  if (rec::byte_blocked(u) && (u->naming_flags & name_flush_needed)) {
    if (const int r = for__wseq_flush_pending(u)) return for__stmt_error(u, 1, r, r);
  }
  std::int64_t from = 0;
  if (!rec::handle_position(u, &from) || !rec::seek_to(u, 0) ||
      !rec::settle_line_state(u, from, 0))
    return for__stmt_error(u, 1, k_rewind_error, k_rewind_error);
  u->current_pos = u->file_pos = 0;
  u->record_number = 1;
  u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  rec::empty_read_state(u);
  u->access_flags &= static_cast<std::uint8_t>(~acc_append);
  // The next record written starts the byte-blocked form again with its leading 'K'.
  if (rec::byte_blocked(u)) u->format_flags |= fmt_at_file_start;
  rec::mark_truncate(u);
  rec::clear_statement_marks(u);
  return rec::release(u);
}

}  // extern "C"
