// Closing a unit's connection.
#pragma once

#include <cstdint>

#include "units/for_lub.h"

extern "C" {
// Closes the unit of a block with its default disposition; release not 0: the block is
// then disconnected with for__deallocate_lub.  0 or the result of the error exit.
int for__close_lub(for_lub* block, std::int32_t release);
// Closes the file of a connected block; the caller has taken the unit.  0 or a message
// number.
int for__close_unit(std::uint64_t* disposition, for_lub* block);
}
