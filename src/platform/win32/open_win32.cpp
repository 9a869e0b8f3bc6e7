// Opening by name on Windows: CreateFileA and the C runtime's descriptor services.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/open.h"
#include "platform/paths.h"

namespace zrt::plat {

os_handle create_file(const char* name, std::uint32_t access, std::uint32_t share,
                      std::uint32_t disposition, std::uint32_t flags, bool* existed_before) {
  // Must be asked before the open, since some dispositions create the file and it would then
  // always seem to have existed.
  if (existed_before) *existed_before = path_exists(name);
  HANDLE h = CreateFileA(name ? name : "", access, share, nullptr, disposition, flags, nullptr);
  return h;  // INVALID_HANDLE_VALUE is invalid_handle()
}

bool file_seek(os_handle h, std::int64_t distance, int whence, std::int64_t* position) {
  LARGE_INTEGER d, out;
  d.QuadPart = distance;
  // 0 counts from the start, 1 from the current position and any other value from the end: whence
  // 2 with distance -10 lands ten bytes before the end.
  const DWORD method = whence == 0 ? FILE_BEGIN : whence == 1 ? FILE_CURRENT : FILE_END;
  if (!SetFilePointerEx(h, d, &out, method)) return false;
  if (position) *position = out.QuadPart;
  return true;
}

// Cuts or extends the file at the current pointer, so a seek has to come first.
bool file_set_end(os_handle h) { return SetEndOfFile(h) != 0; }
// Empties the file when the pointer stands at 0, as it does right after opening.
bool file_empty_from_start(os_handle h) { return SetEndOfFile(h) != 0; }

// The descriptor still owns the handle returned here, so the caller must not close it separately.
// -1 marks a bad descriptor and -2 one with no stream behind it.
os_handle descriptor_handle(int fd) {
  if (fd < 0) return invalid_handle();
  const intptr_t h = _get_osfhandle(fd);
  if (h == -1 || h == -2) return invalid_handle();
  return reinterpret_cast<os_handle>(h);
}

// On success the new descriptor owns the handle, and closing the descriptor closes both. Failure
// gives -1.
int handle_descriptor(os_handle h, int mode) {
  return _open_osfhandle(reinterpret_cast<intptr_t>(h), mode);
}

// Mode 2 asks for write permission. On Windows this looks at the read-only attribute, not at
// access rights, so opening can still fail.
bool name_writable(const char* name) { return name && _access(name, 2) == 0; }

void set_crt_errno(std::uint32_t e) { errno = static_cast<int>(e); }
std::uint32_t crt_errno() { return static_cast<std::uint32_t>(errno); }

bool is_access_denied(std::uint32_t e) {
  return e == ERROR_ACCESS_DENIED || e == ERROR_WRITE_PROTECT;
}
bool is_sharing_violation(std::uint32_t e) { return e == ERROR_SHARING_VIOLATION; }
std::uint32_t sharing_violation_code() { return ERROR_SHARING_VIOLATION; }
std::uint32_t bad_handle_code() { return ERROR_INVALID_HANDLE; }
std::uint32_t no_device_code() { return ERROR_BAD_UNIT; }

std::size_t open_file_table_size() { return 0; }

}  // namespace zrt::plat
