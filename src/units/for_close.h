// Closing a unit's connection.
#pragma once

#include <cstdint>

#include "units/for_lub.h"

extern "C" {
// The name a closed block shows: "Unknown" in double quotes.
extern char for__closed_file_name[];

// Closes the file of a connected block with the disposition code at *disposition (0: the
// one OPEN set; 1 SAVE/KEEP, 2 DELETE, 3 PRINT, 4 SUBMIT, 5 PRINT/DELETE, 6 SUBMIT/DELETE).
// 46 or 48 for a refused disposition (nothing done); else 0 or the last failure (28, 5, ...).
int for__close_unit(std::uint64_t* disposition, for_lub* block);
// Closes the unit of a block with its default disposition; release not 0: the block is
// then disconnected with for__deallocate_lub.  0 or the result of the error exit.
int for__close_lub(for_lub* block, std::int32_t release);
}

namespace zrt::units {
// The file name a connection had, copied before its close frees it, for the report of a
// failed close.
struct kept_name {
  char text[261];
  std::int16_t length;
  explicit kept_name(const for_lub* block);
};
}  // namespace zrt::units
