// Unit hooks of the portability routines that the unit layer reads.
#pragma once

#include <cstdint>

#include "zorbelrt/posix_io.h"

extern "C" {
// The process-wide POSIX-I/O flag that __dravik_set_posix_io_flag sets: 0 at start.
extern std::int32_t for__posix_io_flag;
}
