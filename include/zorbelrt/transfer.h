/* Data-transfer statement entries compiled code calls: unformatted WRITE and READ on
   sequential and stream connections, unformatted direct access and REWRITE, and the
   statements without an I/O list around direct access (the call protocol of every READ and
   WRITE entry is in iocb.h). */
#ifndef ZORBELRT_TRANSFER_H
#define ZORBELRT_TRANSFER_H

#include <stdint.h>
#include "zorbelrt/config.h"
#include "zorbelrt/iocb.h"

ZRT_BEGIN_C

/* WRITE(unit) items: the statement entry, then for_write_seq_xmit per further batch of items.
   Under FOR_SF_WITH_KEYWORDS (FOR_SF_UPPER_VALID and FOR_SF_KEYWORDS) two more arguments
   follow: the keyword list and its values.  0, the IOSTAT value, or -1/-2. */
ZRT_EXPORT int32_t for_write_seq(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                                 const for_item_desc* items, const uint64_t* args, ...);
ZRT_EXPORT int32_t for_write_seq_xmit(for_iocb* iocb, const for_item_desc* items,
                                      const uint64_t* args);

/* READ(unit) items: the same protocol; end of file gives -1 with END=. */
ZRT_EXPORT int32_t for_read_seq(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                                const for_item_desc* items, const uint64_t* args, ...);
ZRT_EXPORT int32_t for_read_seq_xmit(for_iocb* iocb, const for_item_desc* items,
                                     const uint64_t* args);

/* READ(unit, REC=record) and WRITE(unit, REC=record) unformatted; kw_list and kw_values are
   the keyword list (IOMSG=, ...) or null.  Further batches of items go to the _xmit
   companions.  0, the IOSTAT value, or -1/-2. */
ZRT_EXPORT int32_t for_read_dir(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                                const for_item_desc* items, const uint64_t* args,
                                int64_t record, const uint8_t* kw_list,
                                const uint64_t* kw_values);
ZRT_EXPORT int32_t for_read_dir_xmit(for_iocb* iocb, const for_item_desc* items,
                                     const uint64_t* args);
ZRT_EXPORT int32_t for_write_dir(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                                 const for_item_desc* items, const uint64_t* args,
                                 int64_t record, const uint8_t* kw_list,
                                 const uint64_t* kw_values);
ZRT_EXPORT int32_t for_write_dir_xmit(for_iocb* iocb, const for_item_desc* items,
                                      const uint64_t* args);
/* REWRITE(unit) items, unformatted: replaces the record last read or written. */
ZRT_EXPORT int32_t for_rewrite(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                               const for_item_desc* items, const uint64_t* args,
                               const uint8_t* kw_list, const uint64_t* kw_values);
ZRT_EXPORT int32_t for_rewrite_xmit(for_iocb* iocb, const for_item_desc* items,
                                    const uint64_t* args);

/* DELETE(unit, REC=record) (FOR_SF_DELETE_CURRENT: no REC=), FIND(unit, REC=record) and
   FLUSH(unit), each with its keyword list; DEFINE FILE unit(max_record, record_length, U,
   associate_var) with the variable's data type code; UNLOCK(unit).  0 or the statement's
   error result. */
ZRT_EXPORT int32_t for_delete(for_iocb* iocb, int32_t unit, for_stmt_flags flags, int64_t record,
                              const uint8_t* kw_list, const uint64_t* kw_values);
ZRT_EXPORT int32_t for_find(for_iocb* iocb, int32_t unit, for_stmt_flags flags, int64_t record,
                            const uint8_t* kw_list, const uint64_t* kw_values);
ZRT_EXPORT int32_t for_flush(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                             const uint8_t* kw_list, const uint64_t* kw_values);
ZRT_EXPORT int32_t for_define_file(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                                   int32_t max_record, int32_t record_length,
                                   void* associate_var, uint8_t associate_type);
ZRT_EXPORT int32_t for_unlock(for_iocb* iocb, int32_t unit, for_stmt_flags flags);

ZRT_END_C

#endif
