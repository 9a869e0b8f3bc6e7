// Record input.
#pragma once

#include <cstdint>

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
bool take_held_variable_record(for_lub* unit);
inline bool take_held_record_quickly(for_lub* u) {
  return !(u->record_flags & (zrt::lub::rec_streamed | zrt::lub::rec_trailer_pending)) &&
         u->next_record && take_held_variable_record(u);
}
}  // namespace zrt::records
