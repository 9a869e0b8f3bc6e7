// Closing the units at the end of the run.  Until the unit table holds real unit blocks
// there is nothing to close.
#include "units/for_exit_units.h"

extern "C" bool for__close_units_at_exit(bool) { return false; }
