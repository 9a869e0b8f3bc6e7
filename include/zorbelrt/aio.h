/* Asynchronous data transfer and the WAIT statement. */
#ifndef ZORBELRT_AIO_H
#define ZORBELRT_AIO_H

#include <stdint.h>

#include "zorbelrt/config.h"
#include "zorbelrt/iocb.h"

ZRT_BEGIN_C

/* The compiled routine of one asynchronous statement: receives the address of the pair
   {unit number, request flags} and returns the statement's result. */
typedef int32_t (*for_aio_statement)(int32_t* unit_and_flags);

/* Starts an asynchronous transfer on a unit opened with ASYNCHRONOUS='YES'.  flags: bit 0
   ERR=, 1 END=, 2 EOR=, 3 IOSTAT=, 4 ID=, bits 5-6 the IOSTAT= size and 7-8 the ID= size
   (0: 1 byte, 1: 2, 2: 4, 3: 8), bit 9 IOMSG= (its address and length follow).  0, or 1
   after a handled error when ERR= was given. */
ZRT_EXPORT int32_t for_asynchronous(for_aio_statement routine, int32_t unit, void* id, void* iostat,
                                    uint32_t flags, ...);
/* WAIT without and with ID=: 0 or the value of the error exit. */
ZRT_EXPORT int32_t for_wait(for_iocb* iocb, int32_t unit, uint64_t flags, const uint8_t* keywords,
                            const uint64_t* values);
ZRT_EXPORT int32_t for_waitid(for_iocb* iocb, int32_t unit, uint64_t flags, int64_t id,
                              const uint8_t* keywords, const uint64_t* values);

ZRT_END_C

#endif
