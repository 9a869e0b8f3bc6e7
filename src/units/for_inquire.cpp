// INQUIRE by unit, by file and by directory.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/diagnostics.h"
#include "records/io_stmt.h"
#include "core/runtime.h"
#include "platform/connection.h"
#include "platform/paths.h"
#include "platform/query.h"
#include "records/for_desc_item.h"
#include "records/records.h"
#include "units/for_aio.h"
#include "units/for_file_name.h"
#include "units/for_inquire.h"
#include "units/for_keyword_value.h"
#include "units/for_nt_open_proc.h"
#include "units/for_open.h"
#include "units/stmt_options.h"
#include "units/units.h"
#include "zorbelrt/inquire.h"

using namespace zrt::lub;
using zrt::units::asked;
using zrt::units::inquire_store_text;

namespace {

// The reserved units -6 to -1 have no name of their own unless redirected; the NEWUNIT
// numbers below them name their files.
bool reserved_nameless(const for_lub* b) {
  // With precon_state other than 2, unit -4 counts as nameless, while a unit numbered -7 does not
  // and answers with the name in its block.
  return b->unit >= -6 && b->unit <= -1 && precon_state(b) != 2;
}

// The last byte is kept for the terminator, so a resolved name has at most 260 characters. No size
// goes with the buffer into for__trial_file_name, so this value cannot be lowered on its own.
constexpr std::size_t k_name_area = 261;

// What each specifier code is.
enum specifier_kind : std::uint8_t {
  // Must stay the zero value: codes that make_kinds does not list are left at zero, and
  // for__inquire_parse refuses them.
  k_none,
  k_text_answer,
  k_value_answer,
  k_input_text,
  k_id,
  k_iomsg
};

// Builds the table at compile time, indexed directly by specifier code. Its 86 slots cover codes 0
// to 85; a higher code also needs a larger entry array in for_inquire_table and a wider range test
// in for__inquire_parse.
constexpr auto make_kinds() {
  struct table {
    specifier_kind k[86]{};
  } t{};
  for (int c : {2,  6,  8,  15, 18, 23, 37, 39, 41, 43, 45, 47, 52, 58, 59, 60,
                61, 62, 63, 64, 67, 68, 70, 71, 74, 75, 80, 81, 82, 83, 84})
    t.k[c] = k_text_answer;
  for (int c : {21, 27, 29, 31, 33, 35, 50, 66, 76, 79, 85}) t.k[c] = k_value_answer;
  for (int c : {10, 13, 73}) t.k[c] = k_input_text;
  t.k[77] = k_id;
  t.k[78] = k_iomsg;
  return t;
}
constexpr auto k_kinds = make_kinds();

// Codes that leave name_only set. With any other code in the list, IOMSG= included, the file form
// first searches the connected units; with these alone it goes straight to the lookup by name.
bool name_only_code(int c) {
  return c == inq_file || c == inq_defaultfile || c == inq_exist || c == inq_directory ||
         c == inq_directory_full;
}

// Accepts a null block, so a true result also proves that b may be dereferenced. formatted() has
// no such test and has to come after this one.
bool connected(const for_lub* b) { return b && (b->conn_flags & conn_connected); }
bool formatted(const for_lub* b) { return (b->open_flags & open_formatted) != 0; }

// Everything one INQUIRE carries from the parse to the stored answers. b stays null when no unit
// block answers the statement, and the answers then come from the flags, the resolved name and
// exist.
struct statement {
  // Zeroed because a null address in an entry is how asked() tells that a specifier was not in the
  // list.
  for_inquire_table t{};
  std::uint64_t flags = 0;
  std::int32_t unit = 0;
  char* iomsg = nullptr;
  std::uint64_t iomsg_length = 0;
  for_lub* b = nullptr;
  std::int32_t exist = 0;
  // The name the file forms resolved; the unit form has none.
  char name[k_name_area] = {0};
  std::size_t name_length = 0;
  bool has_name = false;

  // With a unit the error is reported through its block, whose ERR flag and IOMSG= variable
  // take_statement_modes has set by then. Without one the same two choices are passed along
  // explicitly.
  std::int32_t fail(std::int32_t code) {
    if (b) return for__stmt_error(b, 1, code, code);
    return for__io_error_no_unit(code, unit, (flags & FOR_SF_ERR) ? zrt::lub::ret_err : 0, iomsg,
                                 iomsg_length);
  }
  // The value of true can depend on the connected unit, so b has to be settled before this is
  // called.
  std::int64_t yes() const { return zrt::units::inquire_true(b, flags); }
  // An integer or logical answer; a variable with no store is an internal failure.
  void value(int code, std::int64_t v, int line) {
    // The line number is the caller's, so the diagnostic points at the answer that could not be
    // stored.
    if (!zrt::units::inquire_store_value(&t, code, v))
      for__issue_diagnostic(8, 2, "for_inquire", line);
  }
  void text(int code, const char* s) { inquire_store_text(&t, code, s); }
  void blanks(int code) { inquire_store_text(&t, code, "", 0); }
};

// The block outlives the statement, so the ERR bit is cleared as well as set, and the message
// variable is replaced even by null. Otherwise an error here could act on choices left by an
// earlier statement.
void take_statement_modes(statement& s, for_lub* b) {
  if (s.flags & FOR_SF_ERR)
    b->return_flags |= ret_err;
  else
    b->return_flags &= static_cast<std::uint8_t>(~ret_err);
  b->stmt->iomsg = s.iomsg;
  b->stmt->iomsg_length = s.iomsg ? s.iomsg_length : 0;
}

// File form: the connected unit whose file has the resolved name.  Units held by another
// statement are left alone, and units with a lock record are reached by name under their
// lock.  A unit that belongs to another thread is only looked at: its own statements wait
// for this one rather than fail.
bool names_file(const for_lub* b, const void* name) {
  // The order of the tests matters: the block may be unconnected or have no name, and the
  // comparison needs both.
  return connected(b) && b->file_name &&
         zrt::plat::same_file_name(b->file_name, static_cast<const char*>(name));
}

// A unit found here is handed over claimed and stays so until the end of for_inquire. Finding none
// is not an error: *found is then null and the result is still 0.
std::int32_t search_units(statement& s, for_iocb* iocb, for_lub** found) {
  for_lub* b = zrt::units::claim_unit_matching(names_file, s.name);
  *found = b;
  if (b) {
    b->stmt->iocb = iocb;
    // The control block is optional; when there is one, it and the unit point at each other for
    // the length of the statement.
    if (iocb) iocb->lub = b;
    b->stmt_kind = static_cast<std::uint8_t>(for_kind_query);
  }
  return 0;
}

// Writes err only on failure, where it also returns null. The caller must start err at 0 and test
// it before using the text.
const char* carriage_text(const for_lub* b, int* err) {
  switch (b->carriage_control) {
    case zrt::cc::none_given:
      return (b->option_flags & opt_alt_defaults) ? "UNDEFINED" : "UNKNOWN";
    case zrt::cc::fortran:
      return "FORTRAN";
    case zrt::cc::list:
      return "LIST";
    case zrt::cc::none:
      return "NONE";
    default:
      *err = zrt::err::invalid_argument;
      return nullptr;
  }
}

const char* organization_text(const for_lub* b, int* err) {
  switch (b->organization) {
    case 0:
      return "UNKNOWN";
    case zrt::open_value::org_sequential:
      return "SEQUENTIAL";
    case zrt::open_value::org_relative:
      return "RELATIVE";
    case zrt::open_value::org_indexed:
      return "INDEXED";
    default:
      *err = zrt::err::invalid_argument;
      return nullptr;
  }
}

const char* record_type_text(const for_lub* b, int* err) {
  // Indexed by record_type, with types 2 and 4 sharing one text. A new type needs a name here as
  // well as a new upper bound in the test below, which keeps the index inside the array.
  static const char* const k_names[] = {"UNKNOWN",   "FIXED",     "VARIABLE",
                                        "SEGMENTED", "VARIABLE",  "STREAM",
                                        "STREAM_LF", "STREAM_CR", "STREAM_CRLF"};
  if (b->record_type > zrt::rt::stream_crlf) {
    *err = zrt::err::invalid_argument;
    return nullptr;
  }
  return k_names[b->record_type];
}

// The answers that depend on the form, in their fixed order.  0 or the failing code.
std::int32_t store_answers(statement& s) {
  // Each answer is stored only if its variable was given. A failure returns at once, and the
  // answers stored before it keep their new values.
  for_lub* const b = s.b;
  const bool conn = connected(b);
  const bool fmt = conn && formatted(b);
  const bool standard = (s.flags & FOR_SF_STANDARD) != 0;
  const bool alt_defaults = (s.flags & FOR_SF_ALT_DEFAULTS) != 0;
  const char* const unknown_text = standard ? "UNDEFINED" : "UNKNOWN";
  // The flag copies are zero without a block, so the tests on acc, ff and of below need no null
  // check of their own.
  const std::uint8_t acc = b ? b->access_flags : 0;
  const std::uint8_t ff = b ? b->format_flags : 0;
  const std::uint8_t of = b ? b->open_flags : 0;
  const bool readonly = b && (b->conn_flags & conn_readonly);
  const bool write_only = b && (b->mode_flags & mode_write_only);
  int err = 0;

  if (asked(&s.t, inq_carriagecontrol)) {
    // With a block, its own option chooses between UNDEFINED and UNKNOWN; without one the
    // statement's flag does.
    const char* v = b ? carriage_text(b, &err) : (alt_defaults ? "UNDEFINED" : "UNKNOWN");
    if (err) return err;
    s.text(inq_carriagecontrol, v);
  }
  // The access bit is looked at before the connection, so an unconnected block that already
  // carries acc_direct answers YES.
  if (asked(&s.t, inq_direct))
    s.text(inq_direct, (b && (acc & acc_direct)) ? "YES" : conn ? "NO" : "UNKNOWN");
  if (asked(&s.t, inq_formatted)) {
    const char* v = "UNKNOWN";
    if (b) {
      if (of & open_formatted)
        v = "YES";
      else if ((of & open_unformatted) || (ff & (fmt_binary | fmt_byte_blocked)))
        v = "NO";
    }
    s.text(inq_formatted, v);
  }
  // KEYED= has a definite NO for an unconnected block only when ret_define_file is set.
  if (asked(&s.t, inq_keyed)) {
    const char* v = "UNKNOWN";
    if (conn)
      v = (acc & acc_keyed) ? "YES" : "NO";
    else if (b && (b->return_flags & ret_define_file))
      v = "NO";
    s.text(inq_keyed, v);
  }
  if (asked(&s.t, inq_name)) {
    // Without a block the alternative defaults win over the resolved name: under that flag the
    // answer is UNKNOWN even when the file form resolved a name.
    if (!b) {
      if (alt_defaults)
        s.text(inq_name, "UNKNOWN");
      else if (s.has_name)
        inquire_store_text(&s.t, inq_name, s.name, s.name_length);
      else
        s.blanks(inq_name);
    } else if (b->return_flags & ret_define_file) {
      s.blanks(inq_name);
    } else {
      const bool nameless = reserved_nameless(b) || !b->file_name;
      // The stored length may be zero or negative; both are passed on as 0, which leaves the
      // variable blank, rather than being cast to a huge unsigned count.
      if (!nameless)
        inquire_store_text(&s.t, inq_name, b->file_name,
                           b->name_length > 0 ? static_cast<std::uint64_t>(b->name_length) : 0);
      else if (alt_defaults && !conn)
        s.text(inq_name, "UNKNOWN");
      else
        s.blanks(inq_name);
    }
  }
  // A scratch file counts as unnamed here although its block can hold a file name, which NAME=
  // still returns. Reserved units without redirection keep 0.
  if (asked(&s.t, inq_named)) {
    std::int64_t v = 0;
    if (!b) {
      v = s.has_name ? s.yes() : 0;
    } else if (!reserved_nameless(b)) {
      v = (b->file_name && !(of & open_scratch)) ? s.yes() : 0;
    }
    s.value(inq_named, v, __LINE__);
  }
  if (asked(&s.t, inq_organization)) {
    const char* v = b ? organization_text(b, &err) : "UNKNOWN";
    if (err) return err;
    s.text(inq_organization, v);
  }
  if (asked(&s.t, inq_recl)) {
    std::int64_t v = 0;
    // Connected stream access has no record length, so the largest 64-bit value is answered.
    // Otherwise the block's recl is used, connected or not, and 0 without a block.
    if (conn && (acc & acc_stream))
      v = INT64_MAX;
    else if (b)
      v = static_cast<std::int64_t>(b->recl);
    s.value(inq_recl, v, __LINE__);
  }
  if (asked(&s.t, inq_recordtype)) {
    const char* v = b ? record_type_text(b, &err) : "UNKNOWN";
    if (err) return err;
    s.text(inq_recordtype, v);
  }
  if (asked(&s.t, inq_sequential)) {
    const char* v = "UNKNOWN";
    // Under the unit's alternative defaults a formatted direct-access file counts as sequential
    // too.
    if (conn)
      v = ((acc & acc_sequential) ||
           ((b->option_flags & opt_alt_defaults) && (acc & acc_direct) && (of & open_formatted)))
              ? "YES"
              : "NO";
    s.text(inq_sequential, v);
  }
  if (asked(&s.t, inq_stream))
    s.text(inq_stream, conn ? ((acc & acc_stream) ? "YES" : "NO") : "UNKNOWN");
  if (asked(&s.t, inq_unformatted)) {
    const char* v = "UNKNOWN";
    // The order decides for binary units: with fmt_binary set and open_formatted clear,
    // UNFORMATTED= answers NO, FORMATTED= answers NO as well, and FORM= of a connected unit
    // answers BINARY.
    if (b) {
      if ((of & open_formatted) || (ff & fmt_binary))
        v = "NO";
      else if ((of & open_unformatted) || (ff & fmt_byte_blocked))
        v = "YES";
      else if (b->option_flags & opt_alt_defaults)
        v = "NO";
    }
    s.text(inq_unformatted, v);
  }
  if (asked(&s.t, inq_action))
    s.text(inq_action, !conn        ? "UNDEFINED"
                       : readonly   ? "READ"
                       : write_only ? "WRITE"
                                    : "READWRITE");
  if (asked(&s.t, inq_delim)) {
    const char* v = "UNDEFINED";
    if (fmt) {
      // The block keeps the delimiter character itself, with 0 for none. Any other character is a
      // failure, not an UNDEFINED answer.
      switch (b->delim) {
        case 0:
          v = "NONE";
          break;
        case '\'':
          v = "APOSTROPHE";
          break;
        case '"':
          v = "QUOTE";
          break;
        default:
          return zrt::err::invalid_argument;
      }
    }
    s.text(inq_delim, v);
  }
  // An unconnected unit answers YES here, unlike most of the neighbouring answers, which fall back
  // to UNDEFINED or UNKNOWN.
  if (asked(&s.t, inq_pad))
    s.text(inq_pad, (!conn || (b->mode_flags & mode_pad_yes)) ? "YES" : "NO");
  if (asked(&s.t, inq_position)) {
    const char* v = "UNDEFINED";
    // For sequential access the record number tells the position: INT32_MIN is the end, 0 and 1
    // the start, and a value such as 5 leaves UNDEFINED. Direct access relies on the mark of the
    // last rewind instead.
    if (conn && (acc & acc_sequential)) {
      if (b->status_flags & st_position_asis)
        v = "ASIS";
      else if (b->record_number == INT32_MIN)
        v = "APPEND";
      else if (b->record_number == 0 || b->record_number == 1)
        v = "REWIND";
    } else if (conn && (acc & acc_direct)) {
      if (b->stmt_flags & stmt_last_rewind) v = "REWIND";
    }
    s.text(inq_position, v);
  }
  if (asked(&s.t, inq_read)) s.text(inq_read, !conn ? "UNKNOWN" : write_only ? "NO" : "YES");
  if (asked(&s.t, inq_write)) s.text(inq_write, !conn ? "UNKNOWN" : readonly ? "NO" : "YES");
  if (asked(&s.t, inq_readwrite))
    s.text(inq_readwrite, !conn ? "UNKNOWN" : (readonly || write_only) ? "NO" : "YES");
  if (asked(&s.t, inq_number)) {
    // For an unconnected unit 12 that has a block the answer is 12, but -1 under the standard
    // flag. Without a block it is 0 or -1.
    std::int64_t v = standard ? -1 : 0;
    if (conn || (b && !standard)) v = b->unit;
    s.value(inq_number, v, __LINE__);
  }
  if (asked(&s.t, inq_access)) {
    const char* v = unknown_text;
    // The first matching bit wins, so stream is tested before sequential and a unit carrying both
    // answers STREAM.
    if (conn) {
      v = (acc & acc_stream)                    ? "STREAM"
          : (acc & acc_sequential)              ? "SEQUENTIAL"
          : (acc & acc_direct)                  ? "DIRECT"
          : (acc & acc_keyed)                   ? "KEYED"
          : (b->option_flags & opt_pad_allowed) ? "UNDEFINED"
                                                : "UNKNOWN";
    }
    s.text(inq_access, v);
  }
  if (asked(&s.t, inq_blank))
    s.text(inq_blank, fmt ? ((acc & acc_blank_null) ? "NULL" : "ZERO") : unknown_text);
  if (asked(&s.t, inq_form)) {
    const char* v = unknown_text;
    if (conn) {
      v = (of & open_formatted)                                  ? "FORMATTED"
          : (ff & fmt_binary)                                    ? "BINARY"
          : ((of & open_unformatted) || (ff & fmt_byte_blocked)) ? "UNFORMATTED"
          : (b->option_flags & opt_pad_allowed)                  ? "UNDEFINED"
                                                                 : "UNKNOWN";
    }
    s.text(inq_form, v);
  }
  if (asked(&s.t, inq_buffered)) {
    // No block at all means NO, whereas a block that is not connected means UNKNOWN.
    const char* v = "NO";
    if (conn)
      v = ((b->naming_flags & name_buffered) || (b->buffer_flags & buf_buffered_file)) ? "YES"
                                                                                       : "NO";
    else if (b)
      v = "UNKNOWN";
    s.text(inq_buffered, v);
  }
  // If nothing exists, the variable is not touched and keeps its old value. In the unit form there
  // is no resolved name, so it is blanked.
  if (asked(&s.t, inq_directory_full) && s.exist)
    inquire_store_text(&s.t, inq_directory_full, s.name, s.has_name ? s.name_length : 0);
  if (asked(&s.t, inq_asynchronous))
    s.text(inq_asynchronous, !conn ? "UNDEFINED" : b->lock ? "YES" : "NO");
  if (asked(&s.t, inq_pending)) {
    std::int32_t pending = 0;
    // Only a unit with a lock record, the same mark that makes ASYNCHRONOUS= answer YES, is asked
    // about transfers. For the rest the answer is false and an ID= value has no effect.
    if (conn && b->lock) {
      const int r = for__aio_query_pending(b, s.t.id_given, s.t.id, &pending);
      if (r != 0) return r;
    }
    s.value(inq_pending, pending ? s.yes() : 0, __LINE__);
  }
  if (asked(&s.t, inq_round)) {
    // Seven names for values 0 to 6, with 0 and 4 both NEAREST. The bound in the next statement
    // has to follow any change to this list.
    static const char* const k_names[] = {
        "NEAREST", "UP", "DOWN", "ZERO", "NEAREST", "COMPATIBLE", "PROCESSOR_DEFINED"};
    s.text(inq_round, fmt && b->round <= 6 ? k_names[b->round] : "UNDEFINED");
  }
  if (asked(&s.t, inq_decimal)) {
    const char* v = "UNDEFINED";
    if (fmt) v = b->decimal <= 1 ? "POINT" : b->decimal == 2 ? "COMMA" : "UNDEFINED";
    s.text(inq_decimal, v);
  }
  if (asked(&s.t, inq_sign)) {
    const char* v = "UNDEFINED";
    if (fmt)
      v = b->sign <= 1   ? "PROCESSOR_DEFINED"
          : b->sign == 2 ? "PLUS"
          : b->sign == 3 ? "SUPPRESS"
                         : "UNDEFINED";
    s.text(inq_sign, v);
  }
  if (asked(&s.t, inq_encoding)) {
    const char* v = "UNKNOWN";
    // Only a connected unformatted unit is UNDEFINED. An unconnected block with encoding 2 still
    // answers UTF-8.
    if (conn && !formatted(b))
      v = "UNDEFINED";
    else if (b)
      v = b->encoding == 2 ? "UTF-8" : "UNKNOWN";
    s.text(inq_encoding, v);
  }
  if (asked(&s.t, inq_size)) {
    // Stays -1 when the length cannot be found, and also for a block that is not connected.
    std::int64_t v = -1;
    if (conn) {
      // The length is asked of the file handle, so output the unit still holds has to go out first
      // to be counted.
      for__write_output(b, nullptr, 0);
      std::int64_t n = 0;
      if (zrt::plat::handle_length(b->handle, &n)) v = n;
    } else if (!b && s.has_name) {
      std::int64_t n = 0;
      if (zrt::plat::file_size_by_name(s.name, &n)) v = n;
    }
    s.value(inq_size, v, __LINE__);
  }
  return 0;
}

// The IOMSG= variable of a list whose walk failed: every entry the decoder can read is
// looked at, refused codes included, so the message reaches it wherever it stands.
void find_iomsg(const std::uint8_t* p, const std::uint64_t* v, char** address,
                std::uint64_t* length) {
  // The cursors are the function's own copies, so the walk starts again from the head of the list
  // and can pass the code at which for__inquire_parse stopped.
  while (p) {
    for_io_item it{};
    for_io_shape shape{};
    std::int32_t code = 0;
    if (for__next_spec_item(&p, &v, &it, &shape, &code) != 0 || it.type_code == FOR_TYPE_END_LIST)
      return;
    if (code == inq_iomsg && it.type_code == FOR_TYPE_CHARACTER) {
      *address = static_cast<char*>(it.address);
      *length = it.byte_length;
      return;
    }
  }
}

// The name of the file forms, resolved as OPEN would resolve it.  0 or the naming's error.
int resolve_name(statement& s, int code) {
  // code is inq_file or inq_directory. The name is worked out against a temporary block that
  // carries this statement's options and message variable, so no real unit is claimed or changed.
  const for_inquire_entry& e = s.t.entry[code];
  const for_inquire_entry& d = s.t.entry[inq_defaultfile];
  zrt::lub::local_lub tmp_block;
  for_lub& tmp = tmp_block.lub;
  tmp.unit = s.unit;
  zrt::units::copy_statement_options(&tmp, s.flags, option_scope_all);
  tmp.stmt->iomsg = s.iomsg;
  tmp.stmt->iomsg_length = s.iomsg ? s.iomsg_length : 0;
  for_name_spec naming{0, static_cast<const char*>(e.address), e.length_or_type,
                       d.given ? static_cast<const char*>(d.address) : nullptr,
                       d.given ? d.length_or_type : 0};
  std::int32_t open_here = 1;
  const int r = for__trial_file_name(&tmp, &naming, s.name, &open_here);
  if (r != 0) {
    // An empty name together with has_name still false keeps a half-built name out of the answers.
    s.name[0] = '\0';
    return r;
  }
  // The terminator is forced before the length is taken, so strlen stops inside the buffer.
  s.name[k_name_area - 1] = '\0';
  s.name_length = std::strlen(s.name);
  // A name that resolves to nothing is treated like no name, even though the call succeeded.
  s.has_name = s.name_length != 0;
  return 0;
}

}  // namespace

extern "C" {

// Fills a table the caller has zeroed. A specifier that appears twice keeps its later entry, and
// an empty list leaves name_only at 1. On failure the entries read so far remain, and for_inquire
// relies on that to find the message variable.
int for__inquire_parse(const std::uint8_t* list, const std::uint64_t* values, for_inquire_table* t,
                       std::int32_t* name_only) {
  *name_only = 1;
  const std::uint8_t* p = list;
  const std::uint64_t* v = values;
  while (p) {
    for_io_item it{};
    for_io_shape shape{};
    std::int32_t code = 0;
    if (const int rc = for__next_spec_item(&p, &v, &it, &shape, &code); rc != 0) return rc;
    if (it.type_code == FOR_TYPE_END_LIST) break;
    // The range is tested before the code is used as an index; both k_kinds and the entry array
    // end at 85.
    if (code < 2 || code > 85 || k_kinds.k[code] == k_none) return zrt::err::invalid_argument;
    if (!name_only_code(code)) *name_only = 0;
    for_inquire_entry& e = t->entry[code];
    switch (k_kinds.k[code]) {
      case k_text_answer:
      case k_iomsg:
        e.address = it.address;
        e.length_or_type = it.byte_length;
        break;
      // For these the second field holds the data type code instead of a length, because
      // inquire_store_value picks the store by type.
      case k_value_answer:
        e.address = it.address;
        e.length_or_type = static_cast<std::uint64_t>(it.type_code);
        break;
      case k_input_text:
        e.address = it.address;
        // A text that is not of character type is taken as null-terminated and measured here; a
        // null address gives length 0.
        if (it.type_code == FOR_TYPE_CHARACTER)
          e.length_or_type = it.byte_length;
        else
          e.length_or_type = it.address ? std::strlen(static_cast<const char*>(it.address)) : 0;
        break;
      case k_id: {
        // ID= is an input, so its value is read now and its entry's address stays null. The bytes
        // are copied, which needs no alignment, and widened with their sign: a 2-byte -1 becomes a
        // 64-bit -1.
        const void* a = it.address;
        if (!a) return zrt::err::invalid_argument;
        switch (it.byte_length) {
          case 1: {
            std::int8_t x;
            std::memcpy(&x, a, 1);
            t->id = x;
            break;
          }
          case 2: {
            std::int16_t x;
            std::memcpy(&x, a, 2);
            t->id = x;
            break;
          }
          case 4: {
            std::int32_t x;
            std::memcpy(&x, a, 4);
            t->id = x;
            break;
          }
          case 8: {
            std::int64_t x;
            std::memcpy(&x, a, 8);
            t->id = x;
            break;
          }
          default:
            return zrt::err::invalid_argument;
        }
        t->id_given = 1;
        break;
      }
      case k_none:
        break;
    }
    e.given = 1;
  }
  return 0;
}

// Runs one INQUIRE: parse the list, settle on a unit block or a resolved name, store the answers,
// then give the block back. FILE= or DIRECTORY= with text selects by name, an empty one selects
// nothing, and only a list with neither uses the unit number.
std::int32_t for_inquire(for_iocb* iocb, std::int32_t unit, std::uint64_t flags,
                         const std::uint8_t* list, const std::uint64_t* values) {
  statement s;
  s.flags = flags;
  s.unit = unit;
  s.t.flags = flags;
  std::int32_t name_only = 0;
  const int walk = for__inquire_parse(list, values, &s.t, &name_only);
  // Taken before the result of the walk is tested, since the message variable may have been read
  // before the failing entry.
  s.iomsg = static_cast<char*>(s.t.entry[inq_iomsg].address);
  s.iomsg_length = s.t.entry[inq_iomsg].length_or_type;
  if (walk != 0) {
    if (!s.iomsg) find_iomsg(list, values, &s.iomsg, &s.iomsg_length);
    return for__io_error_no_unit(walk, unit, (flags & FOR_SF_ERR) ? zrt::lub::ret_err : 0, s.iomsg,
                                 s.iomsg_length);
  }

  const for_inquire_entry& file = s.t.entry[inq_file];
  const for_inquire_entry& dir = s.t.entry[inq_directory];
  int name_error = 0;
  // If both texts are present, FILE= wins and DIRECTORY= does not affect which name is resolved.
  const bool file_form = file.given && file.length_or_type > 0;
  if (file_form || (dir.given && dir.length_or_type > 0)) {
    name_error = resolve_name(s, file_form ? inq_file : inq_directory);
    if (name_error == 0) {
      if (file_form && !name_only) {
        if (const std::int32_t r = search_units(s, iocb, &s.b); r != 0)
          return for__io_error_no_unit(r, unit, (flags & FOR_SF_ERR) ? zrt::lub::ret_err : 0,
                                       s.iomsg, s.iomsg_length);
      }
      // Reached when the search was skipped or found nothing, so a connected file can still be
      // found by its name.
      if (!s.b) {
        if (const int r = for__lock_lub_by_name(s.name, for_kind_query, &s.b); r != 0) return r;
      }
      if (s.b) {
        take_statement_modes(s, s.b);
        s.exist = 1;
      } else {
        // No unit has the name, so the file system decides whether it exists.
        const int kind = zrt::plat::path_kind(s.name);
        if (file_form) {
          if (kind == zrt::plat::path_file) {
            s.exist = 1;
          } else if (kind == zrt::plat::path_none) {
            // A name with no file behind it may still be a device, which counts as existing. The
            // call gets a writable copy so that s.name stays as resolved for the answers.
            char copy[k_name_area];
            std::memcpy(copy, s.name, k_name_area);
            s.exist = for__device_name_kind(nullptr, copy) != for_dev_none;
          }
        } else {
          // In the directory form only a folder counts; an ordinary file of that name gives false.
          s.exist = kind == zrt::plat::path_folder;
        }
      }
    }
  } else if (file.given || dir.given) {
    // A specifier of length 0 does not fall back to the unit number: it is answered as something
    // that does not exist.
    s.exist = 0;
  } else {
    for_lub* b = nullptr;
    const int r = for__acquire_lub(unit, &b, iocb, for_kind_query);
    // An impossible unit number is no error for INQUIRE. The statement goes on without a block and
    // the unit is reported as not existing.
    if (r == zrt::err::invalid_unit) {
      s.exist = 0;
    } else if (r != 0 || !b) {
      // A zero result without a block is turned into an error code, as the statement must not
      // report success here.
      return for__io_error_no_unit(r != 0 ? r : zrt::err::insufficient_memory, unit,
                                   (flags & FOR_SF_ERR) ? zrt::lub::ret_err : 0, s.iomsg,
                                   s.iomsg_length);
    } else {
      s.b = b;
      s.exist = 1;
      // Has to come before anything below that can fail through the block, since those errors use
      // the modes set here.
      take_statement_modes(s, b);
      // Only a unit with a default connection that has not been made yet gets here; one marked
      // stmt_precon_closed is left unconnected.
      if (!connected(b) && precon_state(b) != 0 && !(b->stmt_flags & stmt_precon_closed)) {
        zrt::units::copy_statement_options(b, flags, option_scope_all);
        // What the default connection would be is described as it then is; one that cannot
        // be made gives back what the attempt took.
        if (for__open_default_unit(b, -1, -1, -1) != 0)
          zrt::units::reset_connection(b, zrt::units::reset_release | zrt::units::reset_close_handle |
                                        zrt::units::reset_keep_statement |
                                        zrt::units::reset_keep_table_marks |
                                        zrt::units::reset_keep_redirection);
      }
      // These two unit numbers are refused once the block is held. The code is 91 if child_depth
      // is 0 and the block has the very number asked for, otherwise 90.
      if (unit == zrt::unit::internal || unit == zrt::unit::child_parent) {
        const std::int32_t code = (b->child_depth == 0 && b->unit == unit) ? 91 : 90;
        return for__stmt_error(b, 1, code, code);
      }
    }
  }

  // Called before the name error is returned, so even a name that could not be resolved gets these
  // answers, with exist at 0 and no block.
  const int common = for__inquire_common(s.b, &s.t, s.exist);
  if (name_error != 0) return name_error;
  if (common != 0) return s.fail(common);
  if (const std::int32_t r = store_answers(s); r != 0) return s.fail(r);

  if (for_lub* b = s.b) {
    // The block goes on to later statements, so this statement's error and end marks must not stay
    // in it.
    b->return_flags &= static_cast<std::uint8_t>(~(ret_err | ret_end | ret_eof_hit));
    b->mode_flags &= static_cast<std::uint8_t>(~mode_pending_tab);
    // A block can arrive claimed or acquired. The inquiry bit in its busy word tells which release
    // undoes it, and using the other one would leave the unit held.
    if (zrt::units::busy_word(b).load(std::memory_order_relaxed) & busy_inquiry)
      zrt::units::release_claimed_unit(b);
    else if (const int r = for__release_lub(b->unit); r != 0)
      return s.fail(r);
  }
  return 0;
}

}  // extern "C"
