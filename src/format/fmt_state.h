// The transfer-state block of a unit, made by the format subsystem that lays it out.
#pragma once

#include "units/for_lub.h"

extern "C" {
// Gives the unit a cleared transfer-state block that points back to it, as both its
// formatted and its list-directed state.  0 or 41.
int for__create_fmt_state(for_lub* unit);
}
