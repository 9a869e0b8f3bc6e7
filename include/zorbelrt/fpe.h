/* Floating-point control and the structured-exception filter. */
#ifndef ZORBELRT_FPE_H
#define ZORBELRT_FPE_H

#include <stdint.h>
#include "zorbelrt/config.h"

ZRT_BEGIN_C

/* Store flag 0: only read the word from the hardware. */
ZRT_EXPORT uint32_t for__set_fpe_ieee(int32_t store, int32_t ignored, const uint32_t* word);
/* Sets the underflow trap, its report and flush-to-zero in for_fpe_word (not applied). */
ZRT_EXPORT void for_enable_underflow(void);
/* Copies min(n, 5) trap counters: underflow, overflow, divide-by-zero, invalid, inexact. */
ZRT_EXPORT void for_get_fpe_counts_(int32_t n, uint32_t* counts);

/* The compiled main program's exception filter: 1 execute the handler, 0 continue the
   search, -1 continue execution. */
ZRT_EXPORT int32_t for__nt_signal_handler(void* saved_operands, void* exception_pointers,
                                          void* ignored, int32_t* signal_number, void** handler);
ZRT_EXPORT void* GETEXCEPTIONPTRSQQ(void);

ZRT_END_C

#endif
