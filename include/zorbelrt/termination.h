/* STOP, ERROR STOP, ABORT, PAUSE, the end of the main program and the version text. */
#ifndef ZORBELRT_TERMINATION_H
#define ZORBELRT_TERMINATION_H

#include <stdint.h>
#include "zorbelrt/config.h"

ZRT_BEGIN_C

/* The compiled main program's last call: closes every unit, writing out what is buffered,
   and returns the exit status word (the process goes on until main returns it). */
ZRT_EXPORT int32_t for_rtl_finish_(void);

/* Texts are an address and a length (no NUL). */
ZRT_EXPORT void for_stop(const char* text, int32_t length);
ZRT_EXPORT int32_t for_stop_core(const char* text, int32_t length, uint64_t flags, int32_t code,
                                 int32_t code_present);
ZRT_EXPORT int32_t for_error_stop(const char* text, int32_t length, uint64_t flags, int32_t code,
                                  int32_t code_present);
ZRT_EXPORT int32_t for_error_stop_core(uint32_t kind, const char* text, int32_t length,
                                       uint64_t flags, int32_t code, int32_t code_present);
ZRT_EXPORT void for_abort(const char* text, int32_t length);

ZRT_EXPORT void for_pause(const char* text, int32_t length);

ZRT_EXPORT int32_t for_zorbel_version(char* buffer, int32_t length);
ZRT_EXPORT int32_t for_active_processes(void);
ZRT_EXPORT int32_t for_lt_eq(void);
ZRT_EXPORT int32_t for_lt_ne(void);

ZRT_END_C

#endif
