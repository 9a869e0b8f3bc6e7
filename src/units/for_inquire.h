// INQUIRE: the answer table the specifier walk fills and the answers every form shares.
#pragma once

#include <cstdint>

#include "units/for_lub.h"

extern "C" {

// Specifier codes of INQUIRE (the third byte of each specifier-list entry).
enum for_inquire_code : int {
  inq_access = 2,
  inq_blank = 6,
  inq_carriagecontrol = 8,
  inq_defaultfile = 10,
  inq_file = 13,
  inq_form = 15,
  inq_organization = 18,
  inq_recl = 21,
  inq_recordtype = 23,
  inq_exist = 27,
  inq_named = 29,
  inq_nextrec = 31,
  inq_number = 33,
  inq_opened = 35,
  inq_direct = 37,
  inq_formatted = 39,
  inq_keyed = 41,
  inq_name = 43,
  inq_sequential = 45,
  inq_unformatted = 47,
  inq_blocksize = 50,
  inq_convert = 52,
  inq_action = 58,
  inq_delim = 59,
  inq_pad = 60,
  inq_position = 61,
  inq_read = 62,
  inq_write = 63,
  inq_readwrite = 64,
  inq_iofocus = 66,
  inq_mode = 67,
  inq_share = 68,
  inq_binary = 70,
  inq_buffered = 71,
  inq_directory = 73,
  inq_directory_full = 74,
  inq_asynchronous = 75,
  inq_pending = 76,
  inq_id = 77,
  inq_iomsg = 78,
  inq_pos = 79,
  inq_stream = 80,
  inq_round = 81,
  inq_decimal = 82,
  inq_sign = 83,
  inq_encoding = 84,
  inq_size = 85,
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
