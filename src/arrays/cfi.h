// The descriptor check shared by the C-descriptor routines.
#pragma once

#include <cstdint>

#include "zorbelrt/cfi.h"

namespace zrt::cfi {

// Element length of a fixed-length type code; 0 for the caller-given ones and bad codes.
std::uint64_t fixed_length(std::int64_t type);
// Version, rank, type, attribute and element length, in that order: 0 or the first code.
int check_header(const for_cfi_desc* dv);
// Extents, then storage that two elements would share.
int check_dims(const for_cfi_desc* dv);
// Both, the dimensions only for a shaped object with storage.
int check(const for_cfi_desc* dv);

}  // namespace zrt::cfi
