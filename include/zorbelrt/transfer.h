/* Data-transfer statement entries compiled code calls: unformatted WRITE and READ on
   sequential and stream connections (the call protocol of every READ and WRITE entry is in iocb.h). */
#ifndef ZORBELRT_TRANSFER_H
#define ZORBELRT_TRANSFER_H

#include <stdint.h>
#include "zorbelrt/config.h"
#include "zorbelrt/iocb.h"

ZRT_BEGIN_C

/* WRITE(unit) items: the statement entry, then for_write_seq_xmit per further batch of items.
   With FOR_SF_UPPER_VALID and FOR_SF_KEYWORDS two more arguments follow: the keyword list and
   its values.  0, the IOSTAT value, or -1/-2. */
ZRT_EXPORT int32_t for_write_seq(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                                 const for_item_desc* items, const uint64_t* args, ...);
ZRT_EXPORT int32_t for_write_seq_xmit(for_iocb* iocb, const for_item_desc* items,
                                      const uint64_t* args);

/* READ(unit) items: the same protocol; end of file gives -1 with END=. */
ZRT_EXPORT int32_t for_read_seq(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                                const for_item_desc* items, const uint64_t* args, ...);
ZRT_EXPORT int32_t for_read_seq_xmit(for_iocb* iocb, const for_item_desc* items,
                                     const uint64_t* args);

ZRT_END_C

#endif
