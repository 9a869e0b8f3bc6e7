// FASTMEM allocation policy and high-bandwidth-memory availability.
#include "zorbelrt/arrays.h"

namespace {
int32_t g_fastmem_policy = 0;
int32_t g_hbw_availability = -1;  // not asked yet
}  // namespace

extern "C" {

int32_t for_set_fastmem_policy(int32_t policy) {
  const int32_t previous = g_fastmem_policy;
  if (policy >= 1 && policy <= 3) g_fastmem_policy = policy;
  return previous;
}

// No high-bandwidth memory on this platform: the first answer is cached.
int32_t for_get_hbw_availability(void) {
  if (g_hbw_availability < 0) g_hbw_availability = 3;
  return g_hbw_availability;
}

}  // extern "C"
