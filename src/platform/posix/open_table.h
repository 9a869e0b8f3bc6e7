// The posix backend's table of this process's open files (the share rules live there).
#pragma once

#include <string>

namespace zrt::plat::posix {
// Forgets the descriptor's entry before it is closed.  True with the name to remove
// afterwards when it was the last handle of a delete-on-close file.
bool forget_open_file(int fd, std::string* remove_name);
// The file type (file_type_*) the open learnt for a descriptor of the table; false for a
// descriptor the table does not hold.  An open file's type never changes.
bool open_file_type(int fd, int* type);
// The type of a file of this mode.
int mode_file_type(unsigned mode);
}  // namespace zrt::plat::posix
