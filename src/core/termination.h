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
// Writes the STOP, ERROR STOP or ABORT text as one record on unit 0 (standard error) or
// unit 6 (standard output).  Until the record layer carries it, the bytes and a line feed go
// straight to the stream; when the stream cannot take them the text is shown in a box.
// 0 or a run-time error number.
int write_stop_record(std::int32_t unit, const char* first, std::size_t first_len,
                      const char* second, std::size_t second_len, bool abort_title);
}  // namespace zrt
