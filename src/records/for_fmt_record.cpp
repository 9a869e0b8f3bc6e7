// The formatted output record shared by every formatted WRITE: its start by record type, its
// blank room and the console hand-over.
#include <algorithm>
#include <cstring>

#include "core/codes.h"
#include "core/diagnostics.h"
#include "records/fmt_record.h"
#include "records/io_stmt.h"
#include "records/records.h"
#include "units/units.h"

using namespace zrt::lub;

namespace zrt::records {

// Sets the cursor and record_start to the first data byte and data_end to the end of the usable
// room, holding back bytes the record form needs. On an error code those pointers keep their old
// values, though rec_area_ready is already cleared.
int begin_fmt_record(for_lub* u, bool after_record, const char* source, int line) {
  u->record_flags &= static_cast<std::uint8_t>(~rec_area_ready);
  char* a = fmt_record_area(u);
  char* limit = u->buffer + u->buffer_size;
  char* cur = a;
  char* end = a + u->record_size;
  bool fixed_direct = false;
  switch (u->record_type) {
    case zrt::rt::none:
    case zrt::rt::fixed:
    case zrt::rt::stream:
      // The last two bytes of such a record are held back, and record_tail drops the same two on
      // input. With a record_size of 80, 78 bytes take data, and fixed_direct stops the
      // carriage-control test below from taking another.
      if (u->record_type == zrt::rt::fixed && (u->open_flags & open_formatted) &&
          (u->access_flags & acc_direct) && (u->option_flags & opt_alt_defaults)) {
        end -= 2;
        fixed_direct = true;
      }
      break;
    case zrt::rt::variable:
    case zrt::rt::variable_split:
      // Four bytes on each side stay free for the length words: a record_size of 100 puts the data
      // at offsets 4 to 95, 92 bytes before any carriage-control byte is taken off.
      cur = a + 4;
      end = a + u->record_size - 4;
      break;
    case zrt::rt::stream_lf:
    case zrt::rt::stream_cr:
    case zrt::rt::stream_crlf:
      end = a + u->record_size - 1;
      break;
    case zrt::rt::segmented:
      return zrt::err::inconsistent_record_type;
    default:
      for__issue_diagnostic(8, 2, source, line);
      return 8;
  }
  if (!fixed_direct &&
      (u->carriage_control == zrt::cc::fortran || u->carriage_control == zrt::cc::list) &&
      u->record_type < zrt::rt::stream_lf)
    --end;
  if (end > limit) end = limit;
  // A record too small for its framing gets no room at all instead of a negative one.
  if (end < cur) end = cur;
  u->cursor = u->record_start = cur;
  u->data_end = end;
  u->output_high = nullptr;
  if (after_record) {
    // INT32_MIN marks a number that is not counted, so it must stay as it is.
    if (u->record_number != INT32_MIN) ++u->record_number;
    u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  }
  return 0;
}

// Blanks the whole area, including the bytes begin_fmt_record holds back, and leaves the cursor
// alone.
void blank_fmt_record(for_lub* u) {
  char* a = fmt_record_area(u);
  char* limit = u->buffer + u->buffer_size;
  char* end = std::min(a + u->record_size, limit);
  if (end > a) std::memset(a, ' ', static_cast<std::size_t>(end - a));
}

void drop_ready_record(for_lub* u) {
  blank_unblanked_room(u);
  u->record_flags &= static_cast<std::uint8_t>(~rec_area_ready);
}

// Does the blanking that was put off, from the cursor on, so text already placed before it
// survives. The flag is cleared first, which makes a second call harmless.
void blank_unblanked_room(for_lub* u) {
  if (!(u->fmt_record_flags & frec_room_unblanked)) return;
  u->fmt_record_flags &= static_cast<std::uint8_t>(~frec_room_unblanked);
  char* a = fmt_record_area(u);
  char* end = std::min(a + u->record_size, u->buffer + u->buffer_size);
  if (u->cursor >= a && end > u->cursor)
    std::memset(u->cursor, ' ', static_cast<std::size_t>(end - u->cursor));
}

// Writes the record another unit left pending on the shared file before u writes its own. When
// *left comes back true, u's statement has been ended here and the caller must not go on with it.
std::int32_t hand_over_console(for_lub* u, bool* left) {
  *left = false;
  for_shared_file* s = u->shared_file;
  if (!(u->open_flags & open_formatted) || !s || !s->marks[sf_nonadv_pending]) return 0;
  for_lub* o = s->prompt_unit;
  if (!o || o == u || !o->buffer) return 0;
  if ((o->io_flags & io_pending_prompt) && o->carriage_control == zrt::cc::fortran) {
    // The control character of the other unit's current record, not of one held before it.
    char* cc = fmt_record_area(o);
    // Both replacements suppress the return at the end of the line, so that u's output continues
    // after the prompt. Other control characters stay.
    if (*cc == ' ')
      *cc = '$';
    else if (*cc == '+')
      *cc = '\0';
  }
  o->io_flags &= static_cast<std::uint8_t>(~io_pending_prompt);
  const int r = for__put_fmt_seq_record(o);
  // Cleared even when the write failed, so the next statement does not try the same record again.
  s->marks[sf_nonadv_pending] = 0;
  if (r != 0) {
    *left = true;
    const std::int32_t res = for__stmt_error(o, 0, r, r);
    zrt::io::end_statement(u, 0);
    return res;
  }
  if (o->record_number != INT32_MIN) ++o->record_number;
  o->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  return 0;
}

// True means the statement is over and *result is its value. An unconnected unit returns false
// with *result untouched.
bool fmt_write_acquired(for_lub* u, std::uint64_t, std::int32_t* result) {
  if (!(u->conn_flags & conn_connected)) return false;
  bool left = false;
  *result = hand_over_console(u, &left);
  return left;
}

// Writes the two pieces as one record. Text that does not fit even after the extension is cut from
// the end: with room for 10, lengths 8 and 5 store 8 and 2 bytes.
int write_text_record(for_lub* u, const char* first, std::size_t first_len, const char* second,
                      std::size_t second_len, const char* source) {
  // Unread input lies in the same buffer the record is built in, so it has to go first.
  if (for__discard_read_ahead(u, 0) != 0) return zrt::err::write_failed;
  const bool formatted = (u->open_flags & open_formatted) != 0;
  if (formatted) {
    if (const int r = begin_fmt_record(u, false, source, __LINE__)) return r;
    // FORTRAN carriage control: the record's first character is its control, a blank.
    if (u->carriage_control == zrt::cc::fortran && u->cursor < u->data_end) *u->cursor++ = ' ';
  } else {
    start_unf_record(u);
    u->data_end = u->buffer + u->buffer_size;
  }
  const std::size_t n = first_len + second_len;
  const auto room = [&] {
    return u->data_end > u->cursor ? static_cast<std::size_t>(u->data_end - u->cursor) : 0;
  };
  if (n > room()) (void)for__extend_record_buffer(u, n - room());
  const std::size_t a = std::min(first_len, room());
  if (a) std::memcpy(u->cursor, first, a);
  u->cursor += a;
  const std::size_t b = std::min(second_len, room());
  if (b) std::memcpy(u->cursor, second, b);
  u->cursor += b;
  if (formatted) u->output_high = u->cursor;
  const int r = formatted ? for__put_fmt_seq_record(u) : for__put_unf_seq_record(u);
  if (r == 0 && u->record_number != INT32_MIN) ++u->record_number;
  // The number was counted just above, so after_record is false here; true would count the record
  // twice.
  if (r == 0 && formatted) (void)begin_fmt_record(u, false, source, __LINE__);
  if (r == 0 && (u->io_flags & io_out_buffered) && for__write_output(u, nullptr, 0) < 0)
    return zrt::err::write_failed;
  return r;
}

}  // namespace zrt::records
