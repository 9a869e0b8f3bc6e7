/* List-directed READ, WRITE, PRINT and TYPE: the statement entries and the calls that carry
   further items of the same statement; namelist WRITE and READ. */
#ifndef ZORBELRT_LISTIO_H
#define ZORBELRT_LISTIO_H

#include <stdint.h>
#include "zorbelrt/config.h"
#include "zorbelrt/iocb.h"

ZRT_BEGIN_C

/* External unit (-1 PRINT, -2 TYPE).  Under FOR_SF_WITH_KEYWORDS the keyword list and its
   values follow the item arguments. */
ZRT_EXPORT int32_t for_write_seq_lis(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                                     const for_item_desc* items, const uint64_t* args, ...);
ZRT_EXPORT int32_t for_write_seq_lis_xmit(for_iocb* iocb, const for_item_desc* items,
                                          const uint64_t* args);

/* Internal file: the first item is the CHARACTER variable or array written into. */
ZRT_EXPORT int32_t for_write_int_lis(for_iocb* iocb, for_stmt_flags flags,
                                     const for_item_desc* items, const uint64_t* args, ...);
ZRT_EXPORT int32_t for_write_int_lis_xmit(for_iocb* iocb, const for_item_desc* items,
                                          const uint64_t* args);

/* List-directed READ: an external unit (-4 the default input of READ *, -3 ACCEPT), and an
   internal file, whose CHARACTER variable or array is the first item.  Keywords as on
   WRITE.  0, the IOSTAT value, or -1 at the end of the file with END=. */
ZRT_EXPORT int32_t for_read_seq_lis(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                                    const for_item_desc* items, const uint64_t* args, ...);
ZRT_EXPORT int32_t for_read_seq_lis_xmit(for_iocb* iocb, const for_item_desc* items,
                                         const uint64_t* args);
ZRT_EXPORT int32_t for_read_int_lis(for_iocb* iocb, for_stmt_flags flags,
                                    const for_item_desc* items, const uint64_t* args, ...);
ZRT_EXPORT int32_t for_read_int_lis_xmit(for_iocb* iocb, const for_item_desc* items,
                                         const uint64_t* args);

/* Namelist WRITE: the whole group in one call (no _xmit).  The item list is the group: for
   the internal form the internal file first, then the group name, the objects, type code 1.
   Under FOR_SF_WITH_KEYWORDS the keyword list and its values follow. */
ZRT_EXPORT int32_t for_write_seq_nml(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                                     const for_item_desc* items, const uint64_t* args, ...);
ZRT_EXPORT int32_t for_write_int_nml(for_iocb* iocb, for_stmt_flags flags,
                                     const for_item_desc* items, const uint64_t* args, ...);

/* Namelist READ: the whole group in one call.  The item list is the group (internal form:
   the internal file first); the keyword list follows under FOR_SF_WITH_KEYWORDS. */
ZRT_EXPORT int32_t for_read_seq_nml(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                                    const for_item_desc* items, const uint64_t* args, ...);
ZRT_EXPORT int32_t for_read_int_nml(for_iocb* iocb, for_stmt_flags flags,
                                    const for_item_desc* items, const uint64_t* args, ...);

ZRT_END_C

#endif
