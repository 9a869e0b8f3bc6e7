// The record layer: writers and readers of records in every record type.
#pragma once

#include <cstdint>

#include "core/codes.h"
#include "units/for_lub.h"

extern "C" {
// Writes bytes to the unit's handle (standard output without a unit), or keeps them in the
// buffer of a buffered unit; a count of 0 writes out held output.  1 success, -1 failure,
// 0 for an ignored failure on a standard output that has no handle.
int for__write_output(for_lub* lub, const void* data, std::uint64_t count);
// Completes and writes the formatted sequential record; 0, 66, 38 (8 for a bad type).
int for__put_fmt_seq_record(for_lub* lub);
// Completes and writes the unformatted sequential record; 0, 66, 38.
int for__put_unf_seq_record(for_lub* lub);
// Completes the direct-access record and writes it at its slot (or keeps it); 0, 25 or 38.
int for__put_dir_record(for_lub* lub);
// Gives back read-ahead input so writing starts after the current record; 0 or 38.
int for__discard_read_ahead(for_lub* lub, std::int64_t extra);
// 0 when the read state is consistent, 1 when not; flags[7] and *pos classify it.
int for__check_read_buffer(for_lub* lub, std::int64_t ignored, std::int32_t* flags, char** pos);
// Adds n bytes of room to the current record; 0 or 41.
int for__extend_record_buffer(for_lub* lub, std::uint64_t n);
// Writes record data straight to the file in subrecords; 0 or 38.
int for__wseq_put_subrecord(for_lub* lub, const void* data, std::uint64_t n);
// Completes a record whose data went straight to the file; 0, 38 or 66.
int for__wseq_end_record(for_lub* lub);
// Writes the end mark of a byte-blocked file; 0 or 38.
int for__wseq_flush_pending(for_lub* lub);
}

namespace zrt::records {
// record_number of a unit whose position among its records is lost (after a seek or a
// character hook).
constexpr std::int64_t lost_record_number = INT32_MIN;
// Subrecord data limit of split VARIABLE records (tests lower it).
extern std::uint64_t subrecord_limit;
constexpr std::uint64_t default_subrecord_limit = 2147483639u;
// Largest record buffer the layer grows to.
constexpr std::uint64_t max_buffer_size = 0x80000000u - 16;
// The guard after every record buffer.
extern const char buffer_guard[16];
// Units whose records are kept until the buffer is full: the next record starts behind
// them however little room is left (at least `least_held_area` bytes), and moves to the
// buffer start (the held records written) when it outgrows that room.
constexpr std::uint64_t least_held_area = 64;
inline bool fills_buffer(const for_lub* u) {
  return u->access_class == zrt::ac::unformatted_sequential &&
         u->record_type == zrt::rt::variable_split && !(u->open_flags & zrt::lub::open_formatted) &&
         u->child_depth == 0 && !(u->access_flags & (zrt::lub::acc_direct | zrt::lub::acc_stream));
}
// Whether a record that ends with `left` bytes of buffer room after it stays held in the
// buffer: room for two more records, or the held area of a unit that fills its buffer.
inline bool room_holds_record(const for_lub* u, std::uint64_t left) {
  return 2 * u->record_size < left || (fills_buffer(u) && left >= least_held_area);
}
// Places the record being started: its area from `start`, the data from `data` up to `end`
// within `limit`, no subrecord yet, and the file position of its first byte.
inline void place_unf_record(for_lub* u, char* start, char* data, char* end, char* limit) {
  u->record_start = start;
  u->cursor = data;
  char* const reach = end < data ? data : end;
  u->data_end = limit < reach ? limit : reach;
  u->subrecord_room = 0xFFFFFFFFu;
  u->subrecord_count = 0;
  u->subrecord_bytes = 0;
  u->record_file_pos = (u->naming_flags & zrt::lub::name_own_file_position)
                           ? static_cast<std::uint64_t>(u->current_pos)
                           : static_cast<std::uint64_t>(u->file_pos + (start - u->buffer));
}
// Starts an unformatted sequential record at the unit's next record position: room for the
// leading length word or segment header, the end of its room, subrecord bookkeeping and the
// statement's record marks reset (the first piece pending).  0, or 8 (reported as an
// internal failure of `source`) for a record type outside 1 to 8.
int start_unf_record(for_lub* lub, const char* source = "for_wseq");
// Ends the file after the record just written (the truncate-on-write cut): 0, or 38 with
// `os_error` set.  A standard handle that refuses the cut is let be.
int cut_after_record(for_lub* lub);
// When the open record of a unit that keeps records until its buffer is full has outgrown
// the room behind held records: writes them and moves the record to the buffer start.
// 1 when done or not needed, else as for__write_output.
int write_held_move_area(for_lub* lub);
// Writes a record as the `head` bytes of the record area (from buffered_end, or the buffer
// start), the n bytes at `data` and the `tail` bytes, with one gathered write where the
// handle allows it; held records in front of the area go with it.  Results and state as
// for__write_output of the three in one run.
int write_record_gathered(for_lub* lub, const char* head, std::uint64_t head_len, const void* data,
                          std::uint64_t n, const char* tail, std::uint64_t tail_len);
// The byte offset of direct-access record `rec` (1 is the first) of `size` bytes; false when
// it does not fit in 63 bits.
inline bool direct_record_offset(std::int64_t rec, std::uint64_t size, std::int64_t* at) {
  if (rec < 1) return false;
  const auto before = static_cast<std::uint64_t>(rec - 1);
  if (size != 0 && before > static_cast<std::uint64_t>(INT64_MAX) / size) return false;
  *at = static_cast<std::int64_t>(before * size);
  return true;
}
}  // namespace zrt::records
