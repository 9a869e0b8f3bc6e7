/* Intrinsic and portability procedures called by name. */
#ifndef ZORBELRT_INTRINSICS_H
#define ZORBELRT_INTRINSICS_H

#include <stdint.h>
#include "zorbelrt/config.h"

ZRT_BEGIN_C

/* Seconds since 1601-01-01 00:00 UTC minus *t0. */
ZRT_EXPORT double for_since_epoch_t(const double* t0);

ZRT_END_C

#endif
