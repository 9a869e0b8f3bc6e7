/* OpenMP data-sharing helpers: private copies of arrays, descriptors for storage that
   compiled code allocates itself, and array reductions across threads and SIMD lanes.
   These routines return no status; what they cannot handle ends the program through
   abort(). */
#ifndef ZORBELRT_OMP_H
#define ZORBELRT_OMP_H

#include <stdint.h>
#include "zorbelrt/config.h"
#include "zorbelrt/dope_vector.h"

ZRT_BEGIN_C

/* Operator codes of a reduction. */
enum f90_reduction_op {
  F90_RED_ADD = 1,
  F90_RED_MUL = 2,
  F90_RED_SUB = 3, /* combines by addition: private copies already hold negated sums */
  F90_RED_MAX = 4,
  F90_RED_MIN = 5,
  F90_RED_AND = 6, /* .AND. */
  F90_RED_OR = 7,  /* .OR. */
  F90_RED_IAND = 8,
  F90_RED_IOR = 9,
  F90_RED_IEOR = 10,
  F90_RED_XOR = 11, /* exclusive or */
  F90_RED_EQV = 12, /* .EQV. */
  F90_RED_NEQV = 13 /* .NEQV. */
};

/* Data type codes of a reduction; the unsigned ones are compared as unsigned. */
enum f90_reduction_type {
  F90_RED_UINT1 = 1,
  F90_RED_INT1 = 2,
  F90_RED_UINT2 = 3,
  F90_RED_INT2 = 4,
  F90_RED_UINT4 = 5,
  F90_RED_INT4 = 6,
  F90_RED_UINT8 = 7,
  F90_RED_INT8 = 8,
  F90_RED_REAL4 = 9,
  F90_RED_REAL8 = 10,
  F90_RED_REAL16 = 13,
  F90_RED_COMPLEX4 = 20,
  F90_RED_COMPLEX8 = 21,
  F90_RED_COMPLEX16 = 23
};

/* Fills `priv` with the shape of `outer` over contiguous storage from malloc; returns the
   storage (null when the heap refuses). */
ZRT_EXPORT void* _f90_alloc_private(dope_vector* priv, const dope_vector* outer);
ZRT_EXPORT void _f90_free_private(dope_vector* priv);
ZRT_EXPORT void _f90_firstprivate_copy(dope_vector* priv, const dope_vector* outer);
/* The private copy is the source here too. */
ZRT_EXPORT void _f90_lastprivate_copy(const dope_vector* priv, dope_vector* outer);
/* Contiguous shape of `src`; returns the size in bytes. */
ZRT_EXPORT uint64_t _f90_dope_vector_init(dope_vector* dst, const dope_vector* src);
/* The shape of `outer` plus a trailing lane dimension; returns the elements of one lane. */
ZRT_EXPORT uint64_t _f90_simd_dope_vector_init(dope_vector* lanes, const dope_vector* outer,
                                               int32_t lane_count);

ZRT_EXPORT void _f90_reduction_init(dope_vector* priv, int32_t op, int32_t type);
ZRT_EXPORT void _f90_reduction_init_array(void* base, int64_t count, int32_t op, int32_t type);
/* outer := outer OP private, element by element. */
ZRT_EXPORT void _f90_reduction_final(dope_vector* outer, const dope_vector* priv, int32_t op,
                                     int32_t type);
/* Folds the lane whose first value lies at the lane descriptor's base. */
ZRT_EXPORT void _f90_simd_reduction_final(dope_vector* outer, const dope_vector* lanes, int32_t op,
                                          int32_t type, int32_t lane_count, int32_t interleaved);
ZRT_EXPORT void _f90_simd_reduction_final_array(void* outer_base, const void* lanes_base,
                                                int64_t count, int32_t lane_count,
                                                int32_t interleaved, int32_t op, int32_t type);

ZRT_END_C

#endif
