/* The array descriptor that compiled code lays out and hands to the library, and its
   flags word.  Every address, length and stride in it is in bytes. */
#ifndef ZORBELRT_DOPE_VECTOR_H
#define ZORBELRT_DOPE_VECTOR_H

#include <stdint.h>
#include "zorbelrt/config.h"

ZRT_BEGIN_C

/* Bits of the flags word; the library tests only the low 32 bits. */
enum dope_vector_flags {
  DV_DEFINED = 0x1,           /* allocated, or the pointer is associated */
  DV_FIXED_STORAGE = 0x2,     /* not from ALLOCATE: never deallocated through this descriptor */
  DV_CONTIGUOUS = 0x4,        /* the strides need not be examined */
  DV_FINAL_ELEMENTAL = 0x8,   /* the final subroutine is called once per element */
  DV_FINAL_TAKES_DESC = 0x10, /* the final subroutine takes the descriptor itself */
  DV_EFFECTIVE_SECOND = 0x20, /* the second descriptor of a pair gives base, shape and flags */
  DV_BASE_BY_ADDRESS = 0x40,  /* the data argument is the address of the base pointer */
  DV_ALLOCATABLE = 0x80,      /* ALLOCATABLE; clear for a POINTER */
  DV_PARAMETERIZED = 0x200,   /* parameterized storage: extension word 8 is valid */
  DV_EXT_WORD8_VALID = 0x400  /* extension word 8 is valid */
};

/* The three bits for_descriptor_assign keeps. */
#define DV_ASSIGN_KEPT_FLAGS 0x7u

/* One dimension: element count, byte distance to the next element, first subscript. */
typedef struct dope_vector_dim {
  int64_t extent;
  int64_t stride;
  int64_t lower_bound;
} dope_vector_dim;

/* Six words, then `rank` triples, then `extra_triples` more laid out the same way. */
typedef struct dope_vector {
  void* base; /* element whose subscripts equal the lower bounds; null when unallocated */
  uint64_t element_length; /* bytes per element (a character element's length) */
  uint64_t extra_triples;  /* triples after the rank's ones, stepped over */
  uint64_t flags;          /* dope_vector_flags */
  int64_t rank;            /* 0 for a scalar */
  uint64_t reserved;
  dope_vector_dim dim[]; /* rank + extra_triples entries */
} dope_vector;

/* A descriptor with room for `n` triples, for code that lays one out itself. */
#define DOPE_VECTOR_N(n)                           \
  struct {                                         \
    void* base;                                    \
    uint64_t element_length, extra_triples, flags; \
    int64_t rank;                                  \
    uint64_t reserved;                             \
    dope_vector_dim dim[n];                        \
  }

/* 1 when the descriptor describes contiguous storage, else 0. */
ZRT_EXPORT int32_t for_contig_array(const dope_vector* dv);

/* Fills `dv` for the section first:last:step of each dimension of a contiguous array whose
   bounds are first:last; `triplets` holds {first, last, step} per dimension (step != 0). */
ZRT_EXPORT void for_descriptor_assign(dope_vector* dv, void* base, int32_t element_length,
                                      uint32_t flags, int32_t rank, const int32_t* triplets);

ZRT_END_C

#ifdef __cplusplus
static_assert(sizeof(dope_vector) == 48, "six 64-bit words before the triples");
static_assert(sizeof(dope_vector_dim) == 24, "three 64-bit words per triple");
#endif

#endif
