// OPEN: the statement, its error exit and the re-OPEN rules of a connected unit.
#pragma once

#include <cstdint>

#include "units/for_lub.h"
#include "units/open_block.h"

extern "C" {

// Same file or another: 0 when the OPEN names the connected file, -1 when it names another
// and the unit has been closed, else an error number.
int for__reopen_proc(for_open_block* block, for_lub* unit);
// Checks and applies the specifiers of an OPEN of the connected file: 0 or an error number
// (103 and 104 name the specifier in the unit's conflict_name).
int for__check_reopen_specifiers(for_open_block* block, for_lub* unit);

}  // extern "C"

namespace zrt::units {
// for__reopen_proc that also gives back, in chosen (261 bytes), the name it worked out, so
// that the connection to another file uses that name instead of naming the unit again.
int reopen_proc_named(for_open_block* block, for_lub* unit, char* chosen);
}  // namespace zrt::units
