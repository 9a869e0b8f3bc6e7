/* Compiled formats: the item stream that compiled code lays out for formats known at compile
   time and that the run-time format compiler writes for formats given as text.  Items follow
   one another without gaps; the first byte of every item is its opcode. */
#ifndef ZORBELRT_FMT_H
#define ZORBELRT_FMT_H

#include <stdint.h>

#include "zorbelrt/config.h"

ZRT_BEGIN_C

/* for_fmt_opcode: edit descriptors as numbered in compiled formats (and in the list-directed
   edit table). */
enum for_fmt_opcode {
  FOR_FMT_INVALID = 0,
  FOR_FMT_START = 1,     /* outermost "(" */
  FOR_FMT_END = 2,       /* outermost ")" */
  FOR_FMT_GROUP = 3,     /* "(": repeat = group count, 2147483647 for "*(" */
  FOR_FMT_GROUP_END = 4, /* ")" */
  FOR_FMT_BN = 5,
  FOR_FMT_BZ = 6,
  FOR_FMT_SP = 7,
  FOR_FMT_SS = 8,
  FOR_FMT_S = 9,
  FOR_FMT_P = 10, /* kP: width = k (signed) */
  FOR_FMT_X = 11, /* nX: repeat = n */
  FOR_FMT_T = 12, /* Tn, TLn, TRn: width = n */
  FOR_FMT_TL = 13,
  FOR_FMT_TR = 14,
  FOR_FMT_Q = 15,
  FOR_FMT_DOLLAR = 16, /* "$" or "\" */
  FOR_FMT_COLON = 17,
  FOR_FMT_SLASH = 18, /* repeat = count written before it (0 when none) */
  FOR_FMT_A = 19,     /* 19 to 27: written without width */
  FOR_FMT_D = 20,
  FOR_FMT_E = 21,
  FOR_FMT_F = 22,
  FOR_FMT_G = 23,
  FOR_FMT_I = 24,
  FOR_FMT_L = 25,
  FOR_FMT_O = 26,
  FOR_FMT_Z = 27,
  FOR_FMT_LITERAL = 28, /* width = text length; the text follows */
  FOR_FMT_AW = 29,
  FOR_FMT_DWD = 30,
  FOR_FMT_EWD = 31,
  FOR_FMT_EWDE = 32,
  FOR_FMT_FWD = 33,
  FOR_FMT_GWD = 34,
  FOR_FMT_GWDE = 35,
  FOR_FMT_IW = 36,
  FOR_FMT_IWM = 37,
  FOR_FMT_LW = 38,
  FOR_FMT_OW = 39,
  FOR_FMT_OWM = 40,
  FOR_FMT_ZW = 41,
  FOR_FMT_ZWM = 42,
  FOR_FMT_B = 43,
  FOR_FMT_BW = 44,
  FOR_FMT_BWM = 45,
  FOR_FMT_EN = 46,
  FOR_FMT_ENWD = 47,
  FOR_FMT_ENWDE = 48,
  FOR_FMT_ES = 49,
  FOR_FMT_ESWD = 50,
  FOR_FMT_ESWDE = 51,
  FOR_FMT_NONE = 52,
  FOR_FMT_COMPACT_FIRST = 53, /* 53 to 107: 4-byte forms of compiled code */
  FOR_FMT_COMPACT_LAST = 107,
  FOR_FMT_RU = 108,
  FOR_FMT_RD = 109,
  FOR_FMT_RZ = 110,
  FOR_FMT_RN = 111,
  FOR_FMT_RC = 112,
  FOR_FMT_RP = 113,
  FOR_FMT_DC = 114,
  FOR_FMT_DP = 115,
  FOR_FMT_DT = 116,
  FOR_FMT_OPCODE_COUNT = 117
};

/* Markers of the parts of a DT item of compiled code: the two values above the opcodes. */
#define FOR_FMT_DT_IOTYPE_MARK 117 /* "u" */
#define FOR_FMT_DT_VLIST_MARK 118  /* "v" */

/* Bits of for_fmt_item.mask: numbers given as variable format expressions. */
#define FOR_FMT_VFE_REPEAT 0x1u
#define FOR_FMT_VFE_WIDTH 0x2u
#define FOR_FMT_VFE_DIGITS 0x4u
#define FOR_FMT_VFE_EXP_DIGITS 0x8u

#pragma pack(push, 1)

/* The 12-byte item of opcode classes 1 to 5.  With a nonzero mask four expression references
   (for_fmt_vfe_ref) follow at offsets 12, 16, 20 and 24, making the item 28 bytes long. */
typedef struct for_fmt_item {
  uint8_t opcode;
  uint8_t mask;
  uint8_t exp_digits; /* e */
  uint8_t digits;     /* d, or the minimum digits m */
  uint32_t repeat;    /* repeat count, or n of nX */
  uint32_t width;     /* w; k of kP (signed); n of T, TL, TR; length of a literal */
} for_fmt_item;

/* Kinds of an expression reference. */
#define FOR_FMT_VFE_ADDRESS 3  /* slot[index] holds the address of an INTEGER(4) value */
#define FOR_FMT_VFE_ROUTINE 10 /* slot[index] is 0, slot[index+1] the address of a routine */

typedef struct for_fmt_vfe_ref {
  uint16_t index; /* into the statement's vfe_table of 8-byte slots */
  uint8_t kind;
  uint8_t type_code; /* always 9, INTEGER(4) */
} for_fmt_vfe_ref;

/* The literal item: then `length` characters and filler up to a multiple of 4. */
typedef struct for_fmt_literal {
  uint8_t opcode; /* 28 */
  uint8_t zero;
  uint16_t length;
} for_fmt_literal;

/* The DT item of the run-time compiler: two zero-terminated heap texts (null when absent)
   that belong to the compiled format. */
typedef struct for_fmt_dt_item {
  uint8_t opcode; /* 116 */
  uint8_t unused[3];
  const char* iotype;
  const char* vlist;
  uint32_t repeat;
} for_fmt_dt_item;

/* A compact 4-byte item of compiled code (opcodes 53 to 107).  Class 9 and 10 carry the
   repeat in byte 1; classes 7 and 8 a 16-bit repeat or width in bytes 2-3; class 10 has
   the width in byte 2 and the digits in byte 3. */
typedef struct for_fmt_compact {
  uint8_t opcode;
  uint8_t byte1;
  uint8_t byte2;
  uint8_t byte3;
} for_fmt_compact;

/* A row of the opcode information table. */
typedef struct for_fmt_opcode_info_row {
  uint8_t item_class; /* 1-5 12-byte items, 6-10 compact (8 also the literal), 11 DT */
  uint8_t size;       /* bytes (the literal's text and the DT parts of compiled code added) */
  uint8_t base;       /* the 12-byte opcode that a compact opcode stands for */
} for_fmt_opcode_info_row;

#pragma pack(pop)

ZRT_END_C

#endif
