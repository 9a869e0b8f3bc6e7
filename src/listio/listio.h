// List-directed output: the transfer state of a list-directed statement and the routines the
// external and internal WRITE share.  User-defined output runs through the child-transfer
// frame of records/child_io.h.
#pragma once

#include <cstdint>

#include "format/format.h"
#include "records/child_io.h"
#include "records/for_desc_item.h"
#include "units/for_lub.h"
#include "units/units.h"

extern "C" {

// One per unit, in the transfer-state block it shares with for_fmt_state.  Output uses
// the fields it names; list-directed READ keeps its scanner state here too: token_buffer
// holds character values, token/token_len the current value's text, repeat_count the uses
// of a repeated value still to come, saved_token/saved_token_len the repeated value's text
// (real part, imaginary part), deferred_error the first error of the statement, and the
// four flag bytes the lis_vk_, lis_in_, lis_rec_ and lis_tok_ bits.
struct for_lis_state {
  for_lub* lub;
  char* token_buffer;  // list-directed input only
  char* saved_token[2];
  std::int32_t repeat_count;
  std::int32_t saved_token_len[2];
  std::int32_t token_len;
  char* token;  // internal COMPLEX in progress: where the value began
  std::uint32_t deferred_error;
  std::uint8_t value_flags;    // lis_value_* (output), lis_vk_* (input)
  std::uint8_t end_flags;      // lis_end_* (output), lis_in_* (input)
  std::uint8_t record_flags;   // lis_rec_*
  std::uint8_t token_flags;    // lis_tok_* (input)
  std::uint32_t kept_error;    // a conversion warning of an earlier call, kept to the end
  std::int32_t prev_type;      // type code of the previous item on the record, 0 at its start
  // Input: the copies of a repeated value's numeric text (they outlive the record they came
  // from), and the kind of that value.
  char* repeat_store;
  std::uint32_t repeat_store_size;
  std::uint8_t saved_kind;    // lis_vk_* of the repeated value
  std::uint8_t input_marks;   // lis_mark_*
  std::uint8_t decimal_form;  // lis_dec_*: the current number token as digits and a power of ten
  std::int32_t decimal_exp;
  std::uint64_t decimal_digits;
};
static_assert(sizeof(for_lis_state) <= for_fmt_state_size,
              "the list state shares the format state's block");

constexpr std::uint8_t lis_value_complex = 0x10;
constexpr std::uint8_t lis_end_real_done = 0x10;
constexpr std::uint8_t lis_end_pair_done = 0x20;
constexpr std::uint8_t lis_rec_new = 0x10;

// Input: the kind of the current value (value_flags).
constexpr std::uint8_t lis_vk_null = 0x01;
constexpr std::uint8_t lis_vk_logical = 0x02;
constexpr std::uint8_t lis_vk_integer = 0x04;  // a number without decimal mark or exponent
constexpr std::uint8_t lis_vk_number = 0x08;
constexpr std::uint8_t lis_vk_complex = lis_value_complex;  // a parenthesised constant
constexpr std::uint8_t lis_vk_character = 0x20;
// Input: end_flags.  0x10 means the real part is written on output and the open
// parenthesis on input.
constexpr std::uint8_t lis_in_slash_seen = 0x02;
constexpr std::uint8_t lis_in_complex = 0x10;
// Input: record_flags.
constexpr std::uint8_t lis_rec_sep_seen = 0x01;
constexpr std::uint8_t lis_rec_skip_char = 0x02;
constexpr std::uint8_t lis_rec_real_done = 0x04;
constexpr std::uint8_t lis_rec_imag_done = 0x08;
constexpr std::uint8_t lis_rec_new_record = lis_rec_new;  // a record was read since the last value
constexpr std::uint8_t lis_rec_repeat_saving = 0x20;
constexpr std::uint8_t lis_rec_quote_double = 0x80;
// Input: token_flags.
constexpr std::uint8_t lis_tok_has_point = 0x01;
constexpr std::uint8_t lis_tok_undelimited = 0x02;
constexpr std::uint8_t lis_tok_line_ended = 0x04;  // a record ended after a value's start
constexpr std::uint8_t lis_tok_repeat_before_string = 0x08;
// Input: input_marks, kept across values of one statement.
constexpr std::uint8_t lis_mark_close_pending = 0x01;   // a complex constant's ')' comes next
constexpr std::uint8_t lis_mark_repeat_complex = 0x02;  // the repeated value is parenthesised
// Input: decimal_form.  A number token of at most 19 significant digits, a decimal mark and
// a decimal exponent is also kept as decimal_digits x 10^decimal_exp, so that the reader can
// take the exact short cuts of the common cases without scanning the text again.
constexpr std::uint8_t lis_dec_valid = 0x01;
constexpr std::uint8_t lis_dec_negative = 0x02;

// Writes a COMPLEX value in two calls, real part then imaginary part; 0, 63 when a
// conversion warning is pending after the pair, or a failure number that the caller
// takes through the error exit.
int for__wseq_lis_put_complex(for_lub* lub, const for_io_item* item, for_fmt_state* state,
                              char* scratch);

// Squeezes a compact-numbers field of w columns to one leading blank; the columns it uses.
std::int32_t for__lis_squeeze_blanks(char* field, std::int32_t w);
}

namespace zrt::listio {
// Sets the format state for one value from its edit-table entry; false for a type that
// list-directed output does not allow.
bool setup_value(for_lub* lub, const for_list_edit_entry& e, int type, for_fmt_state* st);
// Calls a user-defined output procedure as a child transfer on `lub`; true when the
// statement must leave through its error exit with *message and *iostat.
bool call_udio(for_lub* lub, const for_io_item& item, std::int32_t* message, std::int32_t* iostat);
// Frees a message buffer the statement made for a user-defined procedure's message.
using zrt::records::free_owned_iomsg;
// The calling program's options that an internal file takes with every statement.
void internal_file_options(for_lub* lub, std::uint64_t flags);
// The error exit of a list-directed statement.
std::int32_t error_exit(for_lub* lub, std::int32_t message, std::int32_t iostat);
}  // namespace zrt::listio
