// Signal handlers installed in the library's own C runtime and in the host program's.
#include <csignal>

#include "core/runtime.h"
#include "intrinsics/signal.h"

extern "C" for_signal_handler for__signal(int number, for_signal_handler handler) {
  for_signal_handler previous = std::signal(number, handler);
  if (for__host_signal) return for__host_signal(number, handler);
  return previous;
}

// The host program's C runtime is not involved.
extern "C" int for__raise(int number) { return std::raise(number); }
