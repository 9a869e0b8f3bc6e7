/* File positioning: REWIND, BACKSPACE, ENDFILE and the EOF(unit) intrinsic. */
#ifndef ZORBELRT_POSITIONING_H
#define ZORBELRT_POSITIONING_H

#include <stdint.h>
#include "zorbelrt/config.h"
#include "zorbelrt/iocb.h"

ZRT_BEGIN_C

/* Each takes the control block, the unit, the statement flags (FOR_SF_ERR for ERR= or
   IOSTAT=, FOR_SF_END for END= of ENDFILE) and the keyword list with its values (IOMSG=,
   read under FOR_SF_WITH_KEYWORDS; null, null without one).  0 or the statement's error
   result. */
ZRT_EXPORT int32_t for_rewind(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                              const uint8_t* kw_list, const uint64_t* kw_values);
ZRT_EXPORT int32_t for_backspace(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                                 const uint8_t* kw_list, const uint64_t* kw_values);
ZRT_EXPORT int32_t for_endfile(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                               const uint8_t* kw_list, const uint64_t* kw_values);
/* The LOGICAL result: -1 true (1 under the calling program's option), 0 false; or an
   error number. */
ZRT_EXPORT int32_t for_eof(for_iocb* iocb, int32_t unit, for_stmt_flags flags,
                           const uint8_t* kw_list, const uint64_t* kw_values);

ZRT_END_C

#endif
