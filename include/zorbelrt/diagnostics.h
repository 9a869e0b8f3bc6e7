/* Run-time diagnostics: the one routine that reports a run-time message, caller-formatted
   diagnostics, and the user error handler. */
#ifndef ZORBELRT_DIAGNOSTICS_H
#define ZORBELRT_DIAGNOSTICS_H

#include <stdint.h>
#include "zorbelrt/config.h"

ZRT_BEGIN_C

/* code: message number in the low 16 bits; `count` printf arguments for the message text
   follow.  Values printed with %ld or %lx are passed as 32-bit integers.  Returns only when
   the message is not severe, a user handler takes it, or an exception filter is running. */
ZRT_EXPORT void for__issue_diagnostic(uint32_t code, int32_t count, ...);

/* The top 6 bits of `code` select the severity and whether a traceback is always added;
   the text is `format` expanded with the arguments. */
ZRT_EXPORT void for_emit_diagnostic(uint32_t code, const char* format, ...);

/* message: {message number, severity}; flags: {continuable, code as issued}; line: the
   finished message line of `length` characters; context: the address of the context value
   given at installation.  A nonzero result means the message is handled. */
typedef int32_t (*for_user_error_handler)(const uint32_t* message, const uint32_t* flags,
                                          const char* line, intptr_t* context, uint32_t length);

/* Installs `handler` (null removes it) with the context value at `new_context`; the previous
   handler and context are stored through the last two arguments when they are not null.
   Returns 1. */
ZRT_EXPORT int32_t for__establish_user_error_handler(for_user_error_handler handler,
                                                     const intptr_t* new_context,
                                                     for_user_error_handler* old_handler,
                                                     intptr_t* old_context);

ZRT_END_C

#endif
