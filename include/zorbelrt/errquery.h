/* Error queries: the last run-time error as numbers (ERRSNS) and as text (GERROR, PERROR),
   any catalog message as text (ERRMSG=), and the run-time checks of undefined variables. */
#ifndef ZORBELRT_ERRQUERY_H
#define ZORBELRT_ERRQUERY_H

#include <stdint.h>
#include "zorbelrt/config.h"

ZRT_BEGIN_C

/* Each given variable receives its field of the last-error record (error number, system
   error, status, unit, condition); then the five fields are cleared.  Returns 0. */
ZRT_EXPORT int32_t for_errsns(int32_t* number, int32_t* system_error, int32_t* status,
                              int32_t* unit, int32_t* condition);
/* The same into 16-bit variables (low 16 bits). */
ZRT_EXPORT int32_t for_errsns_w(int16_t* number, int16_t* system_error, int16_t* status,
                                int16_t* unit, int16_t* condition);
/* Stores the five fields; the specifier name stays. */
ZRT_EXPORT void for_errsns_load(int32_t number, int32_t system_error, int32_t status, int32_t unit,
                                int32_t condition);
/* Writes " string: text of the last error" as one record on unit 0. */
ZRT_EXPORT void for_perror_(const char* string, uint64_t length);
/* The text of the last error, blank-padded or cut to the variable's length. */
ZRT_EXPORT void for_gerror_(char* variable, uint64_t length);
/* The catalog text of message `number` filled in with the arguments that follow,
   blank-padded or cut to the variable's length. */
ZRT_EXPORT void for_errmsg(int32_t number, char* variable, uint64_t length, ...);
/* Run-time checks: message 193 (variable used without being defined) and 194 (the same in
   a named procedure); both are severe. */
ZRT_EXPORT void for__rtc_uninit_use(const char* name);
ZRT_EXPORT void for__rtc_uninit_use_src(const char* name, const char* procedure);

ZRT_END_C

#endif
