/* ALLOCATE and DEALLOCATE, the size-product checks, filling with a value, and the FASTMEM
   policy entries. */
#ifndef ZORBELRT_ARRAYS_H
#define ZORBELRT_ARRAYS_H

#include <stdint.h>
#include "zorbelrt/config.h"
#include "zorbelrt/dope_vector.h"

ZRT_BEGIN_C

/* for_alloc_flags: the flags argument of every allocation and deallocation entry. */
enum for_alloc_flags {
  FOR_ALLOC_STAT = 0x1,           /* STAT= present: return the error number */
  FOR_ALLOC_NO_DEALLOC = 0x4,     /* the object cannot be deallocated */
  FOR_ALLOC_PAGE_ALIGN = 0x8,     /* at least the system's page alignment */
  FOR_ALLOC_SIZE_OVERFLOW = 0x10, /* compiled code found the size computation overflowed */
  FOR_ALLOC_MAPPED = 0x40,        /* a page-file mapped block; DEALLOCATE carries it too */
  FOR_ALLOC_ALIGN32 = 0x80,       /* at least 32-byte alignment */
  FOR_ALLOC_HBW = 0x100           /* high-bandwidth memory: served by the ordinary placement */
};
/* Bits 16 to 20: base-2 logarithm of a requested alignment (0: no request). */
#define FOR_ALLOC_ALIGN_SHIFT 16
#define FOR_ALLOC_ALIGN_MASK 0x1Fu
#define FOR_ALLOC_ALIGN_LOG2(n) ((uint32_t)(n) << FOR_ALLOC_ALIGN_SHIFT)

/* The storage entries return 0 or a run-time error number. */
ZRT_EXPORT int32_t for_allocate(uint64_t size, void** slot, uint32_t flags);
ZRT_EXPORT int32_t for_alloc_allocatable(uint64_t size, void** slot, uint32_t flags);
ZRT_EXPORT int32_t for_deallocate(void* block, uint32_t flags);
ZRT_EXPORT int32_t for_dealloc_allocatable(void* block, uint32_t flags);

/* Stores the product of n unsigned factors (one per argument) and returns 0, or returns 1
   with the result untouched when the product overflows the result's width. */
ZRT_EXPORT int32_t for_check_mult_overflow(uint32_t* result, int32_t n, ...);
ZRT_EXPORT int32_t for_check_mult_overflow64(uint64_t* result, int32_t n, ...);

/* ALLOCATE and fill every whole element of `element_size` bytes with the value. */
ZRT_EXPORT int32_t for_alloc_and_init(uint64_t size, void** slot, uint32_t flags,
                                      int32_t element_size, const void* value, int64_t allocatable);
/* Fills `count` consecutive elements with the value; returns 0. */
ZRT_EXPORT int32_t for_array_initialize(void* first, int32_t element_size, int32_t count,
                                        const void* value);

/* Copy-in: the address to pass for the array (its base when contiguous, else a temporary
   holding its elements in array element order); copy-out scatters a temporary back and
   frees it. */
ZRT_EXPORT void* for_array_copy_in(const dope_vector* array);
ZRT_EXPORT void for_array_copy_out(void* address, const dope_vector* array);

/* Gives an allocatable assignment target the source's shape and element length, keeping
   its storage when it fits; returns the target's base. */
ZRT_EXPORT void* for_realloc_lhs(dope_vector* target, const dope_vector* source, uint32_t flags);
/* The conformance check of an assignment to a pointer target (messages 122, 659, 747). */
ZRT_EXPORT void for_check_shape(const dope_vector* target, const dope_vector* source, void* unused);

ZRT_EXPORT int32_t for_set_fastmem_policy(int32_t policy);
ZRT_EXPORT int32_t for_get_hbw_availability(void);

ZRT_END_C

#endif
