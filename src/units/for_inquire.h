// INQUIRE: the answer table the specifier walk fills and the answers every form shares.
#pragma once

#include <cstdint>

#include "units/for_lub.h"
#include "zorbelrt/iocb.h"

extern "C" {

// Specifier codes of INQUIRE (the third byte of each specifier-list entry).
enum for_inquire_code : int {
  inq_access = FOR_SPEC_ACCESS,
  inq_blank = FOR_SPEC_BLANK,
  inq_carriagecontrol = FOR_SPEC_CARRIAGECONTROL,
  inq_defaultfile = FOR_SPEC_DEFAULTFILE,
  inq_file = FOR_SPEC_FILE,
  inq_form = FOR_SPEC_FORM,
  inq_organization = FOR_SPEC_ORGANIZATION,
  inq_recl = FOR_SPEC_RECL,
  inq_recordtype = FOR_SPEC_RECORDTYPE,
  inq_exist = FOR_SPEC_EXIST,
  inq_named = FOR_SPEC_NAMED,
  inq_nextrec = FOR_SPEC_NEXTREC,
  inq_number = FOR_SPEC_NUMBER,
  inq_opened = FOR_SPEC_OPENED,
  inq_direct = FOR_SPEC_DIRECT,
  inq_formatted = FOR_SPEC_FORMATTED,
  inq_keyed = FOR_SPEC_KEYED,
  inq_name = FOR_SPEC_NAME,
  inq_sequential = FOR_SPEC_SEQUENTIAL,
  inq_unformatted = FOR_SPEC_UNFORMATTED,
  inq_blocksize = FOR_SPEC_BLOCKSIZE,
  inq_convert = FOR_SPEC_CONVERT,
  inq_action = FOR_SPEC_ACTION,
  inq_delim = FOR_SPEC_DELIM,
  inq_pad = FOR_SPEC_PAD,
  inq_position = FOR_SPEC_POSITION,
  inq_read = FOR_SPEC_READ,
  inq_write = FOR_SPEC_WRITE,
  inq_readwrite = FOR_SPEC_READWRITE,
  inq_iofocus = FOR_SPEC_IOFOCUS,
  inq_mode = FOR_SPEC_MODE,
  inq_share = FOR_SPEC_SHARE,
  inq_binary = FOR_SPEC_BINARY,
  inq_buffered = FOR_SPEC_BUFFERED,
  inq_directory = FOR_SPEC_DIRECTORY,
  inq_directory_full = FOR_SPEC_DIRECTORY_FULL,
  inq_asynchronous = FOR_SPEC_ASYNCHRONOUS,
  inq_pending = FOR_SPEC_PENDING,
  inq_id = FOR_SPEC_ID,
  inq_iomsg = FOR_SPEC_IOMSG,
  inq_pos = FOR_SPEC_POS,
  inq_stream = FOR_SPEC_STREAM,
  inq_round = FOR_SPEC_ROUND,
  inq_decimal = FOR_SPEC_DECIMAL,
  inq_sign = FOR_SPEC_SIGN,
  inq_encoding = FOR_SPEC_ENCODING,
  inq_size = FOR_SPEC_SIZE,
};

// One answer: a character variable {address, length}, an integer or logical variable
// {address, data type code}, or an input text {address, length}.
struct for_inquire_entry {
  void* address;
  std::uint64_t length_or_type;
  std::uint8_t given;
};

struct for_inquire_table {
  for_inquire_entry entry[86];
  std::int64_t id;
  std::uint8_t id_given;
  std::uint64_t flags;  // the statement flags: the answers without a unit block read them
};

// 0, 48, or an error of the specifier decoder.
int for__inquire_parse(const std::uint8_t* list, const std::uint64_t* values,
                       for_inquire_table* table, std::int32_t* name_only);
// CONVERT=, EXIST=, NEXTREC=, POS=, OPENED=, MODE=, BINARY=, SHARE=, BLOCKSIZE=, IOFOCUS=.
// 0, 48 or 562.
int for__inquire_common(for_lub* block, for_inquire_table* table, std::int32_t exist);

}  // extern "C"

namespace zrt::units {
// Stores a character answer: the text, cut at the variable's length, then blanks.
void inquire_store_text(for_inquire_table* t, int code, const char* text);
void inquire_store_text(for_inquire_table* t, int code, const char* text, std::uint64_t n);
// Stores an integer or logical answer by the variable's data type code; false for a code
// that has no store (the caller reports the internal failure).
bool inquire_store_value(for_inquire_table* t, int code, std::int64_t value);
// The logical TRUE: 1 under the option of a connected unit (else of the statement), else -1.
std::int64_t inquire_true(const for_lub* block, std::uint64_t flags);
inline bool asked(const for_inquire_table* t, int code) {
  return t->entry[code].address != nullptr;
}
}  // namespace zrt::units
