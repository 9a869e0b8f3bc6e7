/* Formatted WRITE, PRINT and TYPE on sequential, stream and direct-access connections and on
   internal files, and formatted REWRITE: the statement entries and the calls that carry
   further items of the same statement. */
#ifndef ZORBELRT_FMT_WRITE_H
#define ZORBELRT_FMT_WRITE_H

#include <stdint.h>
#include "zorbelrt/config.h"
#include "zorbelrt/iocb.h"

ZRT_BEGIN_C

/* unit: the unit number, -1 for PRINT, -2 for TYPE.  format: a compiled format, or with
   FOR_SF_FMT_TEXT the address of a {int32_t length, const char* text} pair.  With
   FOR_SF_ADVANCE the first item is the ADVANCE= value (a CHARACTER item).  Under
   FOR_SF_WITH_KEYWORDS the keyword list and its values follow.  0 or the IOSTAT value. */
ZRT_EXPORT int32_t for_write_seq_fmt(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                                     const for_item_desc* items, const uint64_t* args,
                                     const void* format, ...);
/* 0 when this call's items are used up and the statement goes on; otherwise the
   statement's result.  0 at once when the control block carries no unit. */
ZRT_EXPORT int32_t for_write_seq_fmt_xmit(for_iocb* iocb, const for_item_desc* items,
                                          const uint64_t* args);

/* WRITE with REC= on a direct-access connection: rec is the first record written, "/" and
   format reversion go on to the next record numbers. */
ZRT_EXPORT int32_t for_write_dir_fmt(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                                     const for_item_desc* items, const uint64_t* args, int64_t rec,
                                     const void* format, ...);
ZRT_EXPORT int32_t for_write_dir_fmt_xmit(for_iocb* iocb, const for_item_desc* items,
                                          const uint64_t* args);
/* REWRITE of the current record of a direct-access connection (the one last read or
   written); the further items go through for_rewrite_fmt_xmit. */
ZRT_EXPORT int32_t for_rewrite_fmt(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                                   const for_item_desc* items, const uint64_t* args,
                                   const void* format, ...);
ZRT_EXPORT int32_t for_rewrite_fmt_xmit(for_iocb* iocb, const for_item_desc* items,
                                        const uint64_t* args);
/* WRITE into an internal file, and ENCODE: the first item is the internal file, a CHARACTER
   variable or array (its elements are the records), or for ENCODE a type-5 item whose byte
   length is the character count of its buffer. */
ZRT_EXPORT int32_t for_write_int_fmt(for_iocb* iocb, for_stmt_flags flags,
                                     const for_item_desc* items, const uint64_t* args,
                                     const void* format, ...);
ZRT_EXPORT int32_t for_write_int_fmt_xmit(for_iocb* iocb, const for_item_desc* items,
                                          const uint64_t* args);

ZRT_END_C

#endif
