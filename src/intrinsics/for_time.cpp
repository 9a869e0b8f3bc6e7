// Clocks.
#include "platform/platform.h"
#include "zorbelrt/core.h"
#include "zorbelrt/intrinsics.h"

extern "C" double for_since_epoch_t(const double* t0) {
  // The arithmetic below must not trap whatever the program's floating-point policy.
  const uint32_t saved = for_get_fpe_();
  const double seconds = static_cast<double>(zrt::plat::system_time_100ns()) / 1e7;
  double result = seconds - *t0;
  if (result < 1e-7) result = 0.0;
  for_set_fpe_(&saved);
  return result;
}
