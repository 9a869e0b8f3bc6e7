/* C descriptors: the layout that C code and Fortran exchange for assumed-shape,
   allocatable and pointer objects, and the routines that work on it.  Usable from C. */
#ifndef ZORBELRT_CFI_H
#define ZORBELRT_CFI_H

#include <stdint.h>
#include "zorbelrt/config.h"

ZRT_BEGIN_C

#define FOR_CFI_VERSION 0x6E2B0001u
#define FOR_CFI_MAX_RANK 31

/* attribute */
#define FOR_CFI_attribute_pointer 1
#define FOR_CFI_attribute_allocatable 2
#define FOR_CFI_attribute_other 3

/* type */
#define FOR_CFI_type_int8_t 1
#define FOR_CFI_type_int16_t 2
#define FOR_CFI_type_int32_t 3
#define FOR_CFI_type_int64_t 4
#define FOR_CFI_type_float 5
#define FOR_CFI_type_double 6
#define FOR_CFI_type_float128 7
#define FOR_CFI_type_float_Complex 8
#define FOR_CFI_type_double_Complex 9
#define FOR_CFI_type_float128_Complex 10
#define FOR_CFI_type_Bool 11
#define FOR_CFI_type_char 12
#define FOR_CFI_type_struct 13
#define FOR_CFI_type_other (-2)

/* for_cfi_result: what every routine returns. */
enum for_cfi_result {
  FOR_CFI_SUCCESS = 0,
  FOR_CFI_ERROR_BASE_ADDR_NULL = 1,
  FOR_CFI_ERROR_BASE_ADDR_NOT_NULL = 2,
  FOR_CFI_INVALID_ELEM_LEN = 3,
  FOR_CFI_INVALID_RANK = 4,
  FOR_CFI_INVALID_TYPE = 5,
  FOR_CFI_INVALID_ATTRIBUTE = 6,
  FOR_CFI_INVALID_EXTENT = 7,
  FOR_CFI_INVALID_DESCRIPTOR = 8,
  FOR_CFI_ERROR_MEM_ALLOCATION = 9,
  FOR_CFI_ERROR_OUT_OF_BOUNDS = 11
};

/* One dimension, first dimension first: element count (-1 in the last dimension of an
   assumed-size object), byte distance between successive elements (may be negative),
   lower bound. */
typedef struct for_cfi_dim {
  int64_t extent;
  int64_t sm;
  int64_t lower_bound;
} for_cfi_dim;

/* 72 bytes, then `rank` dimensions. */
typedef struct for_cfi_desc {
  void* base_addr;   /* the element whose subscripts equal the lower bounds */
  uint64_t elem_len; /* bytes per element */
  uint32_t version;  /* FOR_CFI_VERSION */
  uint32_t version_pad;
  int64_t attribute; /* FOR_CFI_attribute_... */
  int64_t rank;      /* 0 to FOR_CFI_MAX_RANK */
  int64_t type;      /* FOR_CFI_type_... */
  uint64_t flags;    /* private: the array descriptor's flag bits */
  uint64_t reserved[2];
  for_cfi_dim dim[];
} for_cfi_desc;

/* A descriptor with room for `r` dimensions, for code that declares one. */
#define FOR_CFI_DESC_N(r) \
  struct {                \
    void* base_addr;      \
    uint64_t elem_len;    \
    uint32_t version;     \
    uint32_t version_pad; \
    int64_t attribute;    \
    int64_t rank;         \
    int64_t type;         \
    uint64_t flags;       \
    uint64_t reserved[2]; \
    for_cfi_dim dim[r];   \
  }

/* The address of the element with these subscripts (one per dimension), the base address
   for rank 0; null for a descriptor that fails its check or subscripts out of range. */
ZRT_EXPORT void* for_CFI_address(const for_cfi_desc* dv, const int64_t subscripts[]);
/* Allocates a pointer or allocatable object with bounds lower:upper per dimension;
   elem_len is read for character type only. */
ZRT_EXPORT int32_t for_CFI_allocate(for_cfi_desc* dv, const int64_t lower_bounds[],
                                    const int64_t upper_bounds[], uint64_t elem_len);
ZRT_EXPORT int32_t for_CFI_deallocate(for_cfi_desc* dv);
/* Fills a descriptor; with a null base address the dimensions are left as they are. */
ZRT_EXPORT int32_t for_CFI_establish(for_cfi_desc* dv, void* base_addr, int64_t attribute,
                                     int64_t type, uint64_t elem_len, int64_t rank,
                                     const int64_t extents[], uint32_t version);
/* 1 when the object is contiguous, else 0. */
ZRT_EXPORT int32_t for_CFI_is_contiguous(const for_cfi_desc* dv);
/* The section lower:upper:stride of each source dimension (any of the three null: the
   source's bounds and stride 1); a stride of 0 drops the dimension. */
ZRT_EXPORT int32_t for_CFI_section(for_cfi_desc* result, const for_cfi_desc* source,
                                   const int64_t lower_bounds[], const int64_t upper_bounds[],
                                   const int64_t strides[]);
/* The part of each element that starts `displacement` bytes in (elem_len for character,
   derived and other result types). */
ZRT_EXPORT int32_t for_CFI_select_part(for_cfi_desc* result, const for_cfi_desc* source,
                                       uint64_t displacement, uint64_t elem_len);
/* Points `result` (a pointer) at what `source` describes, rebased to lower_bounds when
   given; a null source disassociates it. */
ZRT_EXPORT int32_t for_CFI_setpointer(for_cfi_desc* result, const for_cfi_desc* source,
                                      const int64_t lower_bounds[]);

ZRT_END_C

#ifdef __cplusplus
static_assert(sizeof(for_cfi_desc) == 72, "nine 8-byte words before the dimensions");
static_assert(sizeof(for_cfi_dim) == 24, "three 8-byte words per dimension");
#endif

#endif
