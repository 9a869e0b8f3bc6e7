/* Start-up, run-time state and floating-point control: the entries compiled code calls. */
#ifndef ZORBELRT_CORE_H
#define ZORBELRT_CORE_H

#include <stdint.h>
#include "zorbelrt/config.h"

ZRT_BEGIN_C

/* Start-up.  The compiled main program calls this first, with two values of its own that
   only a loaded coarray library reads; a program without coarrays passes 0, 0.  The
   library has initialised itself at load time already (protocol.h). */
ZRT_EXPORT void for_rtl_init_(int64_t a1, int64_t a2);
ZRT_EXPORT char* for__setlocale(int32_t category, const char* locale);
ZRT_EXPORT double for__process_start_time(void);
ZRT_EXPORT int32_t for_check_env_name(const char* name);
ZRT_EXPORT uint32_t for_set_reentrancy(const int32_t* mode);

/* The argument vector built from the command line at start-up. */
ZRT_DATA int32_t for__argc;
ZRT_DATA char** for__argv;

/* The floating-point word and its hardware mapping. */
ZRT_DATA uint32_t for_fpe_word;
ZRT_EXPORT uint32_t for_get_fpe_(void);
ZRT_EXPORT uint32_t for_set_fpe_(const uint32_t* word);

/* End of run. */
ZRT_EXPORT void for_exit(const int32_t* status);

ZRT_END_C

#endif
