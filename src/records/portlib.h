// Unit hooks of the portability routines that the unit layer reads.
#pragma once

#include <cstdint>

extern "C" {
// The process-wide POSIX-I/O flag: 0 at start.
extern std::int32_t for__posix_io_flag;
// Sets the flag to 1 when *value is nonzero, else 0; returns the previous value.
std::int32_t __dravik_set_posix_io_flag(const std::int32_t* value);
}
