// The unit-free part of the I/O error exit: the last-error record, the IOMSG= text and the
// report.  The part that reads and tidies the unit is the record layer's (records/io_stmt.h).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Last-error record: written for every reported I/O error; ERRSNS reads and clears it.
struct for_errsns_record {
  std::uint32_t error_number;
  std::uint32_t system_error;
  std::uint32_t status;
  std::int32_t unit;
  std::uint32_t condition;
  char specifier_name[64];
};
extern for_errsns_record for__errsns;

// The operating-system error line that precedes a report: the prefix word, a colon and the
// system's text for `code` (or message 504 when it has none), on standard error.
void for__os_error_line(std::uint32_t code);
}

namespace zrt {
// The last-error record is one record for the process, which errors on several threads may
// write at once: every write and read of it goes through these, under a short lock of its
// own, so that no reader ever sees fields of two errors.  `specifier` (103, 104): the name
// replaces the record's one; null leaves it.
void store_last_error(std::uint32_t number, std::uint32_t system_error, std::uint32_t status,
                      std::int32_t unit, std::uint32_t condition,
                      const char* specifier = nullptr);
// A copy of the record; `clear`: its five numeric fields are cleared in the same step.
for_errsns_record take_last_error(bool clear);

// What an I/O error's IOMSG= text and report tell, taken from the unit before its clean-up
// can free or reset it.
struct io_error_report {
  static constexpr std::size_t file_text_size = 317;
  std::int32_t unit;
  char file_text[file_text_size];
  char specifier[65];  // the conflicting specifier of messages 103 and 104
  char* iomsg;
  std::uint64_t iomsg_length;
};
// Messages 103 and 104 name a conflicting specifier.
constexpr bool io_error_names_specifier(std::int32_t message) {
  return message == 103 || message == 104;
}
// IOMSG= takes message k's text, blank-padded or cut.
void put_io_iomsg(const io_error_report& r, std::int32_t k);
// The same when IOMSG= was given (most handled errors come without one).
inline void fill_io_iomsg(const io_error_report& r, std::int32_t k) {
  if (r.iomsg && r.iomsg_length != 0) put_io_iomsg(r, k);
}
// IOMSG= after a user-defined I/O procedure's error: its own message, wrapped in 127's
// text.  True when the procedure's message had to be cut (message 129 then tells so).
bool fill_io_iomsg_child(const io_error_report& r, std::int32_t iostat);
// The report of an error no specifier takes, after the statement's clean-up: the message
// with the unit and file text (a conflict's with the specifier; 127's with the procedure's
// message), then the IOMSG= hand-over is cleared.
void report_io_error(const io_error_report& r, std::int32_t message, std::int32_t iostat);
}  // namespace zrt
