/*
 * Moves a unit's handle by absolute position and resets the buffer pointers and flags tied to the
 * old position. Reads and the line-advance step go through the same seek, so a failed system call
 * comes back as false with its code in the unit's os_error. Handle and buffer state are handled
 * apart: a seek leaves the buffer pointers as they were, and emptying the read state moves no
 * handle.
 */
#include "records/positioning.h"

#include "core/codes.h"
#include "platform/connection.h"
#include "platform/platform.h"
#include "records/io_stmt.h"
#include "records/records.h"
#include "units/units.h"

using namespace zrt::lub;
namespace plat = zrt::plat;

namespace zrt::records {

bool seekable_disk(const for_lub* u) { return (u->return_flags & ret_seekable_disk) != 0; }
bool byte_blocked(const for_lub* u) { return u->access_class == zrt::ac::byte_blocked; }

bool handle_position(for_lub* u, std::int64_t* pos) {
  if (plat::seek_handle(u->handle, 0, 1, pos)) return true;
  u->os_error = plat::last_error();
  return false;
}

bool seek_to(for_lub* u, std::int64_t pos) {
  if (pos >= 0 && plat::seek_handle(u->handle, pos, 0, nullptr)) return true;
  // A negative position never reaches the system, so 0 replaces any older code that would be
  // mistaken for this failure's.
  u->os_error = pos < 0 ? 0 : plat::last_error();
  return false;
}

bool read_at(for_lub* u, std::int64_t pos, void* dst, std::size_t n) {
  if (!seek_to(u, pos)) return false;
  char* p = static_cast<char*>(dst);
  // One read may deliver fewer bytes than asked for, so the loop goes on from where the last one
  // stopped.
  while (n > 0) {
    std::size_t got = 0;
    if (!plat::read_handle(u->handle, p, n, &got)) {
      u->os_error = plat::last_error();
      return false;
    }
    // End of file is not a system error: os_error keeps its earlier value here.
    if (got == 0) return false;
    p += got;
    n -= got;
  }
  return true;
}

void empty_read_state(for_lub* u) {
  u->io_flags &= static_cast<std::uint8_t>(~io_read_ahead);
  u->record_flags &= static_cast<std::uint8_t>(~(rec_streamed | rec_trailer_pending));
  u->next_record = nullptr;
  // With all the pointers at the buffer start, no byte counts as read ahead.
  u->cursor = u->record_start = u->data_end = u->read_ahead_end = u->buffer;
  u->record_length = 0;
  u->pending_skip = 0;
  u->subrecord_left = 0;
}

void mark_truncate(for_lub* u) {
  const bool strict_direct = (u->option_flags & opt_alt_defaults) && (u->access_flags & acc_direct);
  const bool unformatted_stream =
      (u->access_flags & acc_stream) && !(u->open_flags & open_formatted);
  if (!strict_direct && !unformatted_stream) u->io_flags |= io_truncate_pending;
}

bool settle_line_state(for_lub* u, std::int64_t from, std::int64_t to) {
  for_shared_file* sf = u->shared_file;
  if (!sf || !(u->open_flags & open_formatted) || u->carriage_control != cc::fortran) return true;
  if (!sf->marks[sf_line_owed] && !sf->marks[sf_line_open]) return true;
  unsigned char before = 0;
  // With to = 10 this reads byte 9; at 0 there is no byte before, and the file's start counts as a
  // line start.
  if (to > 0 && !read_at(u, to - 1, &before, 1)) return false;
  if (sf->marks[sf_line_owed] && (!sf->line_unit || sf->line_unit == u)) {
    // The read above moved the handle, so it must go back before the line feed is written.
    if (!seek_to(u, from)) return false;
    // The second call, with count 0, pushes out a line feed that a buffered unit kept, before the
    // handle leaves this place.
    if (for__write_output(u, "\n", 1) < 0 || for__write_output(u, nullptr, 0) < 0) {
      u->os_error = plat::last_error();
      return false;
    }
  }
  // After a CR the advance is still owed there: the LF that follows starts the next line.
  if (to == 0 || before == '\n') sf->marks[sf_line_owed] = sf->marks[sf_line_open] = 0;
  return seek_to(u, to);
}

void clear_statement_marks(for_lub* u) {
  if (u->shared_file) u->shared_file->marks[sf_nonadv_read_pending] = 0;
  u->return_flags &= static_cast<std::uint8_t>(~(ret_err | ret_end | ret_eof_hit));
  u->mode_flags &= static_cast<std::uint8_t>(~mode_pending_tab);
}

std::int32_t release(for_lub* u) { return zrt::io::end_statement(u, 0); }

// True means the statement has ended and the unit is released; *result is set only then.
bool end_if_unconnected(for_lub* u, std::uint64_t, std::int32_t* result) {
  if (u->conn_flags & conn_connected) return false;
  u->current_pos = u->file_pos = 0;
  *result = release(u);
  return true;
}

}  // namespace zrt::records
