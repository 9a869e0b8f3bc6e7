// Name and error-code queries on Windows.
#include <windows.h>

#include <cstring>

#include "platform/query.h"

namespace zrt::plat {

// Answers questions about paths and error codes with single Win32 calls and keeps no state between
// them; a null name or a failed query comes back as path_none, false or empty text.
int path_kind(const char* name) {
  if (!name) return path_none;
  const DWORD a = GetFileAttributesA(name);
  if (a == INVALID_FILE_ATTRIBUTES) return path_none;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? path_folder : path_file;
}

bool file_size_by_name(const char* name, std::int64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  // On failure *size is left as the caller had it.
  if (!name || !GetFileAttributesExA(name, GetFileExInfoStandard, &d)) return false;
  *size = static_cast<std::int64_t>((static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) |
                                    d.nFileSizeLow);
  return true;
}

std::size_t os_error_text(std::uint32_t code, char* out, std::size_t cap) {
  if (cap == 0) return 0;
  out[0] = '\0';
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), out,
                           static_cast<DWORD>(cap), nullptr);
  if (n == 0) {
    out[0] = '\0';
    return 0;
  }
  // Keeps out[n] inside the buffer: with cap 1, n becomes 0 and just the terminator is stored.
  if (n >= cap) n = static_cast<DWORD>(cap - 1);
  while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r' || out[n - 1] == ' ')) --n;
  out[n] = '\0';
  return n;
}

}  // namespace zrt::plat
