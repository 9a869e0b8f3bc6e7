// The working copy of an internal file that every internal READ and WRITE statement runs
// on: the whole internal file copied once into a heap block whose records are found by
// pointer arithmetic, and given up at the end of the statement and on every error exit.
//
//   for_io_item file;  for_io_shape shape;   // item 1 of the entry's list, decoded
//   if (int r = zrt::records::internal_copy_begin(u, file, form)) ... 41
//   ... u->buffer .. u->buffer + u->internal_len is the copy; the current record runs
//       from u->record_start to u->data_end; u->max_record counts the records not yet
//       left behind, the current one included ...
//   zrt::records::internal_copy_end(u, store_back);   // WRITE stores back, READ does not
#pragma once

#include <cstdint>

#include "records/for_desc_item.h"
#include "units/for_lub.h"

namespace zrt::records {

// Number of records of an internal file given as item 1 with item-descriptor form `form`:
// byte length / element length for the array forms, else one.
std::uint64_t internal_record_count(const for_io_item& file, std::uint8_t form);

// Copies the internal file into a working copy on the heap and makes its first record
// current: buffer, cursor, record_start, data_end, saved_buf_start, internal_len,
// record_size (the first record's length), recl (the element length, array forms) and
// max_record.  An internal file of length 0 has no copy (buffer null).  0 or 41.
int internal_copy_begin(for_lub* u, const for_io_item& file, std::uint8_t form);

// Moves to the next record of the working copy: false when none is left (nothing moves
// then).  max_record drops by one on success.
bool internal_next_record(for_lub* u);

// Gives up the working copy: with store_back the copy goes back into the internal file
// first.  The record pointers then point into the internal file itself, at the same
// offsets.  Does nothing when no copy exists.
void internal_copy_end(for_lub* u, bool store_back);

}  // namespace zrt::records
