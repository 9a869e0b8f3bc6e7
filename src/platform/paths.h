// File-name services: temporary folder and files, full path names, separators, existence.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrt::plat {

// The separator the library writes when it joins names is path_separator() of
// platform/diag.h.  '\' and '/' both separate names on either platform.
inline bool is_path_separator(char c) { return c == '\\' || c == '/'; }
// An absolute name: a leading separator, or (Windows) a drive letter and colon.
bool is_absolute_path(const char* name);

// The system's temporary folder with its trailing separator (GetTempPathA): the length
// stored, 0 when the service fails or the folder does not fit cap.
std::size_t temp_path(char* out, std::size_t cap);
// Creates a new, empty, uniquely named file with the prefix in dir (GetTempFileNameA; an
// empty dir means the current folder) and stores its name; false on failure.
bool create_temp_file(const char* dir, const char* prefix, char* out, std::size_t cap);

// The full path name of a name (GetFullPathNameA): the length of the result; a result
// that needs cap bytes or more is not stored and its needed size is returned; 0 on failure.
// On posix the name is resolved lexically against the current folder (no test that it
// exists); only a symbolic link before a ".." is followed, as the system follows it.
std::size_t full_path(const char* name, char* out, std::size_t cap);
// The same with 16-bit characters (GetFullPathNameW); cap counts characters.
std::size_t full_path_wide(const std::uint16_t* name, std::uint16_t* out, std::size_t cap);
// The user's and the system's default language identifiers.
std::uint16_t user_default_lang_id();
std::uint16_t system_default_lang_id();

// Two full file names name the same file by their text: exactly on posix, ignoring the
// case of ASCII letters on Windows, whose file names are case-blind.
bool same_file_name(const char* a, const char* b);
// The name exists as a file or folder.
bool path_exists(const char* name);
// The name under which a reserved device of the given kind is opened (kinds as the device
// test gives them: 0, 1, 2 and -6 console, -3 null, -2 and -4 other devices); null when the
// system has no such device.
const char* device_open_name(int kind, const char* name);

}  // namespace zrt::plat
