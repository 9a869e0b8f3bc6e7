/* The unit hooks that a portability library uses on Fortran units, and COMMITQQ/FLUSHQQ.
   No hook reports a message: failures are results (-1; -2 at end of file for the
   character reader), and the character hooks also record them in the last-error record. */
#ifndef ZORBELRT_PORTLIB_H
#define ZORBELRT_PORTLIB_H

#include <stdint.h>
#include "zorbelrt/config.h"
#include "zorbelrt/posix_io.h"

ZRT_BEGIN_C

/* The unit's operating-system handle (the posix backend's handle is its descriptor plus
   one), 0 for a unit without one, -1 on failure.  Units 0, 5 and 6 are connected by
   default first.  When name is given and the file name is shorter than *length, the name
   and its NUL are copied there and *length becomes its length. */
ZRT_EXPORT int64_t __dravik_d_gethandle(int32_t unit, char* name, int32_t* length);
/* The C descriptor of the unit; 0, 1, 2 for units 5, 6, 0 without one; -1 otherwise. */
ZRT_EXPORT int32_t __dravik_d_get_POSIX_fd(int32_t unit);
/* The byte position of the unit as the program sees it; -1 on failure (the 32-bit form
   also for a position past 2147483647). */
ZRT_EXPORT int32_t __dravik_d_curpos(int32_t unit);
ZRT_EXPORT int64_t __dravik_d_curpos_i8(int32_t unit);
/* Moves the unit by offset from origin 0 (start), 1 (current position) or 2 (end);
   0, or -1 with the position unchanged. */
ZRT_EXPORT int32_t __dravik_d_fseek(int32_t unit, int32_t offset, int32_t origin);
ZRT_EXPORT int32_t __dravik_d_fseek_i8(int32_t unit, int64_t offset, int32_t origin);
/* The next byte (0-255; CR LF read as LF on formatted sequential and character units),
   -2 at end of file, -1 on failure. */
ZRT_EXPORT int32_t __dravik_d_readchar(int32_t unit);
/* Writes one character: formatted units keep it in an open record (a terminal shows it at
   once).  0, -1, or the run-time error number 38 or 44. */
ZRT_EXPORT int32_t __dravik_d_writechar(int32_t unit, int32_t ch);

/* Write the unit's buffered output; COMMITQQ also has the system put it on the disk.
   LOGICAL(4): 1 true, 0 false. */
ZRT_EXPORT int32_t COMMITQQ(const int32_t* unit);
ZRT_EXPORT int32_t FLUSHQQ(const int32_t* unit);

ZRT_END_C

#endif
