// Closing a unit's connection.
#pragma once

#include <cstdint>

#include "units/for_lub.h"

extern "C" {
// Closes the unit of a block with its default disposition; release not 0: the block is
// then disconnected with for__deallocate_lub.  0 or the result of the error exit.
int for__close_lub(for_lub* block, std::int32_t release);
}
