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
#include "records/io_stmt.h"
#include "units/for_lub.h"

namespace zrt::records {

// The description of a statement on an internal file: no connection is made or checked, the
// unit block is new for the statement and `on_acquired` sets its options.
constexpr for_stmt_desc internal_statement_desc(std::int32_t kind, const char* source,
                                                bool (*on_acquired)(for_lub*, std::uint64_t,
                                                                    std::int32_t*)) {
  return {.kind = kind,
          .access = 0,
          .status = 0,
          .form = 0,
          .formatted = true,
          .eor = false,
          .internal_file = true,
          .option_scopes = 0,
          .checks = 0,
          .source = source,
          .on_acquired = on_acquired,
          .on_connected = nullptr};
}

// The options every internal statement takes from its flags word alone: the terminal
// carriage-control, pad and alternate-defaults bits.
void internal_base_options(for_lub* u, std::uint64_t flags);

// Item 1 of an internal statement, measured.  Negative lengths count as 0.  The counted form
// (ENCODE and DECODE: a buffer and a character count) is one record of the counted bytes;
// the array forms 5 to 8 have one record per element; every other form is one record.
struct internal_layout {
  std::uint64_t total;    // bytes of the internal file
  std::uint64_t element;  // element length, the length of every record after the first
  std::uint64_t first;    // length of the first record
  std::uint64_t records;
  bool array;
};
internal_layout internal_layout_of(const for_io_item& file, std::uint8_t form, bool counted);

// Number of records of an internal file given as item 1 with item-descriptor form `form`:
// byte length / element length for the array forms, else one.
std::uint64_t internal_record_count(const for_io_item& file, std::uint8_t form);

// Copies the internal file into a working copy on the heap and makes its first record
// current: buffer, cursor, record_start, output_high, data_end, saved_buf_start,
// internal_len, record_size (the first record's length), recl (the element length, array
// forms) and max_record.  The copy always has storage, one byte for an empty file.  An array
// section (forms 7 and 8) must be one run of storage, element after element: the copy takes
// the bytes from its first element on, so any other section is refused.  0, 41, or 48 with
// nothing changed.
int internal_copy_begin(for_lub* u, const for_io_item& file, std::uint8_t form,
                        const for_io_shape& shape, bool counted = false);

// Moves to the next record of the working copy: false when none is left (nothing moves
// then).  max_record drops by one on success.
bool internal_next_record(for_lub* u);

// Gives up the working copy: with store_back the copy goes back into the internal file
// first.  The record pointers then point into the internal file itself, at the same
// offsets.  Does nothing when no copy exists, nor in a child statement, whose parent
// still works on the copy.
void internal_copy_end(for_lub* u, bool store_back);

}  // namespace zrt::records
