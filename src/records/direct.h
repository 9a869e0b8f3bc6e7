// Direct-access records shared by the REC= transfers, REWRITE, DELETE and FIND.
#pragma once

#include <cstdint>

#include "units/for_lub.h"

namespace zrt::records {
// Record-mark mode: every record of a RELATIVE direct file begins with a mark byte (" "
// written, "@" deleted, 0 never written).
bool record_marks(const for_lub* lub);
// Lays out the record being built at the end of the pending run (the buffer start when
// there is none): the mark byte in record-mark mode, room up to one record.  The buffer no
// longer holds records for reading.
void begin_dir_record(for_lub* lub);
// Stores the unit's record number in its ASSOCIATEVARIABLE (1, 2, 4 or 8 bytes by its type
// code); 0, or 48 for a type without an integer width.
int store_associated(for_lub* lub);
// The last record of the pending run, still in the buffer, is built again in its slot (the
// run ends when it was its only record); false when the buffer holds no whole record.
bool back_to_last_slot(for_lub* lub);
// Writes out the run of consecutive records the buffer holds; 0, or 38 with the run given
// up.
int write_pending_run(for_lub* lub);
// At the error exit of a direct-access statement: the pending run goes out if it can (else
// it is given up), the statement's own record is dropped and the buffer holds nothing, so
// that the next WRITE builds its record in its own slot.  A child transfer's parent record
// and units of other access are left alone.
void empty_dir_buffer(for_lub* lub);
// Writes n bytes at byte `at` of the unit's file in chunks of its block size, without a
// seek of its own; the handle and the unit's positions end after the *written bytes that
// reached the file.  false on failure with the system's error in os_error.
bool write_dir_bytes(for_lub* lub, std::int64_t at, const char* data, std::uint64_t n,
                     std::uint64_t* written);
}  // namespace zrt::records
