// Ending the program: EXIT and friends.
#include "core/runtime.h"
#include "platform/platform.h"

extern "C" void for_exit(const int32_t* status) {
  for__exit_handler(0, 0);
  zrt::plat::exit_process(status ? *status : 0);
}
