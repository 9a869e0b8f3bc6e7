// Portability unit hooks: the handle, descriptor and byte position of a unit, seeks,
// single characters read and written, and COMMITQQ/FLUSHQQ.  Each hook holds the unit for
// the time of the call on a control block of its own and reports nothing: failures are
// results, and the character hooks also keep them in the last-error record.
#include <atomic>
#include <cstring>

#include "core/codes.h"
#include "core/diagnostics.h"
#include "core/io_error.h"
#include "records/io_stmt.h"
#include "platform/connection.h"
#include "platform/open.h"
#include "platform/platform.h"
#include "platform/record_io.h"
#include "records/fmt_record.h"
#include "records/for_get.h"
#include "records/portlib.h"
#include "records/positioning.h"
#include "records/records.h"
#include "units/for_nt_open_proc.h"
#include "units/units.h"
#include "zorbelrt/portlib.h"

using namespace zrt::lub;
namespace rec = zrt::records;
namespace plat = zrt::plat;

namespace {

constexpr std::int32_t k_kind_seek = 40;
constexpr std::int32_t k_kind_position = 43;
constexpr int k_write_failed = 38;

std::atomic<std::int32_t> g_posix_flag_busy{0};

void clear(std::uint8_t& field, std::uint8_t bits) {
  field = static_cast<std::uint8_t>(field & ~bits);
}
void assign(std::uint8_t& field, std::uint8_t bits, bool on) {
  field = static_cast<std::uint8_t>(on ? field | bits : field & ~bits);
}

void record_error(std::int32_t number, std::uint32_t system_error) {
  zrt::store_last_error(static_cast<std::uint32_t>(number), system_error, 0, 0, 0);
}

bool connected(const for_lub* u) { return (u->conn_flags & conn_connected) != 0; }
bool formatted(const for_lub* u) { return (u->open_flags & open_formatted) != 0; }

// A unit held by one hook call.
struct held_unit {
  for_iocb iocb{};
  for_lub* u = nullptr;
  int taken = 0;

  held_unit(std::int32_t unit, std::int32_t kind) {
    taken = for__acquire_lub(unit, &u, &iocb, kind);
    if (taken == 0 && !u) taken = zrt::err::insufficient_memory;
  }
  bool ok() const { return taken == 0; }
  // The release's result: 0, or nonzero when it failed.
  int release() {
    const int r = u ? rec::release(u) : 0;
    u = nullptr;
    return r;
  }
};

// Units 0, 5 and 6 are connected by default before a hook uses them; any other unit must
// be connected already.  0, or nonzero when the unit is not connected afterwards.
int default_connection(for_lub* u, std::int32_t status) {
  if (connected(u)) return 0;
  if (u->unit != 0 && u->unit != 5 && u->unit != 6) return -1;
  // The options of a new connection all follow the unit's alternate-defaults option.
  const bool alt = (u->option_flags & opt_alt_defaults) != 0;
  u->option_flags |= opt_pad_allowed;
  assign(u->option_flags,
         opt_specific_open_msgs | opt_alt_list_widths | opt_byte_blocked | opt_logical_true_one,
         alt);
  assign(u->naming_flags, name_cmdline | name_relative, alt);
  if (const int r = for__open_default_unit(u, 1, status, 1)) {
    // A connection that failed half-way is taken back.
    zrt::units::reset_connection(u, zrt::units::reset_release | zrt::units::reset_close_handle);
    return r;
  }
  return connected(u) ? 0 : -1;
}

void lose_position(for_lub* u) {
  u->record_number = rec::lost_record_number;
  clear(u->status_flags, st_position_asis);
}

// The end mark of a byte-blocked file's pending output; 0 or its number.
int flush_pending(for_lub* u) {
  if (!(u->naming_flags & name_flush_needed)) return 0;
  if (const int r = for__wseq_flush_pending(u)) return r;
  clear(u->naming_flags, name_flush_needed);
  return 0;
}

// The error exit of a statement, taken by the character writer for the failures it returns
// as message numbers; the unit is released.
std::int32_t leave(for_lub* u, int message) {
  u->stmt->iomsg = nullptr;
  u->stmt->iomsg_length = 0;
  return for__stmt_error(u, 1, message, message);
}

// The logical byte position of a connected unit, or -1.
std::int64_t position_of(for_lub* u) {
  std::int64_t pos = 0;
  if (!plat::seek_handle(u->handle, 0, 1, &pos)) return -1;
  if (u->io_flags & io_read_ahead) {
    const std::int64_t unread = u->record_type == zrt::rt::stream
                                    ? static_cast<std::int32_t>(u->data_end - u->cursor)
                                    : static_cast<std::int32_t>(u->record_length);
    pos -= unread;
  } else if ((u->io_flags & io_out_buffered) && u->buffered_end) {
    pos += static_cast<std::int32_t>(u->buffered_end - u->buffer);
  }
  return pos;
}

std::int32_t seek(std::int32_t unit, std::int64_t offset, std::int32_t origin) {
  if (origin < 0 || origin > 2) return -1;
  held_unit h(unit, k_kind_seek);
  if (!h.ok()) return -1;
  for_lub* u = h.u;
  // A console or a pipe cannot move: its unread input stays where it is.
  if (!connected(u) || !rec::seekable_disk(u) || for__discard_read_ahead(u, 0) != 0) {
    h.release();
    return -1;
  }
  if (flush_pending(u) != 0) {
    h.release();
    return -1;
  }
  // Output held in the buffer belongs before the move.
  if ((u->io_flags & io_out_buffered) && for__write_output(u, nullptr, 0) < 0) {
    h.release();
    return -1;
  }
  std::int64_t at = 0;
  if (!(offset == 0 && origin == 1)) {
    std::int64_t base = 0;
    if (origin == 1 && !plat::seek_handle(u->handle, 0, 1, &base)) base = -1;
    if (origin == 2 && !plat::handle_length(u->handle, &base)) base = -1;
    // The target first: a position before the file's start leaves the file where it is.
    if (base < 0 || (offset < 0 ? base + offset < 0 : base > INT64_MAX - offset) ||
        !plat::seek_handle(u->handle, base + offset, 0, &at)) {
      h.release();
      return -1;
    }
  } else if (!plat::seek_handle(u->handle, 0, 1, &at)) {
    h.release();
    return -1;
  }
  // Every connection keeps its byte position, so that a record written next knows where
  // it starts.
  u->current_pos = u->file_pos = at;
  if (u->access_flags & acc_direct)
    u->record_number = u->record_size ? at / static_cast<std::int64_t>(u->record_size) : 0;
  else
    u->record_number = rec::lost_record_number;
  clear(u->status_flags, st_position_asis);
  if (rec::byte_blocked(u) && at == 0) u->format_flags |= fmt_at_file_start;
  if (!(u->access_flags & (acc_direct | acc_stream))) u->io_flags |= io_truncate_pending;
  return h.release();
}

// The next byte of the unit's input: 0 with *c set, or the hook's result (-2 at the end
// of the file, -1 on a failure).
int take_byte(for_lub* u, unsigned char* c) {
  if (!(u->io_flags & io_read_ahead) || u->cursor >= u->data_end) {
    u->io_flags |= io_read_ahead;
    std::uint64_t got = 0;
    const bool ok =
        for__read_file(u->handle, u->buffer, u->buffer_size, &got, 0, 0, u->std_handle_kind, u);
    if (!ok || got == 0) {
      clear(u->return_flags, ret_err);
      clear(u->io_flags, io_read_ahead);
      u->os_error = plat::last_error();
      u->cursor = u->record_start = u->data_end = u->read_ahead_end = u->buffer;
      u->record_length = 0;
      return u->os_error == plat::err_handle_eof || got == 0 ? -2 : -1;
    }
    u->cursor = u->record_start = u->buffer;
    u->data_end = u->read_ahead_end = u->buffer + got;
    u->next_record = nullptr;
  }
  *c = static_cast<unsigned char>(*u->cursor++);
  // What is left unread, as the record layer and the position hooks count it.
  u->record_length = static_cast<std::uint64_t>(u->data_end - u->cursor);
  return 0;
}

std::int32_t read_char(for_lub* u) {
  lose_position(u);
  if (const int r = flush_pending(u)) {
    record_error(r, 0);
    return -1;
  }
  for_shared_file* sf = u->shared_file;
  if (formatted(u) && sf) {
    // Output waiting for its line advance ends before input is read.
    if (sf->marks[sf_line_owed]) {
      for_lub* w = sf->line_unit ? sf->line_unit : u;
      if (for__write_output(w, "\n", 1) < 0) {
        u->os_error = plat::last_error();
        record_error(k_write_failed, 0);
        return -1;
      }
    }
    sf->marks[sf_line_owed] = sf->marks[sf_line_open] = sf->marks[sf_prompt_shown] = 0;
  }
  // Output held in the buffer goes out before input takes its place.
  if ((u->io_flags & io_out_buffered) && for__write_output(u, nullptr, 0) < 0) {
    record_error(k_write_failed, 0);
    return -1;
  }
  unsigned char c = 0;
  if (const int r = take_byte(u, &c)) {
    record_error(r, 0);
    return r;
  }
  const bool text_lines =
      !rec::seekable_disk(u) || (formatted(u) && (u->access_flags & acc_sequential));
  if (c == '\r' && text_lines) {
    unsigned char next = 0;
    if (const int r = take_byte(u, &next)) {
      // A lone CR at the end of the file is not delivered.
      record_error(r, 0);
      return r;
    }
    if (next != '\n') {
      --u->cursor;
      ++u->record_length;
    } else {
      c = '\n';
    }
  }
  clear(u->return_flags, ret_err);
  return c;
}

// Prepares the record area for a character of a formatted unit whose console has no open
// record: blank room and a new record.  0 or a message number.
int open_fmt_record(for_lub* u) {
  if (for__discard_read_ahead(u, 0) != 0) return k_write_failed;
  if (const int r = rec::begin_fmt_record(u, false, "for_portlib", __LINE__)) return r;
  rec::blank_fmt_record(u);
  u->output_high = u->cursor;
  return 0;
}

// The character writer after the unit is connected; its record type is STREAM for the
// call.  0 or -1; a failure that leaves through the error exit sets *exit_message instead.
std::int32_t write_char(for_lub* u, char ch, int* exit_message) {
  const bool sequential_fmt = u->access_class == zrt::ac::terminal || u->access_class == zrt::ac::formatted_sequential;
  if (!sequential_fmt) {
    lose_position(u);
    if (for__write_output(u, &ch, 1) < 0) {
      u->os_error = plat::last_error();
      record_error(0, 0);
      return -1;
    }
    return 0;
  }
  if (u->cursor >= u->data_end) {
    // The record room is full: the record goes out and the character starts the next one.
    if (const int r = for__put_fmt_seq_record(u)) {
      record_error(r, 0);
      return -1;
    }
    lose_position(u);
    if ((*exit_message = open_fmt_record(u)) != 0) return 0;
  }
  *u->cursor++ = ch;
  if (!u->output_high || u->output_high < u->cursor) u->output_high = u->cursor;
  if (u->access_class == zrt::ac::terminal) {
    // A terminal shows the character at once, without a line end.
    if (const int r = for__put_fmt_seq_record(u)) {
      record_error(r, 0);
      return -1;
    }
    if (u->shared_file) u->shared_file->marks[sf_nonadv_pending] = 0;
    lose_position(u);
  }
  return 0;
}

std::int32_t commit(std::int32_t unit, bool to_disk) {
  held_unit h(unit, for_kind_flush);
  if (!h.ok()) return 0;
  for_lub* u = h.u;
  if (!connected(h.u)) {
    h.release();
    return 0;
  }
  (void)for__write_output(u, nullptr, 0);
  if (!rec::seekable_disk(u)) return h.release() == 0 ? 1 : 0;
  bool ok = for__discard_read_ahead(u, 0) == 0;
  if (ok && to_disk && !plat::flush_to_disk(u->handle)) {
    u->os_error = plat::last_error();
    ok = false;
  }
  return h.release() == 0 && ok ? 1 : 0;
}

}  // namespace

extern "C" {

std::int32_t for__posix_io_flag = 0;

int32_t __dravik_set_posix_io_flag(const int32_t* value) {
  // The busy word only marks the update; nothing waits on it.
  g_posix_flag_busy.store(1, std::memory_order_release);
  const std::int32_t old =
      std::atomic_ref<std::int32_t>(for__posix_io_flag).exchange((value && *value != 0) ? 1 : 0);
  g_posix_flag_busy.store(0, std::memory_order_release);
  return old;
}

int64_t __dravik_d_gethandle(int32_t unit, char* name, int32_t* length) {
  held_unit h(unit, for_kind_query);
  if (!h.ok()) return -1;
  for_lub* u = h.u;
  if (default_connection(u, 4) != 0) {
    h.release();
    return -1;
  }
  if (u->file_name && name && length) {
    const std::size_t n = std::strlen(u->file_name);
    if (*length > 0 && n < static_cast<std::size_t>(*length)) {
      std::memcpy(name, u->file_name, n + 1);
      *length = static_cast<int32_t>(n);
    }
  }
  // A null handle is "none" on both backends, so standard input stays distinct from it.
  const int64_t handle = (u->format_flags & fmt_no_handle) || plat::handle_unusable(u->handle)
                             ? 0
                             : static_cast<int64_t>(reinterpret_cast<std::intptr_t>(u->handle));
  return h.release() == 0 ? handle : -1;
}

int32_t __dravik_d_get_POSIX_fd(int32_t unit) {
  held_unit h(unit, for_kind_query);
  if (!h.ok()) return -1;
  for_lub* u = h.u;
  if (default_connection(u, 4) != 0) {
    h.release();
    return -1;
  }
  std::int32_t fd = u->c_descriptor;
  if (fd == -1) fd = unit == 5 ? 0 : unit == 6 ? 1 : unit == 0 ? 2 : -1;
  return h.release() == 0 ? fd : -1;
}

int64_t __dravik_d_curpos_i8(int32_t unit) {
  held_unit h(unit, k_kind_position);
  if (!h.ok()) return -1;
  const std::int64_t pos = connected(h.u) ? position_of(h.u) : -1;
  return h.release() == 0 ? pos : -1;
}

int32_t __dravik_d_curpos(int32_t unit) {
  const std::int64_t pos = __dravik_d_curpos_i8(unit);
  return pos < 0 || pos > INT32_MAX ? -1 : static_cast<int32_t>(pos);
}

int32_t __dravik_d_fseek(int32_t unit, int32_t offset, int32_t origin) {
  return seek(unit, offset, origin);
}

int32_t __dravik_d_fseek_i8(int32_t unit, int64_t offset, int32_t origin) {
  return seek(unit, offset, origin);
}

int32_t __dravik_d_readchar(int32_t unit) {
  held_unit h(unit, for_kind_readchar);
  if (!h.ok()) {
    record_error(h.taken, 0);
    return -1;
  }
  for_lub* u = h.u;
  u->return_flags |= ret_err;
  if (default_connection(u, 1) != 0) {
    record_error(0, plat::crt_errno());
    clear(u->return_flags, ret_err);
    h.release();
    return -1;
  }
  const std::int32_t c = read_char(u);
  clear(u->return_flags, ret_err);
  return h.release() == 0 ? c : -1;
}

int32_t __dravik_d_writechar(int32_t unit, int32_t ch) {
  held_unit h(unit, for_kind_write_seq);
  if (!h.ok()) {
    record_error(h.taken, 0);
    return -1;
  }
  for_lub* u = h.u;
  const bool had_err = (u->return_flags & ret_err) != 0;
  u->return_flags |= ret_err;
  auto fail = [&](std::int32_t result) {
    assign(u->return_flags, ret_err, had_err);
    h.release();
    return result;
  };
  if (default_connection(u, 4) != 0 || for__discard_read_ahead(u, 0) != 0) {
    record_error(0, plat::crt_errno());
    return fail(-1);
  }
  for_shared_file* sf = u->shared_file;
  if (!formatted(u)) {
    if (for__discard_read_ahead(u, 0) != 0) return leave(u, k_write_failed);
    if (u->record_type < zrt::rt::fixed || u->record_type > zrt::rt::stream_crlf) {
      for__issue_diagnostic(zrt::err::internal_failure, 2, "for_portlib", __LINE__);
      return leave(u, zrt::err::internal_failure);
    }
    rec::start_unf_record(u);
  } else {
    if (!sf || !sf->marks[sf_nonadv_pending]) {
      if (const int r = open_fmt_record(u)) return leave(u, r);
    }
    // The record stays open for the characters and statements that follow.
    if (sf) {
      sf->marks[sf_nonadv_pending] = 1;
      sf->prompt_unit = u;
    }
  }
  // A record written during the call gets no record end.
  const std::uint8_t type = u->record_type;
  u->record_type = zrt::rt::stream;
  int message = 0;
  const std::int32_t r = write_char(u, static_cast<char>(ch & 0xFF), &message);
  u->record_type = type;
  if (message != 0) return leave(u, message);
  if (r != 0) return fail(r);
  assign(u->return_flags, ret_err, had_err);
  return h.release() == 0 ? 0 : -1;
}

int32_t COMMITQQ(const int32_t* unit) { return unit ? commit(*unit, true) : 0; }

int32_t FLUSHQQ(const int32_t* unit) { return unit ? commit(*unit, false) : 0; }

}  // extern "C"
