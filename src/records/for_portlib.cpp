// Portability unit hooks.  For now only the POSIX-I/O flag that connections read.
#include "records/portlib.h"

extern "C" {

std::int32_t for__posix_io_flag = 0;

int32_t __dravik_set_posix_io_flag(const int32_t* value) {
  const std::int32_t old = for__posix_io_flag;
  for__posix_io_flag = (value && *value != 0) ? 1 : 0;
  return old;
}

}  // extern "C"
