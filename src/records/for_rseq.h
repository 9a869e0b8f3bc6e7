// Unformatted READ on sequential and stream connections: the item loop the other unformatted
// READ entries share, and the reader of the byte-blocked form.
#pragma once

#include <cstdint>

#include "records/for_desc_item.h"
#include "units/for_lub.h"

extern "C" {
// Fills `*count` bytes at `*dest` from the byte-blocked record, block by block; both advance
// as bytes are copied.  With no bytes wanted at the last piece of the list (next_type 1, no
// COMPLEX part pending, at most one piece left) the rest of the record is passed over and
// *at_end is set.  0, or the message (24, 39, 605, 613, 620, ...) with *mode, *message and
// *iostat set for the error exit.
int for__rseq_get_blocked_bytes(for_lub* unit, std::uint64_t* count, void** dest,
                                std::int32_t* at_end, std::int32_t complex_first,
                                std::int64_t pieces_left, std::int32_t next_type,
                                std::int32_t* mode, std::int32_t* message, std::int32_t* iostat);
}

namespace zrt::records {

// Reads the pieces of one item from the unit's current record into the item's memory,
// going on into further segments or stream data where the record form allows it, and
// brings them from the file's representation.  0 or a message number.
int unf_read_item(for_lub* unit, const for_io_item& item, const for_io_shape& shape, int form);

}  // namespace zrt::records
