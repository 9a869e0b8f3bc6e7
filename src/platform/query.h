// What INQUIRE and the error queries ask of the system about names and error codes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrt::plat {

enum path_kind_code : int { path_none = 0, path_file = 1, path_folder = 2 };
// What a name is (GetFileAttributesA): nothing, a folder, or anything else (a file).
int path_kind(const char* name);
// The size of a file by its name (GetFileAttributesExA, standard information); false when
// the name cannot be read.
bool file_size_by_name(const char* name, std::int64_t* size);
// The text of the operating-system error code that a unit keeps: strerror of the errno on
// posix, the system's message on Windows without its line break.  NUL-terminated, cut at
// cap-1; returns its length, 0 when the system has no text.
std::size_t os_error_text(std::uint32_t code, char* out, std::size_t cap);

}  // namespace zrt::plat
