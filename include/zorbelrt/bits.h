/* Bit intrinsics called by name: the for_ family (kind letter inside the name, arguments by
   address unless noted) and the by-reference b_, h_, i_, k_ family, which reports bad bit
   positions through the C runtime's errno.  Integer results come back sign-extended: 32-bit
   for INTEGER(1), (2) and (4), 64-bit for INTEGER(8). */
#ifndef ZORBELRT_BITS_H
#define ZORBELRT_BITS_H

#include <stdint.h>
#include "zorbelrt/config.h"

/* C linkage keeps the names below unmangled, so they link exactly as spelled; the declarations
   that the macros generate must stay inside this block too. */
ZRT_BEGIN_C

/* ---- the for_ family ---- */
ZRT_EXPORT int32_t for_iibits(const int16_t* i, const int16_t* pos, const int16_t* len);
/* The letter after for_ sets the width of all the operands alike: i reads 2 bytes at each address,
   j 4 and k 8. A position or length held in a narrower variable must be widened first, or the read
   runs past it. */
ZRT_EXPORT int32_t for_jibits(const int32_t* i, const int32_t* pos, const int32_t* len);
ZRT_EXPORT int64_t for_kibits(const int64_t* i, const int64_t* pos, const int64_t* len);
/* The operands are const, so the changed value is only returned. Sign extension shows at the top
   bit: setting bit 15 of an INTEGER(2) zero gives -32768, not 32768. */
ZRT_EXPORT int32_t for_iibset(const int16_t* i, const int16_t* pos);
ZRT_EXPORT int32_t for_jibset(const int32_t* i, const int32_t* pos);
ZRT_EXPORT int64_t for_kibset(const int64_t* i, const int64_t* pos);
ZRT_EXPORT int32_t for_iibclr(const int16_t* i, const int16_t* pos);
ZRT_EXPORT int32_t for_jibclr(const int32_t* i, const int32_t* pos);
ZRT_EXPORT int64_t for_kibclr(const int64_t* i, const int64_t* pos);
/* LOGICAL: -1 and 0; the _msf forms 1 and 0. */
ZRT_EXPORT int32_t for_bitest(const int16_t* i, const int16_t* pos);
/* With i = 5 and pos = 0 this gives 1 where for_bitest gives -1, so a caller must not compare the
   two forms with the same constant. */
ZRT_EXPORT int32_t for_bitest_msf(const int16_t* i, const int16_t* pos);
ZRT_EXPORT int32_t for_bjtest(const int32_t* i, const int32_t* pos);
ZRT_EXPORT int32_t for_bjtest_msf(const int32_t* i, const int32_t* pos);
ZRT_EXPORT int32_t for_bktest(const int64_t* i, const int64_t* pos);
ZRT_EXPORT int32_t for_bktest_msf(const int64_t* i, const int64_t* pos);
ZRT_EXPORT int32_t for_iishft(const int16_t* i, const int16_t* shift);
ZRT_EXPORT int32_t for_jishft(const int32_t* i, const int32_t* shift);
ZRT_EXPORT int64_t for_kishft(const int64_t* i, const int64_t* shift);
/* Only the lowest `size` bits rotate: 9 (binary 1001) shifted by 1 with size 4 gives 3 (0011). */
ZRT_EXPORT int32_t for_i1shftc(const int8_t* i, const int8_t* shift, const int8_t* size);
ZRT_EXPORT int32_t for_iishftc(const int16_t* i, const int16_t* shift, const int16_t* size);
ZRT_EXPORT int32_t for_jishftc(const int32_t* i, const int32_t* shift, const int32_t* size);
ZRT_EXPORT int64_t for_kishftc(const int64_t* i, const int64_t* shift, const int64_t* size);
/* The result goes into *to, which is also an input because its other bits are kept. Moving 2 bits
   of 6 from position 1 to position 3 of a zero target stores 24. */
ZRT_EXPORT void for_bmvbits(const int8_t* from, const int8_t* frompos, const int8_t* len,
                            int8_t* to, const int8_t* topos);
ZRT_EXPORT void for_imvbits(const int16_t* from, const int16_t* frompos, const int16_t* len,
                            int16_t* to, const int16_t* topos);
ZRT_EXPORT void for_jmvbits(const int32_t* from, const int32_t* frompos, const int32_t* len,
                            int32_t* to, const int32_t* topos);
ZRT_EXPORT void for_kmvbits(const int64_t* from, const int64_t* frompos, const int64_t* len,
                            int64_t* to, const int64_t* topos);
/* Counting functions, argument by value. */
#define FOR_BIT_COUNTS_(X) X(trailz) X(leadz) X(ilen) X(popcnt) X(poppar)
/* The width is part of the answer, so the entry must match the operand's kind: the leading zeros
   of 1 number 7 in the i1 form and 31 in the ji form. */
#define FOR_BIT_DECLARE_(op)                \
  ZRT_EXPORT int32_t for_i1##op(int8_t i);  \
  ZRT_EXPORT int32_t for_ii##op(int16_t i); \
  ZRT_EXPORT int32_t for_ji##op(int32_t i); \
  ZRT_EXPORT int64_t for_ki##op(int64_t i);
/* Expands to four declarations per listed operation, for_i1popcnt to for_kipopcnt for example; a
   name added to the list gets all four widths. */
FOR_BIT_COUNTS_(FOR_BIT_DECLARE_)
#undef FOR_BIT_DECLARE_

ZRT_EXPORT void for_char(char* result, int64_t result_len, const int32_t* i);
ZRT_EXPORT int32_t for_ichar(const char* c);
ZRT_EXPORT int32_t for__selected_char_kind(const char* name, int32_t len);

/* ---- the by-reference family: b_ INTEGER(1), h_ (2), i_ (4), k_ (8) ---- */
#define FOR_INT_REF_DECLARE_(p, T, R)                                 \
  ZRT_EXPORT R p##_abs(const T* a);                                   \
  ZRT_EXPORT R p##_dim(const T* a, const T* b);                       \
  ZRT_EXPORT R p##_iand(const T* a, const T* b);                      \
  ZRT_EXPORT R p##_ieor(const T* a, const T* b);                      \
  ZRT_EXPORT R p##_ior(const T* a, const T* b);                       \
  ZRT_EXPORT R p##_mod(const T* a, const T* p_);                      \
  ZRT_EXPORT R p##_not(const T* a);                                   \
  ZRT_EXPORT R p##_sign(const T* a, const T* b);                      \
  ZRT_EXPORT R p##_btest(const T* i, const T* pos);                   \
  ZRT_EXPORT R p##_ibset(const T* i, const T* pos);                   \
  ZRT_EXPORT R p##_ibclr(const T* i, const T* pos);                   \
  ZRT_EXPORT R p##_ishftc(const T* i, const T* shift, const T* size); \
  ZRT_EXPORT R p##_ishft(const T* i, const T* shift);
/* R is separate from T so that the narrow kinds come back widened: b_not of 0 is -1 across all 32
   bits. */
FOR_INT_REF_DECLARE_(b, int8_t, int32_t)
FOR_INT_REF_DECLARE_(h, int16_t, int32_t)
FOR_INT_REF_DECLARE_(i, int32_t, int32_t)
FOR_INT_REF_DECLARE_(k, int64_t, int64_t)
#undef FOR_INT_REF_DECLARE_
ZRT_EXPORT int32_t b_ibits(const int8_t* i, const int8_t* pos, const int8_t* len);
/* The final digit is the operand size in bytes, a naming the macro's prefix pattern cannot
   produce, hence the separate declarations. */
ZRT_EXPORT int32_t f_ibits1(const int8_t* i, const int8_t* pos, const int8_t* len);
ZRT_EXPORT int32_t f_ibits2(const int16_t* i, const int16_t* pos, const int16_t* len);
ZRT_EXPORT int64_t k_ibits(const int64_t* i, const int64_t* pos, const int64_t* len);

ZRT_END_C

#endif
