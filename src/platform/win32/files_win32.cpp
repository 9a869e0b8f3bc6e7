// Handles on Windows.
#include "platform/files.h"

#include <windows.h>

namespace zrt::plat {

// 0, 1 and 2 select input, output and error; other numbers give the invalid handle instead of
// reading past the table.
os_handle std_handle(int which) {
  static const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  if (which < 0 || which > 2) return invalid_handle();
  return GetStdHandle(ids[which]);
}

// Compares with the standard handles as they are now, so a handle replaced since then no longer
// counts.
bool is_std_handle(os_handle h) {
  if (handle_unusable(h)) return false;
  return h == std_handle(0) || h == std_handle(1) || h == std_handle(2);
}

bool close_handle(os_handle h) {
  if (handle_unusable(h)) return false;
  return CloseHandle(h) != 0;
}

int handle_file_type(os_handle h) {
  if (handle_unusable(h)) return file_type_unknown;
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK:
      return file_type_disk;
    case FILE_TYPE_CHAR:
      return file_type_char;
    case FILE_TYPE_PIPE:
      return file_type_pipe;
    default:
      return file_type_unknown;
  }
}

// Makes one read of at most 1 GiB, because ReadFile counts in 32 bits. Fewer bytes than cap may
// arrive, so a caller that needs them all must loop. True with *got at 0 is the end of the input.
bool read_handle(os_handle h, void* data, std::size_t cap, std::size_t* got) {
  *got = 0;
  if (handle_unusable(h)) {
    // Sets the error code itself, since no system call has run that would leave one for the
    // caller.
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  DWORD n = 0;
  const DWORD chunk = cap > 0x40000000u ? 0x40000000u : static_cast<DWORD>(cap);
  if (!ReadFile(h, data, chunk, &n, nullptr)) {
    // A pipe whose writer has gone is the end of the input.
    if (GetLastError() == ERROR_BROKEN_PIPE) return true;
    return false;
  }
  *got = n;
  return true;
}

bool write_handle(os_handle h, const void* data, std::size_t len) {
  if (handle_unusable(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  const char* p = static_cast<const char*>(data);
  // Goes on until all is written, at most 1 GiB a call: 2.5 GiB takes at least three rounds. On
  // failure part of the data may already be out.
  while (len > 0) {
    const DWORD chunk = len > 0x40000000u ? 0x40000000u : static_cast<DWORD>(len);
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr)) return false;
    // A success that wrote nothing would otherwise repeat forever.
    if (written == 0) return false;
    p += written;
    len -= written;
  }
  return true;
}

// Returns the length without the NUL. Unknown codes and messages that do not fit in cap give 0 and
// an empty string; with cap 0, out is not touched.
std::size_t system_message_text(std::uint32_t code, char* out, std::size_t cap) {
  if (cap == 0) return 0;
  out[0] = '\0';
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), out,
                                 static_cast<DWORD>(cap), nullptr);
  if (n == 0) {
    out[0] = '\0';
    return 0;
  }
  return n < cap ? n : cap - 1;
}

std::uint32_t thread_id() { return GetCurrentThreadId(); }

}  // namespace zrt::plat
