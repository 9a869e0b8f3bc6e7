// What REWIND, BACKSPACE, ENDFILE and EOF share: file access by absolute position and the
// finish of a positioning statement.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/io_stmt.h"
#include "units/for_lub.h"

namespace zrt::records {

bool seekable_disk(const for_lub* u);
bool byte_blocked(const for_lub* u);
// Where the unit's handle stands; false with os_error set.
bool handle_position(for_lub* u, std::int64_t* pos);
// Moves the handle to an absolute position; false with os_error set.
bool seek_to(for_lub* u, std::int64_t pos);
// Reads exactly n bytes at an absolute position (the handle is left after them); false on a
// failure (os_error set) or when the file ends first.
bool read_at(for_lub* u, std::int64_t pos, void* dst, std::size_t n);
// The read state of a unit whose file position is its logical position.
void empty_read_state(for_lub* u);
// truncate_pending, unless writing there never cuts the file.
void mark_truncate(for_lub* u);
// Under FORTRAN carriage control, for a unit moved from `from` to `to`: where it now stands
// (the file's start, or right after a LF) no line advance is owed, so nothing written or read
// there writes one again; the advance the last record written owes goes at `from` first.
// The handle is left at `to`; false with os_error set.
bool settle_line_state(for_lub* u, std::int64_t from, std::int64_t to);
// The marks every positioning statement clears before it releases the unit.
void clear_statement_marks(for_lub* u);
// Releases the unit; its result is the statement's.
std::int32_t release(for_lub* u);
// REWIND and BACKSPACE connect nothing: on a unit not connected they end at once.
bool end_if_unconnected(for_lub* u, std::uint64_t flags, std::int32_t* result);

// The description of a positioning statement; `form` and `formatted` tell the implicit
// connection that only ENDFILE makes.
constexpr for_stmt_desc statement_desc(std::int32_t kind, const char* source,
                                       bool (*on_acquired)(for_lub*, std::uint64_t,
                                                           std::int32_t*)) {
  return {.kind = kind,
          .access = 1,  // SEQUENTIAL
          .status = 4,  // UNKNOWN
          .form = 2,    // UNFORMATTED
          .formatted = false,
          .eor = false,
          .internal_file = false,
          .option_scopes = 0,
          .checks = 0,
          .source = source,
          .on_acquired = on_acquired,
          .on_connected = nullptr};
}

}  // namespace zrt::records
