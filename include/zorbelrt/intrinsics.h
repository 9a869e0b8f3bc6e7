/* Intrinsic and portability procedures called by name. */
#ifndef ZORBELRT_INTRINSICS_H
#define ZORBELRT_INTRINSICS_H

#include <stdint.h>
#include <immintrin.h>
#include "zorbelrt/config.h"

ZRT_BEGIN_C

/* Seconds since 1601-01-01 00:00 UTC minus *t0. */
ZRT_EXPORT double for_since_epoch_t(const double* t0);

/* RANDOM_NUMBER and RANDOM_SEED. Vector forms return lane 0 in the lowest element; a mask
   lane is active when its sign bit is set, and an inactive lane receives +0.0. The 256-bit
   forms need a processor and a caller with 256-bit vector operations. */
ZRT_EXPORT float for_random_number_single(void);
ZRT_EXPORT double for_random_number(void);
ZRT_EXPORT void for_random_number_quad(void* result); /* 16 bytes, low word first */
ZRT_EXPORT __m128d for_simd_random_number(void);
ZRT_EXPORT __m128d for_simd_random_number_mask(const void* mask);
ZRT_EXPORT __m128 for_simd_random_number_single(void);
ZRT_EXPORT __m128 for_simd_random_number_single_mask(const void* mask);
ZRT_EXPORT __m256d for_simd_random_number_ymv(void);
ZRT_EXPORT __m256d for_simd_random_number_ymv_mask(const void* mask);
ZRT_EXPORT __m256 for_simd_random_number_single_ymv(void);
ZRT_EXPORT __m256 for_simd_random_number_single_ymv_mask(const void* mask);
ZRT_EXPORT int32_t for_random_seed_bit_size(void);
/* Two 32-bit seed words, or a null address to seed from the clock; returns the new state
   with s1 in the low 32 bits. */
ZRT_EXPORT uint64_t for_random_seed_put(const uint32_t* seed);
ZRT_EXPORT uint64_t for_random_seed_get(uint32_t* seed);

/* Portability generators. */
ZRT_EXPORT float for_ran_(int32_t* seed);
ZRT_EXPORT float for_iran2_(int16_t* hi, int16_t* lo);
ZRT_EXPORT float for_jran2_(int16_t* hi, int16_t* lo);
ZRT_EXPORT void for_randu_(int16_t* hi, int16_t* lo, float* result);
ZRT_EXPORT int32_t __FFirand(void);
ZRT_EXPORT float __FFfrand(void);
ZRT_EXPORT double __FFdrand(void);
ZRT_EXPORT int32_t __FFgetseed(void);
ZRT_EXPORT void __FFsetseed(int32_t seed);
ZRT_EXPORT void __FFresetseed(void);
ZRT_EXPORT void RANDOM(float* value);
ZRT_EXPORT void SEED(const int32_t* seed);
ZRT_EXPORT float for_ranf_s1(void);
ZRT_EXPORT __m128 for_ranf_v4(void);
ZRT_EXPORT __m128 for_ranf_v4_mask(const void* mask);
ZRT_EXPORT __m256 for_ranf_v8(void);
ZRT_EXPORT __m256 for_ranf_v8_mask(const void* mask);

ZRT_END_C

#endif
