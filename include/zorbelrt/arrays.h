/* Allocation policy entries. */
#ifndef ZORBELRT_ARRAYS_H
#define ZORBELRT_ARRAYS_H

#include <stdint.h>
#include "zorbelrt/config.h"

ZRT_BEGIN_C

ZRT_EXPORT int32_t for_set_fastmem_policy(int32_t policy);
ZRT_EXPORT int32_t for_get_hbw_availability(void);

ZRT_END_C

#endif
