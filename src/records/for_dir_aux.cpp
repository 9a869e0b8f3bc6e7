// The statements without an I/O list around direct access: DELETE, FIND, FLUSH, DEFINE FILE
// and UNLOCK.
#include <cstring>

#include "core/codes.h"
#include "core/io_error.h"
#include "core/runtime.h"
#include "platform/connection.h"
#include "platform/platform.h"
#include "records/direct.h"
#include "records/io_stmt.h"
#include "records/records.h"
#include "units/for_nt_open_proc.h"
#include "units/units.h"
#include "zorbelrt/transfer.h"

using namespace zrt::lub;
namespace rec = zrt::records;

namespace {

// The codes from here to k_find_error are passed to for__stmt_error twice, as the message number
// and as the IOSTAT value.
constexpr int k_duplicate_define = 21;
constexpr int k_no_direct_unit = 26;
constexpr int k_already_open = 34;
constexpr int k_bad_record_length = 37;
constexpr int k_delete_error = 55;
constexpr int k_find_error = 57;
constexpr std::int64_t k_max_define_length = 1073741823;
constexpr std::uint8_t k_relative = 2;

// Replaces the ERR and END modes an earlier statement left and keeps the other return_flags bits,
// among them ret_define_file, which FIND tests later. With end false, as DELETE and UNLOCK pass
// it, ret_end stays clear even when the caller set FOR_SF_END.
void set_modes(for_lub* u, std::uint64_t flags, bool end) {
  u->return_flags = static_cast<std::uint8_t>(
      (u->return_flags & ~(ret_err | ret_end)) | ((flags & FOR_SF_ERR) ? ret_err : 0) |
      (end && (flags & FOR_SF_END) ? ret_end : 0));
  // The old message pointer, its length and its ownership bit go together, before the callers
  // apply this statement's keywords.
  u->stmt->iomsg = nullptr;
  u->stmt->iomsg_length = 0;
  u->stmt->xfer_flags &= static_cast<std::uint8_t>(~xfer_iomsg_owned);
}

// The statement's end: return modes cleared, the unit released.
std::int32_t finish(for_lub* u, for_iocb* iocb) {
  namespace io = zrt::io;
  if (const int r = io::end_statement(u, iocb, io::end_clear_marks | io::end_keep_link_on_failure))
    return for__stmt_error(u, 0, r, r);
  return 0;
}

// Records count from 1, and a max_record of 0 means no upper limit. With max_record 10, record 10
// passes while 0 and 11 are out of range.
bool out_of_range(const for_lub* u, std::int64_t record) {
  return record < 1 || (u->max_record != 0 && record > static_cast<std::int64_t>(u->max_record));
}

// Moves the file to the start of `record`; false with os_error set.
bool seek_record(for_lub* u, std::int64_t record) {
  std::int64_t at = 0;
  if (!rec::direct_record_offset(record, u->record_size, &at)) return false;
  if (!zrt::plat::seek_handle(u->handle, at, 0, nullptr)) {
    u->os_error = zrt::plat::last_error();
    return false;
  }
  // Recorded only after the seek succeeded, so a failed seek leaves the earlier position in place.
  u->file_pos = at;
  return true;
}

// Acquires the unit for one statement. A nonzero result has already been through
// for__acquire_failed, so callers return it unchanged and must not use *out, which is then null. A
// zero code with no unit counts as insufficient memory.
std::int32_t take(for_iocb* iocb, std::int32_t unit, std::int32_t kind, std::uint64_t flags,
                  const std::uint8_t* kw, const std::uint64_t* kwv, for_lub** out) {
  *out = nullptr;
  for_lub* u = nullptr;
  if (const int r = for__acquire_lub(unit, &u, iocb, kind); r != 0 || !u)
    return for__acquire_failed(unit, r ? r : zrt::err::insufficient_memory, flags, kw, kwv);
  *out = u;
  return 0;
}

}  // namespace

extern "C" {

// Deletes by overwriting the record in the file with fill bytes. Without FOR_SF_DELETE_CURRENT the
// unit must have relative organization and direct access; with it, the unit must be neither
// sequential nor direct. Both forms take the record number from the argument.
std::int32_t for_delete(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                        std::int64_t record, const std::uint8_t* kw, const std::uint64_t* kwv) {
  flags = zrt::valid_flags(flags);
  for_lub* u = nullptr;
  if (const std::int32_t r = take(iocb, unit, for_kind_delete, flags, kw, kwv, &u)) return r;
  set_modes(u, flags, false);
  std::int32_t iostat = 0;
  if (const int r = for__apply_io_keywords(u, flags, kw, kwv, &iostat, "for_delete"))
    return for__stmt_error(u, 1, r, iostat);
  // Nothing of an unconnected unit is touched: no handle, no buffer.
  if (!(u->conn_flags & conn_connected)) return for__stmt_error(u, 1, k_delete_error, k_delete_error);
  if (u->conn_flags & conn_readonly) return for__stmt_error(u, 1, 47, 47);
  const bool current = (flags & FOR_SF_DELETE_CURRENT) != 0;
  if (!current) {
    if (u->organization != k_relative)
      return for__stmt_error(u, 1, k_delete_error, k_delete_error);
    if (!(u->access_flags & acc_direct))
      return for__stmt_error(u, 1, k_no_direct_unit, k_no_direct_unit);
  } else if (u->access_flags & (acc_sequential | acc_direct)) {
    return for__stmt_error(u, 1, k_delete_error, k_delete_error);
  }
  if (out_of_range(u, record))
    return for__stmt_error(u, 1, zrt::err::record_out_of_range, zrt::err::record_out_of_range);
  // The pending run lives in the same buffer that is filled below, so it has to reach the file
  // first or its records would be lost.
  if (const int r = rec::write_pending_run(u)) return for__stmt_error(u, 1, r, r);
  std::int64_t at = 0;
  // The fill covers record_size bytes from the start of the buffer, so a missing or shorter buffer
  // is refused before anything is changed.
  if (!u->buffer || u->buffer_size < u->record_size ||
      !rec::direct_record_offset(record, u->record_size, &at))
    return for__stmt_error(u, 1, k_delete_error, k_delete_error);
  u->record_number = record;
  u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  std::memset(u->buffer, (u->open_flags & open_formatted) ? ' ' : 0,
              static_cast<std::size_t>(u->record_size));
  // Replaces the first fill byte; without this option the record is fill throughout.
  if (u->option_flags & opt_cc_fortran_tty) u->buffer[0] = '@';
  // Out at once, also on a buffered unit: the slot now holds the deleted record.
  u->buffered_end = nullptr;
  u->io_flags &= static_cast<std::uint8_t>(~io_out_buffered);
  // The fill has overwritten whatever read window the buffer held, so none may be claimed any
  // more.
  u->window_end = 0;
  std::uint64_t w = 0;
  if (!rec::write_dir_bytes(u, at, u->buffer, u->record_size, &w))
    return for__stmt_error(u, 1, k_delete_error, k_delete_error);
  u->cursor = u->record_start = u->buffer;
  u->buffered_end = nullptr;
  u->data_end = u->buffer + u->record_size;
  // The unit moves on to the record after the deleted one: deleting record 7 leaves 8 here, and 8
  // is what store_associated writes to the associated variable.
  ++u->record_number;
  u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  if (const int r = rec::store_associated(u)) return for__stmt_error(u, 1, r, r);
  return finish(u, iocb);
}

// Positions the file at a record without transferring data. Unlike DELETE it leaves record_number
// at the record itself, so finding record 7 stores 7 in the associated variable.
std::int32_t for_find(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                      std::int64_t record, const std::uint8_t* kw, const std::uint64_t* kwv) {
  flags = zrt::valid_flags(flags);
  for_lub* u = nullptr;
  if (const std::int32_t r = take(iocb, unit, for_kind_find, flags, kw, kwv, &u)) return r;
  set_modes(u, flags, true);
  std::int32_t iostat = 0;
  if (const int r = for__apply_io_keywords(u, flags, kw, kwv, &iostat, "for_find"))
    return for__stmt_error(u, 1, r, iostat);
  if (!(u->access_flags & acc_direct))
    return for__stmt_error(u, 1, k_no_direct_unit, k_no_direct_unit);
  // DEFINE FILE only notes the unit's properties, so a unit declared that way and not yet
  // connected is opened here, before its handle is needed for the seek.
  if ((u->return_flags & ret_define_file) && !(u->conn_flags & conn_connected)) {
    if (const int r = for__copy_unit_options(u, flags, true)) return for__stmt_error(u, 1, r, r);
    if (const int r = for__open_default_unit(u, 2, 4, 2)) return for__stmt_error(u, 2, r, r);
  }
  if (out_of_range(u, record))
    return for__stmt_error(u, 1, zrt::err::record_out_of_range, zrt::err::record_out_of_range);
  // If the run cannot be written, write_pending_run drops it, and the failure is reported here
  // once instead of returning with later statements.
  if (const int r = rec::write_pending_run(u)) return for__stmt_error(u, 1, r, r);
  if (!seek_record(u, record)) return for__stmt_error(u, 1, k_find_error, k_find_error);
  u->record_number = record;
  u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  if (const int r = rec::store_associated(u)) return for__stmt_error(u, 1, r, r);
  return finish(u, iocb);
}

// An unconnected unit is no error: its keywords are applied and the statement ends without
// touching a file.
std::int32_t for_flush(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                       const std::uint8_t* kw, const std::uint64_t* kwv) {
  flags = zrt::valid_flags(flags);
  for_lub* u = nullptr;
  if (const std::int32_t r = take(iocb, unit, for_kind_flush, flags, kw, kwv, &u)) return r;
  set_modes(u, flags, true);
  if (flags & FOR_SF_IOMSG)
    u->status_flags |= st_iomsg_present;
  else
    u->status_flags &= static_cast<std::uint8_t>(~st_iomsg_present);
  std::int32_t iostat = 0;
  if (const int r = for__apply_io_keywords(u, flags, kw, kwv, &iostat, "for_flush"))
    return for__stmt_error(u, 1, r, iostat);
  if (u->conn_flags & conn_connected) {
    // A failure of this write is the next statement's to meet, not FLUSH's.
    (void)for__write_output(u, nullptr, 0);
    // Done after the write and only for units marked as seekable disk. Unlike the write's result,
    // a failure here is reported.
    if (u->return_flags & ret_seekable_disk)
      if (const int r = for__discard_read_ahead(u, 0)) return for__stmt_error(u, 1, r, r);
  }
  return finish(u, iocb);
}

// Declares a direct unformatted unit without opening a file. The limits and the associated
// variable stay in the unit for later statements.
std::int32_t for_define_file(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                             std::int32_t max_record, std::int32_t record_length,
                             void* associate_var, std::uint8_t associate_type) {
  flags = zrt::valid_flags(flags);
  for_lub* u = nullptr;
  if (const std::int32_t r = take(iocb, unit, for_kind_define_file, flags, nullptr, nullptr, &u))
    return r;
  set_modes(u, flags, true);
  if (flags & FOR_SF_CC_FORTRAN_TTY)
    u->option_flags |= opt_cc_fortran_tty;
  else
    u->option_flags &= static_cast<std::uint8_t>(~opt_cc_fortran_tty);
  int message = 0;
  // The first test that matches decides the code, so a connected unit reports 34 even if its
  // record length is bad too. The access, length and associated variable are stored only once all
  // four tests pass.
  if (u->conn_flags & conn_connected)
    message = k_already_open;
  else if (u->return_flags & ret_define_file)
    message = k_duplicate_define;
  else if (max_record < 1)
    message = zrt::err::record_out_of_range;
  else if (record_length < 1 || record_length > k_max_define_length)
    message = k_bad_record_length;
  if (message) return for__stmt_error(u, 1, message, message);
  u->access_flags |= acc_direct;
  u->open_flags |= open_unformatted;
  u->return_flags |= ret_define_file;
  // The declared length counts 2-byte units.
  u->recl = 2 * static_cast<std::uint64_t>(record_length);
  u->max_record = static_cast<std::uint64_t>(max_record);
  // The address is kept, not the value. store_associated writes through it after later statements,
  // with a width chosen by associate_type (type 9 writes 4 bytes), so the variable must outlive
  // that use.
  u->associate_var = associate_var;
  u->associate_type = associate_type;
  return finish(u, iocb);
}

// Takes the unit, resets its return modes and ends the statement, with no connection test and no
// keyword list.
std::int32_t for_unlock(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags) {
  flags = zrt::valid_flags(flags);
  for_lub* u = nullptr;
  if (const std::int32_t r = take(iocb, unit, for_kind_unlock, flags, nullptr, nullptr, &u))
    return r;
  set_modes(u, flags, false);
  return finish(u, iocb);
}

}  // extern "C"
