/* Formatted READ on direct-access connections and from internal files (DECODE too): the
   statement entries and the calls that carry further items of the same statement. */
#ifndef ZORBELRT_FMT_READ_DIR_INT_H
#define ZORBELRT_FMT_READ_DIR_INT_H

#include <stdint.h>
#include "zorbelrt/config.h"
#include "zorbelrt/iocb.h"

ZRT_BEGIN_C

/* READ with REC= on a direct-access connection: rec is the first record read, "/" and
   format reversion go on to the next record numbers.  0, the IOSTAT value, or -1. */
ZRT_EXPORT int32_t for_read_dir_fmt(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                                    const for_item_desc* items, const uint64_t* args,
                                    int64_t rec, const void* format, ...);
ZRT_EXPORT int32_t for_read_dir_fmt_xmit(for_iocb* iocb, const for_item_desc* items,
                                         const uint64_t* args);
/* READ from an internal file, and DECODE: the first item is the internal file, as for
   for_write_int_fmt (zorbelrt/fmt_write.h). */
ZRT_EXPORT int32_t for_read_int_fmt(for_iocb* iocb, for_stmt_flags flags,
                                    const for_item_desc* items, const uint64_t* args,
                                    const void* format, ...);
ZRT_EXPORT int32_t for_read_int_fmt_xmit(for_iocb* iocb, const for_item_desc* items,
                                         const uint64_t* args);

ZRT_END_C

#endif
