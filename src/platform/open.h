// Opening files by name with Windows access, sharing and creation rules, moving and
// cutting files, the C runtime's descriptors, and what the open's failures mean.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace zrt::plat {

// The four values of a create request, in the system's own encoding.
constexpr std::uint32_t access_read = 0x80000000u;
constexpr std::uint32_t access_write = 0x40000000u;
constexpr std::uint32_t share_read = 1, share_write = 2;
enum : std::uint32_t {
  disp_create_new = 1,
  disp_create_always = 2,
  disp_open_existing = 3,
  disp_open_always = 4,
  disp_truncate_existing = 5,
};
constexpr std::uint32_t attr_hidden = 0x2;
constexpr std::uint32_t attr_normal = 0x80;
constexpr std::uint32_t flag_delete_on_close = 0x04000000u;
constexpr std::uint32_t flag_sequential_scan = 0x08000000u;
constexpr std::uint32_t flag_random_access = 0x10000000u;

// CreateFileA: the handle, or invalid_handle() with the last-error code set.  On posix the
// sharing rules hold between the handles of this process (they are kept in a table keyed by
// device and inode), a file without any write permission bit counts as read-only, a folder
// cannot be opened, and a delete-on-close file is removed when its last handle closes.
// *existed_before (may be null) receives whether the name was there before the call, as
// path_exists() would have said (set whenever the call gets that far, failed or not).
os_handle create_file(const char* name, std::uint32_t access, std::uint32_t share,
                      std::uint32_t disposition, std::uint32_t flags,
                      bool* existed_before = nullptr);

// SetFilePointerEx: whence 0 from the start, 1 from the current position, 2 from the end;
// *position (may be null) receives the new position.  False with the last-error code set.
bool file_seek(os_handle h, std::int64_t distance, int whence, std::int64_t* position);
// SetEndOfFile at the current position; false with the last-error code set.
bool file_set_end(os_handle h);
// The same for a handle that stands at the start of its file (one create_file has just
// made): the file is emptied, without asking where the handle stands.
bool file_empty_from_start(os_handle h);

// C runtime descriptors.  On Windows a descriptor made for a handle owns it; on posix a
// handle and its descriptor are one open file.  Either way only one of the two is closed.
constexpr int crt_rdonly = 0, crt_wronly = 1, crt_rdwr = 2, crt_append = 8, crt_binary = 0x8000;
// _get_osfhandle: the handle of a descriptor, invalid_handle() when it has none.
os_handle descriptor_handle(int fd);
// _open_osfhandle: a descriptor for a handle, -1 on failure.
int handle_descriptor(os_handle h, int mode);
// _access(name, 2): the file exists and may be written.
bool name_writable(const char* name);
// The C runtime's error number.
void set_crt_errno(std::uint32_t e);
std::uint32_t crt_errno();

// What a failed create's error code is (Windows codes on win32, errno values on posix).
bool is_access_denied(std::uint32_t e);      // 5, 19 / EACCES, EPERM, EROFS, EISDIR
bool is_sharing_violation(std::uint32_t e);  // 32 / ETXTBSY
// The codes this backend reports for a sharing violation, a handle or descriptor that is
// not open, and a device the system does not have.
std::uint32_t sharing_violation_code();
std::uint32_t bad_handle_code();
std::uint32_t no_device_code();

// Error maps of the open: a system code and its general and specific run-time errors.
struct open_error_entry {
  std::uint32_t code;
  std::int16_t general;
  std::int16_t specific;
};
extern const open_error_entry windows_open_errors[];
extern const std::size_t windows_open_error_count;
extern const open_error_entry errno_open_errors[];
extern const std::size_t errno_open_error_count;
// Looks a code up in this backend's map; false (nothing stored) when it is not there.
bool map_open_error(std::uint32_t e, int* general, int* specific);

// Tests: the number of handles the posix share table holds (0 on Windows).
std::size_t open_file_table_size();

}  // namespace zrt::plat
