// Formatted output: the item loop every formatted WRITE runs (sequential, direct-access,
// internal, REWRITE), with the record steps in which the statement kinds differ.
#pragma once

#include <cstdint>

#include "format/format.h"
#include "units/for_lub.h"
#include "zorbelrt/iocb.h"

namespace zrt::fmt {

struct write_ops {
  // The source name message 8 reports.
  const char* source;
  // Writes out the current record, whose length is measured to output_high (the cursor is
  // put there first); 0 or a message number.
  int (*finish_record)(for_lub* unit);
  // Starts the record that follows a finished one ("/" and reversion); 0 or a message number.
  int (*start_record)(for_lub* unit);
  // Runs at the end of the list instead of finishing the last record when not null (the
  // kinds that keep their last record differently); 0 or a message number.
  int (*finish_statement)(for_lub* unit, bool finish_last);
  // Runs in the error exit before the unit is released (null: nothing).
  void (*on_error)(for_lub* unit);
};

// Sets up the format state of a formatted WRITE on a held unit: the state zeroed, the sign
// and rounding modes of the unit, the converter option of the statement flags, the format
// (compiled code's, or `text` compiled for the statement).  0 or a message number.
int write_begin(for_lub* unit, std::uint64_t flags, const void* format, bool text, bool diagnose);

// Runs the item loop over one call's items.  0 when they are used up and the statement goes
// on; otherwise the statement's result (the unit is then released).
std::int32_t write_items(for_iocb* iocb, const std::uint8_t* desc, const std::uint64_t* slots,
                         const write_ops& ops);

// The error exit of a formatted WRITE: the records the statement gathered go out, the unit
// is released and a message copy the library made is freed; what the entry returns.
std::int32_t write_fail(for_lub* unit, const write_ops& ops, std::int32_t message,
                        std::int32_t iostat);

// The sequential record steps, for the kinds that write sequential records.
int seq_finish_record(for_lub* unit);
int seq_start_record(for_lub* unit);

}  // namespace zrt::fmt
