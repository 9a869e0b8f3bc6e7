// The OPEN parameter block: one 8-byte slot per OPEN specifier, zero when not given.
// Built by OPEN, the implicit open and the descriptor open; read by the platform open,
// the re-OPEN rules, the file naming and the conversion defaults.
#pragma once

#include <cstdint>

extern "C" {

struct for_open_block {
  std::int64_t access;  // 1 SEQUENTIAL, 2 DIRECT, 3 APPEND, 4 KEYED, 5 STREAM; -1 implicit
  std::uint64_t associate_var;
  std::int64_t associate_type;
  std::int64_t blank;  // 1 ZERO, 2 NULL
  std::int64_t blocksize;
  std::int64_t buffercount;
  std::int64_t carriage_control;  // 1 FORTRAN, 2 LIST, 3 NONE
  std::int64_t convert;           // 1 BIG_ENDIAN ... 9 NATIVE
  const char* defaultfile;
  std::uint64_t defaultfile_len;
  std::int64_t dispose;
  const char* file;
  std::uint64_t file_len;
  std::int64_t form;  // 1 FORMATTED, 2 UNFORMATTED, 4 BINARY
  std::int64_t maxrec;
  std::int64_t organization;  // 1 SEQUENTIAL, 2 RELATIVE, 3 INDEXED
  std::int64_t readonly;
  std::int64_t recl;
  std::int64_t record_type;  // 1 FIXED, 2 VARIABLE, 3 SEGMENTED, 5..8 STREAM forms
  std::int64_t noshared;
  std::int64_t shared;
  std::int64_t status;       // 1 OLD, 2 NEW, 3 SCRATCH, 4 UNKNOWN, 5 REPLACE
  std::int64_t reserved[3];  // specifier codes 54, 55, 56
  std::uint64_t useropen;
  std::int64_t action;         // 1 READ, 2 READWRITE, 3 WRITE
  std::int64_t delim;          // 1 APOSTROPHE, 2 NONE, 3 QUOTE
  std::int64_t pad;            // 1 NO, 2 YES
  std::int64_t position;       // 1 APPEND, 2 ASIS, 3 REWIND
  std::int64_t recl_8byte;     // 1 when RECL came in its 8-byte form
  std::int64_t implicit_open;  // 1 when built by the implicit open
  std::int64_t iofocus_given;
  std::int64_t iofocus;
  std::int64_t mode;   // as ACTION
  std::int64_t share;  // 1 COMPAT, 2 DENYNONE, 3 DENYRD, 4 DENYRW, 5 DENYWR
  const char* title;
  std::uint64_t title_len;         // a 32-bit length in an 8-byte slot
  std::int64_t buffered;           // 1 NO, 2 YES
  std::int64_t asynchronous;       // 1 NO, 2 YES
  std::uint64_t descriptor_given;  // set only by the descriptor open
  std::int64_t c_descriptor;
  char* iomsg;
  std::uint64_t iomsg_len;
  std::int64_t round;
  std::int64_t decimal;
  std::int64_t sign;
  std::int64_t encoding;
  void* newunit;
  std::int64_t newunit_type;
};
static_assert(sizeof(for_open_block) == 50 * 8, "the OPEN block is 50 slots of 8 bytes");

// What the file naming takes from the block: STATUS, FILE= and DEFAULTFILE=.
struct for_name_spec {
  std::int64_t status;
  const char* file;
  std::uint64_t file_len;
  const char* defaultfile;
  std::uint64_t defaultfile_len;
};

}  // extern "C"

// The value codes of the block's slots (0 in a slot: the specifier was not given).  The
// RECORDTYPE= and CARRIAGECONTROL= slots take the connection codes of zrt::rt and zrt::cc.
namespace zrt::open_value {
enum access_code : std::int64_t {
  access_implicit = -1,  // the implicit open: counts as absent
  access_sequential = 1,
  access_direct = 2,
  access_append = 3,
  access_keyed = 4,
  access_stream = 5,
};
enum action_code : std::int64_t {  // ACTION= and MODE=
  action_read = 1,
  action_readwrite = 2,
  action_write = 3,
};
enum blank_code : std::int64_t { blank_zero = 1, blank_null = 2 };
enum convert_code : std::int64_t {
  convert_big_endian = 1,
  convert_little_endian = 2,
  convert_vaxd = 3,
  convert_vaxg = 4,
  convert_ibm = 5,
  convert_cray = 6,
  convert_fdx = 7,
  convert_fgx = 8,
  convert_native = 9,
};
enum delim_code : std::int64_t { delim_apostrophe = 1, delim_none = 2, delim_quote = 3 };
enum dispose_code : std::int64_t {
  dispose_keep = 1,  // KEEP or SAVE
  dispose_delete = 2,
  dispose_print = 3,
  dispose_submit = 4,
  dispose_print_delete = 5,
  dispose_submit_delete = 6,
};
enum form_code : std::int64_t {
  form_formatted = 1,
  form_unformatted = 2,
  form_binary_alt = 3,  // taken as BINARY
  form_binary = 4,
};
enum no_yes_code : std::int64_t { value_no = 1, value_yes = 2 };  // PAD=, BUFFERED=, ASYNCHRONOUS=
enum organization_code : std::int64_t { org_sequential = 1, org_relative = 2, org_indexed = 3 };
enum position_code : std::int64_t { position_append = 1, position_asis = 2, position_rewind = 3 };
enum share_code : std::int64_t {
  share_compat = 1,
  share_denynone = 2,
  share_denyrd = 3,
  share_denyrw = 4,
  share_denywr = 5,
};
enum status_code : std::int64_t {
  status_old = 1,
  status_new = 2,
  status_scratch = 3,
  status_unknown = 4,
  status_replace = 5,
};
enum round_code : std::int64_t {
  round_up = 1,
  round_down = 2,
  round_zero = 3,
  round_nearest = 4,
  round_compatible = 5,
  round_processor_defined = 6,
};
enum decimal_code : std::int64_t { decimal_point = 1, decimal_comma = 2 };
enum sign_code : std::int64_t { sign_processor_defined = 1, sign_plus = 2, sign_suppress = 3 };
enum encoding_code : std::int64_t { encoding_default = 1, encoding_utf8 = 2 };
}  // namespace zrt::open_value

namespace zrt::units {
inline for_name_spec name_spec_of(const for_open_block& b) {
  return {b.status, b.file, b.file_len, b.defaultfile, b.defaultfile_len};
}
}  // namespace zrt::units
