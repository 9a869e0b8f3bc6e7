// Record input.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/codes.h"
#include "units/for_lub.h"

extern "C" {
// Makes the unit's next sequential record current: its data runs from cursor to data_end.
// 0 or a run-time error number (24, 22, 38, 39, 35, 67, 98, 781).
int for__get_seq_record(for_lub* unit, const std::uint8_t* items, const std::uint64_t* slots);
// Makes record record_number of a direct-access unit current; 0, 36 or 39.
int for__get_dir_record(for_lub* unit);
// Moves record data straight into dest (null: passes over the rest of the record).
int for__get_unf_data(for_lub* unit, void* dest, std::uint64_t n);
// Refills the buffer with the next bytes of an unformatted sequential file.
int for__fill_unf_buffer(for_lub* unit);
// Drops the unit's unconsumed read-ahead; 0 or a run-time error number.
int for__discard_read_ahead(for_lub* unit, std::int64_t extra);
// Reads from a handle in chunks; true when the last read succeeded (also with 0 bytes).
bool for__read_file(void* handle, void* buffer, std::uint64_t n, std::uint64_t* got,
                    std::int32_t mode1, std::int32_t mode2, std::int64_t kind, for_lub* unit);
}

namespace zrt::records {
// The usual next record of an unformatted VARIABLE unit: one whole subrecord that the
// read-ahead already holds, made current as for__get_seq_record makes it.  False, with
// nothing changed, for any other; the first two marks are the callers' to look at.
// `Native`: the caller found the unit's words not reversed.
template <bool Native>
inline bool take_held_variable(for_lub* u) {
  using namespace zrt::lub;
  if ((u->record_type != zrt::rt::variable && u->record_type != zrt::rt::variable_split) ||
      u->unit == -4 || (u->open_flags & open_formatted) ||
      (u->io_flags & (io_out_buffered | io_read_ahead)) != io_read_ahead ||
      ((u->format_flags & fmt_byte_blocked) && (u->naming_flags & name_flush_needed)) ||
      !u->buffer || u->buffer_size == 0)
    return false;
  char* const p = u->next_record;
  if (!p || p < u->buffer || p > u->read_ahead_end) return false;
  const auto have = static_cast<std::uint64_t>(u->read_ahead_end - p);
  if (have < 8) return false;
  // The words are little-endian in the file unless the unit reverses them.
  const bool swap =
      (!Native && (u->io_flags & io_byte_swap)) != (std::endian::native == std::endian::big);
  auto word_at = [swap](const char* at) {
    std::uint32_t v;
    std::memcpy(&v, at, 4);
    return static_cast<std::int32_t>(swap ? __builtin_bswap32(v) : v);
  };
  const std::int32_t w = word_at(p);
  if (w < 0) return false;  // continued, or damaged
  const auto len = static_cast<std::uint64_t>(w);
  if (have - 8 < len) return false;
  char* const data = p + 4;
  // A lone Ctrl-Z, or a trailing word that disagrees, takes the general way.
  if (word_at(data + len) != w ||
      (len == 1 && u->record_type == zrt::rt::variable_split && *data == 0x1A))
    return false;
  if (for_shared_file* sf = u->shared_file)
    sf->marks[sf_line_open] = sf->marks[sf_prompt_shown] = 0;
  u->record_flags &= static_cast<std::uint8_t>(~(rec_streamed | rec_subrec_continued));
  u->cursor = u->record_start = data;
  u->data_end = data + len;
  u->next_record = data + len + 4;
  u->subrecord_left = 0;
  u->pending_skip = 0;
  u->record_length = static_cast<std::uint64_t>(u->read_ahead_end - data);
  return true;
}
bool take_held_variable_record(for_lub* unit);
inline bool take_held_record_quickly(for_lub* u) {
  return !(u->record_flags & (zrt::lub::rec_streamed | zrt::lub::rec_trailer_pending)) &&
         u->next_record && take_held_variable_record(u);
}
}  // namespace zrt::records
