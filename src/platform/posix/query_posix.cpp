// Name and error-code queries on posix.
#include <sys/stat.h>

#include <cstring>

#include "platform/query.h"

namespace zrt::plat {

int path_kind(const char* name) {
  struct stat st {};
  // stat follows symbolic links, so a dangling link gives path_none, as does a lookup that fails
  // for lack of permission.
  if (!name || ::stat(name, &st) != 0) return path_none;
  return S_ISDIR(st.st_mode) ? path_folder : path_file;
}

bool file_size_by_name(const char* name, std::int64_t* size) {
  struct stat st {};
  // On failure *size keeps the caller's value.
  if (!name || ::stat(name, &st) != 0) return false;
  // A folder reports a size of 0 on Windows.
  *size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
  return true;
}

std::size_t os_error_text(std::uint32_t code, char* out, std::size_t cap) {
  if (cap == 0) return 0;
  out[0] = '\0';
  const char* text = std::strerror(static_cast<int>(code));
  if (!text) return 0;
  std::size_t n = std::strlen(text);
  // Longer text is cut to leave room for the terminator: with cap 8, 20 bytes become 7 and 7 is
  // returned.
  if (n > cap - 1) n = cap - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
  return n;
}

}  // namespace zrt::plat
