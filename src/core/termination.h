// End of run: state shared by the exit paths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "units/for_lub.h"

extern "C" {
// Set by the first STOP, ERROR STOP or ABORT.
extern std::uint32_t for__stop_started;
// 1 while the end of run was started by a console event (on the handler's thread).
extern std::uint32_t for__exit_from_console;
}

namespace zrt {
// Writes the STOP, ERROR STOP or ABORT text as one record on unit 0 (standard error) or
// unit 6 (standard output), held as `lub`: a unit not connected is connected by the default
// rules (FORTn honoured) with the statement options of `flags`, and the record is the
// connection's own (its record type, terminator, carriage control and record length; an
// unformatted connection gets an unformatted record).  0 with the unit still held, or a
// run-time error number; *connect_failed tells a failed default connection.
int write_stop_record(for_lub* lub, std::int32_t unit, const char* first, std::size_t first_len,
                      const char* second, std::size_t second_len, std::uint64_t flags,
                      bool* connect_failed);
// The end-of-run processing for a second way out (STOP, ERROR STOP, ABORT or EXIT reached
// while the first is still running): run when none has run yet, else what the interrupted
// run has not done yet (the units it had not closed).
void complete_end_of_run(std::uint32_t kind, std::int32_t code);
// Ends the process with the status of the first way out that got here (later ones keep it).
[[noreturn]] void exit_run(std::int32_t status);
// Test hook: told of each unit the end of run closes (or only flushes) in its order.
void set_exit_close_observer(void (*observer)(std::int32_t unit, bool flushed_only));
}  // namespace zrt
