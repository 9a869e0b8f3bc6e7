// The formatted output record every formatted WRITE builds in its unit's record area
// (list-directed, namelist and edit-descriptor WRITE alike): where a record starts by record
// type and carriage control, its blank room, and the console hand-over of a record another
// unit left open.
//
// A writer's statement start, in this order:
//   1. on_acquired: zrt::records::fmt_write_acquired (or a hook that calls
//      zrt::records::hand_over_console): a record another unit of the same console left
//      pending is written out before this statement looks at its own unit.
//   2. on a STREAM connection, for__stream_position (records/io_stmt.h) for POS=.
//   3. unless a nonadvancing record of this unit is continued or the statement is a child
//      transfer: for__discard_read_ahead(u, 0), then begin_fmt_record(u, false, ...) and
//      blank_fmt_record(u).
// After each for__put_fmt_seq_record the writer calls begin_fmt_record(u, true, ...), which
// counts the finished record.
#pragma once

#include <cstdint>

#include "units/for_lub.h"

namespace zrt::records {

// Where the next record of a formatted output unit begins: after output held in the buffer,
// else at the buffer start.
inline char* fmt_record_area(for_lub* u) { return u->buffered_end ? u->buffered_end : u->buffer; }

// Starts an output record by the unit's record type: cursor and record_start at the first
// data byte (after the leading length word of a VARIABLE record), data_end at the end of the
// room (before the trailing length word, the LF of a STREAM_LF/CR/CRLF record, the one byte
// that LIST and FORTRAN carriage control take, and the CR LF of a FIXED direct-access record
// under the alternate defaults), never past the buffer; output_high cleared.
// after_record: the record before it was finished, so it is counted in record_number (unless
// the position is lost) and position_asis is cleared.
// 0; 44 for SEGMENTED records; 8 for a record type outside the table, reported as message 8
// of `source` at `line`, with the positions left as they were.
int begin_fmt_record(for_lub* u, bool after_record, const char* source, int line);

// Fills the record room (record_size bytes from the record's start, bounded by the buffer)
// with blanks.
void blank_fmt_record(for_lub* u);
// Blanks the room after the cursor where the record was begun without (frec_room_unblanked),
// for a writer that leaves columns to the blanks: a child transfer in a list-directed record,
// or a statement that leaves the record as the general path would have it.
void blank_unblanked_room(for_lub* u);
// Takes back the ready mark (rec_area_ready) for a statement or flush that does not start on
// the record: a room left as it stood is blanked first, as it would stand had it been blanked
// when begun.
void drop_ready_record(for_lub* u);
inline void take_back_ready(for_lub* u) {
  if (u->record_flags & zrt::lub::rec_area_ready) [[unlikely]]
    drop_ready_record(u);
}

// A record that another unit of the same console file left pending (ADVANCE='NO' or "$") is
// finished and written first: under FORTRAN carriage control its control character " "
// becomes "$" and "+" becomes NUL, the pending mark is cleared and that unit's record is
// counted.  0 when nothing failed (*left false).  When the write fails the failure is
// reported on the other unit, this statement's unit is released and *left is true: the
// result is then what the entry returns.
std::int32_t hand_over_console(for_lub* u, bool* left);

// for__put_fmt_seq_record where it only adds the line end of a STREAM_LF, STREAM_CR or
// STREAM_CRLF record and keeps the record in the buffer (no FORTRAN carriage control, no console
// mark, room left): the same bytes and positions, the next record area blank.  With begin_next
// the next record is begun as begin_fmt_record(u, true, ...) begins it; without, the room is
// left as it is, for a caller that writes the held records out at once (which moves the
// record area to the buffer's start).  False, with nothing changed, in any other state: the
// caller then takes the general path.
bool put_held_fmt_record(for_lub* u, bool begin_next);
// put_held_fmt_record(u, true) that leaves the next record's room as it stands and marks it
// frec_room_unblanked, for a writer that writes every column it puts in a record.
bool put_held_fmt_record_as_is(for_lub* u);
// Writes out the records held in the buffer before the record being built, which stays open:
// its bytes, room and positions move to the buffer's start.  1 when done or nothing was held;
// otherwise what for__write_output returns for the failed write.
int write_held_keep_open(for_lub* u);
// for__discard_read_ahead(u, 0) for a record that a nonadvancing READ left part read: the
// unread rest of the record is given back too, so that the file stands at the first character
// the READ left.  0 or 38.
int give_back_partial_record(for_lub* u);
// Cleared, put_held_fmt_record always declines, list-directed WRITE converts every value
// through the item converter and a formatted WRITE of a lone data edit descriptor takes the
// item loop: tests hold the short paths against the general ones.
extern bool short_paths;

// hand_over_console as a statement's on_acquired hook (records/io_stmt.h) for a connected unit.
bool fmt_write_acquired(for_lub* u, std::uint64_t flags, std::int32_t* result);

// Writes `first` then `second` as one whole record of the connection's own kind (its record
// type, terminator, carriage control and record length; an unformatted connection gets an
// unformatted record), held output and all: a record that cannot grow keeps what fits.  0 or
// a run-time error number.
int write_text_record(for_lub* u, const char* first, std::size_t first_len, const char* second,
                      std::size_t second_len, const char* source);

}  // namespace zrt::records
