/* IEEE_EXCEPTIONS and IEEE_ARITHMETIC support, and FP_CLASS and ISNAN.  All arguments by
   address; LOGICAL values are 32-bit, -1 for true, tested by their lowest bit. */
#ifndef ZORBELRT_IEEE_H
#define ZORBELRT_IEEE_H

#include <stdint.h>
#include "zorbelrt/config.h"
#include "zorbelrt/math_entry.h"

ZRT_BEGIN_C

/* The floating-point state as compiled code keeps it across a procedure that uses the IEEE
   modules. */
typedef struct for_ieee_status {
  uint16_t x87_status;  /* low 6 bits: the x87 exception flags */
  uint16_t x87_control; /* masks, precision and rounding control */
  uint32_t mxcsr;       /* low 6 bits: the vector unit's exception flags */
  uint32_t fpe_word;    /* in the form of for_fpe_word */
} for_ieee_status;

/* Exception codes (also the trap-enable bits of the floating-point word). */
enum for_ieee_flag_code {
  for_ieee_underflow = 1,
  for_ieee_overflow = 2,
  for_ieee_divide_by_zero = 4,
  for_ieee_invalid = 8,
  for_ieee_inexact = 16
};
/* Rounding codes: to nearest, down, up, toward zero, other. */
enum for_ieee_round_code {
  for_ieee_nearest = 0,
  for_ieee_down = 1,
  for_ieee_up = 2,
  for_ieee_to_zero = 3,
  for_ieee_other = 4
};
/* FP_CLASS results. */
enum for_fp_class_code {
  for_fp_snan = 0,
  for_fp_qnan = 1,
  for_fp_pos_inf = 2,
  for_fp_neg_inf = 3,
  for_fp_pos_norm = 4,
  for_fp_neg_norm = 5,
  for_fp_pos_denorm = 6,
  for_fp_neg_denorm = 7,
  for_fp_pos_zero = 8,
  for_fp_neg_zero = 9
};

ZRT_EXPORT void __for_ieee_get_flag_(const int32_t* code, int32_t* value);
ZRT_EXPORT void __for_ieee_set_flag_(const int32_t* code, const int32_t* value);
ZRT_EXPORT void __for_ieee_get_halting_mode_(const int32_t* code, int32_t* value);
ZRT_EXPORT void __for_ieee_set_halting_mode_(const int32_t* code, const int32_t* value);
ZRT_EXPORT void __for_ieee_get_rounding_mode_(int32_t* code);
ZRT_EXPORT void __for_ieee_set_rounding_mode_(const int32_t* code);
ZRT_EXPORT void __for_ieee_get_status_(for_ieee_status* status);
ZRT_EXPORT void __for_ieee_set_status_(const for_ieee_status* status);
ZRT_EXPORT void __for_ieee_store_env_(for_ieee_status* status);
ZRT_EXPORT void __for_ieee_restore_env_(const for_ieee_status* status);

ZRT_EXPORT float __for_ieee_next_after_k4_(const float* x, const float* y);
ZRT_EXPORT double __for_ieee_next_after_k8_(const double* x, const double* y);
ZRT_EXPORT void __for_ieee_next_after_k16_(for_quad* r, const for_quad* x, const for_quad* y);
ZRT_EXPORT float __for_ieee_rem_k4_(const float* x, const float* y);
ZRT_EXPORT double __for_ieee_rem_k8_(const double* x, const double* y);
ZRT_EXPORT void __for_ieee_rem_k16_(for_quad* r, const for_quad* x, const for_quad* y);
ZRT_EXPORT float __for_ieee_rint_k4_(const float* x);
ZRT_EXPORT double __for_ieee_rint_k8_(const double* x);
ZRT_EXPORT void __for_ieee_rint_k16_(for_quad* r, const for_quad* x);
ZRT_EXPORT float __for_ieee_scalb_k44_(const float* x, const int32_t* i);
ZRT_EXPORT double __for_ieee_scalb_k84_(const double* x, const int32_t* i);
ZRT_EXPORT void __for_ieee_scalb_k164_(for_quad* r, const for_quad* x, const int32_t* i);

ZRT_EXPORT int32_t for_fp_class_s_(const float* x);
ZRT_EXPORT int32_t for_fp_class_t_(const double* x);
ZRT_EXPORT int32_t for_fp_class_x_(const for_quad* x);
ZRT_EXPORT int32_t for_is_nan_s_(const float* x);
ZRT_EXPORT int32_t for_is_nan_t_(const double* x);
ZRT_EXPORT int32_t for_is_nan_x_(const for_quad* x);

ZRT_END_C

#endif
