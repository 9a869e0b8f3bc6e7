// Unit table.
#include "units/units.h"

extern "C" {

for_open_file_bucket for__open_file_table[for_unit_hash_slots];
for_unit_slot for__unit_table[for_unit_hash_slots];
for_unit_slot for__unit_direct[for_unit_direct_slots];

// The seven preconnected blocks are set up when the unit blocks exist.
void for__init_preconnected_units() {}

}  // extern "C"
