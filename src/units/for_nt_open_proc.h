// The platform open: connects a unit to a file, console or device from an OPEN block.
#pragma once

#include "units/for_lub.h"
#include "units/open_block.h"

extern "C" {
// 0 (connected) or a run-time error number; on an error the caller discards the unit.
int for__open_proc(for_open_block* block, for_lub* unit);
}
