// Choice of the file a unit is connected to.
#pragma once

#include <cstdint>

#include "units/open_block.h"

struct for_lub;

extern "C" {

// Index of the next command-line argument that may name a file; 1 at load.
extern std::int32_t for__next_arg_index;

// Chooses the unit's file name into name (261 bytes, at most 260 characters).  open_here
// (true on entry) becomes false when the unit is bound to a standard handle instead.
// 0, 43, or an error of the console prompt.
int for__unit_file_name(for_lub* unit, const for_name_spec* spec, char* name,
                        std::int32_t* open_here);

// The name an OPEN would give the unit, for the re-OPEN comparison and INQUIRE: the same
// rules, but no command-line argument is used up, nobody is asked at the console, no
// temporary file is made and the unit block is left as it is.
int for__trial_file_name(for_lub* unit, const for_name_spec* spec, char* name,
                         std::int32_t* open_here);

}  // extern "C"
