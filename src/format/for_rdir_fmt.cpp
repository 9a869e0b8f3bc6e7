// Formatted READ with REC= on a direct-access connection, on the formatted input item loop.
#include <cstdarg>
#include <cstring>

#include "core/codes.h"
#include "format/fmt_read.h"
#include "format/fmt_write.h"
#include "format/format.h"
#include "records/direct.h"
#include "records/for_get.h"
#include "records/io_stmt.h"
#include "records/records.h"
#include "units/units.h"
#include "zorbelrt/fmt_read_dir_int.h"

using namespace zrt::lub;

namespace {

using zrt::err::direct_inconsistent;
using zrt::err::direct_on_keyed;
using zrt::err::formatted_on_unformatted;
using zrt::err::mixed_access;
using zrt::err::record_out_of_range;

// Checks the connection and the record number, prepares the format, fetches the record and hands
// the list to read_items. That loop comes back through k_rdir_ops for a further record at a slash
// or reversion, and at the statement's end. for_read_dir_fmt must run first: for_read_dir_fmt_xmit
// only goes on with more items from the state left in the unit. record_number is set to REC=
// before the first fetch, and take_record raises it after each one, so it then names the following
// record.
void clear_bits(std::uint8_t& byte, std::uint8_t mask) {
  byte = static_cast<std::uint8_t>(byte & ~mask);
}

// The fetched record becomes the current one.
void take_record(for_lub* u) {
  ++u->record_number;
  clear_bits(u->status_flags, st_position_asis);
  char* start = u->next_record ? u->next_record : u->cursor;
  // The mark byte is skipped but still counts in record_size, so data_end is measured from start,
  // not from the cursor.
  u->cursor = zrt::fmt::record_mark_mode(u) ? start + 1 : start;
  u->record_start = u->output_high = u->cursor;
  u->data_end = start + u->record_size;
  // Two bytes are taken off the end, so a record of 80 gives 78 characters. The length test keeps
  // data_end from falling before the cursor.
  if ((u->option_flags & opt_alt_defaults) && (u->open_flags & open_formatted) &&
      (u->access_flags & acc_direct) && u->data_end - u->cursor >= 2)
    u->data_end -= 2;
}

int rdir_next_record(for_lub* u) {
  // An indexed connection reads on in file order.
  const int r =
      u->organization == 3 ? for__get_seq_record(u, nullptr, nullptr) : for__get_dir_record(u);
  if (r != 0) return r;
  take_record(u);
  return 0;
}

constexpr zrt::fmt::read_ops k_rdir_ops = {rdir_next_record, zrt::fmt::store_associate};

constexpr for_stmt_desc k_rdir_fmt = {
    .kind = for_kind_read,
    .access = 2,  // DIRECT
    .status = 1,  // OLD
    .form = 1,    // FORMATTED
    .formatted = true,
    .eor = false,
    .internal_file = false,
    .option_scopes = 0,
    .checks = 0,
    .source = "for_rdir_fmt",
    .on_acquired = nullptr,
    .on_connected = nullptr,
};

}  // namespace

extern "C" {

std::int32_t for_read_dir_fmt(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                              const for_item_desc* items, const std::uint64_t* args,
                              std::int64_t rec, const void* format, ...) {
  flags = zrt::valid_flags(flags);
  ZRT_STMT_KEYWORDS(flags, format, kw, kwv);
  for_lub* u = nullptr;
  if (const std::int32_t r = for__start_io_statement(&k_rdir_fmt, iocb, unit, flags, kw, kwv, &u))
    return r;
  int m = 0;
  std::int32_t iostat = 0;
  // The first failed test decides the message. iostat stays 0 where the message number serves as
  // the status too.
  if (!(u->open_flags & open_formatted))
    m = formatted_on_unformatted, iostat = mixed_access;
  else if (u->access_flags & acc_keyed)
    m = direct_on_keyed, iostat = mixed_access;
  else if (!(u->access_flags & acc_direct))
    m = direct_inconsistent;
  else if (rec < 1 || (u->max_record != 0 && static_cast<std::uint64_t>(rec) > u->max_record))
    m = record_out_of_range;
  if (m) return zrt::fmt::read_fail(u, m, iostat ? iostat : m);
  if (!u->fmt_state) return zrt::fmt::read_fail(u, formatted_on_unformatted, mixed_access);
  u->stmt->fmt_stmt_flags = (flags & FOR_SF_REMAP_REAL) ? fstmt_remap_real : 0;
  u->fmt_record_flags = 0;
  clear_bits(u->stmt->xfer_flags, xfer_size_given | xfer_eor_pending | xfer_dt_skip_pending);
  u->stmt->size_count = 0;
  u->stmt->size_var = nullptr;
  // Output still held back must be written before the fetch, or the record read could be out of
  // date.
  if (zrt::records::write_pending_run(u) != 0)
    return zrt::fmt::read_fail(u, zrt::err::write_failed, zrt::err::write_failed);
  u->record_number = rec;
  const bool diagnose = !(u->return_flags & (ret_err | ret_end | ret_eor));
  // The format is prepared before the fetch, so a bad format fails without reading a record.
  if (const int r = zrt::fmt::read_begin(u, format, (flags & FOR_SF_FMT_TEXT) != 0, diagnose))
    return zrt::fmt::read_fail(u, r, r);
  if (const int r = for__get_dir_record(u)) return zrt::fmt::read_fail(u, r, r);
  take_record(u);
  // With padding, moves past data_end are counted in pending_skip. The bit is cleared otherwise,
  // as an earlier statement may have left it set.
  if (u->mode_flags & mode_pad_yes)
    u->mode_flags |= mode_pending_tab;
  else
    clear_bits(u->mode_flags, mode_pending_tab);
  return zrt::fmt::read_items(iocb, reinterpret_cast<const std::uint8_t*>(items), args, k_rdir_ops);
}

std::int32_t for_read_dir_fmt_xmit(for_iocb* iocb, const for_item_desc* items,
                                   const std::uint64_t* args) {
  return zrt::fmt::read_items(iocb, reinterpret_cast<const std::uint8_t*>(items), args, k_rdir_ops);
}

}  // extern "C"
