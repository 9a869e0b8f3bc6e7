/* INQUIRE: the statement entry compiled code calls. */
#ifndef ZORBELRT_INQUIRE_H
#define ZORBELRT_INQUIRE_H

#include <stdint.h>
#include "zorbelrt/config.h"
#include "zorbelrt/iocb.h"

ZRT_BEGIN_C

/* INQUIRE by unit (unit used when neither FILE= nor the directory name is given), by file
   or by directory.  list: 4-byte entries {type code, form, specifier code, 0} ended by an
   entry of type code 1; values: their 8-byte slots.  Returns 0, the IOSTAT value of an
   error the statement handles, or a name error of the file form. */
ZRT_EXPORT int32_t for_inquire(for_iocb* iocb, int32_t unit, uint64_t flags, const uint8_t* list,
                               const uint64_t* values);

ZRT_END_C

#endif
