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

// A failure before the statement holds any unit: returned under ERR=/IOSTAT= (flags bit 0),
// through a carrier block when there is an IOMSG= variable to fill, else reported.
std::int32_t for__io_error_no_unit(std::int32_t code, std::int32_t unit, std::uint64_t flags,
                                   char* iomsg, std::uint64_t iomsg_length);
}
