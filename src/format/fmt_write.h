// Formatted output: the item loop every formatted WRITE runs (sequential, direct-access,
// internal, REWRITE), with the record steps in which the statement kinds differ.
#pragma once

#include <cstdint>
#include <type_traits>

#include "format/format.h"
#include "units/for_lub.h"
#include "zorbelrt/iocb.h"

namespace zrt::fmt {

// How the statement kinds move between records.
enum class write_kind : std::uint8_t {
  sequential,  // records end with the record layer's record end; nonadvancing output, "$"
  direct,      // fixed slots of a direct-access file; no child transfers
  internal,    // the elements of an internal file in the statement's work copy
};

struct write_ops {
  write_kind kind;
  // Writes out the current record, whose length is measured to output_high; 0 or a message
  // number.  Internal files: nothing to write.
  int (*finish_record)(for_lub* unit);
  // Starts the record that follows a finished one ("/" and reversion); 0 or a message number.
  int (*start_record)(for_lub* unit);
  // Runs at the end of the list after the last record, before a deferred error is reported
  // (null: nothing); 0 or a message number.
  int (*on_end)(for_lub* unit);
  // Runs in the error exit before the unit is released (null: nothing).
  void (*on_error)(for_lub* unit);
};

// The conversion of a format's lone data edit descriptor as a statement settled it, kept in
// the statement object for the next statement of the same descriptor, type and modes: the
// key holds everything the conversion depends on.  A zero key matches nothing.
struct kept_plan {
  std::uint64_t key[2];
  output_plan plan;
};
static_assert(sizeof(kept_plan) <= sizeof(for_stmt::kept_plan) &&
              std::is_trivially_copyable_v<kept_plan>);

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

// The record steps of the sequential kind, and the whole internal kind (a child transfer
// of an internal parent writes through the sequential entry with them).
int seq_finish_record(for_lub* unit);
int seq_start_record(for_lub* unit);
extern const write_ops internal_write_ops;

// Direct access, READ and WRITE alike: the record number after the statement into the
// ASSOCIATEVARIABLE (0, or 48 for a variable of another type); whether every record begins
// with a mark byte that the record size includes.
int store_associate(for_lub* unit);
bool record_mark_mode(const for_lub* unit);

}  // namespace zrt::fmt
