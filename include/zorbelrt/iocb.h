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

/* for_stmt_flags: the 64-bit flags word passed by value to each statement entry (OPEN,
   CLOSE, INQUIRE and the positioning statements take it too).  The upper half counts only
   when FOR_SF_UPPER_VALID is set; bits not named here are ignored.

   What standard-conforming compiled code sets (protocol.h shows it statement by statement):
   - FOR_SF_STANDARD on OPEN and on every other statement: the library then behaves as the
     standard says (PAD= defaults to YES, INQUIRE answers "UNDEFINED", list-directed and
     namelist output take the standard forms);
   - ERR=, IOSTAT=, END=, EOR= each set their bit; IOSTAT= alone sets FOR_SF_ERR, FOR_SF_END
     and FOR_SF_EOR, so that errors, end of file (-1) and end of record (-2) all come back
     as the entry's result;
   - IOMSG= sets FOR_SF_IOMSG and passes the variable in the keyword list; so do POS=,
     BLANK=, DECIMAL=, DELIM=, PAD=, ROUND= and SIGN= on READ and WRITE; a keyword list is
     passed with FOR_SF_WITH_KEYWORDS (both FOR_SF_UPPER_VALID and FOR_SF_KEYWORDS);
   - a run-time format text sets FOR_SF_FMT_TEXT; ADVANCE= and SIZE= their bits.
   The bits marked "option" below are options of the compiling program unit (dialect
   choices of the compiler's command line); standard code leaves them clear.  They are
   taken only by a statement that connects its unit (OPEN, or the first statement on a unit
   not yet connected); a connected unit keeps the options it was connected with. */
typedef uint64_t for_stmt_flags;
#define FOR_SF_ERR (UINT64_C(1) << 0)      /* ERR= or IOSTAT=: errors are returned */
#define FOR_SF_END (UINT64_C(1) << 1)      /* END= or IOSTAT=: end of file returns -1 */
#define FOR_SF_FMT_TEXT (UINT64_C(1) << 3) /* the format is run-time text */
#define FOR_SF_DELETE_CURRENT (UINT64_C(1) << 4) /* DELETE without REC= */
/* Namelist: names compare exactly and are written as given (clear: case-blind, written
   upper-cased). */
#define FOR_SF_NML_EXACT (UINT64_C(1) << 5)
#define FOR_SF_NML_NAMES_ONLY (UINT64_C(1) << 6) /* namelist WRITE: names without values */
/* Option: FORTRAN carriage control on a terminal; an internal file keeps column 1 blank
   before CHARACTER text in list-directed output. */
#define FOR_SF_CC_FORTRAN_TTY (UINT64_C(1) << 7)
#define FOR_SF_CONVERT_SHIFT 8 /* bits 8-15: for_convert_kind (unformatted); 0, 255: none */
#define FOR_SF_CONVERT_MASK (UINT64_C(0xFF) << 8)
#define FOR_SF_BIG_ENDIAN (UINT64_C(1) << 16) /* option: big-endian unformatted data */
#define FOR_SF_NML_QUERY (UINT64_C(1) << 17)  /* namelist WRITE answering a '?' query */
/* The standard-behaviour option: OPEN and every statement of standard-conforming code pass
   it.  PAD='YES' by default and on PAD='YES' of a statement, "UNDEFINED" and NUMBER=-1 in
   INQUIRE answers, DELIM= and the blank between list-directed values, namelist groups
   starting in any column. */
#define FOR_SF_STANDARD (UINT64_C(1) << 18)
#define FOR_SF_ADVANCE (UINT64_C(1) << 19) /* ADVANCE=: the value is the first item */
#define FOR_SF_SIZE (UINT64_C(1) << 20)    /* SIZE=: the variable is the next item */
#define FOR_SF_EOR (UINT64_C(1) << 21)     /* EOR= or IOSTAT=: end of record returns -2 */
#define FOR_SF_REMAP_REAL (UINT64_C(1) << 24) /* formatted: REAL edits of INTEGER items */
#define FOR_SF_IOMSG (UINT64_C(1) << 25)      /* IOMSG= (its variable is in the keyword list) */
/* Option: list-directed output puts no blank before an undelimited value that follows a
   non-CHARACTER one. */
#define FOR_SF_NO_SEPARATOR (UINT64_C(1) << 26)
/* Option: the alternative OPEN defaults and checks, OPEN's specific messages, no full path
   names (scratch files in the current folder). */
#define FOR_SF_ALT_DEFAULTS (UINT64_C(1) << 27)
/* Option: the command-line naming rules for a unit without FILE= (which FOR_* and FORTn
   names are looked up). */
#define FOR_SF_SKIP_ENV_NAMES (UINT64_C(1) << 28)
/* Option: the alternate list-directed widths, and byte-blocked unformatted records. */
#define FOR_SF_ALT_LIST (UINT64_C(1) << 29)
#define FOR_SF_LOGICAL_ONE (UINT64_C(1) << 30) /* option: .TRUE. is 1 (clear: -1) */
#define FOR_SF_UPPER_VALID (UINT64_C(1) << 31) /* bits 32-63 are valid */
#define FOR_SF_MINUS_ZERO (UINT64_C(1) << 32)  /* option: formatted -0 keeps its minus */
#define FOR_SF_OWN_FILE_POS (UINT64_C(1) << 33) /* option: the unit keeps its own file position */
#define FOR_SF_DEFAULT_CC_SHIFT 34 /* bits 34-35: 1 FORTRAN, 2 LIST, 3 NONE */
#define FOR_SF_DEFAULT_CC_MASK (UINT64_C(3) << 34)
/* A keyword list follows the fixed arguments as two arguments (list, values); counts only
   with FOR_SF_UPPER_VALID: pass FOR_SF_WITH_KEYWORDS. */
#define FOR_SF_KEYWORDS (UINT64_C(1) << 36)
#define FOR_SF_WITH_KEYWORDS (FOR_SF_UPPER_VALID | FOR_SF_KEYWORDS)
#define FOR_SF_LIST_INPUT_ALT (UINT64_C(1) << 37) /* sets the unit's alternate list input */
#define FOR_SF_LIST_G_ALT (UINT64_C(1) << 39) /* option: compact list-directed numbers */
#define FOR_SF_MINUS_ON_ZERO_ROUND (UINT64_C(1) << 40) /* a value rounded to zero keeps its minus */
#define FOR_SF_BUFFER_STDOUT (UINT64_C(1) << 41)  /* option: standard output is buffered */
#define FOR_SF_NO_WRAP_MARGIN (UINT64_C(1) << 42) /* option: no list-directed wrap margin */
#define FOR_SF_CLOSE_WARN_NOT_OPEN (UINT64_C(1) << 43) /* CLOSE: message 529 if not open */

/* The old names, kept for compiled callers. */
#define FOR_SF_PAD_ALLOWED FOR_SF_STANDARD /* old name */
#define FOR_SF_BIT26 FOR_SF_NO_SEPARATOR   /* old name */

/* for_item_desc: a string of these entries, one per I/O-list item; the item's values or
   addresses sit in a separate array of 8-byte argument slots, which the items take in
   order.  Each call (the entry, then every _xmit) gets its own string and slot array; the
   string of a call ends with an entry {FOR_TYPE_END_CALL, 0} when more items follow in a
   later _xmit call, and with {FOR_TYPE_END_LIST, 0} at the end of the statement's I/O list
   (an end entry takes no slot).  A statement without items passes just the end entry.

   The forms: which slots an item takes (a 32-bit value sits in the low half of its slot).
     form  slots                                        item
     1     the value itself (1 slot; 2 for REAL(16)     a scalar passed by value; its
           and COMPLEX(8), 4 for COMPLEX(16))           address is the first slot
     3     {address}                                    a scalar of the type's size;
                                                        form 10 is the same
     4     {length, address}                            CHARACTER scalar of that length
     5     {byte length, address}                       contiguous array, elements of the
                                                        type's size
     6     {byte length, address, element length}       contiguous array, or a CHARACTER
                                                        array of elements that long
     7     {rank, base address, then per dimension      array section; byte strides;
           {lower bound, upper bound, stride}}          elements of the type's size
     8     {rank, base address, element length, then    array section of CHARACTER or
           per dimension {lower, upper, stride}}        other explicit-length elements
     11    {element length, address}                    (byte length 0)
   Forms 0, 2, 9 and above 11 are invalid.  A zero-sized array (byte length 0, or an upper
   bound below its lower bound) is passed over.  The first subscript varies fastest; the
   element (i1, ..., in) lies at the base address plus the sum of (i - lower) * stride.
   COMPLEX items count as two values of their part type in list-directed and formatted
   transfer. */
/* The item forms by name. */
#define FOR_FORM_VALUE 1           /* the value itself */
#define FOR_FORM_ADDRESS 3         /* {address} */
#define FOR_FORM_CHARACTER 4       /* {length, address} */
#define FOR_FORM_ARRAY 5           /* {byte length, address} */
#define FOR_FORM_ARRAY_LENGTH 6    /* {byte length, address, element length} */
#define FOR_FORM_SECTION 7         /* {rank, base, per dimension {lower, upper, stride}} */
#define FOR_FORM_SECTION_LENGTH 8  /* {rank, base, element length, per dimension ...} */
#define FOR_FORM_ADDRESS_ALT 10    /* {address}, as form 3 */
#define FOR_FORM_LENGTH_ADDRESS 11 /* {element length, address} */

typedef struct for_item_desc {
  uint8_t type_code; /* data type code, 0-67; 2 ends this call's items, 1 the list */
  uint8_t form;      /* which slots hold the item, 1-11 */
} for_item_desc;

/* for_kw_list: keyword or specifier entries ended by an entry of type code 1, with an array
   of 8-byte values that the entries take in order, as items take their slots:
     {FOR_TYPE_CHARACTER, 4, code, 0}  two values {length, address}: a text (FILE=, STATUS=,
                                       ...) or a CHARACTER variable (IOMSG=)
     {FOR_TYPE_INT8, 1, code, 0}       one value, the number itself (RECL=, POS=, ...)
     {type, 3, code, 0}                one value, the address of a variable of that type
                                       (NEWUNIT=, and the INQUIRE answers)
   OPEN, CLOSE and INQUIRE always take their list (FOR_SPEC_ codes); a READ, WRITE or
   positioning statement reads its list (FOR_KW_ codes, in their fixed order) only under
   FOR_SF_WITH_KEYWORDS, and may pass null without it. */
typedef struct for_kw_entry {
  uint8_t type_code;
  uint8_t form;
  uint8_t specifier;
  uint8_t zero;
} for_kw_entry;

/* Data type codes of item-descriptor and keyword entries (the first byte). */
#define FOR_TYPE_END_LIST 1 /* ends the statement's I/O list */
#define FOR_TYPE_END_CALL 2 /* ends the items of one call */
#define FOR_TYPE_INT1 5
#define FOR_TYPE_UINT1 6
#define FOR_TYPE_INT2 7
#define FOR_TYPE_UINT2 8
#define FOR_TYPE_INT4 9
#define FOR_TYPE_UINT4 10
#define FOR_TYPE_INT8 11
#define FOR_TYPE_UINT8 12
#define FOR_TYPE_LOG4_ALT 13 /* a second 4-byte LOGICAL code */
#define FOR_TYPE_LOG1 14
#define FOR_TYPE_LOG2 15
#define FOR_TYPE_LOG4 16
#define FOR_TYPE_LOG8 17
#define FOR_TYPE_REAL4_VAXF 25
#define FOR_TYPE_REAL4 26
#define FOR_TYPE_COMPLEX4 28
#define FOR_TYPE_COMPLEX4_ALT 29
#define FOR_TYPE_COMPLEX_VAXF 31
#define FOR_TYPE_COMPLEX8 40
#define FOR_TYPE_COMPLEX_VAXD 42
#define FOR_TYPE_COMPLEX_VAXG 43
#define FOR_TYPE_COMPLEX8_ALT 44
#define FOR_TYPE_REAL8_VAXD 45
#define FOR_TYPE_REAL8_VAXG 46
#define FOR_TYPE_REAL_VAXH 47 /* no item uses it */
#define FOR_TYPE_REAL8 48
#define FOR_TYPE_REAL16 50
#define FOR_TYPE_COMPLEX_VAXH 51 /* no item uses it */
#define FOR_TYPE_COMPLEX16 52
#define FOR_TYPE_CHARACTER 56
#define FOR_TYPE_BYTES 60   /* no data: a byte count and an element length */
#define FOR_TYPE_NO_DATA 61 /* no data, no slots */
#define FOR_TYPE_DERIVED_FIRST 62
#define FOR_TYPE_UDIO 63 /* derived type written by a user procedure */
#define FOR_TYPE_DERIVED_OBJECT 64 /* derived-type object: its components follow */
#define FOR_TYPE_DERIVED_END 65   /* the end entry of a derived-type object */
#define FOR_TYPE_DERIVED_LAST 65
#define FOR_TYPE_DERIVED_DT 66 /* derived type that needs a DT edit descriptor */
#define FOR_TYPE_RESERVED 67
#define FOR_TYPE_LAST 67

/* Specifier codes of OPEN, CLOSE, INQUIRE and WAIT lists (the third byte of an entry);
   READ and WRITE keywords use the FOR_KW_ codes below, which are the same numbers. */
#define FOR_SPEC_ACCESS 2
#define FOR_SPEC_ASSOCIATEVARIABLE 4      /* the value is the address */
#define FOR_SPEC_ASSOCIATEVARIABLE_ITEM 5 /* the item is the variable */
#define FOR_SPEC_BLANK 6
#define FOR_SPEC_CARRIAGECONTROL 8
#define FOR_SPEC_DEFAULTFILE 10
#define FOR_SPEC_DISPOSE 12
#define FOR_SPEC_FILE 13
#define FOR_SPEC_FORM 15
#define FOR_SPEC_ORGANIZATION 18
#define FOR_SPEC_READONLY 20
#define FOR_SPEC_RECL 21
#define FOR_SPEC_RECORDTYPE 23
#define FOR_SPEC_SHARED 25
#define FOR_SPEC_STATUS 26
#define FOR_SPEC_EXIST 27
#define FOR_SPEC_NAMED 29
#define FOR_SPEC_NEXTREC 31
#define FOR_SPEC_NUMBER 33
#define FOR_SPEC_OPENED 35
#define FOR_SPEC_DIRECT 37
#define FOR_SPEC_FORMATTED 39
#define FOR_SPEC_KEYED 41
#define FOR_SPEC_NAME 43
#define FOR_SPEC_SEQUENTIAL 45
#define FOR_SPEC_UNFORMATTED 47
#define FOR_SPEC_MAXREC 49
#define FOR_SPEC_BLOCKSIZE 50
#define FOR_SPEC_BUFFERCOUNT 51
#define FOR_SPEC_CONVERT 52
#define FOR_SPEC_RESERVED_FIRST 54 /* 54-56: kept, not used */
#define FOR_SPEC_RESERVED_LAST 56
#define FOR_SPEC_USEROPEN 57
#define FOR_SPEC_ACTION 58
#define FOR_SPEC_DELIM 59
#define FOR_SPEC_PAD 60
#define FOR_SPEC_POSITION 61
#define FOR_SPEC_READ 62
#define FOR_SPEC_WRITE 63
#define FOR_SPEC_READWRITE 64
#define FOR_SPEC_RECL8 65
#define FOR_SPEC_IOFOCUS 66
#define FOR_SPEC_MODE 67
#define FOR_SPEC_SHARE 68
#define FOR_SPEC_TITLE 69
#define FOR_SPEC_BINARY 70
#define FOR_SPEC_BUFFERED 71
#define FOR_SPEC_NOSHARED 72
#define FOR_SPEC_DIRECTORY 73
#define FOR_SPEC_DIRECTORY_FULL 74
#define FOR_SPEC_ASYNCHRONOUS 75
#define FOR_SPEC_PENDING 76
#define FOR_SPEC_ID 77
#define FOR_SPEC_IOMSG 78
#define FOR_SPEC_POS 79
#define FOR_SPEC_STREAM 80
#define FOR_SPEC_ROUND 81
#define FOR_SPEC_DECIMAL 82
#define FOR_SPEC_SIGN 83
#define FOR_SPEC_ENCODING 84
#define FOR_SPEC_SIZE 85
#define FOR_SPEC_NEWUNIT 86

/* Specifier codes of the READ/WRITE keywords, in the only order they may appear. */
#define FOR_KW_IOMSG FOR_SPEC_IOMSG
#define FOR_KW_POS FOR_SPEC_POS
#define FOR_KW_BLANK FOR_SPEC_BLANK
#define FOR_KW_DECIMAL FOR_SPEC_DECIMAL
#define FOR_KW_DELIM FOR_SPEC_DELIM
#define FOR_KW_PAD FOR_SPEC_PAD
#define FOR_KW_ROUND FOR_SPEC_ROUND
#define FOR_KW_SIGN FOR_SPEC_SIGN

/* CLOSE takes STATUS= under the code of DISPOSE= (FOR_SPEC_STATUS is OPEN's). */
#define FOR_SPEC_CLOSE_STATUS FOR_SPEC_DISPOSE

/* One entry of for_type_size_table: element size in bytes (-1 length from the form, -2
   derived type needing DT, -3 invalid, -4 no data, 0 end code) and inline slot count. */
typedef struct for_type_size {
  int8_t size;
  uint8_t slots;
} for_type_size;

ZRT_END_C

#endif
