// Formatted WRITE with REC= on a direct-access connection, and the formatted REWRITE of the
// current record, both on the formatted output item loop.
#include <cstring>

#include "core/codes.h"
#include "core/io_error.h"
#include "format/fmt_write.h"
#include "format/format.h"
#include "records/direct.h"
#include "records/fmt_record.h"
#include "records/io_stmt.h"
#include "records/records.h"
#include "units/units.h"
#include "zorbelrt/fmt_write.h"

using namespace zrt::lub;
using namespace zrt::fmt;

namespace {

using zrt::err::direct_inconsistent;
using zrt::err::direct_on_keyed;
using zrt::err::formatted_on_unformatted;
using zrt::err::mixed_access;
using zrt::err::no_current_record;
using zrt::err::readonly_write;
using zrt::err::record_out_of_range;
using zrt::err::write_failed;
constexpr std::int32_t k_kind_rewrite = 39;

void clear_bits(std::uint8_t& byte, std::uint8_t mask) {
  byte = static_cast<std::uint8_t>(byte & ~mask);
}

// Lays out the record slot at the end of the pending run: blank-filled, the mark first in
// record-mark mode, the CR LF room under the alternate defaults.
void lay_out_slot(for_lub* u) {
  // A null buffered_end means nothing is pending, so the slot opens at the start of the buffer;
  // otherwise it follows the records already gathered there.
  if (!u->buffered_end) u->buffered_end = u->buffer;
  char* slot = u->buffered_end;
  char* limit = u->buffer + u->buffer_size;
  char* full = slot + u->record_size;
  // The slot is cut at the end of the buffer. With buffer_size 512, record_size 200 and a slot at
  // offset 400, full drops from 600 to 512 and 112 bytes are blanked.
  if (full > limit) full = limit;
  if (full > slot) std::memset(slot, ' ', static_cast<std::size_t>(full - slot));
  // In record-mark mode, data starts one byte in, which leaves the first byte of the slot for the
  // mark.
  u->cursor = record_mark_mode(u) && full > slot ? slot + 1 : slot;
  u->record_start = u->output_high = u->cursor;
  u->data_end = full;
  // Pulling data_end back keeps items out of the last two bytes, which stay blank here: an 80-byte
  // record takes 78 bytes of data, or 77 after a mark. A slot with fewer than two bytes is left
  // whole.
  if ((u->option_flags & opt_alt_defaults) && (u->open_flags & open_formatted) &&
      (u->access_flags & acc_direct) && u->data_end - u->cursor >= 2)
    u->data_end -= 2;
}

// The per-statement marks of the output loop, cleared for a new statement.
void begin_statement_state(for_lub* u, for_stmt_flags flags) {
  u->stmt->empty_item_pending = 0;
  u->stmt->reversion_done = 0;
  u->stmt->list_ended_at_reversion = 0;
  // Assigned rather than merged, so flags left by an earlier statement on this unit are dropped;
  // in xfer_flags below, only the two named bits are cleared and the others survive.
  u->stmt->fmt_stmt_flags = (flags & FOR_SF_REMAP_REAL) ? fstmt_remap_real : 0;
  u->fmt_record_flags = 0;
  clear_bits(u->stmt->xfer_flags, xfer_dt_skip_pending | xfer_record_has_output);
}

// Completes the record in the slot and moves on to the next number. The carriage control byte has
// to be changed before the record is put, and a failed put returns with record_number unchanged.
int dir_finish_record(for_lub* u) {
  if ((u->io_flags & io_pending_prompt) && !(u->option_flags & opt_alt_defaults) &&
      u->carriage_control == zrt::cc::fortran) {
    // buffered_end still points at the start of this slot, because laying it out moves only the
    // cursor; the control character is the first byte after any mark. Characters other than blank
    // and plus are kept.
    char* cc = (u->buffered_end ? u->buffered_end : u->buffer) + (record_mark_mode(u) ? 1 : 0);
    if (*cc == ' ')
      *cc = '$';
    else if (*cc == '+')
      *cc = '\0';
    clear_bits(u->io_flags, io_pending_prompt);
  }
  if (const int r = for__put_dir_record(u)) return r;
  // After success the number is one past the record written. Further records of the same statement
  // follow on from it, and a later WRITE or REWRITE finds the last record by subtracting one.
  ++u->record_number;
  clear_bits(u->status_flags, st_position_asis);
  return 0;
}

int dir_start_record(for_lub* u) {
  lay_out_slot(u);
  u->stmt->empty_item_pending = 0;
  return 0;
}

}  // namespace

namespace zrt::fmt {

int store_associate(for_lub* u) { return zrt::records::store_associated(u); }

bool record_mark_mode(const for_lub* u) { return zrt::records::record_marks(u); }

}  // namespace zrt::fmt

namespace {

constexpr write_ops k_dir_ops = {write_kind::direct, dir_finish_record, dir_start_record,
                                 store_associate, zrt::records::empty_dir_buffer};

constexpr for_stmt_desc k_wdir_fmt = {
    .kind = for_kind_write,
    .access = 2,  // DIRECT
    .status = 4,  // UNKNOWN
    .form = 1,    // FORMATTED
    .formatted = true,
    .eor = false,
    .internal_file = false,
    .option_scopes = option_scope_all,
    .checks = 0,
    .source = "for_wdir_fmt",
    .on_acquired = nullptr,
    .on_connected = nullptr,
};

// The connection checks of a direct-access WRITE, in their order; 0 or the message with
// *iostat its value.
int dir_checks(const for_lub* u, std::int64_t rec, std::int32_t* iostat) {
  *iostat = 0;
  // The first failing test decides the message. A max_record of 0 sets no upper bound; with 10,
  // record 10 passes and 11 is refused. rec is known to be at least 1 before it is cast to
  // unsigned.
  int m = 0;
  if (u->conn_flags & conn_readonly)
    m = readonly_write;
  else if (!(u->open_flags & open_formatted))
    m = formatted_on_unformatted, *iostat = mixed_access;
  else if (u->access_flags & acc_keyed)
    m = direct_on_keyed, *iostat = mixed_access;
  else if (!(u->access_flags & acc_direct))
    m = direct_inconsistent;
  else if (rec < 1 || (u->max_record != 0 && static_cast<std::uint64_t>(rec) > u->max_record))
    m = record_out_of_range;
  // Branches that chose no separate iostat report the message number itself.
  if (m && !*iostat) *iostat = m;
  return m;
}

}  // namespace

extern "C" {

std::int32_t for_write_dir_fmt(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                               const for_item_desc* items, const std::uint64_t* args,
                               std::int64_t rec, const void* format, ...) {
  flags = zrt::valid_flags(flags);
  ZRT_STMT_KEYWORDS(flags, format, kw, kwv);
  for_lub* u = nullptr;
  if (const std::int32_t r = for__start_io_statement(&k_wdir_fmt, iocb, unit, flags, kw, kwv, &u))
    return r;
  std::int32_t iostat = 0;
  if (const int m = dir_checks(u, rec, &iostat)) return write_fail(u, k_dir_ops, m, iostat);
  if (!u->fmt_state) return write_fail(u, k_dir_ops, formatted_on_unformatted, mixed_access);
  begin_statement_state(u, flags);

  // Suppose record 5 was written last, so record_number is 6. A rec of 5 goes back to its slot, 6
  // joins the pending run, and 9 forces the run out and restarts the buffer. If the slot for 5
  // can't be taken back, 5 also differs from 6 and takes the write-out path.
  if (u->io_flags & io_out_buffered) {
    if (rec == u->record_number - 1 && zrt::records::back_to_last_slot(u)) {
      // the record just written is built again in its slot
    } else if (rec != u->record_number) {
      if (zrt::records::write_pending_run(u) != 0)
        return write_fail(u, k_dir_ops, write_failed, write_failed);
      u->buffered_end = u->buffer;
      u->window_end = 0;
    }
  }
  // Set only now, since the tests above compare rec with the old number.
  u->record_number = rec;
  const bool diagnose = !(u->return_flags & (ret_err | ret_end | ret_eor));
  if (const int r = write_begin(u, flags, format, (flags & FOR_SF_FMT_TEXT) != 0, diagnose))
    return write_fail(u, k_dir_ops, r, r);
  lay_out_slot(u);
  return write_items(iocb, reinterpret_cast<const std::uint8_t*>(items), args, k_dir_ops);
}

// Carries on a started statement with more items; the checks, the format setup and the first slot
// are not repeated.
std::int32_t for_write_dir_fmt_xmit(for_iocb* iocb, const for_item_desc* items,
                                    const std::uint64_t* args) {
  return write_items(iocb, reinterpret_cast<const std::uint8_t*>(items), args, k_dir_ops);
}

std::int32_t for_rewrite_fmt(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                             const for_item_desc* items, const std::uint64_t* args,
                             const void* format, ...) {
  flags = zrt::valid_flags(flags);
  ZRT_STMT_KEYWORDS(flags, format, kw, kwv);
  // REWRITE connects nothing: the statement start is taken step by step.
  for_lub* u = nullptr;
  const int taken = for__acquire_lub(unit, &u, iocb, k_kind_rewrite);
  // A null unit with a zero code is reported as insufficient memory. Without an acquired unit,
  // write_fail can't be used here.
  if (taken != 0 || !u)
    return for__acquire_failed(unit, taken ? taken : zrt::err::insufficient_memory, flags, kw, kwv);
  for__set_return_modes(u, flags, false);
  std::int32_t iostat = 0;
  if (const int r = for__apply_io_keywords(u, flags, kw, kwv, &iostat, "for_rewrite"))
    return write_fail(u, k_dir_ops, r, iostat);
  int m = 0;
  // Cleared again after the keywords, because zero now means that the iostat is the message
  // itself.
  iostat = 0;
  if (!(u->conn_flags & conn_connected))
    m = no_current_record;
  else if (u->conn_flags & conn_readonly)
    m = readonly_write;
  else if (!(u->open_flags & open_formatted))
    m = formatted_on_unformatted, iostat = mixed_access;
  else if (u->access_flags & (acc_sequential | acc_append | acc_stream))
    m = mixed_access;
  else if (u->record_number < 1)
    m = record_out_of_range;
  if (m) return write_fail(u, k_dir_ops, m, iostat ? iostat : m);
  if (!u->fmt_state) return write_fail(u, k_dir_ops, formatted_on_unformatted, mixed_access);
  // Steps back from the next record to the current one, for example from 6 to 5; finishing the
  // record brings it to 6 again. It comes after the checks, so a statement they refuse leaves the
  // position alone.
  if (u->record_number > 1) --u->record_number;
  begin_statement_state(u, flags);
  // Must precede the layout, which takes its slot from buffered_end.
  if (u->io_flags & io_out_buffered) zrt::records::back_to_last_slot(u);
  if (u->access_flags & acc_direct) {
    lay_out_slot(u);
  } else {
    // Keyed access: the record start of the sequential WRITE.
    if (for__discard_read_ahead(u, 0) != 0)
      return write_fail(u, k_dir_ops, write_failed, write_failed);
    if (const int r = zrt::records::begin_fmt_record(u, false, "for_rewrite", __LINE__))
      return write_fail(u, k_dir_ops, r, r);
    zrt::records::blank_fmt_record(u);
    // Marks the record as having no output yet, as lay_out_slot does on the direct path.
    u->output_high = u->cursor;
  }
  const bool diagnose = !(u->return_flags & (ret_err | ret_end | ret_eor));
  if (const int r = write_begin(u, flags, format, (flags & FOR_SF_FMT_TEXT) != 0, diagnose))
    return write_fail(u, k_dir_ops, r, r);
  return write_items(iocb, reinterpret_cast<const std::uint8_t*>(items), args, k_dir_ops);
}

std::int32_t for_rewrite_fmt_xmit(for_iocb* iocb, const for_item_desc* items,
                                  const std::uint64_t* args) {
  return write_items(iocb, reinterpret_cast<const std::uint8_t*>(items), args, k_dir_ops);
}

}  // extern "C"
