/* Dynamic COMMON: the record compiled code passes on entry to a procedure that uses
   dynamically allocated COMMON blocks, and the user allocation hook. */
#ifndef ZORBELRT_DYNCOM_H
#define ZORBELRT_DYNCOM_H

#include <stdint.h>
#include "zorbelrt/config.h"

ZRT_BEGIN_C

/* One block named by the procedure. */
typedef struct for_dyncom_entry {
  const char* name; /* NUL-terminated; compared byte for byte */
  void** address;   /* where the block's address is stored */
  int64_t size;     /* bytes this procedure declares */
} for_dyncom_entry;

/* Bit 0 of the flags word: fill newly created storage with the byte 0x81. */
#define FOR_DYNCOM_FILL 0x1

typedef struct for_dyncom_block {
  int64_t count;         /* entries; 0 or less: nothing to do */
  const char* procedure; /* NUL-terminated, for reports */
  int64_t flags;
  for_dyncom_entry entries[];
} for_dyncom_block;

/* A record with room for `n` entries, for code that lays one out itself. */
#define FOR_DYNCOM_BLOCK_N(n)    \
  struct {                       \
    int64_t count;               \
    const char* procedure;       \
    int64_t flags;               \
    for_dyncom_entry entries[n]; \
  }

/* The allocator of new blocks: stores the storage address (null on failure) and may change
   *size (on entry the size rounded up to a multiple of 8) to the size it provided.  `name`
   is a copy valid during the call only. */
typedef void (*for_dyncom_alloc_fn)(void** address, int64_t* size, const char* name);

/* Resolves every entry of the record: the first mention of a name creates its block,
   later ones share it.  A block too small for a declaration, or storage that cannot be
   had, is reported and ends the program with message 585. */
ZRT_EXPORT void f90_dyncom(const for_dyncom_block* block);
/* Installs the allocator of new blocks (null: the run-time heap); returns the previous. */
ZRT_EXPORT for_dyncom_alloc_fn for__set_ftn_alloc(for_dyncom_alloc_fn hook);

ZRT_END_C

#ifdef __cplusplus
static_assert(sizeof(for_dyncom_entry) == 24, "three 8-byte words per entry");
static_assert(sizeof(for_dyncom_block) == 24, "three 8-byte words before the entries");
#endif

#endif
