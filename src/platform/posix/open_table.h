// The posix backend's table of this process's open files (the share rules live there).
#pragma once

#include <string>

namespace zrt::plat::posix {
// Forgets the descriptor's entry before it is closed.  True with the name to remove
// afterwards when it was the last handle of a delete-on-close file.
bool forget_open_file(int fd, std::string* remove_name);
}  // namespace zrt::plat::posix
