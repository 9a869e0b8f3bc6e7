/* The I/O control block: compiled code owns one per statement and passes it to every
   entry and item-transfer call of that statement.  The library uses two of its words. */
#ifndef ZORBELRT_IOCB_H
#define ZORBELRT_IOCB_H

#include "zorbelrt/config.h"

ZRT_BEGIN_C

struct for_lub;

typedef struct for_iocb {
  void* word0;           /* compiled code's own */
  struct for_lub* lub;   /* unit block of the running statement (null outside it) */
  void* vfe_table;       /* variable format expressions of the statement */
} for_iocb;

ZRT_END_C

#endif
