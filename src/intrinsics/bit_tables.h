// The constant tables of the bit intrinsics.
#pragma once

#include <cstdint>

extern "C" {
// Entry n (0 to 64) is 2^n - 1, the n low bits set; entry 65 is 0.
extern const std::uint64_t for__bit_masks[66];
// Entry b is the number of set bits of the byte value b.
extern const std::int32_t for__byte_popcounts[256];
}
