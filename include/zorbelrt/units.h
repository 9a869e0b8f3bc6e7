/* OPEN and CLOSE: the statement entries compiled code calls. */
#ifndef ZORBELRT_UNITS_H
#define ZORBELRT_UNITS_H

#include <stdint.h>
#include "zorbelrt/config.h"
#include "zorbelrt/iocb.h"

ZRT_BEGIN_C

/* list: the keyword-specifier list, 4-byte entries {type code, form, specifier code, 0}
   ended by an entry of type code 1; values: its 8-byte value slots.  Both return 0 or the
   IOSTAT value of an error the statement handles (flags bit 0); otherwise an error is
   reported and the program ends. */
ZRT_EXPORT int32_t for_open(for_iocb* iocb, int32_t unit, uint64_t flags, const uint8_t* list,
                            const uint64_t* values);
ZRT_EXPORT int32_t for_close(for_iocb* iocb, int32_t unit, uint64_t flags, const uint8_t* list,
                             const uint64_t* values);

ZRT_END_C

#endif
