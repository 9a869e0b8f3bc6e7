// End-of-run processing run first by every way out of a program.
#include "core/runtime.h"

extern "C" {

std::int32_t for__exit_status = 0;
std::uint32_t for__exiting = 0;

std::int32_t for__exit_handler(std::uint32_t, std::int32_t) {
  for__exit_once_init();
  return for__exit_status;
}

}  // extern "C"
