// Connections without an OPEN statement: the implicit open of a unit that a statement
// uses first, and the open on a C descriptor.
#include <cctype>
#include <cstring>
#include <string_view>

#include "core/runtime.h"
#include "records/portlib.h"
#include "units/for_io_env.h"
#include "units/for_nt_open_proc.h"
#include "units/units.h"
#include "zorbelrt/diagnostics.h"
#include "zorbelrt/posix_io.h"

using namespace zrt::lub;
namespace ov = zrt::open_value;

namespace {

// for_fdopen returns these numbers as its result.
constexpr int kEBADF = 9, kENOMEM = 12, kEINVAL = 22;

// Tests presence alone: an empty variable counts, since a negative length is what marks an absent
// one.
bool env_exists(const char* name) {
  char value[261];
  return zrt::units::env_read(name, value, sizeof value) >= 0;
}

}  // namespace

// Expects the text in upper case and without blanks, as for_fdopen prepares it, because the
// comparisons are exact. Options are stored as they are read: a repeated keyword takes its last
// value, and after an error b may hold the earlier ones.
int zrt::units::parse_fdopen_options(const char* text, for_open_block* b) {
  const char* p = text;
  while (*p) {
    const char* eq = std::strchr(p, '=');
    const char* comma = std::strchr(p, ',');
    if (!comma) comma = p + std::strlen(p);
    // strchr searches the whole rest, so for "NEWLINE,FORM=FORMATTED" it finds the '=' of the
    // second item. Comparing it with the comma exposes the first item as having no value.
    if (!eq || eq > comma) return kEINVAL;
    const std::string_view key(p, static_cast<std::size_t>(eq - p));
    const std::string_view value(eq + 1, static_cast<std::size_t>(comma - eq - 1));
    if (key == "NEWLINE" && value == "YES")
      b->carriage_control = zrt::cc::list;
    else if (key == "NEWLINE" && value == "NO")
      b->carriage_control = zrt::cc::none;
    else if (key == "BLANK" && value == "ZERO")
      b->blank = zrt::open_value::blank_zero;
    else if (key == "BLANK" && value == "NULL")
      b->blank = zrt::open_value::blank_null;
    else if (key == "STATUS" && value == "OLD")
      b->status = zrt::open_value::status_old;
    else if (key == "STATUS" && value == "SCRATCH")
      b->status = zrt::open_value::status_scratch;
    else if (key == "STATUS" && value == "UNKNOWN")
      b->status = zrt::open_value::status_unknown;
    else if (key == "FORM" && value == "FORMATTED")
      b->form = zrt::open_value::form_formatted;
    else if (key == "FORM" && value == "UNFORMATTED")
      b->form = zrt::open_value::form_unformatted;
    else
      return kEINVAL;
    // Steps over the comma, or stays on the closing zero and ends the loop. A trailing comma is
    // therefore accepted, while two in a row fail on the missing '='.
    p = *comma ? comma + 1 : comma;
  }
  return 0;
}

namespace {

// The statement options of a descriptor connection: those of a program unit compiled with
// the PAD default and nothing else; bits 30, 39, 41 and 42 keep their values.
void reset_statement_options(for_lub* u) {
  u->return_flags &= static_cast<std::uint8_t>(~ret_err);
  // Builds the byte anew from one kept bit and the PAD bit, so every other option is dropped,
  // including the strict one.
  u->option_flags =
      static_cast<std::uint8_t>((u->option_flags & opt_logical_true_one) | opt_pad_allowed);
  // Turning off the command-line option keeps a blank name from using up an argument or prompting.
  u->naming_flags = static_cast<std::uint8_t>(
      (u->naming_flags & ~(name_cmdline | name_buffered_default)) | name_relative);
  u->conn_flags &= static_cast<std::uint8_t>(~(conn_minus_zero | conn_cc_mask));
  u->io_flags &= static_cast<std::uint8_t>(~(io_convert_given | io_byte_swap));
  u->convert_kind = 0;
}

}  // namespace

extern "C" {

// Opens a unit with the caller's values or, in state 1, with those fixed for the standard units.
// An access of -1 comes from a caller with no values of its own: once a variable names the file,
// it gets 0 and nothing is opened yet.
int for__open_default_unit(for_lub* u, std::int32_t access, std::int32_t status,
                           std::int32_t form) {
  for_open_block b{};
  int state = precon_state(u);
  // State 3 is handled like a standard unit not yet opened.
  if (state == 3) state = 1;
  std::int64_t action = 0;
  if (state == 2 && access == -1) return 0;
  if (state == 1) {
    const std::int32_t n = u->unit;
    bool defaults = true;
    if (n >= -4 && n <= -1) {
      static const char* const kVars[] = {"FOR_READ", "FOR_ACCEPT", "FOR_TYPE", "FOR_PRINT"};
      const bool ignored =
          (u->naming_flags & name_cmdline) && !(u->option_flags & opt_cc_fortran_tty);
      // The same rule as in choose decides whether the variable counts, so both agree on which
      // file the unit gets.
      if (!ignored && env_exists(kVars[n + 4])) {
        // State 2 records that a variable names the file, so a later call goes on with its own
        // access, status and form instead of the standard ones.
        set_precon_state(u, 2);
        if (access == -1) return 0;
        defaults = false;
      }
    }
    if (defaults) {
      if (n == -4 || n == -3 || n == 5) {
        // Standard input must exist and is opened for reading; the output units below may be
        // created. Unit 0 gets no action, so it stays 0.
        action = ov::action_read;
        status = ov::status_old;
      } else if (n == -2 || n == -1 || n == 6) {
        action = ov::action_write;
        status = ov::status_unknown;
      } else if (n == 0) {
        status = ov::status_unknown;
      } else {
        for__issue_diagnostic(8, 2, "for_open", __LINE__);
        defaults = false;
      }
      if (defaults) {
        // The caller's access and form are replaced here, as the standard units are formatted and
        // sequential.
        access = ov::access_sequential;
        form = ov::form_formatted;
      }
    }
  }
  // DEFINE FILE left its values in the unit. They are copied to the block because the open takes
  // its parameters from there.
  if (u->return_flags & ret_define_file) {
    b.recl = static_cast<std::int64_t>(u->recl);
    b.maxrec = static_cast<std::int64_t>(u->max_record);
    b.associate_var = reinterpret_cast<std::uint64_t>(u->associate_var);
    b.associate_type = u->associate_type;
  }
  b.access = access;
  b.status = status;
  b.form = form;
  b.action = action;
  b.implicit_open = 1;
  // These settings concern formatted transfers; for other forms the slots stay zero, as if not
  // given.
  if (form == ov::form_formatted) {
    b.delim = u->delim == '\''  ? ov::delim_apostrophe
              : u->delim == '"' ? ov::delim_quote
                                : ov::delim_none;
    if (u->access_flags & acc_blank_null) b.blank = ov::blank_null;
    // PAD is yes if either the unit's mode or the statement option asks for it.
    b.pad = ((u->mode_flags & mode_pad_yes) || (u->option_flags & opt_pad_allowed)) ? ov::value_yes
                                                                                    : ov::value_no;
    b.round = u->round;
    b.decimal = u->decimal;
    b.sign = u->sign;
    b.encoding = u->encoding;
  }
  return for__open_proc(&b, u);
}

// Checks its arguments and parses the options before it takes the unit, so a bad option string
// fails without touching or locking it. Every exit after the unit is taken releases it.
int32_t for_fdopen(int32_t fd, int32_t unit, const char* options, int64_t length) {
  if (for__posix_io_flag == 0 || fd < 0) return kEBADF;
  // The reserved units (internal files, PRINT, TYPE, ACCEPT, the default input) and NEWUNIT
  // numbers are never connected to a descriptor.
  if (unit < 0) return kEBADF;
  for_open_block b{};
  b.form = ov::form_formatted;
  b.status = ov::status_unknown;
  b.descriptor_given = 1;
  b.c_descriptor = fd;

  // A negative length is treated as no options, and options is then not read at all. The extra
  // byte allocated below holds the closing zero.
  if (length < 0) length = 0;
  void* mem = nullptr;
  if (for__vm_get(static_cast<std::uint64_t>(length) + 1, 0, &mem) != 0 || !mem) return kENOMEM;
  char* text = static_cast<char*>(mem);
  std::size_t n = 0;
  for (std::int64_t i = 0; i < length; ++i) {
    // isspace and toupper are undefined for negative values, which a plain char can hold.
    const unsigned char ch = static_cast<unsigned char>(options[i]);
    // White space is dropped everywhere, not just at the ends: "form = unformatted" becomes
    // "FORM=UNFORMATTED".
    if (std::isspace(ch)) continue;
    text[n++] = static_cast<char>(std::toupper(ch));
  }
  text[n] = '\0';
  const int parsed = zrt::units::parse_fdopen_options(text, &b);
  // Freed before the result is tested, so both outcomes give the memory back. b keeps no pointer
  // into the text.
  for__vm_free(text);
  if (parsed != 0) return parsed;
  // Comes after the parsing so that it overrides a NEWLINE= given together with FORM=UNFORMATTED.
  if (b.form == ov::form_unformatted) b.carriage_control = zrt::cc::none_given;

  for_iocb own{};
  for_lub* u = nullptr;
  if (for__acquire_lub(unit, &u, &own, for_kind_open) != 0 || !u) return kEBADF;
  // A unit named in DEFINE FILE or already connected is refused before anything of it
  // changes, so it stays usable as it was.
  if ((u->return_flags & ret_define_file) || (u->conn_flags & conn_connected)) {
    for__release_lub(unit);
    return kEBADF;
  }
  // Waits until the unit is known to be free, since it overwrites options that a connected unit
  // would still need.
  reset_statement_options(u);
  if (for__open_proc(&b, u) != 0) {
    // The descriptor is the caller's: what the attempt left is given back, it stays open.
    zrt::units::reset_connection(u, zrt::units::reset_release | zrt::units::reset_keep_statement |
                                        zrt::units::reset_keep_table_marks |
                                        zrt::units::reset_keep_redirection);
    for__release_lub(unit);
    return kEBADF;
  }
  // Clears error and end-of-file marks left by earlier statements, so the first transfer starts
  // fresh.
  u->return_flags &= static_cast<std::uint8_t>(~(ret_err | ret_end | ret_eof_hit));
  u->mode_flags &= static_cast<std::uint8_t>(~mode_pending_tab);
  // Success is reported only once the unit has been released as well.
  if (for__release_lub(unit) != 0) return kEBADF;
  return 0;
}

}  // extern "C"
