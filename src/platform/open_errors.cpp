// The two error maps of the open, side by side: Windows error codes and errno values.
#include <cerrno>

#include "platform/open.h"

namespace zrt::plat {

const open_error_entry windows_open_errors[] = {
    {2, 29, 602},  {3, 29, 602},                   // file not found, path not found
    {4, 30, 603},                                  // too many open files
    {5, 9, 600},   {19, 9, 600},                   // access denied, write protect
    {15, 42, 42},  {20, 42, 42},                   // invalid drive, bad unit
    {123, 43, 43}, {161, 43, 43},  {206, 43, 43},  // invalid name, bad path, too long
    {80, 10, 601}, {183, 10, 601},                 // file exists, already exists
};
const std::size_t windows_open_error_count =
    sizeof windows_open_errors / sizeof windows_open_errors[0];

const open_error_entry errno_open_errors[] = {
    {ENOENT, 29, 602}, {ENOTDIR, 29, 602}, {EMFILE, 30, 603}, {ENFILE, 30, 603},
    {EACCES, 9, 600},  {EPERM, 9, 600},    {EROFS, 9, 600},   {EISDIR, 9, 600},
    {ENXIO, 42, 42},   {ENODEV, 42, 42},   {EINVAL, 43, 43},  {ENAMETOOLONG, 43, 43},
    {EILSEQ, 43, 43},  {EEXIST, 10, 601},
};
const std::size_t errno_open_error_count = sizeof errno_open_errors / sizeof errno_open_errors[0];

bool map_open_error(std::uint32_t e, int* general, int* specific) {
#if defined(_WIN32)
  const open_error_entry* t = windows_open_errors;
  const std::size_t n = windows_open_error_count;
#else
  const open_error_entry* t = errno_open_errors;
  const std::size_t n = errno_open_error_count;
#endif
  for (std::size_t i = 0; i < n; ++i) {
    if (t[i].code == e) {
      *general = t[i].general;
      *specific = t[i].specific;
      return true;
    }
  }
  return false;
}

}  // namespace zrt::plat
