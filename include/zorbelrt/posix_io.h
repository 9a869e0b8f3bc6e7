/* Connecting a unit to a C runtime descriptor that the program has opened itself. */
#ifndef ZORBELRT_POSIX_IO_H
#define ZORBELRT_POSIX_IO_H

#include <stdint.h>
#include "zorbelrt/config.h"

ZRT_BEGIN_C

/* Connects unit to descriptor fd.  The options are KEY=VALUE pairs separated by commas
   (NEWLINE=YES|NO, BLANK=ZERO|NULL, STATUS=OLD|SCRATCH|UNKNOWN, FORM=FORMATTED|UNFORMATTED),
   blanks ignored.  Returns 0, or the C library's error numbers 9 (the descriptor or the
   unit cannot be used), 12 (no memory) or 22 (invalid options); reports nothing. */
ZRT_EXPORT int32_t for_fdopen(int32_t fd, int32_t unit, const char* options, int64_t length);

/* The POSIX-I/O flag (0 at start): set to 1 when *value is nonzero, else to 0; returns the
   previous value.  While it is set, connections other than DIRECT get a C descriptor and
   for_fdopen works. */
ZRT_EXPORT int32_t __dravik_set_posix_io_flag(const int32_t* value);

ZRT_END_C

#endif
