// What REWIND, BACKSPACE, ENDFILE and EOF share: file access by absolute position and the
// finish of a positioning statement.
#pragma once

#include <cstddef>
#include <cstdint>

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
// The marks every positioning statement clears before it releases the unit.
void clear_statement_marks(for_lub* u);
// Releases the unit; its result is the statement's.
std::int32_t release(for_lub* u);

}  // namespace zrt::records
