/* The C-descriptor cases, written in C as C code uses the routines. */
#ifndef ZRT_TEST_CFI_CALLERS_H
#define ZRT_TEST_CFI_CALLERS_H

#ifdef __cplusplus
extern "C" {
#endif

/* A case returns 0 when it holds, else the source line of the first check that failed. */
typedef struct cfi_case {
  const char* name;
  int (*run)(void);
} cfi_case;

extern const cfi_case cfi_cases[];
extern const int cfi_case_count;

#ifdef __cplusplus
}
#endif

#endif
