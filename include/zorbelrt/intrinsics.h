/* Intrinsic and portability procedures called by name. */
#ifndef ZORBELRT_INTRINSICS_H
#define ZORBELRT_INTRINSICS_H

#include <stdint.h>
#include <immintrin.h>
#include "zorbelrt/config.h"

ZRT_BEGIN_C

/* ---- date and time ---- */
/* Seconds since 1601-01-01 00:00 UTC minus *t0; 0.0 below 1e-7. */
ZRT_EXPORT double for_since_epoch_t(const double* t0);
/* DATE: dd-MMM-yy (9 characters); TIME: hh:mm:ss (8 characters). */
ZRT_EXPORT int32_t for_date_numeric(char* buffer);
ZRT_EXPORT int32_t for_date(char* buffer, int32_t length);
ZRT_EXPORT int32_t for_time_numeric(char* buffer);
ZRT_EXPORT int32_t for_time(char* buffer, int32_t length);
/* IDATE: month, day, year modulo 100. */
ZRT_EXPORT int32_t for_idate(int16_t* month, int16_t* day, int16_t* year);
ZRT_EXPORT int32_t for_jdate(int32_t* month, int32_t* day, int32_t* year);
ZRT_EXPORT int32_t for_kdate(int64_t* month, int64_t* day, int64_t* year);
/* SECNDS: seconds since local midnight minus *t (wrapping past midnight). */
ZRT_EXPORT float for_secnds(const float* t);
ZRT_EXPORT double for_secnds_t(const double* t);
ZRT_EXPORT void for_secnds_x(__float128* result, const __float128* t);
/* CPU_TIME: process seconds (kernel and user). */
ZRT_EXPORT void for_cpusec(float* out);
ZRT_EXPORT void for_cpusec_t(double* out);
ZRT_EXPORT void for_cpusec_x(__float128* out);
/* User time in milliseconds; -1 when the process times cannot be read. */
ZRT_EXPORT int32_t MCLOCK(void);
/* Absent arguments are null; VALUES holds 8 elements of values_kind bytes (2, 4 or 8). */
ZRT_EXPORT void for_date_and_time(char* date, int32_t date_length, char* time, int32_t time_length,
                                  char* zone, int32_t zone_length, void* values,
                                  int32_t values_kind);
ZRT_EXPORT int64_t for_system_clock_count(int32_t kind);
ZRT_EXPORT int64_t for_system_clock_rate(int32_t kind);
ZRT_EXPORT int64_t for_system_clock_max(int32_t kind);

/* ---- command line, environment and process ---- */
ZRT_EXPORT int32_t for_nargs(void);
ZRT_EXPORT int32_t for_iargc(void);
ZRT_EXPORT void for_getarg(const int32_t* n, char* buffer, int32_t* status, int32_t length);
ZRT_EXPORT void for_getarg_i2(const int16_t* n, char* buffer, int16_t* status, int32_t length);
ZRT_EXPORT void for_getcmd_arg(const int32_t* number, char* value, int32_t* length, int32_t* status,
                               int64_t value_length);
ZRT_EXPORT void for_get_command(char* command, int32_t* length, int32_t* status,
                                int64_t command_length);
/* trim_name: a LOGICAL (lowest bit); null when absent. */
ZRT_EXPORT void for_getenv(const char* name, char* value, int32_t* length, int32_t* status,
                           const int32_t* trim_name, int64_t name_length, int64_t value_length);
/* Runs the command through the system's shell; waits exactly when no_wait is 0. */
ZRT_EXPORT void for_execute_command_line(const char* command, int64_t command_length,
                                         int32_t no_wait, int64_t* exitstat, int64_t* cmdstat,
                                         char* cmdmsg, int64_t cmdmsg_length);
typedef void (*for_signal_handler)(int);
ZRT_EXPORT for_signal_handler for__signal(int number, for_signal_handler handler);
ZRT_EXPORT int for__raise(int number);
/* Never null; valid until the next call. */
ZRT_EXPORT const char* for__getenv(const char* name);
/* "NAME=VALUE" (copied); "NAME=" removes the variable.  0 or -1. */
ZRT_EXPORT int32_t for__putenv(const char* text);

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

/* Character intrinsics. Lengths are 32-bit and never negative; positions are 1-based with 0
   for "not found", the for_string_ forms 0-based with -1. Layouts: string 1, length 1,
   string 2, length 2, or (_ssll) string 1, string 2, length 1, length 2. */
ZRT_EXPORT int32_t for_index(const char* s, int32_t n, const char* sub, int32_t m);
ZRT_EXPORT int32_t for_index_ssll(const char* s, const char* sub, int32_t n, int32_t m);
ZRT_EXPORT int32_t for_string_index(const char* s, int32_t n, const char* sub, int32_t m);
ZRT_EXPORT int32_t for_index_back(const char* s, int32_t n, const char* sub, int32_t m);
ZRT_EXPORT int32_t for_f90_index(const char* s, int32_t n, const char* sub, int32_t m,
                                 int32_t back);
ZRT_EXPORT int32_t for_f90_scan(const char* s, int32_t n, const char* set, int32_t m,
                                int32_t back);
ZRT_EXPORT int32_t for_scan_back(const char* s, int32_t n, const char* set, int32_t m);
ZRT_EXPORT int32_t for_f90_verify(const char* s, int32_t n, const char* set, int32_t m,
                                  int32_t back);
ZRT_EXPORT int32_t for_verify_back(const char* s, int32_t n, const char* set, int32_t m);
ZRT_EXPORT int32_t for_string_search(const char* s, int32_t n, const char* set, int32_t m);
ZRT_EXPORT int32_t for_string_verify(const char* s, int32_t n, const char* set, int32_t m);
ZRT_EXPORT int32_t for_length(const char* s, int32_t n);
ZRT_EXPORT int32_t for_len_trim(const char* s, int32_t n);
/* The result may be the argument or overlap it; its length argument is not read. */
ZRT_EXPORT int32_t for_trim(char* result, int32_t result_length, const char* s, int32_t n);
ZRT_EXPORT void for_adjustl(char* result, int32_t result_length, const char* s, int32_t n);
ZRT_EXPORT void for_adjustr(char* result, int32_t result_length, const char* s, int32_t n);
/* LLT, LLE, LGT, LGE: -1 or 0 (plain and _ssll), 1 or 0 (_msf_). Bytes compare unsigned, the
   shorter string padded with blanks. */
#define ZRT_LEXICAL_DECL(name)                                                                \
  ZRT_EXPORT int32_t for_##name(const char* a, int32_t la, const char* b, int32_t lb);        \
  ZRT_EXPORT int32_t for_##name##_ssll(const char* a, const char* b, int32_t la, int32_t lb); \
  ZRT_EXPORT int32_t for_##name##_msf_slsl(const char* a, int32_t la, const char* b,          \
                                           int32_t lb);                                       \
  ZRT_EXPORT int32_t for_##name##_msf_ssll(const char* a, const char* b, int32_t la, int32_t lb);
ZRT_LEXICAL_DECL(llt)
ZRT_LEXICAL_DECL(lle)
ZRT_LEXICAL_DECL(lgt)
ZRT_LEXICAL_DECL(lge)
#undef ZRT_LEXICAL_DECL

/* Character assignment, relational operators and concatenation; 64-bit lengths. */
typedef struct for_concat_operand {
  const void* address;
  int64_t length;
} for_concat_operand;
ZRT_EXPORT void for_cpystr(char* target, int64_t target_length, const char* source,
                           int64_t source_length, int64_t pad);
ZRT_EXPORT int32_t for_cpstr_gt(const char* a, int64_t la, const char* b, int64_t lb);
ZRT_EXPORT int32_t for_cpstr_lt(const char* a, int64_t la, const char* b, int64_t lb);
ZRT_EXPORT int32_t for_cpstr_eq(const char* a, int64_t la, const char* b, int64_t lb);
ZRT_EXPORT int32_t for_cpstr_ne(const char* a, int64_t la, const char* b, int64_t lb);
ZRT_EXPORT int32_t for_cpstr_ge(const char* a, int64_t la, const char* b, int64_t lb);
ZRT_EXPORT int32_t for_cpstr_le(const char* a, int64_t la, const char* b, int64_t lb);
/* op: 0 >, 1 <, 2 ==, 3 /=, 4 >=, 5 <=. */
ZRT_EXPORT int32_t for_cpstr(const char* a, int64_t la, const char* b, int64_t lb, int64_t op);
ZRT_EXPORT void for_concat(const for_concat_operand* operands, int64_t count, char* target,
                           int64_t target_length);

/* Text to number; INUM's INTEGER(2) comes back sign-extended. */
ZRT_EXPORT int32_t for_inum(const char* text, int64_t length);
ZRT_EXPORT int32_t for_jnum(const char* text, int64_t length);
ZRT_EXPORT int64_t for_knum(const char* text, int64_t length);
ZRT_EXPORT float for_rnum(const char* text, int64_t length);
ZRT_EXPORT double for_dnum(const char* text, int64_t length);
ZRT_EXPORT void* for_qnum(void* result, const char* text, int64_t length);

ZRT_END_C

#endif
