// Formatted input: the item loop every formatted READ runs, with the record steps in which
// the sequential, direct-access and internal statements differ.
#pragma once

#include <cstdint>

#include "format/format.h"
#include "units/for_lub.h"
#include "zorbelrt/iocb.h"

namespace zrt::fmt {

struct read_ops {
  // Makes the next record current at "/" and at format reversion; 0 or a message number.
  int (*next_record)(for_lub* unit);
  // Runs at the end of the statement before the unit is released; 0 or a message number.
  int (*finish)(for_lub* unit);
};

// The record step of an internal file; a child transfer of an internal parent reads through
// it too.
extern const read_ops internal_read_ops;

// Sets up the format state of a formatted READ on a held unit: the state zeroed, the
// rounding and blank modes of the unit, the format (compiled code's, or `text` compiled
// for the statement when it is not null).  0 or a message number.
int read_begin(for_lub* unit, const void* format, bool text, bool diagnose);

// Runs the item loop over one call's items.  0 when they are used up and the statement goes
// on; otherwise the statement's result (the unit is then released).
std::int32_t read_items(for_iocb* iocb, const std::uint8_t* desc, const std::uint64_t* slots,
                        const read_ops& ops);

// The error exit of a formatted READ: the statement's marks are cleared and the unit
// released; what the entry returns.
std::int32_t read_fail(for_lub* unit, std::int32_t message, std::int32_t iostat);

}  // namespace zrt::fmt
