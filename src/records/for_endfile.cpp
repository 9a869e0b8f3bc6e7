// ENDFILE, and the EOF(unit) intrinsic that asks whether a unit stands at its file's end.
#include <cstring>

#include "core/codes.h"
#include "core/io_error.h"
#include "platform/connection.h"
#include "platform/platform.h"
#include "platform/record_io.h"
#include "records/io_stmt.h"
#include "records/positioning.h"
#include "records/records.h"
#include "units/units.h"
#include "zorbelrt/positioning.h"

using namespace zrt::lub;
namespace rec = zrt::records;
namespace plat = zrt::plat;

namespace {

constexpr std::int32_t k_endfile_error = 33;
constexpr std::int32_t k_inconsistent_type = 44;
constexpr std::int32_t k_write_failed = 38;
constexpr std::int32_t k_unknown_unit = 606;
constexpr std::int32_t k_eof_on_terminal = 587;

bool formatted(const for_lub* u) { return (u->open_flags & open_formatted) != 0; }

// Under FORTRAN carriage control the mark, as any blank-controlled record, begins with the
// line advance the record before it still owes.
bool line_advance_owed(const for_lub* u) {
  const for_shared_file* sf = u->shared_file;
  return sf && (sf->marks[sf_line_owed] || sf->marks[sf_line_open]);
}

// The end-of-file record of the unit's record form; its length, 0 when the form has none.
std::size_t eof_record(const for_lub* u, unsigned char* out, bool advance) {
  auto put = [&](std::initializer_list<unsigned char> b) {
    std::size_t n = 0;
    for (unsigned char c : b) out[n++] = c;
    return n;
  };
  if (!formatted(u)) {
    if (u->record_type == zrt::rt::variable_split) {
      // The length words follow the unit's byte order.
      if (u->io_flags & io_byte_swap) return put({0, 0, 0, 1, 0x1A, 0, 0, 0, 1});
      return put({1, 0, 0, 0, 0x1A, 1, 0, 0, 0});
    }
    if (u->record_type == zrt::rt::segmented) return put({1, 0, 0x1A, 0});
    return 0;
  }
  if (zrt::rt::terminated(u->record_type) || u->record_type == zrt::rt::stream) {
    if (u->carriage_control == zrt::cc::fortran)
      return advance ? put({'\n', 0x1A, '\r'}) : put({0x1A, '\r'});
    switch (u->record_type) {
      case zrt::rt::stream_cr:
        return put({0x1A, '\r'});
      case zrt::rt::stream_lf:
        return put({0x1A, '\n'});
      case zrt::rt::stream_crlf:
        return put({0x1A, '\r', '\n'});
      default:
        return 0;
    }
  }
  return 0;
}

bool endfile_allowed(const for_lub* u) {
  const std::uint8_t a = u->access_flags;
  const bool strict_direct = (u->option_flags & opt_alt_defaults) && (a & acc_direct);
  const bool plain_unformatted_framed = !formatted(u) && u->record_type != zrt::rt::segmented &&
                                        u->record_type != zrt::rt::variable_split &&
                                        u->record_type != zrt::rt::stream;
  if ((a & (acc_sequential | acc_append | acc_direct)) && !plain_unformatted_framed) return true;
  return strict_direct || rec::byte_blocked(u) || u->access_class == zrt::ac::binary_sequential ||
         (u->format_flags & fmt_binary) || u->record_type == zrt::rt::stream;
}

constexpr for_stmt_desc k_endfile = rec::statement_desc(for_kind_endfile, "for_endfile", nullptr);

// The end-of-file record goes at the current position, and the position returns to its
// start so that the next record written replaces it.
int write_eof_record(for_lub* u) {
  unsigned char bytes[16];
  const std::size_t n = eof_record(u, bytes, line_advance_owed(u));
  if (for__discard_read_ahead(u, 0) != 0) return k_write_failed;
  if (formatted(u) && u->record_type == zrt::rt::segmented) return k_inconsistent_type;
  std::int64_t at = 0;
  if (!rec::handle_position(u, &at)) return k_write_failed;
  if (n == 0) return 0;
  if (for__write_output(u, bytes, n) < 0 || for__write_output(u, nullptr, 0) < 0)
    return k_write_failed;
  // As any record written there, the mark ends the file when a cut is pending (after
  // BACKSPACE, REWIND or the open): nothing of a record passed back over stays behind it.
  if (u->io_flags & io_truncate_pending) {
    u->io_flags &= static_cast<std::uint8_t>(~io_truncate_pending);
    if (!plat::set_end_of_file(u->handle)) {
      u->os_error = plat::last_error();
      return k_write_failed;
    }
  }
  if (!rec::seek_to(u, at)) return k_write_failed;
  u->current_pos = u->file_pos = at;
  rec::empty_read_state(u);
  // The record written next replaces the mark and the file ends after it.
  rec::mark_truncate(u);
  return 0;
}

// The bytes the read buffer holds beyond the unit's position.
std::int64_t unread_bytes(const for_lub* u) {
  if (!(u->io_flags & io_read_ahead) || !u->buffer) return 0;
  if (u->record_type == zrt::rt::stream && !rec::byte_blocked(u)) return u->data_end - u->cursor;
  if (u->next_record && u->read_ahead_end >= u->next_record)
    return u->read_ahead_end - u->next_record;
  return static_cast<std::int64_t>(u->record_length);
}

bool eof_acquired(for_lub* u, std::uint64_t flags, std::int32_t* result) {
  if (u->conn_flags & conn_connected) return false;
  for__set_return_modes(u, zrt::valid_flags(flags), false);
  *result = for__stmt_error(u, 1, k_unknown_unit, k_unknown_unit);
  return true;
}

constexpr for_stmt_desc k_eof = rec::statement_desc(for_kind_eof, "for_endfile", eof_acquired);

// True when the bytes at the position are the unit's end-of-file record; under FORTRAN
// carriage control with or without the line advance before it.
bool at_eof_record(for_lub* u, std::int64_t pos, std::int64_t end) {
  const bool fortran = formatted(u) && u->carriage_control == zrt::cc::fortran;
  for (bool advance : {true, false}) {
    if (!advance && !fortran) break;
    unsigned char want[16], got[16];
    const std::size_t n = eof_record(u, want, advance);
    if (n == 0 || end - pos < static_cast<std::int64_t>(n)) continue;
    if (rec::read_at(u, pos, got, n) && std::memcmp(want, got, n) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" {

std::int32_t for_endfile(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                         const std::uint8_t* kw, const std::uint64_t* kwv) {
  for_lub* u = nullptr;
  const std::int32_t started = for__start_io_statement(&k_endfile, iocb, unit, flags, kw, kwv, &u);
  // A statement the start finished holds no unit.
  if (started != 0 || u == nullptr) return started;
  (void)for__write_output(u, nullptr, 0);
  if ((u->naming_flags & name_buffered) && u->window_end != 0) {
    u->window_first = u->window_end = 0;
    (void)rec::seek_to(u, (u->record_number - 1) * static_cast<std::int64_t>(u->record_size));
  }
  // A connection that may not be written keeps every byte of its file.
  if (!endfile_allowed(u) || (u->conn_flags & conn_readonly))
    return for__stmt_error(u, 1, k_endfile_error, k_endfile_error);
  const bool tty_form = (u->option_flags & opt_cc_fortran_tty) != 0;
  if (!tty_form || u->organization == 2 || (u->access_flags & acc_direct)) {
    // Only what lies after the unit's position goes: unread input is given back first,
    // and a unit that cannot give it back cuts nothing.
    if (for__discard_read_ahead(u, 0) != 0)
      return for__stmt_error(u, 1, k_endfile_error, k_endfile_error);
    if (rec::seekable_disk(u) && !plat::set_end_of_file(u->handle)) {
      u->os_error = plat::last_error();
      return for__stmt_error(u, 1, k_endfile_error, k_endfile_error);
    }
    u->io_flags &= static_cast<std::uint8_t>(~io_truncate_pending);
  } else if (const int r = write_eof_record(u)) {
    return for__stmt_error(u, 1, r, r);
  }
  u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  u->return_flags &= static_cast<std::uint8_t>(~(ret_err | ret_end));
  u->mode_flags &= static_cast<std::uint8_t>(~mode_pending_tab);
  if (tty_form)
    u->return_flags &= static_cast<std::uint8_t>(~(ret_eof_hit | ret_endfile_last));
  else
    u->return_flags |= ret_eof_hit | ret_endfile_last;
  return rec::release(u);
}

std::int32_t for_eof(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                     const std::uint8_t* kw, const std::uint64_t* kwv) {
  for_lub* u = nullptr;
  const std::int32_t started = for__start_io_statement(&k_eof, iocb, unit, flags, kw, kwv, &u);
  // A statement the start finished holds no unit.
  if (started != 0 || u == nullptr) return started;
  if (u->access_class == zrt::ac::terminal) return for__stmt_error(u, 1, k_eof_on_terminal, k_eof_on_terminal);
  bool at_end = (u->return_flags & ret_eof_hit) != 0;
  if (!at_end) {
    std::int64_t here = 0, length = 0;
    // A pipe has no length to compare with: its end is not known before it is read.
    if (rec::handle_position(u, &here) && plat::handle_length(u->handle, &length)) {
      const std::int64_t pos = here - unread_bytes(u);
      const std::int64_t end = rec::byte_blocked(u) && length > 0 ? length - 1 : length;
      at_end = pos >= end || at_eof_record(u, pos, end);
      (void)rec::seek_to(u, here);
    }
  }
  u->return_flags &= static_cast<std::uint8_t>(~(ret_err | ret_end));
  const std::int32_t truth = (u->option_flags & opt_logical_true_one) ? 1 : -1;
  if (const std::int32_t r = rec::release(u)) return r;
  return at_end ? truth : 0;
}

}  // extern "C"
