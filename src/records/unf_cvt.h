// Unformatted data conversion of one element: byte order and the foreign floating-point
// formats a connection asks for.
#pragma once

#include <cstdint>

#include "records/for_desc_item.h"
#include "units/for_lub.h"

extern "C" {
// 0 when the item travels as it is in memory on this unit, else the calling program's
// LOGICAL true (1 or -1).
int for__unf_item_needs_conversion(const for_io_item* item, const for_lub* unit);
// Converts the element at the item's address in place from the file's form; 0 or 95.
int for__convert_unf_input(const for_io_item* item, const for_lub* unit,
                           std::int64_t element_length);
// Writes the element at the item's address in the file's form to destination (16 bytes of
// room); the item's memory is not changed.  0 or 95 (the destination then holds what the
// conversion produced).
int for__convert_unf_output(const for_io_item* item, std::int64_t element_length,
                            const for_lub* unit, void* destination);
// A floating type code whose memory format is a VAX one, or that has no format at all: such
// items are converted, never only reversed.
bool for__unf_vax_or_rowless(int type_code);
}
