// Record-layer services the unit layer and the error exit call.
#pragma once

#include <cstdint>

#include "units/for_lub.h"

extern "C" {
// Finishes the unit's current formatted sequential record and writes it; 0 or an error.
int for__put_fmt_seq_record(for_lub* lub);
// Writes bytes to the unit's handle (standard output without a unit); with a unit, a null
// address and a count of 0, writes out buffered output.  0, or -1 on failure.
int for__write_output(for_lub* lub, const void* data, std::uint64_t count);
// Adds `count` bytes of room to the current record; 0 or 41.
int for__extend_record_buffer(for_lub* lub, std::uint64_t count);
}
