/* Formatted READ and ACCEPT on external units connected for sequential or stream access:
   the statement entry and the calls that carry further items of the same statement. */
#ifndef ZORBELRT_FMT_READ_H
#define ZORBELRT_FMT_READ_H

#include <stdint.h>
#include "zorbelrt/config.h"
#include "zorbelrt/iocb.h"

ZRT_BEGIN_C

/* unit: the unit number, -4 for READ without a unit, -3 for ACCEPT.  format: a compiled
   format, or with FOR_SF_FMT_TEXT the address of a {int32_t length, const char* text} pair.
   With FOR_SF_ADVANCE the first item is the ADVANCE= value (a CHARACTER item); with
   FOR_SF_SIZE the next one is the SIZE= variable (INTEGER, by address).  Under
   FOR_SF_WITH_KEYWORDS the keyword list and its values follow.  0, the IOSTAT value, -1 at
   end of file, -2 at end of record. */
ZRT_EXPORT int32_t for_read_seq_fmt(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                                    const for_item_desc* items, const uint64_t* args,
                                    const void* format, ...);
ZRT_EXPORT int32_t for_read_seq_fmt_xmit(for_iocb* iocb, const for_item_desc* items,
                                         const uint64_t* args);

ZRT_END_C

#endif
