// The error exit shared by every I/O statement and the last-error record.
#pragma once

#include <cstdint>

#include "units/for_lub.h"

extern "C" {

// Last-error record: written for every reported I/O error; ERRSNS reads and clears it.
struct for_errsns_record {
  std::uint32_t error_number;
  std::uint32_t system_error;
  std::uint32_t status;
  std::int32_t unit;
  std::uint32_t condition;
  char specifier_name[64];
};
extern for_errsns_record for__errsns;

// mode: cleanup 0 none, 1 release, 2 disconnect an implicit connection, 3 close.
// Returns iostat when the statement handles the error, -1 at end of file, -2 at end of
// record, else message (after a report that did not end the program).
std::int32_t for__io_error(std::int32_t mode, std::int32_t message, std::int32_t iostat,
                           for_lub* lub);

// The exit of a statement that holds no unit (its unit could not be taken, or it failed
// before taking one).  Without ERR=/IOSTAT= in `return_modes` (ret_err, ret_end, ret_eor)
// the error is reported with the file text "unknown"; with it and an IOMSG= variable a
// carrier block brings the variable to for__io_error; otherwise the code is returned.
std::int32_t for__io_error_no_unit(std::int32_t code, std::int32_t unit, std::uint8_t return_modes,
                                   char* iomsg, std::uint64_t iomsg_length);

// The exit of a statement that holds its unit, chosen by the unit's lock record: none, the
// ordinary exit for__io_error with the cleanup mode; a worker thread's statement, the
// result kept in the lock record; any other lock record, for__io_error_locked.  The control
// block no longer names the unit afterwards (cleanup mode 0 excepted: the unit stays held).
// The operating-system error line that precedes a report: the prefix word, a colon and the
// system's text for `code` (or message 504 when it has none), on standard error.
void for__os_error_line(std::uint32_t code);

std::int32_t for__stmt_error(for_lub* unit, std::int32_t mode, std::int32_t message,
                             std::int32_t iostat);
}

namespace zrt {
// The last-error record is one record for the process, which errors on several threads may
// write at once: every write and read of it goes through these, under a short lock of its
// own, so that no reader ever sees fields of two errors.  `specifier` (103, 104): the name
// replaces the record's one; null leaves it.
void store_last_error(std::uint32_t number, std::uint32_t system_error, std::uint32_t status,
                      std::int32_t unit, std::uint32_t condition,
                      const char* specifier = nullptr);
// A copy of the record; `clear`: its five numeric fields are cleared in the same step.
for_errsns_record take_last_error(bool clear);
}  // namespace zrt
