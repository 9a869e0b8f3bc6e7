/* The data-transfer call protocol: the I/O control block that compiled code owns for one
   statement, the statement flags word, the item-descriptor string and the keyword list. */
#ifndef ZORBELRT_IOCB_H
#define ZORBELRT_IOCB_H

#include <stdint.h>

#include "zorbelrt/config.h"

ZRT_BEGIN_C

struct for_lub;

/* Caller's memory, passed first to every entry and _xmit call of one statement. */
typedef struct for_iocb {
  void* word0;         /* compiled code's own */
  struct for_lub* lub; /* unit block of the running statement (null outside it) */
  void* vfe_table;     /* variable format expressions of the statement */
} for_iocb;

/* for_stmt_flags: the 64-bit flags word passed by value to each statement entry.  The
   upper half counts only when FOR_SF_UPPER_VALID is set. */
typedef uint64_t for_stmt_flags;
#define FOR_SF_ERR (UINT64_C(1) << 0)      /* ERR= or IOSTAT= */
#define FOR_SF_END (UINT64_C(1) << 1)      /* END= */
#define FOR_SF_FMT_TEXT (UINT64_C(1) << 3) /* the format is run-time text */
#define FOR_SF_DELETE_CURRENT (UINT64_C(1) << 4)
#define FOR_SF_NML_EXACT (UINT64_C(1) << 5)
#define FOR_SF_NML_NAMES_ONLY (UINT64_C(1) << 6)
#define FOR_SF_CC_FORTRAN_TTY (UINT64_C(1) << 7)
#define FOR_SF_CONVERT_SHIFT 8 /* bits 8-15: for_convert_kind */
#define FOR_SF_CONVERT_MASK (UINT64_C(0xFF) << 8)
#define FOR_SF_BIG_ENDIAN (UINT64_C(1) << 16)
#define FOR_SF_NML_QUERY (UINT64_C(1) << 17)
#define FOR_SF_PAD_ALLOWED (UINT64_C(1) << 18)
#define FOR_SF_ADVANCE (UINT64_C(1) << 19)
#define FOR_SF_SIZE (UINT64_C(1) << 20)
#define FOR_SF_EOR (UINT64_C(1) << 21)
#define FOR_SF_REMAP_REAL (UINT64_C(1) << 24)
#define FOR_SF_IOMSG (UINT64_C(1) << 25)
#define FOR_SF_ALT_DEFAULTS (UINT64_C(1) << 27)
#define FOR_SF_SKIP_ENV_NAMES (UINT64_C(1) << 28)
#define FOR_SF_ALT_LIST (UINT64_C(1) << 29)
#define FOR_SF_LOGICAL_ONE (UINT64_C(1) << 30)
#define FOR_SF_UPPER_VALID (UINT64_C(1) << 31)
#define FOR_SF_MINUS_ZERO (UINT64_C(1) << 32)
#define FOR_SF_OWN_FILE_POS (UINT64_C(1) << 33)
#define FOR_SF_DEFAULT_CC_SHIFT 34 /* bits 34-35: 1 FORTRAN, 2 LIST, 3 NONE */
#define FOR_SF_KEYWORDS (UINT64_C(1) << 36)
#define FOR_SF_LIST_INPUT_ALT (UINT64_C(1) << 37)
#define FOR_SF_LIST_G_ALT (UINT64_C(1) << 39)
#define FOR_SF_BUFFER_STDOUT (UINT64_C(1) << 41)
#define FOR_SF_NO_WRAP_MARGIN (UINT64_C(1) << 42)

/* for_item_desc: a string of these entries, one per I/O-list item; the item's values or
   addresses sit in a separate array of 8-byte argument slots. */
typedef struct for_item_desc {
  uint8_t type_code; /* data type code, 0-67; 2 ends this call's items, 1 the list */
  uint8_t form;      /* which slots hold the item, 1-11 */
} for_item_desc;

/* for_kw_list: keyword or specifier entries ended by type code 1, with a value array
   (CHARACTER: {length, address}; INTEGER(8): the value). */
typedef struct for_kw_entry {
  uint8_t type_code;
  uint8_t form;
  uint8_t specifier;
  uint8_t zero;
} for_kw_entry;

/* Data type codes that end item lists. */
#define FOR_TYPE_END_LIST 1
#define FOR_TYPE_END_CALL 2

/* Specifier codes of the READ/WRITE keywords, in the only order they may appear. */
#define FOR_KW_IOMSG 78
#define FOR_KW_POS 79
#define FOR_KW_BLANK 6
#define FOR_KW_DECIMAL 82
#define FOR_KW_DELIM 59
#define FOR_KW_PAD 60
#define FOR_KW_ROUND 81
#define FOR_KW_SIGN 83

/* One entry of for_type_size_table: element size in bytes (-1 length from the form, -2
   derived type needing DT, -3 invalid, -4 no data, 0 end code) and inline slot count. */
typedef struct for_type_size {
  int8_t size;
  uint8_t slots;
} for_type_size;

ZRT_END_C

#endif
