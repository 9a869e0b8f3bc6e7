/* Stack traceback on request. */
#ifndef ZORBELRT_TRACEBACK_H
#define ZORBELRT_TRACEBACK_H

#include <stdint.h>
#include "zorbelrt/config.h"

ZRT_BEGIN_C

/* Shows `string` (optional, `length` characters) followed by the traceback of the caller's
   stack, or of the exception whose exception-pointers address `eptr` holds.  With
   *user_exit_code == -1 the program goes on (status set to 0); otherwise it ends with
   exit status *user_exit_code (0 when absent) after the end-of-run processing. */
ZRT_EXPORT void TRACEBACKQQ(const char* string, const int32_t* user_exit_code, int32_t* status,
                            const int64_t* eptr, int32_t length);
/* Writes "...Traceback continuing on host side:" and the current stack to standard error. */
ZRT_EXPORT int32_t for__continue_traceback(void);

ZRT_END_C

#endif
