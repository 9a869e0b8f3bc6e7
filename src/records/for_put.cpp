// Record output: completes records in the unit's buffer in the bytes of their record type
// and carriage control, and moves them to the handle.
#include <algorithm>
#include <cstring>

#include "core/codes.h"
#include "core/diagnostics.h"
#include "core/runtime.h"
#include "platform/platform.h"
#include "platform/record_io.h"
#include "records/direct.h"
#include "records/fmt_record.h"
#include "records/held_record.h"
#include "records/for_get.h"
#include "records/records.h"
#include "zorbelrt/console.h"

using namespace zrt::lub;
namespace plat = zrt::plat;

namespace zrt::records {
// Upper bound on the data bytes of one subrecord, read afresh by each call of
// for__wseq_put_subrecord. It does not count the length words: the first subrecord is given this
// limit plus 4, because its bytes arrive with their leading word in front.
std::uint64_t subrecord_limit = default_subrecord_limit;

// The cut falls where the handle stands, so the callers write the record first. The platform's
// error code is kept in the unit when the cut fails on a handle that is not a standard one.
int cut_after_record(for_lub* u) {
  if (plat::set_end_of_file(u->handle)) return 0;
  // A standard handle is the parent's to shape: one that refuses the cut (a file that a
  // Unix shell redirected, under Wine) still took the record's bytes.
  if (plat::is_std_handle(u->handle)) return 0;
  u->os_error = plat::last_error();
  return zrt::err::write_failed;
}
// Fifteen '#' and a zero byte, copied right behind the buffer at buffer + buffer_size. Buffer
// blocks are therefore allocated 16 bytes larger than buffer_size, and for__check_read_buffer
// takes a changed guard as a sign that something wrote past the end.
const char buffer_guard[16] = {'#', '#', '#', '#', '#', '#', '#', '#',
                               '#', '#', '#', '#', '#', '#', '#', '\0'};

// Lays out an empty record behind any records still held in the buffer. The switch decides how
// many bytes are set aside for framing, and place_unf_record then receives the start, the first
// data byte, the end of the data and the limit set by the buffer. An unknown record type is
// reported and changes nothing but the ready mark.
int start_unf_record(for_lub* u, const char* source) {
  u->record_flags &= static_cast<std::uint8_t>(~rec_area_ready);
  char* start = u->buffered_end ? u->buffered_end : u->buffer;
  char* data = start;
  char* end = start + u->record_size;
  switch (u->record_type) {
    case zrt::rt::fixed:
    case zrt::rt::stream:
      break;
    case zrt::rt::variable:
    case zrt::rt::variable_split:
      // The leading length word stays zero until the record is completed and its length is known.
      // record_size counts both length words here: with a record_size of 108 the data run from
      // byte 4 up to byte 104, which is 100 bytes, and the trailing word takes the last four.
      std::memset(start, 0, 4);
      data = start + 4;
      end = start + u->record_size - 4;
      break;
    case zrt::rt::segmented:
      // Bytes 0 and 1 will hold the segment's length, and bit 0 of byte 2 marks the first segment,
      // which give_up_torn looks at later. Unlike the VARIABLE forms, record_size does not include
      // this four-byte header, so the end is counted from data.
      start[0] = start[1] = 0;
      start[2] = 1;  // first segment
      start[3] = 0;
      data = start + 4;
      end = data + u->record_size;
      break;
    case zrt::rt::stream_lf:
    case zrt::rt::stream_cr:
    case zrt::rt::stream_crlf:
      end = start + u->record_size - 1;
      break;
    default:
      for__issue_diagnostic(zrt::err::internal_failure, 2, source, __LINE__);
      return zrt::err::internal_failure;
  }
  char* limit = u->buffer + u->buffer_size;
  // A VARIABLE record's trailing word stays inside the buffer, also for an area that starts
  // behind held records near its end.
  if ((u->record_type == zrt::rt::variable || u->record_type == zrt::rt::variable_split) &&
      limit - 4 >= data)
    limit -= 4;
  zrt::records::place_unf_record(u, start, data, end, limit);
  // These marks describe how the previous record was written. Left set, they would make the new
  // record's length words negative or keep its leading word from being filled in.
  u->record_flags &= static_cast<std::uint8_t>(
      ~(rec_written_through | rec_header_final | rec_subrec_continued | rec_from_item));
  u->record_flags |= rec_first_piece_pending;
  u->stmt->item_data = nullptr;
  u->stmt->item_data_len = 0;
  return 0;
}

}  // namespace zrt::records

namespace {

constexpr std::uint64_t k_chunk = 131072;
// Whatever moves or fills a record area takes back the list-directed WRITE's ready mark.
constexpr std::uint8_t k_not_ready = static_cast<std::uint8_t>(~rec_area_ready);

// Largest number of bytes asked for in one write: the unit's block size, or 131072 when there is
// no unit or its block size is zero. It is never zero, which the chunk loops need in order to
// advance.
std::uint64_t chunk_of(const for_lub* u) { return u && u->block_size ? u->block_size : k_chunk; }

bool is_var(const for_lub* u) {
  return u->record_type == zrt::rt::variable || u->record_type == zrt::rt::variable_split;
}
bool formatted(const for_lub* u) { return (u->open_flags & open_formatted) != 0; }
bool unformatted(const for_lub* u) { return (u->open_flags & open_unformatted) != 0; }

// Stores the word byte by byte, so the result does not depend on the host's byte order. For v =
// 0x0102 the bytes are 02 01 00 00, or 00 00 01 02 when big is set. Shifting an unsigned value
// also keeps negated lengths well defined.
void put32(char* p, std::uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) p[big ? 3 - i : i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Writes every byte of one request, chunk by chunk; the console path of standard output
// goes through the C runtime's _write.  A write that makes no progress is a failure.
// *written counts every byte that reached the file, those of a failed chunk included.
bool raw_write(plat::os_handle h, const char* p, std::uint64_t n, std::uint64_t chunk,
               std::uint64_t* written) {
  *written = 0;
  plat::ignore_broken_pipe();
  // Both tests are needed: a standard output redirected to a file or a pipe has the right handle
  // but the wrong type, and is written like any other file.
  const bool console =
      h == plat::std_handle(1) && plat::handle_file_type(h) == plat::file_type_char;
  if (!console && n > 0 && n <= chunk) {
    // A request of one chunk goes out in one write as a rule; a short write goes on below.
    std::size_t d = 0;
    if (!plat::write_once(h, p, static_cast<std::size_t>(n), &d)) return false;
    if (d == n) {
      *written = n;
      return true;
    }
    // A write can succeed and still take nothing. An error code is set then if none is present, so
    // that the caller's call to failed finds a reason to record.
    if (d == 0) {
      if (plat::last_error() == 0) plat::set_last_error(29);  // write fault
      return false;
    }
    // The rest of a short write goes through the loop below. With n = 1000 and 400 bytes taken, p
    // moves on by 400, n becomes 600 and *written starts at 400.
    p += d;
    n -= d;
    *written = d;
  }
  while (n > 0) {
    const std::uint64_t ask = std::min(n, chunk);
    std::uint64_t done = 0;
    if (console) {
      // A hook installed by the host takes the place of the C runtime's write. A zero or negative
      // result leaves done at 0, and a partial one leaves it below ask; in both cases the loop
      // below sends the remainder with write_once.
      const int w = for__host_write ? for__host_write(1, p, static_cast<unsigned>(ask))
                                    : plat::crt_write(1, p, static_cast<unsigned>(ask));
      if (w > 0) done = static_cast<std::uint64_t>(w);
    }
    // Repeats until the whole chunk is out. Both failure exits add done to *written first, since
    // the callers use that count to tell which records reached the file.
    while (done < ask) {
      std::size_t d = 0;
      if (!plat::write_once(h, p + done, static_cast<std::size_t>(ask - done), &d)) {
        *written += done;
        return false;
      }
      if (d == 0) {
        if (plat::last_error() == 0) plat::set_last_error(29);  // write fault
        *written += done;
        return false;
      }
      done += d;
    }
    p += ask;
    n -= ask;
    *written += ask;
  }
  return true;
}

// raw_write of several pieces in their order, gathered into as few calls as the handle
// allows; the console path writes them one by one.
bool raw_write_gather(plat::os_handle h, plat::write_piece* pieces, int count, std::uint64_t chunk,
                      std::uint64_t* written) {
  *written = 0;
  plat::ignore_broken_pipe();
  if (h == plat::std_handle(1) && plat::handle_file_type(h) == plat::file_type_char) {
    for (int i = 0; i < count; ++i) {
      std::uint64_t w = 0;
      const bool ok =
          raw_write(h, static_cast<const char*>(pieces[i].data), pieces[i].len, chunk, &w);
      *written += w;
      if (!ok) return false;
    }
    return true;
  }
  int i = 0;
  while (i < count) {
    // Empty pieces are stepped over before the call. If nothing but empty pieces were left, the
    // write would report zero bytes and be taken for a failure.
    if (pieces[i].len == 0) {
      ++i;
      continue;
    }
    std::size_t d = 0;
    if (!plat::write_gather(h, pieces + i, count - i, &d)) return false;
    if (d == 0) {
      if (plat::last_error() == 0) plat::set_last_error(29);  // write fault
      return false;
    }
    *written += d;
    // Turns the byte count into a place among the pieces. With pieces of 4, 100 and 4 bytes and d
    // = 50, the first is used up, 46 bytes remain for the second, and that one is shortened to its
    // last 54. The caller's array is changed by this.
    for (; i < count && d >= pieces[i].len; ++i) d -= pieces[i].len;
    if (i < count) {
      pieces[i].data = static_cast<const char*>(pieces[i].data) + d;
      pieces[i].len -= d;
    }
  }
  return true;
}

// raw_write at byte `at` of a file, without a seek of its own: the handle ends where a
// seek and raw_write would have left it.
bool raw_write_at(plat::os_handle h, std::int64_t at, const char* p, std::uint64_t n,
                  std::uint64_t chunk, std::uint64_t* written) {
  *written = 0;
  plat::ignore_broken_pipe();
  while (n > 0) {
    const std::uint64_t ask = std::min(n, chunk);
    std::size_t d = 0;
    // The offset is worked out from *written, which grows by whole chunks, so at itself stays the
    // start of the request. After a failure the part of the chunk that did go out is still
    // counted.
    if (!plat::write_handle_at(h, at + static_cast<std::int64_t>(*written), p, ask, &d)) {
      if (d < ask && plat::last_error() == 0) plat::set_last_error(29);  // write fault
      *written += d;
      return false;
    }
    p += ask;
    n -= ask;
    *written += ask;
  }
  return true;
}

// After a failed write: an absent standard output is not an error.
int failed(for_lub* u) {
  // The error code belongs to the last platform call, so no other platform call may come between
  // the failed write and this one. The result 0 for an absent standard output is not negative, and
  // callers that test for less than zero carry on as if the record had been written.
  const std::uint32_t e = plat::last_error();
  if (e == plat::err_invalid_handle &&
      (u == nullptr || u->std_handle_kind == 1 || u->handle == plat::std_handle(1)))
    return 0;
  if (u) u->os_error = e;
  return -1;
}

// Moves the two positions after a write. written counts everything sent, fresh just the new
// record's bytes, because held records were added to current_pos when they were put in the buffer.
// With 300 held bytes and a record of 100, file_pos grows by 400 and current_pos by 100. A unit
// that keeps its own file position has both equal.
void advance(for_lub* u, std::uint64_t written, std::uint64_t fresh) {
  u->file_pos += static_cast<std::int64_t>(written);
  if (u->naming_flags & name_own_file_position)
    u->current_pos = u->file_pos;
  else
    u->current_pos += static_cast<std::int64_t>(fresh);
}

// After a failed write of the held records: the first `reached` bytes are in the file, so
// they leave the held area and a later write sends only the rest.
void drop_written(for_lub* u, std::uint64_t reached) {
  // buffered_end must not be null here, since the held length is measured from it. The cursor and
  // the record start end up behind what remains, so a record that was being built there is
  // dropped.
  u->record_flags &= k_not_ready;
  const auto held = static_cast<std::uint64_t>(u->buffered_end - u->buffer);
  // reached can be larger than the held length, because one write may carry the held records
  // together with the new one. All held records are in the file then and the buffer becomes empty.
  if (reached >= held) {
    u->buffered_end = nullptr;
    u->io_flags &= static_cast<std::uint8_t>(~io_out_buffered);
    u->cursor = u->record_start = u->output_high = u->buffer;
    return;
  }
  if (reached == 0) return;
  // With 300 bytes held and 120 in the file, the last 180 move to the buffer's start and
  // buffered_end falls back by 120. The source and the target may overlap, which calls for
  // memmove.
  std::memmove(u->buffer, u->buffer + reached, static_cast<std::size_t>(held - reached));
  u->buffered_end -= reached;
  u->cursor = u->record_start = u->output_high = u->buffered_end;
}

// Writes the buffered records from the buffer start to buffered_end.
int write_held(for_lub* u) {
  // Returns 1 when everything went out or nothing was held, and otherwise the result of failed: 0
  // for an absent standard output, -1 for an error. It does not move the cursor or the record
  // start after success; that is left to the caller.
  u->record_flags &= k_not_ready;
  if (!u->buffered_end || u->buffered_end <= u->buffer) {
    u->buffered_end = nullptr;
    u->io_flags &= static_cast<std::uint8_t>(~io_out_buffered);
    return 1;
  }
  std::uint64_t w = 0;
  const bool ok =
      raw_write(u->handle, u->buffer, static_cast<std::uint64_t>(u->buffered_end - u->buffer),
                chunk_of(u), &w);
  // Only file_pos takes the bytes. current_pos already counted them when the records were held,
  // except in a unit with its own file position, where it follows file_pos.
  u->file_pos += static_cast<std::int64_t>(w);
  if (u->naming_flags & name_own_file_position) u->current_pos = u->file_pos;
  if (!ok) {
    drop_written(u, w);
    return failed(u);
  }
  u->buffered_end = nullptr;
  u->io_flags &= static_cast<std::uint8_t>(~io_out_buffered);
  return 1;
}

// Fills from the record start to data_end with blanks, so that positions skipped by a later
// formatted record read as blanks. A data_end that is null or lies past the buffer blanks nothing.
void blank_area(for_lub* u) {
  char* from = u->record_start ? u->record_start : u->buffer;
  const char* limit = u->buffer + u->buffer_size;
  char* to = u->data_end && u->data_end <= limit ? u->data_end : from;
  if (to > from) std::memset(from, ' ', static_cast<std::size_t>(to - from));
}

// The record area starts again after a record went out (or was kept in the buffer).
void next_area(for_lub* u, bool blanks) {
  // While records are held, the new area begins right after them and data_end has been set by
  // for__write_output. With nothing held, it begins at the buffer's start with a full record_size.
  // In both cases data_end is brought back inside the buffer.
  char* start = (u->io_flags & io_out_buffered) && u->buffered_end ? u->buffered_end : u->buffer;
  u->cursor = u->record_start = u->output_high = start;
  if (!(u->io_flags & io_out_buffered)) u->data_end = u->buffer + u->record_size;
  if (u->data_end > u->buffer + u->buffer_size) u->data_end = u->buffer + u->buffer_size;
  if (blanks) blank_area(u);
  u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
}

// The request is cleared before the cut is tried, so one request leads to one attempt even if that
// attempt fails.
int truncate_after(for_lub* u) {
  if (!(u->io_flags & io_truncate_pending)) return 0;
  u->io_flags &= static_cast<std::uint8_t>(~io_truncate_pending);
  return zrt::records::cut_after_record(u);
}

using zrt::records::fills_buffer;

// Whether a record may stand torn in front of the next: the framed unformatted forms.
bool framed(const for_lub* u) {
  return !(u->open_flags & open_formatted) && u->record_type != zrt::rt::stream &&
         u->record_type != zrt::rt::none && !(u->access_flags & acc_stream);
}

// After a write of the n bytes at d failed with `w` bytes on the file, the first `before`
// of them held records written ahead of d: a record cut short is taken out of the file
// again, so that the next record written follows whole ones.  Where that cannot be done,
// the unit of a framed form writes nothing more (no reader could pass the torn record).
void give_up_torn(for_lub* u, const char* d, std::uint64_t n, std::uint64_t before,
                  std::uint64_t w) {
  if (u->access_flags & acc_direct) return;  // records of fixed slots, written by position
  const bool through = (u->record_flags & rec_written_through) != 0;
  // Takes the held records out of the count. If 340 bytes reached the file and 300 of them were
  // held records, 40 belong to the torn record; if only 200 did, none do.
  const std::uint64_t fresh = w > before ? w - before : 0;
  auto refuse = [&] {
    if (framed(u)) u->status_flags |= st_torn_record;
  };
  // The start of the record is known for a record written through in one subrecord, and for
  // bytes that begin a record; a SEGMENTED record's later segment follows earlier ones.
  if ((through && u->subrecord_count != 0) || u->access_class == zrt::ac::byte_blocked ||
      (!through && u->record_type == zrt::rt::segmented && n >= 4 && !(d[2] & 1))) {
    refuse();
    return;
  }
  // The torn part lies within the held records in this case. drop_written keeps their remainder,
  // and the next write continues exactly where the file stops, so nothing has to be taken back.
  if (!through && fresh == 0) return;
  std::int64_t here = 0;
  if (!(u->return_flags & ret_seekable_disk) || !plat::seek_handle(u->handle, 0, 1, &here)) {
    refuse();
    return;
  }
  // A record written through has its start noted in record_file_pos, which also covers bytes put
  // out by earlier calls. For other records the start is found by going back over the fresh bytes.
  const std::int64_t start = through ? static_cast<std::int64_t>(u->record_file_pos)
                                     : here - static_cast<std::int64_t>(fresh);
  if (start >= here || start < 0) return;  // nothing of the record reached the file
  // A stream file written in its middle keeps what follows: only the position goes back.
  std::int64_t end = here;
  // Finding the end moves the handle to it, and the seek to start that follows puts this right.
  // Cutting a stream file in its middle would destroy the data behind the record, so the cut is
  // made only when nothing follows.
  const bool inside =
      (u->access_flags & acc_stream) && plat::seek_handle(u->handle, 0, 2, &end) && end > here;
  if (!plat::seek_handle(u->handle, start, 0, nullptr) ||
      (!inside && !plat::set_end_of_file(u->handle))) {
    refuse();
    return;
  }
  // Bytes of the record that earlier writes put on the file were counted in the position.
  const std::int64_t earlier = here - static_cast<std::int64_t>(w) - start;
  // The failed write was added to file_pos but not to current_pos, so current_pos gives back only
  // what earlier calls added. With the record at 1000, 200 bytes from earlier writes and 50 from
  // the failed one, the handle stands at 1250, earlier is 200, and file_pos returns to 1000.
  u->file_pos = start;
  if (u->naming_flags & name_own_file_position)
    u->current_pos = start;
  else if (earlier > 0)
    u->current_pos -= earlier;
}

int out(for_lub* u, const char* p, std::uint64_t n) {
  if (for__write_output(u, p, n) < 0) return zrt::err::write_failed;
  return 0;
}

// Room for the framing after the record: grow by 512, then by 4.
bool make_room(for_lub* u, char* end) {
  // Four bytes are enough for the longest framing, a trailing length word. The smaller second
  // request can still succeed where 512 more bytes would exceed the buffer's maximum size. Growing
  // can move the buffer, so callers must work out their pointers again afterwards.
  if (u->buffer + u->buffer_size - end >= 4) return true;
  if (for__extend_record_buffer(u, 512) == 0) return true;
  return for__extend_record_buffer(u, 4) == 0;
}

for_shared_file* console_state(for_lub* u) { return u->shared_file; }

}  // namespace

namespace zrt::records {

bool short_paths = true;

bool put_held_fmt_record(for_lub* u, bool begin_next) {
  return begin_next ? put_held<held_next::blank>(u) : put_held<held_next::none>(u);
}

bool put_held_fmt_record_as_is(for_lub* u) { return put_held<held_next::as_is>(u); }

// Writes the held records while a record behind them is still being built, then slides that record
// to the buffer's start. It returns 1 without writing when nothing is held; on a result of 0 or -1
// the open record is not moved.
int write_held_keep_open(for_lub* u) {
  // The end of the held records is remembered first because write_held clears buffered_end.
  char* const held = u->buffered_end;
  if (!(u->io_flags & io_out_buffered) || !held || held <= u->buffer) return 1;
  const int r = write_held(u);
  if (r <= 0) return r;
  char* const limit = u->buffer + u->buffer_size;
  char* const end = u->data_end && u->data_end > held && u->data_end <= limit ? u->data_end : held;
  // The live part reaches to the furthest of data_end, the cursor and output_high, so text to the
  // right of a cursor that was moved back is kept too. The copy is clipped to the buffer.
  char* const to = std::max(end, std::max(u->cursor, u->output_high ? u->output_high : held));
  if (to > held)
    std::memmove(u->buffer, held, static_cast<std::size_t>(std::min(to, limit) - held));
  const std::ptrdiff_t d = held - u->buffer;
  // Shifts just the pointers that lie in the moved part. With 300 bytes held, a cursor at offset
  // 340 goes to 40, while a null pointer or one below the open record keeps its value.
  auto down = [&](char*& p) {
    if (p && p >= held) p -= d;
  };
  down(u->cursor);
  down(u->record_start);
  down(u->output_high);
  down(u->data_end);
  return 1;
}

// Makes room for a growing record by writing the records ahead of it and moving it to the front.
// The conditions require that the record starts directly behind the held ones; otherwise the call
// changes nothing and returns 1.
int write_held_move_area(for_lub* u) {
  char* const held = u->buffered_end;
  if (!fills_buffer(u) || !(u->io_flags & io_out_buffered) || !held || held <= u->buffer ||
      u->record_start != held || u->cursor < held)
    return 1;
  const int r = write_held(u);
  if (r <= 0) return r;
  const std::ptrdiff_t d = held - u->buffer;
  std::memmove(u->buffer, held, static_cast<std::size_t>(u->cursor - held));
  u->cursor -= d;
  u->record_start = u->output_high = u->buffer;
  // Four bytes at the end are kept free for the trailing length word, which is added when the
  // record is completed.
  u->data_end = u->buffer + std::min(u->record_size, u->buffer_size) - 4;
  return 1;
}

int give_back_partial_record(for_lub* u) {
  // for__discard_read_ahead gives back what lies after the current record; the rest of the
  // record before it goes back as the extra count.  A STREAM record's read-ahead is counted
  // from the cursor already.
  std::int64_t rest = 0;
  if ((u->io_flags & io_read_ahead) && u->buffer && u->cursor &&
      !(u->record_type == zrt::rt::stream && u->access_class != zrt::ac::byte_blocked) &&
      u->next_record && u->read_ahead_end >= u->next_record && u->next_record > u->cursor)
    rest = u->next_record - u->cursor;
  // The two parts add up to everything from the cursor on. With the cursor at offset 40,
  // next_record at 100 and read_ahead_end at 500, rest is 60 and the callee counts 400 more, so
  // the handle goes back by 460 to the byte under the cursor.
  return for__discard_read_ahead(u, -rest);
}

// Writes a header, data lying outside the buffer and a trailer as one record, without copying the
// data into the buffer. The result has the same meaning as that of for__write_output: 1, 0 for an
// absent standard output, or -1.
int write_record_gathered(for_lub* u, const char* head, std::uint64_t head_len, const void* data,
                          std::uint64_t n, const char* tail, std::uint64_t tail_len) {
  if (for__tessera_mode || (u->access_flags & acc_direct)) [[unlikely]] {
    int r = for__write_output(u, head, head_len);
    if (r > 0) r = for__write_output(u, data, n);
    if (r > 0) r = for__write_output(u, tail, tail_len);
    return r;
  }
  u->record_flags &= k_not_ready;
  if (u->status_flags & st_torn_record) return -1;
  if (u->buffered_end && head != u->buffered_end) {
    const int r = write_held(u);
    if (r < 0) return r;
  }
  const char* from = head;
  std::uint64_t lead = head_len;
  if (u->buffered_end && head == u->buffered_end) {
    // Held records end exactly where the head begins, so they are sent in the same piece. With 300
    // held bytes and a head of 4, the first piece is 304 bytes long. Any other held records were
    // written above, which preserves the order.
    from = u->buffer;
    lead += static_cast<std::uint64_t>(head - u->buffer);
  }
  plat::write_piece pieces[3] = {{from, static_cast<std::size_t>(lead)},
                                 {data, static_cast<std::size_t>(n)},
                                 {tail, static_cast<std::size_t>(tail_len)}};
  const std::uint64_t fresh = head_len + n + tail_len;
  std::uint64_t w = 0;
  const bool ok = raw_write_gather(u->handle, pieces, 3, chunk_of(u), &w);
  if (!ok) {
    u->file_pos += static_cast<std::int64_t>(w);
    if (from == u->buffer && u->buffered_end) drop_written(u, w);
    const int r = failed(u);
    // head and from still give the number of held bytes ahead of the record, although drop_written
    // may have moved buffered_end by now.
    if (r < 0) give_up_torn(u, head, fresh, static_cast<std::uint64_t>(head - from), w);
    return r;
  }
  if (u->buffer) u->data_end = u->buffer + std::min(u->record_size, u->buffer_size);
  u->io_flags &= static_cast<std::uint8_t>(~io_out_buffered);
  u->buffered_end = nullptr;
  advance(u, w, fresh);
  return 1;
}

}  // namespace zrt::records

extern "C" {

// Sends n bytes for the unit, or keeps them in the buffer when they were built there. It returns 1
// when they were written or held, 0 when standard output is absent and -1 on failure. A call with
// n = 0 is a flush, and a null unit writes straight to standard output.
int for__write_output(for_lub* u, const void* data, std::uint64_t n) {
  // The windowed console writes through its window library, which a console lacks.
  if (for__tessera_mode) [[unlikely]]
    return for__tessera_stub_m1_i4();
  const char* d = static_cast<const char*>(data);
  if (u) u->record_flags &= k_not_ready;
  if (u == nullptr) {
    if (n == 0) return 1;
    std::uint64_t w = 0;
    return raw_write(plat::std_handle(1), d, n, k_chunk, &w) ? 1 : failed(nullptr);
  }
  // Output on a direct unit reuses the buffer or changes the file under the read window.
  if (u->access_flags & acc_direct) u->window_end = 0;
  if (n == 0) {
    for_shared_file* sf = u->shared_file;
    // True when this unit has a nonadvancing record that is not finished. Its text must survive
    // the flush, so the held records go out in the way that keeps it.
    const bool open_record = sf && sf->marks[sf_nonadv_pending] && sf->prompt_unit == u;
    if ((u->io_flags & io_out_buffered) && u->buffered_end) {
      // A record left open behind the held ones goes on after them: it is not dropped.
      const int r = open_record ? zrt::records::write_held_keep_open(u) : write_held(u);
      if (r <= 0) return r;
      if (!open_record) {
        u->cursor = u->record_start = u->output_high = u->buffer;
        u->data_end = u->buffer + std::min(u->record_size, u->buffer_size);
        return 1;
      }
    }
    // Sends the text of the unfinished record without a terminator, so that a prompt becomes
    // visible. The area then starts again empty and blank, and the record's remaining text will
    // follow as new bytes.
    if (open_record && u->buffer) {
      char* start = u->record_start ? u->record_start : u->buffer;
      char* end = std::max(u->cursor, u->output_high ? u->output_high : u->cursor);
      if (end > start) {
        std::uint64_t w = 0;
        const bool ok =
            raw_write(u->handle, start, static_cast<std::uint64_t>(end - start), chunk_of(u), &w);
        // These bytes were not counted while they lay in the area, so both positions move by the
        // number written, also when the write failed partway.
        advance(u, w, w);
        if (!ok) return failed(u);
      }
      u->cursor = u->record_start = u->output_high = u->buffer;
      u->data_end = u->buffer + std::min(u->record_size, u->buffer_size);
      blank_area(u);
    }
    return 1;
  }
  // Once a torn record could not be removed, everything but the flush handled above is refused.
  if (u->status_flags & st_torn_record) return -1;
  // Earlier records held in the buffer go first when these bytes do not follow them.
  if (u->buffered_end && d != u->buffered_end) {
    const int r = write_held(u);
    if (r < 0) return r;
  }
  // The bytes already stand where a held record would have to be, either at the buffer's start or
  // right behind the records held so far. Holding them then needs no copy.
  const bool in_area = d == u->buffer || (u->buffered_end && d == u->buffered_end);
  // A record written through is left out because its leading length word is filled in later by a
  // seek to record_file_pos, which requires its bytes to be in the file.
  if (((u->naming_flags & name_buffered) || (u->stmt->marks & smark_gather_records)) &&
      !(u->record_flags & rec_written_through) && in_area) {
    const char* end = d + n;
    const auto used = static_cast<std::uint64_t>(end - u->buffer);
    if (used < u->buffer_size && zrt::records::room_holds_record(u, u->buffer_size - used)) {
      // Holding a record means moving buffered_end past it. current_pos advances at once, while
      // file_pos waits for the real write; advance relies on this split. data_end may lie beyond
      // the buffer here and is clipped by next_area.
      u->io_flags |= io_out_buffered;
      u->buffered_end = u->cursor = const_cast<char*>(end);
      u->data_end = u->cursor + u->record_size;
      u->current_pos += static_cast<std::int64_t>(n);
      return 1;
    }
  }
  const char* from = d;
  std::uint64_t total = n;
  if (u->buffered_end && d == u->buffered_end) {
    // The held records and this one are adjacent in memory, so a single write from the buffer's
    // start takes them all in order.
    from = u->buffer;
    total = n + static_cast<std::uint64_t>(d - u->buffer);
  }
  std::uint64_t w = 0;
  const bool ok = raw_write(u->handle, from, total, chunk_of(u), &w);
  if (!ok) {
    u->file_pos += static_cast<std::int64_t>(w);
    // Held records keep what did not reach the file; the failed record itself is given up.
    if (from == u->buffer && u->buffered_end) drop_written(u, w);
    const int r = failed(u);
    if (r < 0) give_up_torn(u, d, n, static_cast<std::uint64_t>(d - from), w);
    return r;
  }
  if (u->buffer) u->data_end = u->buffer + std::min(u->record_size, u->buffer_size);
  u->io_flags &= static_cast<std::uint8_t>(~io_out_buffered);
  u->buffered_end = nullptr;
  advance(u, w, n);
  return 1;
}

// Completes the unformatted record between the area's start and the cursor: adds padding or length
// words, passes it to for__write_output, makes any requested cut and opens the next area. The
// cursor must stand at the end of the data.
int for__put_unf_seq_record(for_lub* u) {
  u->record_flags &= k_not_ready;
  char* start = u->buffered_end ? u->buffered_end : u->buffer;
  if (!make_room(u, u->cursor)) {
    const std::uint64_t len =
        static_cast<std::uint64_t>(u->cursor - (u->buffered_end ? u->buffered_end : u->buffer));
    // A FIXED record may go on without room, as its padding stops at the buffer's end and nothing
    // is written behind it. The other types could not place their framing.
    if (u->buffer_size < len || u->record_type != zrt::rt::fixed) return zrt::err::record_too_long;
  }
  // make_room may have moved the buffer, so the start is taken again from the unit.
  start = u->buffered_end ? u->buffered_end : u->buffer;
  char* end = u->cursor;
  const std::uint64_t len = static_cast<std::uint64_t>(end - start);
  const bool big = (u->io_flags & io_byte_swap) != 0;
  // With a nonzero child_depth no framing or padding is added here; the bytes go out as they
  // stand.
  if (u->child_depth == 0) {
    switch (u->record_type) {
      case zrt::rt::fixed: {
        char* full = start + u->record_size;
        if (full > u->buffer + u->buffer_size) full = u->buffer + u->buffer_size;
        if (full > end) std::memset(end, 0, static_cast<std::size_t>(full - end));
        end = std::max(end, full);
        break;
      }
      case zrt::rt::variable:
      case zrt::rt::variable_split: {
        // len includes the leading word, which the stored length does not. With 8 data bytes len
        // is 12, both words hold 8 and the record takes 16 bytes. Subrecord bytes written earlier
        // are added for the split form.
        std::uint64_t n = len - 4;
        const bool split = u->access_class == zrt::ac::unformatted_sequential &&
                           u->record_type == zrt::rt::variable_split;
        if (split) n += u->subrecord_bytes;
        if (n > 0x7FFFFFFFu) return zrt::err::record_too_long;
        auto lead = static_cast<std::uint32_t>(n), trail = lead;
        // A negative leading word says that another subrecord follows, and a negative trailing
        // word that one came before. For a length of 8 the negated word is 0xFFFFFFF8.
        if (split && (u->record_flags & rec_subrec_continued)) {
          lead = 0u - lead;
          u->record_flags &= static_cast<std::uint8_t>(~rec_subrec_continued);
        }
        if (split && u->subrecord_count != 0) trail = 0u - trail;
        put32(start, lead, big);
        put32(end, trail, big);
        end += 4;
        break;
      }
      case zrt::rt::segmented: {
        // The stored length covers the data and the two flag bytes, but not itself. Five data
        // bytes give len = 9 and a length of 7; as that is odd, one zero byte follows that is not
        // counted, and 10 bytes are written.
        const std::uint64_t l = len - 2;
        if (len < 4 || l > 0xFFFF) return zrt::err::record_too_long;
        start[0] = static_cast<char>(l & 0xFF);
        start[1] = static_cast<char>(l >> 8);
        if (l & 1) *end++ = 0;
        break;
      }
      case zrt::rt::stream_lf:
        *end++ = '\n';
        break;
      case zrt::rt::stream_cr:
        *end++ = '\r';
        break;
      case zrt::rt::stream_crlf:
        *end++ = '\r';
        *end++ = '\n';
        break;
      case zrt::rt::none:
      case zrt::rt::stream:
        break;
      default:
        for__issue_diagnostic(8, 2, "for_put", __LINE__);
        return 8;
    }
  }
  if (end > start && for__write_output(u, start, static_cast<std::uint64_t>(end - start)) < 0)
    return zrt::err::write_failed;
  // The cut has to follow the write, since it removes whatever lies after the handle's position.
  if (const int r = truncate_after(u)) return r;
  next_area(u, false);
  return 0;
}

// Completes a formatted record: works out what must come before the text and what must end it,
// from the record type, the carriage control and the line state shared through shared_file. The
// prefix is gathered separately, suffixes are put directly behind the text, and both are then
// written in order.
int for__put_fmt_seq_record(for_lub* u) {
  u->record_flags &= k_not_ready;
  if (!u->buffer) return 0;
  char* start = u->buffered_end ? u->buffered_end : u->buffer;
  char* end = u->output_high && u->output_high > u->cursor ? u->output_high : u->cursor;
  // Room is needed only where framing bytes follow the data.
  const bool frames = u->record_type == zrt::rt::variable ||
                      u->record_type == zrt::rt::variable_split ||
                      u->record_type >= zrt::rt::stream_lf ||
                      (u->record_type == zrt::rt::none && u->carriage_control == zrt::cc::list);
  if (frames && !make_room(u, end)) return zrt::err::record_too_long;
  start = u->buffered_end ? u->buffered_end : u->buffer;
  // The record ends at the furthest position written, not at the cursor, which may have been moved
  // back to the left.
  end = u->output_high && u->output_high > u->cursor ? u->output_high : u->cursor;
  if (end < start) end = start;

  for_shared_file* sf = console_state(u);
  const bool terminal = u->access_class == zrt::ac::terminal;
  const bool prompt = sf && sf->marks[sf_nonadv_pending];
  const bool term_prompt = prompt && terminal;
  const bool suppress = (u->io_flags & io_pending_prompt) != 0;
  const int cc = u->carriage_control;
  const bool ad = (u->option_flags & opt_alt_defaults) != 0;
  const bool big = (u->io_flags & io_byte_swap) != 0;
  // An earlier record left its line without a line feed, so the next one may have to supply it
  // first. A true value also implies that sf is not null.
  bool owed = sf && (sf->marks[sf_line_owed] || sf->marks[sf_line_open]);

  char prefix[8];
  std::size_t np = 0;
  char* data = start;
  switch (u->record_type) {
    case zrt::rt::fixed: {
      char* full = start + u->record_size;
      if (full > u->buffer + u->buffer_size) full = u->buffer + u->buffer_size;
      if (full > end) std::memset(end, ' ', static_cast<std::size_t>(full - end));
      end = std::max(end, full);
      // The line ending overwrites the last two bytes instead of being added, because every slot
      // of a direct file must keep its size. A record of 80 bytes thus has 78 left for text.
      if (ad && (u->access_flags & acc_direct) && cc != zrt::cc::fortran && !suppress &&
          !term_prompt && end - start >= 2) {
        end[-2] = '\r';
        end[-1] = '\n';
      }
      break;
    }
    case zrt::rt::variable:
    case zrt::rt::variable_split: {
      // The subtraction is unsigned, so an area shorter than its leading word gives a huge count
      // and is refused by the length test.
      const std::uint64_t n = static_cast<std::uint64_t>(end - start) - 4;
      if (n > 0x7FFFFFFFu) return zrt::err::record_too_long;
      put32(start, static_cast<std::uint32_t>(n), big);
      put32(end, static_cast<std::uint32_t>(n), big);
      end += 4;
      break;
    }
    case zrt::rt::stream:
    case zrt::rt::none:
      break;
    case zrt::rt::stream_lf:
    case zrt::rt::stream_cr:
    case zrt::rt::stream_crlf: {
      if (cc == zrt::cc::fortran) {
        // FORTRAN carriage control: the first character chooses prefix and suffix.
        const char c = end > start ? *start : ' ';
        // The control character is not part of the output. An empty record acts as if it began
        // with a blank.
        data = end > start ? start + 1 : start;
        const char* pre = "";
        std::size_t pre_len = 0;
        // The line ends with a return, and its line feed is left to the next record so that this
        // one can choose to overprint. With shared line state, the records " A" and " B" give "A",
        // return, then line feed, "B", return.
        char suffix = '\r';
        bool suf = true, open_after = false;
        switch (c) {
          // Leaves one empty line above the text. When a line feed is still owed it is added in
          // front, so the number of empty lines does not depend on how the previous record ended.
          case '0':
            if (!ad) {
              pre = owed ? "\n\n" : "\n";
              pre_len = owed ? 2 : 1;
            } else {
              pre = owed ? "\n\r\n" : "\r\n";
              pre_len = owed ? 3 : 2;
            }
            break;
          case '1':
            if (!ad) {
              pre = "\f";
              pre_len = 1;
            } else {
              pre = owed ? "\n\f\r \r" : "\f\r \r";
              pre_len = owed ? 5 : 4;
            }
            break;
          // No line feed is given even if one is owed: after the previous return, the text goes
          // over the same line.
          case '+':
            break;
          // Starts on a new line but ends without a return, which leaves the line open for what
          // follows, such as the answer to a prompt.
          case '$':
            if (owed) {
              pre = "\n";
              pre_len = 1;
            }
            suf = false;
            open_after = true;
            break;
          case '\0':
            suf = false;
            open_after = true;
            break;
          default:
            if (owed) {
              pre = "\n";
              pre_len = 1;
            }
            break;
        }
        const bool tty = (u->option_flags & opt_pad_allowed) && terminal;
        const bool plain_c = c != '$' && c != '\0';
        bool shown_after = false;
        // The record is itself an unfinished prompt on a terminal, so it gets no return. If a
        // prompt is already on the screen, the text continues it, and with the alternative
        // defaults the first character is printed as ordinary text instead of being used up as a
        // control.
        if (tty && prompt) {
          suf = false;
          if (ad && sf->marks[sf_prompt_shown] && plain_c) {
            pre = &c;
            pre_len = 1;
          } else if (!owed)
            pre_len = 0;
          open_after = false;
          shown_after = true;
        } else if (tty && sf && sf->marks[sf_prompt_shown]) {
          pre_len = 0;
          if (ad && plain_c) {
            pre = &c;
            pre_len = 1;
          }
        }
        // The longest prefix above has five characters and fits in the array. The copy is made
        // here because pre can point to c, which ends with this block.
        std::memcpy(prefix, pre, pre_len);
        np = pre_len;
        if (suf) *end++ = suffix;
        if (sf) {
          // Stores what the next record needs to know: whether a line feed is owed, the line is
          // open, or a prompt is showing.
          sf->marks[sf_line_owed] = (suf && !shown_after) ? 1 : 0;
          sf->marks[sf_line_open] = open_after ? 1 : 0;
          sf->marks[sf_prompt_shown] = shown_after ? 1 : 0;
          sf->line_unit = u;
        }
        if (shown_after) sf->marks[sf_line_owed] = 0;
        break;
      }
      // A nonadvancing record gets no terminator, so that later text continues on the same line.
      if (!suppress && !term_prompt) {
        if (u->record_type == zrt::rt::stream_cr)
          *end++ = '\r';
        else {
          if (u->record_type == zrt::rt::stream_crlf) *end++ = '\r';
          *end++ = '\n';
        }
      }
      break;
    }
    default:
      for__issue_diagnostic(8, 2, "for_put", __LINE__);
      return 8;
  }
  if (cc == zrt::cc::list || cc == zrt::cc::none) {
    // A line left by an earlier record is ended first. On a terminal that shows a prompt the feed
    // is left out, and the text stays on the prompt's line.
    if (cc == zrt::cc::list && owed && (!sf->marks[sf_prompt_shown] || !terminal)) {
      prefix[0] = '\n';
      np = 1;
    }
    if (sf) sf->marks[sf_line_owed] = sf->marks[sf_line_open] = 0;
    if (cc == zrt::cc::list) {
      if (u->record_type <= zrt::rt::variable_split &&
          !(u->record_type == zrt::rt::fixed && (u->access_flags & acc_direct)) &&
          u->record_type != zrt::rt::variable && u->record_type != zrt::rt::variable_split &&
          !(term_prompt))
        *end++ = '\n';
      u->io_flags &= static_cast<std::uint8_t>(~io_pending_prompt);
    }
    if (terminal && sf) sf->marks[sf_prompt_shown] = prompt ? 1 : 0;
  }
  // The prefix does not lie in the buffer, so for__write_output sends the held records ahead of
  // it. Writing it before the text keeps the order of the output.
  if (np > 0 && out(u, prefix, np) != 0) return zrt::err::write_failed;
  if (end > data && for__write_output(u, data, static_cast<std::uint64_t>(end - data)) < 0)
    return zrt::err::write_failed;
  if (const int r = truncate_after(u)) return r;
  next_area(u, true);
  return 0;
}

// Completes a direct record in its slot and either writes it by position or adds it to a run held
// in the buffer. Only the run's first record sets file_pos, so records joined to a run must follow
// one another in the file.
int for__put_dir_record(for_lub* u) {
  u->record_flags &= k_not_ready;
  // A record number whose offset wraps would land on another record.
  std::int64_t at = 0;
  if (!zrt::records::direct_record_offset(u->record_number, u->record_size, &at))
    return zrt::err::record_out_of_range;
  char* start = u->buffered_end ? u->buffered_end : u->buffer;
  char* end = u->output_high && u->output_high > u->cursor ? u->output_high : u->cursor;
  char* full = start + u->record_size;
  if (full > u->buffer + u->buffer_size) full = u->buffer + u->buffer_size;
  const bool fmt = formatted(u);
  const bool ad = (u->option_flags & opt_alt_defaults) != 0;
  // A short record is filled up with blanks or, if unformatted, with zeros. With record_size 10,
  // list carriage control and 4 characters of text, the slot holds the text, 5 blanks and a line
  // feed. A record that fills its slot keeps its last byte.
  if (end < full) {
    std::memset(end, fmt ? ' ' : 0, static_cast<std::size_t>(full - end));
    if (fmt && u->carriage_control == zrt::cc::list && !ad) full[-1] = '\n';
  }
  if (fmt && ad && full - start >= 2) {
    full[-2] = '\r';
    full[-1] = '\n';
  }
  u->window_end = 0;  // the read window no longer matches the file
  // The run can go on only if another whole record fits behind this one. Otherwise the run is
  // written now, together with this record.
  const bool room = full + u->record_size <= u->buffer + u->buffer_size;
  const bool write_now = !(u->naming_flags & name_buffered) || !room;
  if (!(u->io_flags & io_out_buffered)) {
    // A run kept in the buffer goes out later at the handle's position; file_pos is where
    // the buffer's first record lies.
    if (!write_now && !plat::seek_handle(u->handle, at, 0, nullptr)) {
      u->os_error = plat::last_error();
      return zrt::err::write_failed;
    }
    u->file_pos = at;
  }
  u->buffered_end = full;
  if (write_now) {
    std::uint64_t w = 0;
    // One write covers the complete run. If its first record lies at byte 400 and three records of
    // 100 bytes are held, 300 bytes go out from position 400.
    const bool ok = zrt::records::write_dir_bytes(u, u->file_pos, u->buffer,
                                                  static_cast<std::uint64_t>(full - u->buffer), &w);
    if (!ok) {
      // The refused record is the statement's to give up; earlier records of the run that
      // did not reach the file stay held.
      u->buffered_end = start;
      drop_written(u, w);
      return zrt::err::write_failed;
    }
    // buffered_end is set to the buffer's start and not to null, because the next record's area is
    // derived from it below.
    u->buffered_end = u->buffer;
    u->io_flags &= static_cast<std::uint8_t>(~io_out_buffered);
    u->data_end = u->buffer + u->record_size;
  } else {
    u->data_end = full + u->record_size;
    u->io_flags |= io_out_buffered;
  }
  u->cursor = u->record_start = u->output_high = u->buffered_end;
  return 0;
}

// Returns the handle from the end of the data read ahead to the place where the program stands,
// then marks the buffer as empty. extra is added to the move: a negative value goes back further,
// as give_back_partial_record needs.
int for__discard_read_ahead(for_lub* u, std::int64_t extra) {
  u->record_flags &= k_not_ready;
  // The rest of a record read straight from the file is passed over first.
  if ((u->record_flags & rec_streamed) &&
      for__get_unf_data(u, nullptr, ~std::uint64_t{0} >> 1) != 0)
    return zrt::err::write_failed;
  std::int64_t unread = 0;
  const bool ahead = (u->io_flags & io_read_ahead) != 0;
  if (ahead && u->buffer) {
    // A byte-blocked unit's records are framed even though its type is STREAM.
    if (u->record_type == zrt::rt::stream && u->access_class != zrt::ac::byte_blocked) {
      // A STREAM unit has no record boundaries, so everything behind the cursor counts as unread.
      unread = u->data_end - u->cursor;
      // The file goes back to the first unread byte: the buffer's start moves up to it.
      u->file_pos += u->cursor - u->buffer;
    } else if (u->next_record && u->read_ahead_end >= u->next_record)
      unread = u->read_ahead_end - u->next_record;
    else
      unread = static_cast<std::int64_t>(u->record_length);
  }
  if (!ahead && extra == 0) return 0;
  // The seek is relative to the present position. With 400 unread bytes and extra = 0 the handle
  // goes back by 400. Handles that cannot seek skip this step, and what was read ahead is dropped.
  if ((u->return_flags & ret_seekable_disk) && extra - unread != 0) {
    if (!plat::seek_handle(u->handle, extra - unread, 1, nullptr)) {
      u->os_error = plat::last_error();
      return zrt::err::write_failed;
    }
  }
  // The read state is reset after the seek has succeeded, so a failed seek leaves the buffered
  // data and their marks in place.
  u->io_flags &= static_cast<std::uint8_t>(~io_read_ahead);
  u->record_flags &= static_cast<std::uint8_t>(~(rec_streamed | rec_trailer_pending));
  u->next_record = nullptr;
  u->cursor = u->record_start = u->buffer;
  u->record_length = 0;
  u->read_ahead_end = u->buffer;
  u->data_end = u->buffer;
  return 0;
}

// Tests the read buffer for consistency and returns 0 when it holds, 1 when it does not. A missing
// unit or buffer also gives 0. flags, if given, must have room for seven entries: all are cleared,
// and the first five are then set from the buffer's pointers.
int for__check_read_buffer(for_lub* u, std::int64_t, std::int32_t* flags, char** pos) {
  static std::uint64_t calls = 0;
  ++calls;
  if (flags) std::memset(flags, 0, 7 * sizeof *flags);
  if (pos) *pos = nullptr;
  if (!u || !u->buffer) return 0;
  char* b = u->buffer;
  char* e = b + u->buffer_size;
  if (std::memcmp(e, zrt::records::buffer_guard, 16) != 0) return 1;
  // A null pointer counts as inside, since it just means that this mark is not set. The end of the
  // buffer itself is allowed too.
  auto inside = [&](const char* p) { return p == nullptr || (p >= b && p <= e); };
  if (u->record_type != zrt::rt::fixed && !inside(u->cursor)) return 1;
  if (!inside(u->data_end) || !inside(u->read_ahead_end)) return 1;
  if (!inside(u->next_record)) return 1;
  if (u->next_record && u->cursor && u->next_record < u->cursor) return 1;
  // No fixed ceiling: buffers may be larger than 16 MiB.
  if (u->record_length > u->buffer_size) return 1;
  if (flags) {
    flags[0] = u->next_record != nullptr;                             // a record start
    flags[1] = u->data_end && u->cursor && u->data_end >= u->cursor;  // ends at data_end
    flags[2] = u->read_ahead_end == u->data_end;                      // ends at read-ahead end
    flags[3] = u->data_end == e;                                      // ends at the buffer end
    flags[4] = u->next_record && u->data_end && u->next_record - u->data_end >= 1;
  }
  // Reports where the next record begins, or the end of the data read ahead when no such start is
  // known.
  if (pos) *pos = u->next_record ? u->next_record : u->read_ahead_end;
  return 0;
}

// Enlarges the current record by n bytes and moves the buffer if it has to. FIXED and SEGMENTED
// records are refused, as are units not marked growable. Pointers into the buffer held outside the
// unit are no longer valid after success.
int for__extend_record_buffer(for_lub* u, std::uint64_t n) {
  if (!(u->access_flags & acc_buf_growable) || u->record_type == zrt::rt::fixed ||
      u->record_type == zrt::rt::segmented)
    return zrt::err::insufficient_memory;
  u->record_flags &= k_not_ready;
  const bool unf_units = unformatted(u) && !(u->return_flags & ret_define_file);
  // The record length of such units is counted in words of four bytes, so n is rounded up to a
  // multiple of 4. A request for 5 bytes becomes 8 and adds 2 to recl; one for 512 adds 128.
  if (unf_units) n = (n + 3) & ~std::uint64_t{3};
  const std::uint64_t recl_step = unf_units ? n / 4 : n;
  char* const b = u->buffer;
  char* const fill_from = u->output_high && u->output_high > u->cursor ? u->output_high : u->cursor;
  // The buffer already has enough free space behind data_end, so only the record's limit moves.
  if (b && u->data_end && static_cast<std::uint64_t>(b + u->buffer_size - u->data_end) >= n) {
    u->record_size += n;
    u->data_end += n;
    u->recl += recl_step;
  } else {
    const std::uint64_t size = u->buffer_size + n;
    // The second test catches a sum that wrapped around and would look acceptable to the first.
    if (size > zrt::records::max_buffer_size || size < u->buffer_size)
      return zrt::err::insufficient_memory;
    void* block = b;
    if (for__vm_realloc(size + 16, &block,
                        b ? static_cast<std::int64_t>(u->buffer_size + 16) : 0) != 0 ||
        !block)
      return zrt::err::insufficient_memory;
    char* nb = static_cast<char*>(block);
    // Carries each pointer over to the new block by its distance from the old start; null pointers
    // stay null.
    auto move = [&](char*& p) {
      if (p) p = nb + (p - b);
    };
    if (b) {
      move(u->cursor);
      move(u->data_end);
      move(u->read_ahead_end);
      move(u->output_high);
      move(u->record_start);
      move(u->buffered_end);
      move(u->next_record);
    } else {
      u->cursor = u->record_start = u->output_high = nb;
      u->data_end = nb + u->record_size;
    }
    u->buffer = nb;
    u->buffer_size = size;
    std::memcpy(nb + size, zrt::records::buffer_guard, 16);
    u->record_size += n;
    u->recl += recl_step;
    u->data_end = (u->data_end ? u->data_end : nb) + n;
    if (u->data_end > nb + size) u->data_end = nb + size;
  }
  if (formatted(u)) {
    // The start of the blanks was taken before the move and is carried over by its offset. Text
    // already in the record is left alone and the part behind it is blanked.
    char* from = fill_from ? u->buffer + (fill_from - b) : u->buffer;
    if (u->data_end > from) std::memset(from, ' ', static_cast<std::size_t>(u->data_end - from));
  }
  return 0;
}

// Writes the data of one record straight to the file, split into subrecords. subrecord_room is 0
// when the current one is full and 0xFFFFFFFF when it has not been started. With a limit of 100
// and 250 data bytes, the subrecords hold 100, 100 and 50; their leading words are -100, -100 and
// 50, their trailing ones 100, -100 and -50.
int for__wseq_put_subrecord(for_lub* u, const void* data, std::uint64_t n) {
  u->record_flags |= rec_written_through;
  const char* p = static_cast<const char*>(data);
  const std::uint64_t limit = zrt::records::subrecord_limit;
  while (n > 0) {
    if (u->subrecord_room == 0) {
      // A full subrecord is marked as continued only once more data follow it: a record of
      // exactly the limit stays one plain record.
      u->record_flags |= rec_subrec_continued;
      // With the cursor at the buffer's start, for__wseq_end_record finds nothing to send and only
      // closes the full subrecord.
      u->cursor = u->buffer;
      u->buffered_end = nullptr;
      if (const int r = for__wseq_end_record(u)) return r;
      // Raised after the subrecord is closed, because a nonzero count makes its trailing word
      // negative and the first subrecord must not have that mark.
      ++u->subrecord_count;
      u->subrecord_bytes = 0;
      u->subrecord_room = 0xFFFFFFFFu;
    }
    if (u->subrecord_room == 0xFFFFFFFFu) {
      u->record_flags &= static_cast<std::uint8_t>(~rec_header_final);
      if (u->subrecord_count == 0) {
        // The record starts where the file stands now, after any records still held.
        std::int64_t here = 0;
        if (plat::seek_handle(u->handle, 0, 1, &here))
          u->record_file_pos = static_cast<std::uint64_t>(
              here + (u->buffered_end ? u->buffered_end - u->buffer : 0));
        // The leading length word of the first subrecord arrives as part of the data, which is why
        // four more bytes are allowed.
        u->subrecord_room = limit + 4;
      } else {
        std::int64_t here = u->current_pos;
        if (!(u->naming_flags & name_own_file_position) &&
            !plat::seek_handle(u->handle, 0, 1, &here)) {
          u->os_error = plat::last_error();
          return zrt::err::write_failed;
        }
        u->record_file_pos = static_cast<std::uint64_t>(here);
        static const char zero[4] = {0, 0, 0, 0};
        // Holds the place of the leading word, whose value is known only when the subrecord ends.
        // It is counted in subrecord_bytes, as the first one's word is, so the length calculation
        // can subtract 4 in both cases.
        if (for__write_output(u, zero, 4) < 0) return zrt::err::write_failed;
        u->subrecord_bytes += 4;
        u->subrecord_room = limit;
      }
    }
    const std::uint64_t k = std::min(n, u->subrecord_room);
    if (for__write_output(u, p, k) < 0) return zrt::err::write_failed;
    u->subrecord_room -= k;
    u->subrecord_bytes += k;
    p += k;
    n -= k;
  }
  return 0;
}

// Ends a record whose bytes may be partly in the file and partly in the buffer: sends the
// remainder, adds padding or a terminator, and goes back to fill in the leading length. It is also
// called by for__wseq_put_subrecord to close each full subrecord.
int for__wseq_end_record(for_lub* u) {
  char* start = u->buffered_end ? u->buffered_end : u->buffer;
  std::uint64_t held = u->cursor > start ? static_cast<std::uint64_t>(u->cursor - start) : 0;
  const bool split = u->access_class == zrt::ac::unformatted_sequential &&
                     u->record_type == zrt::rt::variable_split;
  const bool big = (u->io_flags & io_byte_swap) != 0;
  const bool child = u->child_depth != 0;
  std::uint64_t counted = 0;
  switch (u->record_type) {
    case zrt::rt::fixed: {
      std::uint64_t total = held + u->subrecord_bytes;
      if (!child && total < u->record_size) {
        const std::uint64_t pad = u->record_size - total;
        // Padding that fits behind the held bytes goes out together with them. Otherwise the held
        // bytes are sent first to keep their place, and the zeros follow in pieces of at most 256
        // bytes.
        if (held + pad <= u->buffer_size - static_cast<std::uint64_t>(start - u->buffer)) {
          std::memset(start + held, 0, static_cast<std::size_t>(pad));
          held += pad;
        } else {
          if (held && for__write_output(u, start, held) < 0) return zrt::err::write_failed;
          held = 0;
          static const char zeros[256] = {};
          for (std::uint64_t left = pad; left > 0;) {
            const std::uint64_t k = std::min<std::uint64_t>(left, sizeof zeros);
            if (for__write_output(u, zeros, k) < 0) return zrt::err::write_failed;
            left -= k;
          }
        }
      }
      if (held && for__write_output(u, start, held) < 0) return zrt::err::write_failed;
      break;
    }
    case zrt::rt::segmented: {
      if (held >= 2) {
        const std::uint64_t l = held - 2;
        if (l > 0xFFFF) return zrt::err::record_too_long;
        start[0] = static_cast<char>(l & 0xFF);
        start[1] = static_cast<char>(l >> 8);
        // The zero that makes the segment even is added after the length has been stored and is
        // not counted in it.
        if (l & 1) start[held++] = 0;
        if (for__write_output(u, start, held) < 0) return zrt::err::write_failed;
      }
      break;
    }
    default:
      if (held) {
        if (split) {
          // for__wseq_put_subrecord can call this function again when a subrecord fills up. The
          // cursor is reset first so that the inner call does not send the same bytes twice.
          u->cursor = u->buffer;
          u->buffered_end = nullptr;
          if (const int r = for__wseq_put_subrecord(u, start, held)) return r;
        } else {
          if (for__write_output(u, start, held) < 0) return zrt::err::write_failed;
          // Here the held bytes are not in subrecord_bytes, so they are added separately; the
          // split path above has already counted its own.
          counted = held;
        }
      }
      if (child) break;
      if (u->record_type == zrt::rt::stream_lf || u->record_type == zrt::rt::stream_cr ||
          u->record_type == zrt::rt::stream_crlf) {
        const char* t = u->record_type == zrt::rt::stream_lf   ? "\n"
                        : u->record_type == zrt::rt::stream_cr ? "\r"
                                                               : "\r\n";
        if (for__write_output(u, t, u->record_type == zrt::rt::stream_crlf ? 2 : 1) < 0)
          return zrt::err::write_failed;
      } else if (is_var(u)) {
        const std::uint64_t n = counted + u->subrecord_bytes - 4;
        if (n > 0x7FFFFFFFu) return zrt::err::record_too_long;
        char word[4];
        put32(
            word,
            u->subrecord_count ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n),
            big);
        if (for__write_output(u, word, 4) < 0) return zrt::err::write_failed;
        // The leading word in the file is still provisional. It becomes negative when another
        // subrecord follows, and the continued mark is used up so that the next subrecord starts
        // without it.
        if (!(u->record_flags & rec_header_final)) {
          std::uint32_t lead = static_cast<std::uint32_t>(n);
          if (u->record_flags & rec_subrec_continued) {
            lead = 0u - lead;
            u->record_flags &= static_cast<std::uint8_t>(~rec_subrec_continued);
          }
          put32(word, lead, big);
          std::int64_t here = 0;
          std::uint64_t w = 0;
          // The present position is noted, the word is overwritten at the record's start, and the
          // handle returns. raw_write is called directly because overwriting four bytes must not
          // move the unit's positions.
          if (!plat::seek_handle(u->handle, 0, 1, &here) ||
              !plat::seek_handle(u->handle, static_cast<std::int64_t>(u->record_file_pos), 0,
                                 nullptr) ||
              !raw_write(u->handle, word, 4, 4, &w) ||
              !plat::seek_handle(u->handle, here, 0, nullptr)) {
            u->os_error = plat::last_error();
            return zrt::err::write_failed;
          }
        }
      }
      break;
  }
  u->cursor = u->record_start = u->buffer;
  // The cut comes last, when the handle is back at the record's end. Made while it stood at the
  // header, it would remove the record.
  if (const int r = truncate_after(u)) return r;
  return 0;
}

// Writes a pending one- or two-byte record for a byte-blocked unit and does nothing for others or
// when none is pending. Data read ahead are given back first, so that the bytes go where the
// program stands.
int for__wseq_flush_pending(for_lub* u) {
  if (u->access_class != zrt::ac::byte_blocked || !(u->naming_flags & name_flush_needed)) return 0;
  if (for__discard_read_ahead(u, 0) != 0) return zrt::err::write_failed;
  char* start = u->buffered_end ? u->buffered_end : u->buffer;
  // Less than 8 bytes are left behind the held records, so those are flushed and the record is
  // built at the buffer's start.
  if (!start || u->buffer + u->buffer_size - start < 8) {
    if (u->buffer && for__write_output(u, nullptr, 0) < 0) return zrt::err::write_failed;
    start = u->buffer;
  }
  char* p = start;
  if (u->format_flags & fmt_at_file_start) {
    *p++ = 'K';
    u->format_flags &= static_cast<std::uint8_t>(~fmt_at_file_start);
  }
  *p++ = static_cast<char>(0x82);
  u->cursor = p;
  if (const int r = for__put_unf_seq_record(u)) return r;
  ++u->record_number;
  u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  // Cleared only after the write succeeded, so a failed attempt remains pending.
  u->naming_flags &= static_cast<std::uint8_t>(~name_flush_needed);
  return 0;
}

}  // extern "C"

namespace zrt::records {

// Writes bytes at a given place of a direct file. It fills *written even on failure, which lets
// for__put_dir_record work out which records of its run are still to be kept.
bool write_dir_bytes(for_lub* u, std::int64_t at, const char* p, std::uint64_t n,
                     std::uint64_t* written) {
  *written = 0;
  // The windowed console writes through its window library, which a console lacks.
  if (for__tessera_mode) [[unlikely]]
    return for__tessera_stub_m1_i4() >= 0;
  const bool ok = raw_write_at(u->handle, at, p, n, chunk_of(u), written);
  // The position is set to the start of the request and then moved by what was written, so it is
  // also right after a partial write. Neither step calls the platform, so last_error still belongs
  // to the failed write.
  u->file_pos = at;
  advance(u, *written, *written);
  if (!ok) u->os_error = plat::last_error();
  return ok;
}

}  // namespace zrt::records
