// The held-record put of the formatted writers, inline for the list-directed WRITE, which ends
// nearly every statement with it: see put_held_fmt_record (records/fmt_record.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "core/codes.h"
#include "records/fmt_record.h"
#include "units/for_lub.h"
#include "units/for_stmt.h"
#include "zorbelrt/console.h"

namespace zrt::records {

// What put_held leaves of the next record: nothing begun, begun with its room blank, or begun
// as it stands.
enum class held_next { none, blank, as_is };

template <held_next N>
inline bool put_held(for_lub* u) {
  using namespace zrt::lub;
  if (!short_paths) return false;
  // Only the state in which for__put_fmt_seq_record adds the line end and keeps the record in
  // the buffer, with no console mark to honour or change.
  const std::uint8_t rt = u->record_type;
  if (!zrt::rt::terminated(rt) || u->carriage_control == zrt::cc::fortran || !u->buffer ||
      for__tessera_mode)
    return false;
  if ((u->io_flags & (io_pending_prompt | io_truncate_pending)) || (u->access_flags & acc_direct) ||
      (u->record_flags & rec_written_through) ||
      !((u->naming_flags & name_buffered) || (u->stmt->marks & smark_gather_records)))
    return false;
  if (const for_shared_file* sf = u->shared_file;
      sf && (sf->marks[sf_nonadv_pending] || sf->marks[sf_line_owed] || sf->marks[sf_line_open] ||
             (u->access_class == zrt::ac::terminal && sf->marks[sf_prompt_shown])))
    return false;
  char* const start = u->buffered_end ? u->buffered_end : u->buffer;
  char* end = u->output_high && u->output_high > u->cursor ? u->output_high : u->cursor;
  if (end < start) end = start;
  char* const limit = u->buffer + u->buffer_size;
  // Room for the line end, and twice a record's after it (with 4 bytes past the end, the line
  // end fits).
  const std::int64_t left = limit - end;
  const std::int64_t k = rt == zrt::rt::stream_crlf ? 2 : 1;
  if (left < 4 || 2 * u->record_size >= static_cast<std::uint64_t>(left - k)) return false;
  if (rt == zrt::rt::stream_crlf) *end++ = '\r';
  *end++ = rt == zrt::rt::stream_cr ? '\r' : '\n';
  u->record_flags &= static_cast<std::uint8_t>(~rec_area_ready);
  u->io_flags |= io_out_buffered;
  u->current_pos += end - start;
  u->buffered_end = end;
  u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  u->cursor = u->record_start = end;
  if constexpr (N == held_next::none) {
    u->output_high = end;
    u->data_end =
        u->record_size < static_cast<std::uint64_t>(limit - end) ? end + u->record_size : limit;
    return true;
  }
  if constexpr (N == held_next::blank) {
    char* const room =
        u->record_size < static_cast<std::uint64_t>(limit - end) ? end + u->record_size : limit;
    std::memset(end, ' ', static_cast<std::size_t>(room - end));
  } else {
    u->fmt_record_flags |= frec_room_unblanked;
  }
  // The next record as begin_fmt_record(u, true, ...) starts it: the line end's byte is kept.
  char* data_end = end + u->record_size - 1;
  if (data_end > limit) data_end = limit;
  if (data_end < end) data_end = end;
  u->data_end = data_end;
  u->output_high = nullptr;
  u->record_number += u->record_number != INT32_MIN;
  return true;
}

}  // namespace zrt::records
