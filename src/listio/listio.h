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

// One per unit, in the transfer-state block it shares with for_fmt_state.
struct for_lis_state {
  for_lub* lub;
  char* token_buffer;  // list-directed input only
  char* saved_token[2];
  std::int32_t repeat_count;
  std::int32_t saved_token_len[2];
  std::int32_t token_len;
  char* token;  // internal COMPLEX in progress: where the value began
  std::uint32_t deferred_error;
  std::uint8_t value_flags;   // lis_value_*
  std::uint8_t end_flags;     // lis_end_*
  std::uint8_t record_flags;  // lis_rec_*
  std::uint8_t pad;
  std::uint32_t kept_error;    // a conversion warning of an earlier call, kept to the end
  std::int32_t prev_type;      // type code of the previous item on the record, 0 at its start
  std::uint64_t records_left;  // internal files: records not yet begun, the current one included
};
static_assert(sizeof(for_lis_state) <= for_fmt_state_size,
              "the list state shares the format state's block");

constexpr std::uint8_t lis_value_complex = 0x10;
constexpr std::uint8_t lis_end_real_done = 0x10;
constexpr std::uint8_t lis_end_pair_done = 0x20;
constexpr std::uint8_t lis_rec_new = 0x10;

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
