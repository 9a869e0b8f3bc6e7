// End of run: state shared by the exit paths.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// Set by the first STOP, ERROR STOP or ABORT.
extern std::uint32_t for__stop_started;
// 1 while the end of run was started by a console event (on the handler's thread).
extern std::uint32_t for__exit_from_console;
}

namespace zrt {
// The STOP, ERROR STOP or ABORT text to write as one record on `unit` (0, standard error, or
// 6, standard output): `first` then `second`.
struct stop_message {
  std::int32_t unit;
  const char* first;
  std::size_t first_len;
  const char* second;
  std::size_t second_len;
  std::uint64_t flags;      // the statement's flags word
  const char* box_caption;  // the caption of the box that takes the text when no stream can
};
// The unit layers' writer of a stop_message (core/unit_layer.h): a unit not connected is
// connected by the default rules (FORTn honoured) with the statement options of the flags
// word, and the record is the connection's own.  A failure goes through the I/O error exit;
// true when the statement then returns (flag bit 0), with *returned its value.
// The end-of-run processing for a second way out (STOP, ERROR STOP, ABORT or EXIT reached
// while the first is still running): run when none has run yet, else what the interrupted
// run has not done yet (the units it had not closed).
void complete_end_of_run(std::uint32_t kind, std::int32_t code);
// Ends the process with the status of the first way out that got here (later ones keep it).
[[noreturn]] void exit_run(std::int32_t status);
// Test hook: told of each unit the end of run closes (or only flushes) in its order.
void set_exit_close_observer(void (*observer)(std::int32_t unit, bool flushed_only));
}  // namespace zrt
