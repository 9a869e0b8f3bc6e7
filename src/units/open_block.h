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

namespace zrt::units {
inline for_name_spec name_spec_of(const for_open_block& b) {
  return {b.status, b.file, b.file_len, b.defaultfile, b.defaultfile_len};
}
}  // namespace zrt::units
