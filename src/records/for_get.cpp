// Record input: brings records from the handle into the unit's buffer and tells the
// transfers where the current record's data lie.
#include "records/for_get.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/codes.h"
#include "core/diagnostics.h"
#include "core/runtime.h"
#include "platform/platform.h"
#include "platform/record_io.h"
#include "records/records.h"
#include "zorbelrt/console.h"

using namespace zrt::lub;
namespace plat = zrt::plat;

namespace {

constexpr std::uint64_t k_chunk = 131072;

bool formatted(const for_lub* u) { return (u->open_flags & open_formatted) != 0; }
bool is_var(const for_lub* u) {
  return u->record_type == zrt::rt::variable || u->record_type == zrt::rt::variable_split;
}
bool seekable(const for_lub* u) { return (u->return_flags & ret_seekable_disk) != 0; }
bool reads_stdin(const for_lub* u) { return u->handle == plat::std_handle(0); }

std::int32_t get32(const char* p, bool big) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  // The words are little-endian in the file unless the unit reverses them.
  if (big != (std::endian::native == std::endian::big)) v = __builtin_bswap32(v);
  return static_cast<std::int32_t>(v);
}

// The message for a failed read, from the system's error.
int read_failure(for_lub* u) {
  const std::uint32_t e = plat::last_error();
  if (e == plat::err_operation_aborted) plat::yield_processor();
  u->os_error = e;
  if (e == plat::err_handle_eof) return zrt::err::end_of_file;
  if (e == plat::err_broken_pipe && reads_stdin(u)) return zrt::err::end_of_file;
  return zrt::err::read_failed;
}

int nothing_read(const for_lub* u) { return (u->unit == -4 && for__this_image() > 1) ? 781 : 24; }

void empty_state(for_lub* u) {
  u->io_flags &= static_cast<std::uint8_t>(~io_read_ahead);
  u->next_record = nullptr;
  u->cursor = u->data_end = u->read_ahead_end = u->buffer;
  u->record_length = 0;
}

// Doubles the buffer (at most to the 2 GiB ceiling) when it is smaller than `want`; every
// pointer into it moves along and the guard is put back.  Callers grow only when the
// buffer is full of data read, so a length word never sizes it.  0, 22 at the ceiling, 98.
int grow(for_lub* u, std::uint64_t want) {
  if (want <= u->buffer_size) return 0;
  if (u->buffer_size >= zrt::records::max_buffer_size) return zrt::err::input_record_too_long;
  std::uint64_t size = u->buffer_size ? u->buffer_size * 2 : std::max<std::uint64_t>(want, 64);
  size = std::min(size, zrt::records::max_buffer_size);
  char* const old = u->buffer;
  void* block = old;
  if (for__vm_realloc(size + 16, &block,
                      old ? static_cast<std::int64_t>(u->buffer_size + 16) : 0) != 0 ||
      !block)
    return zrt::err::no_buffer_memory;
  char* nb = static_cast<char*>(block);
  auto move = [&](char*& p) {
    if (p) p = nb + (p - old);
  };
  if (old) {
    move(u->cursor);
    move(u->data_end);
    move(u->read_ahead_end);
    move(u->next_record);
    move(u->record_start);
    move(u->output_high);
    move(u->buffered_end);
  } else {
    u->cursor = u->data_end = u->read_ahead_end = u->record_start = nb;
  }
  u->buffer = nb;
  u->buffer_size = size;
  u->record_size = std::max(u->record_size, size);
  std::memcpy(nb + size, zrt::records::buffer_guard, 16);
  return 0;
}

// Makes `need` bytes from *at available in the buffer: moves them to the buffer start when
// the buffer's end is reached, grows it when allowed (VARIABLE records) and reads more.
// 0; 24 when nothing at all came; 39 when the file ends inside the bytes; 22, 98.
int ensure(for_lub* u, char** at, std::uint64_t need, bool may_grow) {
  char* p = *at;
  while (static_cast<std::uint64_t>(u->read_ahead_end - p) < need) {
    const std::uint64_t have = static_cast<std::uint64_t>(u->read_ahead_end - p);
    if (p != u->buffer && static_cast<std::uint64_t>(u->buffer + u->buffer_size - p) < need) {
      std::memmove(u->buffer, p, static_cast<std::size_t>(have));
      p = u->buffer;
      u->read_ahead_end = p + have;
      // The unread bytes begin at the buffer start now, also for a reader that fails here.
      if (u->next_record) u->next_record = p;
    }
    if (u->read_ahead_end == u->buffer + u->buffer_size) {
      if (!may_grow) return zrt::err::input_record_too_long;
      const std::ptrdiff_t off = p - u->buffer;
      if (const int r = grow(u, static_cast<std::uint64_t>(off) + need)) return r;
      p = u->buffer + off;
    }
    std::uint64_t got = 0;
    char* to = u->read_ahead_end;
    const std::uint64_t room = static_cast<std::uint64_t>(u->buffer + u->buffer_size - to);
    if (!for__read_file(u->handle, to, room, &got, 0, 0, reads_stdin(u) ? 0 : 1, u)) {
      *at = p;
      return read_failure(u);
    }
    u->read_ahead_end = to + got;
    if (got == 0) {
      *at = p;
      return have == 0 ? nothing_read(u) : 39;
    }
  }
  *at = p;
  return 0;
}

// The end of a record, for every type.
int record_tail(for_lub* u) {
  u->pending_skip = 0;
  if (u->record_type == zrt::rt::stream_lf || u->record_type == zrt::rt::stream_crlf) {
    if (u->data_end > u->cursor && u->data_end[-1] == '\r') --u->data_end;
    if (u->stmt->xfer_flags & xfer_strip_trailing_cr)
      while (u->data_end > u->cursor && u->data_end[-1] == '\r') --u->data_end;
  }
  if (u->record_type == zrt::rt::fixed && formatted(u) && (u->option_flags & opt_alt_defaults) &&
      (u->access_flags & acc_direct) && u->data_end - u->cursor >= 2)
    u->data_end -= 2;
  u->record_length = static_cast<std::uint64_t>(u->read_ahead_end - u->cursor);
  // Unformatted STREAM data have no records: a lone 0x1A byte there is data.
  const bool ctrl_z_applies = formatted(u) || u->record_type == zrt::rt::variable_split;
  if (ctrl_z_applies && u->data_end - u->cursor == 1 && *u->cursor == 0x1A) {
    ++u->record_number;
    u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
    return zrt::err::end_of_file;
  }
  return 0;
}

// Passes over the part of a streamed record that the transfer did not take.
int finish_streamed(for_lub* u) {
  if (!(u->record_flags & rec_streamed)) return 0;
  return for__get_unf_data(u, nullptr, ~std::uint64_t{0} >> 1);
}

int terminated_record(for_lub* u) {
  const char term = u->record_type == zrt::rt::stream_cr ? '\r' : '\n';
  const bool ahead = (u->io_flags & io_read_ahead) && u->next_record;
  if (ahead) {
    char* p = u->next_record;
    char* t =
        static_cast<char*>(std::memchr(p, term, static_cast<std::size_t>(u->read_ahead_end - p)));
    if (t) {
      u->cursor = u->record_start = p;
      u->data_end = t;
      u->next_record = t + 1;
      return record_tail(u);
    }
  }
  // Keep the partial record and read after it.
  std::uint64_t part = 0;
  if (ahead) {
    part = static_cast<std::uint64_t>(u->read_ahead_end - u->next_record);
    std::memmove(u->buffer, u->next_record, static_cast<std::size_t>(part));
  }
  u->read_ahead_end = u->buffer + part;
  u->next_record = u->buffer;
  u->io_flags |= io_read_ahead;
  const bool std_in = reads_stdin(u);
  const int ftype = plat::handle_file_type(u->handle);
  const bool console = ftype == plat::file_type_char;
  enum { byte_at_a_time, record_sized, fill } mode = fill;
  if (std_in && !console && !(u->format_flags & fmt_no_handle))
    mode = (seekable(u) || ftype == plat::file_type_disk) ? record_sized : byte_at_a_time;
  char* search = u->buffer;
  char* found = static_cast<char*>(std::memchr(search, term, static_cast<std::size_t>(part)));
  while (!found) {
    if (u->read_ahead_end == u->buffer + u->buffer_size) {
      const std::ptrdiff_t s = search - u->buffer;
      if (const int r = grow(u, u->buffer_size * 2)) return r;
      search = u->buffer + s;
      u->next_record = u->buffer;
    }
    char* to = u->read_ahead_end;
    const std::uint64_t room = static_cast<std::uint64_t>(u->buffer + u->buffer_size - to);
    std::uint64_t ask = room;
    if (mode == byte_at_a_time)
      ask = 1;
    else if (mode == record_sized && u->record_size)
      ask = std::min<std::uint64_t>(room, u->record_size);
    std::uint64_t got = 0;
    if (!for__read_file(u->handle, to, ask, &got, 0, 0, std_in ? 0 : 1, u)) {
      const int r = read_failure(u);
      if (r == 24 && to > u->buffer) break;  // a last line without terminator
      return r;
    }
    u->read_ahead_end = to + got;
    if (got == 0) {
      if (to == u->buffer) {
        empty_state(u);
        return nothing_read(u);
      }
      break;  // the file ends after a line without terminator
    }
    found = static_cast<char*>(std::memchr(to, term, static_cast<std::size_t>(got)));
    // A console line that came without its terminator is complete.
    if (!found && got < ask && console) break;
    search = to + got;
  }
  u->cursor = u->record_start = u->buffer;
  if (found) {
    u->data_end = found;
    u->next_record = found + 1;
  } else {
    u->data_end = u->read_ahead_end;
    u->next_record = u->read_ahead_end;
  }
  if (std_in && mode == record_sized && u->read_ahead_end > u->next_record) {
    const std::int64_t back = u->read_ahead_end - u->next_record;
    if (!plat::seek_handle(u->handle, -back, 1, nullptr)) {
      u->os_error = plat::last_error();
      return zrt::err::read_failed;
    }
    u->read_ahead_end = u->next_record;
  }
  return record_tail(u);
}

bool single_big_item(const for_lub* u, const std::uint8_t* desc, const std::uint64_t* slots) {
  if (!desc) return false;
  // An empty list (no slots): the record is passed over.  An end code has no entry after it.
  if (desc[0] == 1 || desc[0] == 2) return desc[0] == 1 && slots == nullptr;
  if (desc[2] != 1 && desc[2] != 2) return false;
  if (desc[1] == 7) return true;
  return desc[1] == 5 && slots && slots[0] >= u->buffer_size;
}

int framed_record(for_lub* u, const std::uint8_t* desc, const std::uint64_t* slots) {
  const bool ahead = (u->io_flags & io_read_ahead) && u->next_record &&
                     u->next_record >= u->buffer && u->next_record <= u->read_ahead_end;
  char* p = ahead ? u->next_record : u->buffer;
  if (!ahead) u->read_ahead_end = u->buffer;
  u->io_flags |= io_read_ahead;
  std::uint64_t skip = 0;
  if (u->record_flags & rec_trailer_pending) {
    skip = 4;
    u->record_flags &= static_cast<std::uint8_t>(~rec_trailer_pending);
  }
  const bool big = (u->io_flags & io_byte_swap) != 0;
  const std::uint64_t header = u->record_type == zrt::rt::fixed ? 0 : is_var(u) ? 4 : 2;
  if (const int r = ensure(u, &p, skip + std::max<std::uint64_t>(header, 1), false); r != 0) {
    if (r == zrt::err::input_record_too_long) return zrt::err::read_failed;
    // The end of the file is clean only right after the last record; a cut length word
    // or trailer is a damaged record.
    if (r == zrt::err::read_failed)
      return static_cast<std::uint64_t>(u->read_ahead_end - p) == skip ? zrt::err::end_of_file
                                                                       : zrt::err::read_failed;
    return r;
  }
  p += skip;
  std::uint64_t len = 0, total = 0;
  bool continued = false;
  if (u->record_type == zrt::rt::fixed) {
    len = total = u->record_size;
  } else if (is_var(u)) {
    const std::int32_t w = get32(p, big);
    if (w == INT32_MIN) return zrt::err::read_failed;
    continued = w < 0;
    len = static_cast<std::uint64_t>(w < 0 ? -static_cast<std::int64_t>(w) : w);
    total = len + 8;
  } else {
    if (const int r = ensure(u, &p, 2, false))
      return r == zrt::err::input_record_too_long ? zrt::err::read_failed : r;
    const unsigned l = static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8);
    if (l == 1) {
      if (ensure(u, &p, 3, false) == 0 && p[2] == 0x1A) {
        ++u->record_number;
        return zrt::err::end_of_file;
      }
      return zrt::err::segmented_format;
    }
    if (l < 2) return zrt::err::segmented_format;
    len = l;
    total = 2 + l + (l & 1);
  }
  if (is_var(u) && u->access_class == 11) {
    const std::uint64_t in_buf = static_cast<std::uint64_t>(u->read_ahead_end - p) - 4;
    const bool whole = in_buf >= len + 4 && !continued;
    const bool buffered_file = (u->buffer_flags & buf_buffered_file) != 0;
    bool stream = (len > (u->block_size ? u->block_size : k_chunk) && !buffered_file) ||
                  (buffered_file && (u->buffer_flags & buf_threshold_set));
    if (!whole && len + 8 >= u->buffer_size && !(u->option_flags & opt_cc_fortran_tty) &&
        single_big_item(u, desc, slots)) {
      stream = true;
      if (desc && desc[0] != 1) u->record_flags |= rec_first_piece_pending;
    }
    // A pipe cannot take back bytes read past the data: such a record is gathered.
    if (stream && !whole && (in_buf < len || seekable(u))) {
      // The data come straight from the file; what the buffer holds is their start.
      u->record_flags |= rec_streamed;
      if (continued)
        u->record_flags |= rec_subrec_continued;
      else
        u->record_flags &= static_cast<std::uint8_t>(~rec_subrec_continued);
      u->cursor = u->record_start = p + 4;
      const std::uint64_t avail = std::min(in_buf, len);
      u->data_end = u->cursor + avail;
      u->subrecord_left = len - avail;
      u->next_record = nullptr;
      u->io_flags &= static_cast<std::uint8_t>(~io_read_ahead);
      if (avail < len) {
        u->read_ahead_end = u->data_end;
        u->record_flags |= rec_trailer_pending;
      } else {
        // The subrecord's end is in the buffer: the trailing word (and the next leading
        // word of a continued record) follow there or in the file.
        const std::uint64_t after = in_buf - avail;
        u->record_flags |= rec_trailer_pending;
        if (after > 0) {
          // Give the bytes after the data back to the file when it can be positioned.
          if (!plat::seek_handle(u->handle, -static_cast<std::int64_t>(after), 1, nullptr)) {
            u->os_error = plat::last_error();
            return zrt::err::read_failed;
          }
        }
        u->read_ahead_end = u->data_end;
      }
      u->pending_skip = 0;
      u->record_length = static_cast<std::uint64_t>(u->data_end - u->cursor);
      return 0;
    }
  }
  if (u->record_type != zrt::rt::fixed && !is_var(u) && total > u->buffer_size)
    return zrt::err::input_record_too_long;
  if (u->record_type == zrt::rt::fixed && u->stmt->item_data && u->stmt->item_data_len == len) {
    // The record goes straight into the item that is its whole length: what the read-ahead
    // holds of it first, the rest from the file.
    const std::uint64_t have = std::min(static_cast<std::uint64_t>(u->read_ahead_end - p), len);
    std::memcpy(u->stmt->item_data, p, static_cast<std::size_t>(have));
    if (have < len) {
      std::uint64_t got = 0;
      char* rest = static_cast<char*>(u->stmt->item_data) + have;
      if (!for__read_file(u->handle, rest, len - have, &got, 0, 0, reads_stdin(u) ? 0 : 1, u))
        return read_failure(u);
      if (got < len - have) return zrt::err::read_failed;
    }
    p += have;
    if (have < len) u->read_ahead_end = p;
    u->record_flags |= rec_from_item;
    u->cursor = u->record_start = u->data_end = u->next_record = p;
    u->pending_skip = 0;
    u->record_length = static_cast<std::uint64_t>(u->read_ahead_end - p);
    return 0;
  }
  if (u->record_type == zrt::rt::fixed && total > u->buffer_size)
    return zrt::err::input_record_too_long;
  if (const int r = ensure(u, &p, total, is_var(u)))
    return r == zrt::err::end_of_file ? zrt::err::read_failed : r;
  char* data = p + header;
  char* data_end = data + len;
  char* next = p + total;
  // A trailing length word that disagrees with its leading one is a damaged record.
  auto magnitude = [](std::int32_t w) {
    return static_cast<std::uint64_t>(w < 0 ? -static_cast<std::int64_t>(w) : w);
  };
  std::uint64_t piece = len;
  while (continued) {
    // Join the next subrecord: its data take the place of the trailing and leading words.
    const std::uint64_t off = static_cast<std::uint64_t>(data_end - p);
    if (const int r = ensure(u, &p, off + 8, true))
      return r == zrt::err::end_of_file ? zrt::err::read_failed : r;
    if (magnitude(get32(p + off, big)) != piece) return zrt::err::read_failed;
    const std::int32_t w = get32(p + off + 4, big);
    if (w == INT32_MIN) return zrt::err::read_failed;
    continued = w < 0;
    const std::uint64_t more =
        static_cast<std::uint64_t>(w < 0 ? -static_cast<std::int64_t>(w) : w);
    if (const int r = ensure(u, &p, off + 8 + more + 4, true))
      return r == zrt::err::end_of_file ? zrt::err::read_failed : r;
    char* d = p + off;
    std::memmove(d, d + 8, static_cast<std::size_t>(u->read_ahead_end - (d + 8)));
    u->read_ahead_end -= 8;
    data = p + header;
    data_end = d + more;
    next = data_end + 4;
    piece = more;
  }
  if (is_var(u) && magnitude(get32(data_end, big)) != piece) return zrt::err::read_failed;
  u->record_flags &= static_cast<std::uint8_t>(~(rec_streamed | rec_subrec_continued));
  u->cursor = u->record_start = data;
  u->data_end = data_end;
  u->next_record = next;
  u->subrecord_left = 0;
  return record_tail(u);
}

// Reads n bytes at byte `at` of the unit's file in chunks of its block size, without
// a seek of its own; a short chunk is the end of the file.  The handle stands after the
// bytes read, as after a seek and for__read_file.
bool read_dir_bytes(for_lub* u, std::int64_t at, char* dst, std::uint64_t n, std::uint64_t* got) {
  *got = 0;
  // The windowed console reads through its window library, which a console lacks.
  if (for__tessera_mode) [[unlikely]]
    return for__tessera_stub_m1_i4() >= 0;
  plat::set_last_error(0);
  const std::uint64_t chunk = u->block_size ? u->block_size : k_chunk;
  while (*got < n) {
    const std::uint64_t ask = std::min(chunk, n - *got);
    std::size_t g = 0;
    const bool ok = plat::read_handle_at(u->handle, at + static_cast<std::int64_t>(*got),
                                         dst + *got, static_cast<std::size_t>(ask), &g);
    *got += g;
    if (!ok) return false;
    if (g < ask) break;
  }
  return true;
}

}  // namespace

extern "C" {

bool for__read_file(void* handle, void* buffer, std::uint64_t n, std::uint64_t* got, std::int32_t,
                    std::int32_t, std::int64_t kind, for_lub* u) {
  *got = 0;
  // The windowed console reads through its window library, which a console lacks.
  if (for__tessera_mode) [[unlikely]]
    return for__tessera_stub_m1_i4() >= 0;
  if (u && u->unit == -4 && for__this_image() > 1) return true;
  plat::set_last_error(0);
  const std::uint64_t chunk = u && u->block_size ? u->block_size : k_chunk;
  char* p = static_cast<char*>(buffer);
  if (n > chunk && kind != 0) {
    while (*got < n) {
      const std::uint64_t ask = std::min(chunk, n - *got);
      std::size_t g = 0;
      if (!plat::read_handle(handle, p + *got, static_cast<std::size_t>(ask), &g)) return false;
      *got += g;
      if (g < ask) break;
    }
    return true;
  }
  std::size_t g = 0;
  const bool ok = plat::read_handle(handle, p, static_cast<std::size_t>(n), &g);
  *got = g;
  return ok;
}

int for__get_seq_record(for_lub* u, const std::uint8_t* desc, const std::uint64_t* slots) {
  if (u->unit == -4 && for__this_image() > 1) return zrt::err::star_read_off_image_one;
  if ((u->format_flags & fmt_byte_blocked) && (u->naming_flags & name_flush_needed)) {
    if (const int r = for__wseq_flush_pending(u)) return r;
    u->naming_flags &= static_cast<std::uint8_t>(~name_flush_needed);
  }
  if (u->io_flags & io_out_buffered) {
    if (for__write_output(u, nullptr, 0) < 0) return zrt::err::write_failed;
    empty_state(u);
  }
  if (for_shared_file* sf = u->shared_file) {
    if (formatted(u) && sf->marks[sf_line_owed]) {
      for_lub* w = sf->line_unit ? sf->line_unit : u;
      if (for__write_output(w, "\n", 1) < 0) return zrt::err::write_failed;
      sf->marks[sf_line_owed] = sf->marks[sf_line_open] = sf->marks[sf_prompt_shown] = 0;
    } else {
      sf->marks[sf_line_open] = sf->marks[sf_prompt_shown] = 0;
    }
  }
  if (!u->buffer || u->buffer_size == 0) {
    if (const int r = grow(u, 1024)) return r;
    empty_state(u);
  }
  if (const int r = finish_streamed(u)) return r;
  switch (u->record_type) {
    case zrt::rt::none:
      return zrt::err::end_of_file;
    case zrt::rt::stream: {
      if ((u->io_flags & io_read_ahead) && u->read_ahead_end > u->cursor && u->next_record &&
          u->next_record < u->read_ahead_end) {
        u->cursor = u->record_start = u->next_record;
        u->data_end = u->next_record = u->read_ahead_end;
        return record_tail(u);
      }
      // file_pos is where the buffer's bytes lie in the file: the next load follows them.
      if ((u->io_flags & io_read_ahead) && u->read_ahead_end > u->buffer)
        u->file_pos += u->read_ahead_end - u->buffer;
      std::uint64_t got = 0;
      if (u->stmt->item_data && u->stmt->item_data_len) {
        // Straight into the item; item_data_len tells how many bytes came.
        empty_state(u);
        if (!for__read_file(u->handle, u->stmt->item_data, u->stmt->item_data_len, &got, 0, 0,
                            reads_stdin(u) ? 0 : 1, u))
          return read_failure(u);
        if (got == 0) return nothing_read(u);
        u->file_pos += static_cast<std::int64_t>(got);
        u->stmt->item_data_len = got;
        u->pending_skip = 0;
        return 0;
      }
      if (!for__read_file(u->handle, u->buffer, u->buffer_size, &got, 0, 0, reads_stdin(u) ? 0 : 1,
                          u)) {
        empty_state(u);
        return read_failure(u);
      }
      if (got == 0) {
        empty_state(u);
        return nothing_read(u);
      }
      u->io_flags |= io_read_ahead;
      u->cursor = u->record_start = u->buffer;
      u->data_end = u->read_ahead_end = u->next_record = u->buffer + got;
      return record_tail(u);
    }
    case zrt::rt::stream_lf:
    case zrt::rt::stream_cr:
    case zrt::rt::stream_crlf:
      return terminated_record(u);
    case zrt::rt::fixed:
    case zrt::rt::variable:
    case zrt::rt::segmented:
    case zrt::rt::variable_split:
      return framed_record(u, desc, slots);
    default:
      for__issue_diagnostic(8, 2, "for_get", __LINE__);
      return 8;
  }
}

int for__get_dir_record(for_lub* u) {
  if (u->io_flags & io_out_buffered) {
    if (for__write_output(u, nullptr, 0) < 0) return zrt::err::write_failed;
  }
  const std::int64_t r = u->record_number;
  const std::int64_t rs = static_cast<std::int64_t>(u->record_size);
  if (rs <= 0 || r < 1) return zrt::err::nonexistent_record;
  if ((u->naming_flags & name_buffered) && u->window_end && u->window_first <= r &&
      r < u->window_end) {
    u->next_record = u->cursor = u->record_start = u->buffer + (r - u->window_first) * rs;
    u->data_end = u->cursor + rs;
    u->pending_skip = 0;
    return 0;
  }
  std::int64_t at = 0;
  if (!zrt::records::direct_record_offset(r, static_cast<std::uint64_t>(rs), &at))
    return zrt::err::record_out_of_range;
  // A record exactly as long as the buffer may go straight into the statement's item.
  const bool straight =
      u->stmt->item_data && u->stmt->item_data_len == u->buffer_size &&
      ((u->open_flags & open_unformatted) || (u->access_flags & acc_buf_growable) ||
       (u->format_flags & (fmt_byte_blocked | fmt_binary)));
  char* const into = straight ? static_cast<char*>(u->stmt->item_data) : u->buffer;
  std::uint64_t want = u->buffer_size - u->buffer_size % static_cast<std::uint64_t>(rs);
  if (want == 0) return zrt::err::read_failed;
  std::uint64_t got = 0;
  u->window_end = 0;
  if (!read_dir_bytes(u, at, into, want, &got)) {
    u->os_error = plat::last_error();
    return u->os_error == plat::err_handle_eof ? 36 : 39;
  }
  if (got < static_cast<std::uint64_t>(rs)) return zrt::err::nonexistent_record;
  if ((u->option_flags & opt_cc_fortran_tty) && u->organization == 2 &&
      (into[0] == 0x40 || into[0] == 0))
    return zrt::err::nonexistent_record;
  u->next_record = u->cursor = u->record_start = u->buffer;
  u->data_end = u->buffer + rs;
  u->file_pos = at;
  u->pending_skip = 0;
  if (straight) {
    // The buffer holds no record: nothing is served from it later.
    u->record_flags |= rec_from_item;
    u->read_ahead_end = u->buffer;
    return 0;
  }
  u->read_ahead_end = u->buffer + got;
  u->window_first = r;
  u->window_end = r + std::max<std::int64_t>(1, static_cast<std::int64_t>(got) / rs);
  return 0;
}

// Record data read straight into an item: a disk file gives them in as few reads as it
// will, not chunk by chunk as the buffer loads come.
static bool read_into_item(for_lub* u, char* out, std::uint64_t k, std::uint64_t* got) {
  if (!seekable(u) || for__tessera_mode || u->unit == -4)
    return for__read_file(u->handle, out, k, got, 0, 0, 1, u);
  *got = 0;
  plat::set_last_error(0);
  while (*got < k) {
    std::size_t g = 0;
    if (!plat::read_handle(u->handle, out + *got, static_cast<std::size_t>(k - *got), &g))
      return false;
    if (g == 0) break;
    *got += g;
  }
  return true;
}

int for__get_unf_data(for_lub* u, void* dest, std::uint64_t n) {
  char* out = static_cast<char*>(dest);
  const bool skip_all = dest == nullptr;
  const bool big = (u->io_flags & io_byte_swap) != 0;
  auto left_in_file = [&]() -> std::uint64_t { return u->subrecord_left; };
  while (n > 0) {
    if (u->cursor < u->data_end) {
      const std::uint64_t k =
          std::min<std::uint64_t>(n, static_cast<std::uint64_t>(u->data_end - u->cursor));
      if (out) {
        std::memcpy(out, u->cursor, static_cast<std::size_t>(k));
        out += k;
      }
      u->cursor += k;
      n -= k;
      continue;
    }
    if (!(u->record_flags & rec_streamed)) {
      if (skip_all) break;
      return zrt::err::too_much_data;
    }
    if (left_in_file() > 0) {
      const std::uint64_t k = std::min(n, left_in_file());
      if (out) {
        std::uint64_t got = 0;
        if (!read_into_item(u, out, k, &got)) return read_failure(u);
        if (got < k) return zrt::err::read_failed;  // the file ends inside the record
        out += k;
      } else if (seekable(u)) {
        // A damaged length word may claim more than the file holds: the skip stops at the
        // file's end as a read would, so that a later WRITE does not land past it.
        std::int64_t here = 0, end = 0;
        if (!plat::seek_handle(u->handle, 0, 1, &here) ||
            !plat::seek_handle(u->handle, 0, 2, &end) ||
            (end - here >= static_cast<std::int64_t>(k) &&
             !plat::seek_handle(u->handle, here + static_cast<std::int64_t>(k), 0, nullptr))) {
          u->os_error = plat::last_error();
          return zrt::err::read_failed;
        }
        if (end - here < static_cast<std::int64_t>(k))
          return zrt::err::read_failed;  // the file ends inside it
      } else {
        for (std::uint64_t rest = k; rest > 0;) {
          std::uint64_t got = 0;
          const std::uint64_t ask = std::min<std::uint64_t>(rest, u->buffer_size);
          if (!for__read_file(u->handle, u->buffer, ask, &got, 0, 0, 1, u)) return read_failure(u);
          if (got == 0) return zrt::err::read_failed;
          rest -= got;
        }
      }
      u->subrecord_left -= k;
      n -= k;
      continue;
    }
    if (u->record_flags & rec_subrec_continued) {
      char words[8];
      std::uint64_t got = 0;
      if (!for__read_file(u->handle, words, 8, &got, 0, 0, 1, u)) return read_failure(u);
      if (got < 8) return zrt::err::read_failed;
      const std::int32_t w = get32(words + 4, big);
      if (w == INT32_MIN) return zrt::err::read_failed;
      if (w >= 0) u->record_flags &= static_cast<std::uint8_t>(~rec_subrec_continued);
      u->subrecord_left = static_cast<std::uint64_t>(w < 0 ? -static_cast<std::int64_t>(w) : w);
      continue;
    }
    if (skip_all) break;
    return zrt::err::too_much_data;
  }
  if (skip_all && (u->record_flags & rec_streamed)) {
    // Past the trailing word too; the next record starts from an empty buffer.
    if (u->record_flags & rec_trailer_pending) {
      char word[4];
      std::uint64_t got = 0;
      if (!for__read_file(u->handle, word, 4, &got, 0, 0, 1, u)) return read_failure(u);
      if (got < 4) return zrt::err::read_failed;
    }
    u->record_flags &= static_cast<std::uint8_t>(
        ~(rec_streamed | rec_trailer_pending | rec_subrec_continued | rec_first_piece_pending));
    empty_state(u);
  }
  return 0;
}

int for__fill_unf_buffer(for_lub* u) {
  std::uint64_t got = 0;
  if (!for__read_file(u->handle, u->buffer, u->buffer_size, &got, 0, 0, 1, u))
    return read_failure(u);
  if (got == 0) return nothing_read(u);
  u->read_ahead_end = u->buffer + got;
  u->cursor = u->buffer;
  if (u->subrecord_left + 4 <= u->buffer_size && u->subrecord_left <= got) {
    u->data_end = u->buffer + u->subrecord_left;
    u->next_record = u->data_end + 4;
  } else {
    u->data_end = u->read_ahead_end;
    u->next_record = nullptr;
  }
  u->record_size = got;
  u->record_length = got;
  return 0;
}

}  // extern "C"

// As for__get_seq_record takes such a record (framed_record, record_tail).
bool zrt::records::take_held_variable_record(for_lub* u) { return take_held_variable<false>(u); }
