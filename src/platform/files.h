// Operating-system handles of files and consoles as the unit layer sees them.
// A handle is an opaque pointer: the Windows HANDLE; on posix the descriptor plus one, so
// that a null handle means "none" on both.  (void*)-1 is the invalid handle on both.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrt::plat {

using os_handle = void*;

inline os_handle invalid_handle() { return reinterpret_cast<os_handle>(~std::uintptr_t{0}); }
// Null or invalid.
inline bool handle_unusable(os_handle h) { return h == nullptr || h == invalid_handle(); }

// Standard handle of the process: 0 input, 1 output, 2 error (GetStdHandle).
os_handle std_handle(int which);
// True when h is one of the three standard handles of the process.
bool is_std_handle(os_handle h);
// Closes a handle; false on failure.
bool close_handle(os_handle h);

// GetFileType codes.
enum file_type : int {
  file_type_unknown = 0,
  file_type_disk = 1,
  file_type_char = 2,
  file_type_pipe = 3
};
int handle_file_type(os_handle h);

// Writes all bytes to a handle; false on failure (the last-error code is left set).
bool write_handle(os_handle h, const void* data, std::size_t len);
// Reads at most cap bytes; false on failure.  *got 0 with true is the end of the file.
bool read_handle(os_handle h, void* data, std::size_t cap, std::size_t* got);

// The system's text for an error code (FormatMessageA from the system, inserts ignored,
// language neutral), NUL-terminated and cut at cap-1; returns its length, 0 when the
// system has no text.
std::size_t system_message_text(std::uint32_t code, char* out, std::size_t cap);

// Identifier of the calling thread as the unit layer records it (GetCurrentThreadId).
std::uint32_t thread_id();

}  // namespace zrt::plat
