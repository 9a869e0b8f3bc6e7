// File services of the record layer: single writes, positioning, end of file, the C
// runtime's console write and the broken-pipe setting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/connection.h"
#include "platform/files.h"

namespace zrt::plat {

// One write call (WriteFile); *done receives the bytes written.  false on failure with
// the last-error code set.
bool write_once(os_handle h, const void* data, std::size_t len, std::size_t* done);
// Positioning is seek_handle of platform/connection.h.

// Positioned transfers: one request at byte offset `at` of a file, without a seek of its
// own.  Short transfers are continued until every byte has moved (a read also stops at the
// end of the file: *got below len with true).  Afterwards the handle stands where a seek
// to `at` and a read or write would have left it, at + the bytes moved, so that whatever
// goes on at the handle's position finds it there.  false on failure with the last-error
// code set; *got / *done count the bytes moved before it.  The write passes the write shim
// as write_once does; a call that moves no byte is a failure.
bool read_handle_at(os_handle h, std::int64_t at, void* data, std::size_t len, std::size_t* got);
bool write_handle_at(os_handle h, std::int64_t at, const void* data, std::size_t len,
                     std::size_t* done);
// Ends the file at its current position (SetEndOfFile).
bool set_end_of_file(os_handle h);
// Has the system write the file's buffers to the device (FlushFileBuffers); false with the
// last-error code set.
bool flush_to_disk(os_handle h);
// Gives up the rest of the time slice (Sleep(0)).
void yield_processor();
// The library's own C runtime _write on a descriptor: bytes written or -1.
int crt_write(int fd, const void* data, unsigned len);
// A write to a pipe whose reader has gone, or past the file size limit, fails instead of
// ending the process.
void ignore_broken_pipe();

// Opens a file by path: mode 0 reading, 1 reading and writing (created, emptied), 2 reading
// and writing an existing file.  invalid_handle() on failure.  (Tests and tools; units are
// connected by the platform open.)
os_handle open_path(const char* path, int mode);
// Makes h the process's standard handle `which` (SetStdHandle; dup2 on posix).
bool set_std_handle(int which, os_handle h);

// A hook that tests and fuzz targets put before every write_once: it may shorten the
// request (*len, never lengthened) or make the write fail as the system would.  None is set
// in a program.
enum class write_fault : int { none, interrupted, disk_full, broken_pipe };
using write_shim_fn = write_fault (*)(std::size_t* len);
void set_write_shim(write_shim_fn fn);
write_shim_fn write_shim();
// A hook that tests put before every set_end_of_file: 0 lets the cut through, any other
// value makes it fail with that last-error code, as a handle that refuses the cut does.
using cut_shim_fn = std::uint32_t (*)();
void set_cut_shim(cut_shim_fn fn);
cut_shim_fn cut_shim();

// The system error codes the record layer tells apart, in this backend's own numbering
// (Windows codes on win32, errno values on posix), so that the texts decoded from them are
// the system's.  A backend without such a code gives one no call reports.
extern const std::uint32_t err_invalid_handle;
extern const std::uint32_t err_handle_eof;
extern const std::uint32_t err_broken_pipe;
extern const std::uint32_t err_operation_aborted;

}  // namespace zrt::plat
