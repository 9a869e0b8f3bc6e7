// FASTMEM allocation policy and high-bandwidth-memory availability.  No allocation path
// reads either word.
#include "arrays/arrays.h"
#include "zorbelrt/arrays.h"

extern "C" {

std::int32_t for__fastmem_policy = 1;
std::int32_t for__hbw_availability = 0;  // not asked yet

std::int32_t for_set_fastmem_policy(std::int32_t policy) {
  const std::int32_t previous = for__fastmem_policy;
  if (policy >= 1 && policy <= 3) for__fastmem_policy = policy;
  return previous;
}

// No high-bandwidth memory is bound: the first answer is cached.
std::int32_t for_get_hbw_availability(void) {
  if (for__hbw_availability == 0) for__hbw_availability = 3;
  return for__hbw_availability;
}

}  // extern "C"
