// Record input.
#pragma once

#include <cstdint>

#include "units/for_lub.h"

extern "C" {
// Reads the unit's next sequential record into its buffer: the data runs from cursor to
// data_end afterwards.  0 or a run-time error number (end of file included).
int for__get_seq_record(for_lub* unit, const std::uint8_t* items, const std::uint64_t* slots);
// Drops the unit's unconsumed read-ahead; 0 or a run-time error number.
int for__discard_read_ahead(for_lub* unit, std::int64_t extra);
}
