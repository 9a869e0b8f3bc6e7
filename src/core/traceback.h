// The stack traceback appended to diagnostic lines.
#pragma once

#include <cstdint>

extern "C" {
// Appends the traceback of the current stack (or of the exception in `exception_pointers`)
// to the NUL-terminated text in `buffer`, never past 16384 bytes from its start.
std::int32_t tbk_append_traceback(void* exception_pointers, char* buffer, std::uint32_t use_skip);
}
