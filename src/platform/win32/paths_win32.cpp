// File names on Windows.
#include "platform/paths.h"

#include <windows.h>

#include <cstring>

namespace zrt::plat {

// A leading separator is enough, and so is a letter followed by a colon: C:dir passes as well as
// C:\dir. Null and empty names do not.
bool is_absolute_path(const char* name) {
  if (!name || !*name) return false;
  if (is_path_separator(name[0])) return true;
  const char c = name[0];
  return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && name[1] == ':';
}

std::size_t temp_path(char* out, std::size_t cap) {
  const DWORD n = GetTempPathA(static_cast<DWORD>(cap), out);
  // When the buffer is too small the call returns the size it needs, so n >= cap means out holds
  // no usable path.
  if (n == 0 || n >= cap) return 0;
  return n;
}

// The number 0 makes Windows choose a unique name and create the file, which the caller then has
// to delete.
bool create_temp_file(const char* dir, const char* prefix, char* out, std::size_t cap) {
  char buf[MAX_PATH + 1];
  if (GetTempFileNameA(dir && *dir ? dir : ".", prefix, 0, buf) == 0) return false;
  const std::size_t n = std::strlen(buf);
  if (n + 1 > cap) {
    // The file already exists here, and the caller will never learn its name.
    DeleteFileA(buf);
    return false;
  }
  std::memcpy(out, buf, n + 1);
  return true;
}

// Passes on the Windows result: the length without the NUL on success, the needed size with the
// NUL if out is too small, 0 on failure. For C:\a that is 4 with cap 5, but 5 with cap 4.
std::size_t full_path(const char* name, char* out, std::size_t cap) {
  return GetFullPathNameA(name, static_cast<DWORD>(cap), out, nullptr);
}

std::size_t full_path_wide(const std::uint16_t* name, std::uint16_t* out, std::size_t cap) {
  return GetFullPathNameW(reinterpret_cast<LPCWSTR>(name), static_cast<DWORD>(cap),
                          reinterpret_cast<LPWSTR>(out), nullptr);
}

std::uint16_t user_default_lang_id() { return GetUserDefaultLangID(); }
std::uint16_t system_default_lang_id() { return GetSystemDefaultLangID(); }

bool same_file_name(const char* a, const char* b) {
  // Folds ASCII letters only; other bytes must match exactly.
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  for (; *a && *b; ++a, ++b)
    if (up(*a) != up(*b)) return false;
  // The loop stops at the shorter name's end, so equality needs both at their NUL: ab and abc
  // differ here.
  return *a == *b;
}

// Directories count as existing too.
bool path_exists(const char* name) {
  return name && GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

const char* device_open_name(int, const char* name) { return name; }

}  // namespace zrt::plat
