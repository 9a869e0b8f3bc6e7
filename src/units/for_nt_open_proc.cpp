// Platform open: the specifiers are checked against each other and turned into the unit's
// connection codes, the system gives a handle (or a USEROPEN routine, a C descriptor or a
// standard handle does), and the unit is sized, positioned and given its buffer.
#include "units/for_nt_open_proc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/codes.h"
#include "core/runtime.h"
#include "format/fmt_state.h"
#include "platform/connection.h"
#include "platform/files.h"
#include "platform/open.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "records/portlib.h"
#include "units/for_conn_size.h"
#include "units/for_file_name.h"
#include "units/for_io_env.h"
#include "units/for_keyword_value.h"
#include "units/units.h"
#include "zorbelrt/core.h"
#include "zorbelrt/diagnostics.h"

using namespace zrt::lub;
namespace plat = zrt::plat;

namespace {

// Stored in record_number after the unit is placed at the end of its file, where the count of
// records in front is not known. A unit at its start holds 1, so this negative value cannot be
// mistaken for a real position.
constexpr std::int64_t kUnknownRecord = INT32_MIN;
// Marks an end-of-file record. is_eof_record looks for it at offset 0 of a fixed record, offset 2
// of a segmented one and offset 4 of a variable one.
constexpr unsigned char kEofByte = 0x1A;

// Folds ASCII letters only, so the result does not depend on the locale. The loop stops at the
// shorter string's terminator, and the last comparison then tells a full match from a prefix:
// "USER" against "USERS" ends by comparing the terminator with 'S' and fails. Neither pointer may
// be null.
bool equals_nocase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return *a == *b;
}

template <class T>
void set_bit(T& field, std::uint8_t bit, bool on) {
  // The operands are promoted to int, so ~bit has its upper bits set and a field wider than a byte
  // keeps them. The cast narrows the result back to the field's type. Several flags may be passed
  // at once as one mask.
  field = static_cast<T>(on ? (field | bit) : (field & ~bit));
}

// The request the steps build, and what the retries and positioning need of it.
struct open_request {
  std::uint32_t access = 0, share = 0, disposition = 0, flags = 0;
  // Both stay true until a specifier fixes the access or the sharing. handle_failure tries a
  // different access or share mode only while the matching one is still free, so an explicit
  // ACTION= or SHARE= is not silently replaced.
  bool access_free = true, share_free = true;
  // The naming step may set this to zero when it binds the unit to a standard handle. The open
  // itself, the retries and the POSITION= handling are then skipped.
  std::int32_t open_here = 1;
  const char* os_name = nullptr;  // the name the system opens (a device's own name)
};

// Lives for one open. The small predicates read the unit's flags afresh at each call, so their
// answers change while the rules run: formatted(), for instance, is false until form_rule has
// stored the form. A rule may therefore use only what earlier rules have settled.
struct ctx {
  for_open_block* b;
  for_lub* u;
  open_request rq;
  bool strict, specific, skip_env;
  int ftype = plat::file_type_unknown;
  bool seekable = false;
  // A file this connection made (a scratch file, or a new file of the create): a failure
  // removes it again.
  bool made_file = false;
  // Holds as many bytes as the name buffer in connect, which is copied into it whole. It is a
  // separate copy, so the file can still be deleted by name after the connection has failed.
  char made_path[261] = "";
  // The handle is the library's own open by name and still stands at the start.
  bool at_start = false;

  bool formatted() const { return (u->open_flags & open_formatted) != 0; }
  // False for a byte-blocked connection as well, even with FORM='UNFORMATTED': form_rule then sets
  // fmt_byte_blocked in place of open_unformatted.
  bool unformatted() const { return (u->open_flags & open_unformatted) != 0; }
  bool binary() const { return (u->format_flags & fmt_binary) != 0; }
  bool byte_blocked() const { return (u->format_flags & fmt_byte_blocked) != 0; }
  bool direct() const { return (u->access_flags & acc_direct) != 0; }
  bool keyed() const { return (u->access_flags & acc_keyed) != 0; }
  bool stream() const { return (u->access_flags & acc_stream) != 0; }
  bool append() const { return (u->access_flags & acc_append) != 0; }
  bool readonly() const { return (u->conn_flags & conn_readonly) != 0; }
  bool write_only() const { return (u->mode_flags & mode_write_only) != 0; }
  // Chooses between a broad error number and one that names the faulty specifier, according to the
  // option read in for__open_proc.
  int pick(int general, int specific_number) const { return specific ? specific_number : general; }
};

// ---- steps 4 to 24: one rule a specifier, in this order -----------------------------

namespace ov = zrt::open_value;
namespace err = zrt::err;

// The rules get the block and the unit as arguments: taken from the context, they would be
// loaded again after every flag a rule stores.

// READONLY: the access the request starts with.
void readonly_rule(ctx& c, const for_open_block* b, for_lub* u) {
  c.rq.flags = plat::attr_normal;
  if (b->readonly != 0) {
    c.rq.access = plat::access_read;
    u->conn_flags |= conn_readonly;
    // Kept apart from conn_readonly, which ACTION='READ' sets too. status_rule needs the
    // difference: under strict defaults only READONLY itself turns an unknown status into OLD.
    u->status_flags |= st_readonly_given;
  } else {
    c.rq.access = plat::access_read | plat::access_write;
  }
}

// ACTION= and MODE= take the same values.
int action_value(ctx& c, for_lub* u, std::int64_t v, int bad_value) {
  // A value of 0 means the specifier is absent and leaves the request as it is. Values that write
  // are refused once the unit is read-only, so READONLY with ACTION='WRITE' fails, and so does
  // ACTION='READ' followed by MODE='READWRITE'.
  switch (v) {
    case 0:
      return 0;
    case ov::action_read:
      c.rq.access = plat::access_read;
      c.rq.access_free = false;
      u->conn_flags |= conn_readonly;
      return 0;
    case ov::action_write:
      if (c.readonly()) return err::inconsistent_parameters;
      c.rq.access = plat::access_write;
      c.rq.access_free = false;
      u->mode_flags |= mode_write_only;
      return 0;
    case ov::action_readwrite:
      if (c.readonly()) return err::inconsistent_parameters;
      c.rq.access = plat::access_read | plat::access_write;
      c.rq.access_free = false;
      return 0;
    default:
      return c.pick(err::invalid_argument, bad_value);
  }
}

int action_rule(ctx& c, const for_open_block* b, for_lub* u) {
  return action_value(c, u, b->action, err::bad_action_value);
}
int mode_rule(ctx& c, const for_open_block* b, for_lub* u) {
  return action_value(c, u, b->mode, err::bad_mode_value);
}

// Stores the access flags that nearly all later rules test through direct(), keyed(), stream() and
// append(), so it has to run before them. APPEND and STREAM set the sequential flag in addition to
// their own.
int access_rule(ctx& c, const for_open_block* b, for_lub* u) {
  // The implicit open's -1 counts as absent.
  switch (b->access < 0 ? 0 : b->access) {
    case 0:
    case ov::access_sequential:
      u->access_flags |= acc_sequential;
      return 0;
    case ov::access_direct:
      u->access_flags |= acc_direct;
      return 0;
    case ov::access_append:
      if (c.readonly()) return err::inconsistent_parameters;
      u->access_flags |= acc_append | acc_sequential;
      return 0;
    case ov::access_keyed:
      u->access_flags |= acc_keyed;
      return 0;
    case ov::access_stream:
      u->access_flags |= acc_stream | acc_sequential;
      // Stream access drops the alternative defaults and byte blocking for the rest of this open.
      // The option bits and c.strict are cleared together because later rules read one or the
      // other. The implied scratch status in connect was decided earlier and is not affected.
      u->option_flags &= static_cast<std::uint8_t>(~(opt_alt_defaults | opt_byte_blocked));
      c.strict = false;
      return 0;
    default:
      return c.pick(err::invalid_argument, err::bad_access_value);
  }
}

int status_rule(ctx& c, const for_open_block* b, for_lub* u) {
  std::int64_t status = b->status < 0 ? 0 : b->status;
  if (status == 0) {
    // Compares the name as the program gave it. connect rewrites USER to CON only after the
    // specifier rules, so moving that rewrite in front of them would make this test fail.
    if (c.strict && equals_nocase(u->file_name, "USER")) u->open_flags |= open_delete;
    status = ov::status_unknown;
  }
  if (status == ov::status_unknown) {
    // A read-only unit has no use for a new empty file, so an unknown status becomes OLD and a
    // missing file is an error. With ACTION='READ' under strict defaults neither half of the test
    // holds, and the disposition stays open_always.
    if ((c.readonly() && !c.strict) || (u->status_flags & st_readonly_given))
      status = ov::status_old;
    else
      c.rq.disposition = plat::disp_open_always;
  }
  switch (status) {
    case ov::status_unknown:
      return 0;
    case ov::status_old:
      u->open_flags |= open_old;
      c.rq.disposition = plat::disp_open_existing;
      return 0;
    case ov::status_new:
      if (c.append() && !c.strict) return err::inconsistent_parameters;
      // The system makes the test for an existing file as part of the create, so no other program
      // can slip in between a check and the open.
      c.rq.disposition = plat::disp_create_new;
      return 0;
    case ov::status_scratch:
      if (c.append() && !c.strict) return err::inconsistent_parameters;
      c.rq.flags |= plat::attr_hidden | plat::flag_delete_on_close;
      // create_always and not create_new, because the naming step may already have made the
      // scratch file and create_new would fail on it. The delete_on_close flag leaves the removal
      // to the system.
      c.rq.disposition = plat::disp_create_always;
      u->open_flags |= open_scratch;
      return 0;
    case ov::status_replace:
      // Opens the file with its old contents still in place. replace_contents empties it in
      // position_steps, so an error in an earlier step leaves the old data untouched.
      c.rq.disposition = plat::disp_open_always;
      return 0;
    default:
      return c.pick(err::invalid_argument, err::bad_status_value);
  }
}

// Needs the scratch flag from status_rule and the read-only flag from the access rules. A scratch
// file accepts only plain DELETE, since it goes away at close, and a read-only unit may not
// delete. The combined values set two flags: PRINT/DELETE stores open_delete and open_print.
int dispose_rule(ctx& c, const for_open_block* b, for_lub* u) {
  const std::int64_t dispose = b->dispose;
  const bool scratch = (u->open_flags & open_scratch) != 0;
  switch (dispose) {
    case 0:
      return 0;
    case ov::dispose_keep:
      if (scratch) return err::inconsistent_parameters;
      return 0;
    case ov::dispose_delete:
    case ov::dispose_print_delete:
    case ov::dispose_submit_delete:
      if (dispose != ov::dispose_delete && scratch) return err::inconsistent_parameters;
      if (c.readonly()) return err::inconsistent_parameters;
      u->open_flags |= open_delete;
      if (dispose == ov::dispose_print_delete) u->open_flags |= open_print;
      if (dispose == ov::dispose_submit_delete) u->open_flags |= open_submit;
      return 0;
    case ov::dispose_print:
      if (scratch) return err::inconsistent_parameters;
      u->open_flags |= open_print;
      return 0;
    case ov::dispose_submit:
      if (scratch) return err::inconsistent_parameters;
      u->open_flags |= open_submit;
      return 0;
    default:
      return err::invalid_argument;
  }
}

int form_rule(ctx& c, const for_open_block* b, for_lub* u) {
  std::int64_t form = b->form < 0 ? 0 : b->form;
  if (form == 0)
    form = (c.direct() || c.keyed() || c.stream()) ? ov::form_unformatted : ov::form_formatted;
  switch (form) {
    case ov::form_formatted:
      u->open_flags |= open_formatted;
      return 0;
    case ov::form_unformatted:
      // access_rule has already cleared this option for stream access, so an unformatted stream
      // connection takes the else branch.
      if (u->option_flags & opt_byte_blocked)
        u->format_flags |= fmt_byte_blocked;
      else
        u->open_flags |= open_unformatted;
      return 0;
    case ov::form_binary_alt:
    case ov::form_binary:
      u->format_flags |= fmt_binary;
      return 0;
    default:
      return c.pick(err::invalid_argument, err::bad_form_value);
  }
}

int recordtype_rule(ctx& c, const for_open_block* b, for_lub* u) {
  const std::int64_t rt = b->record_type;
  if (rt == zrt::rt::none) return 0;
  if (rt < 0 || rt > zrt::rt::stream_crlf) return err::invalid_argument;
  u->record_type =
      static_cast<std::uint8_t>(rt == zrt::rt::variable ? zrt::rt::variable_split : rt);
  if (rt == zrt::rt::fixed && c.stream()) return err::inconsistent_parameters;
  // Segmented records are refused for formatted, direct, keyed and stream connections. The test
  // needs access and form settled, which is why RECORDTYPE= is handled after both.
  if (rt == zrt::rt::segmented && (c.direct() || c.keyed() || c.stream() || c.formatted()))
    return err::inconsistent_parameters;
  return 0;
}

int carriagecontrol_rule(ctx& c, const for_open_block* b, for_lub* u) {
  const std::uint8_t rt = u->record_type;
  // Relies on the stream record types having consecutive codes from stream to stream_crlf.
  const bool stream_rt = rt >= zrt::rt::stream && rt <= zrt::rt::stream_crlf;
  switch (b->carriage_control) {
    case zrt::cc::none_given:
      if (c.strict && c.formatted() && c.direct())
        u->carriage_control = zrt::cc::list;
      else if (rt == zrt::rt::fixed || rt == zrt::rt::variable_split || !c.formatted() || stream_rt)
        u->carriage_control = zrt::cc::none;
      else
        u->carriage_control = zrt::cc::none_given;
      return 0;
    case zrt::cc::fortran:
      if (c.stream()) return err::inconsistent_parameters;
      u->carriage_control = zrt::cc::fortran;
      return 0;
    case zrt::cc::list:
      if (c.stream()) return err::inconsistent_parameters;
      u->carriage_control = (c.formatted() && stream_rt) ? zrt::cc::none : zrt::cc::list;
      return 0;
    case zrt::cc::none:
      u->carriage_control = zrt::cc::none;
      return 0;
    default:
      return c.pick(err::invalid_argument, err::bad_carriagecontrol_value);
  }
}

int organization_rule(ctx& c, const for_open_block* b, for_lub* u) {
  const std::uint8_t rt = u->record_type;
  std::int64_t org = b->organization;
  if (org == 0) org = c.keyed() ? ov::org_indexed : ov::org_sequential;
  switch (org) {
    case ov::org_sequential:
      // A record type of none passes because record_type_default_rule gives each direct file fixed
      // records later on. Any explicit type other than fixed is refused here.
      if (c.direct() && rt != zrt::rt::none && rt != zrt::rt::fixed)
        return err::inconsistent_parameters;
      if (c.keyed()) return err::inconsistent_parameters;
      break;
    case ov::org_relative:
      if (c.keyed()) return err::inconsistent_parameters;
      break;
    case ov::org_indexed:
      if (c.direct() || c.append() || c.stream()) return err::inconsistent_parameters;
      break;
    default:
      return err::invalid_argument;
  }
  u->organization = static_cast<std::uint8_t>(org);
  return 0;
}

bool relative_or_indexed(const for_lub* u) {
  return u->organization == ov::org_relative || u->organization == ov::org_indexed;
}

// The cache hint of a direct or relative file.
void cache_hint_rule(ctx& c, for_lub* u) {
  if (u->organization != ov::org_relative && !c.direct()) return;
  char value[261];
  const long n = zrt::units::env_read("FOR_DO_NOT_CACHE_DIRECT_FILE", value, sizeof value);
  // A result outside 0 to 260 is treated as an empty list. No unit matches an empty list, so the
  // file gets the random access hint.
  const char* v = (n >= 0 && n < 261) ? value : "";
  c.rq.flags |= zrt::units::no_cache_listed(v, u->unit) ? plat::flag_sequential_scan
                                                        : plat::flag_random_access;
}

// The record type RECORDTYPE= left open, and what the connection needs of it.
int record_type_default_rule(ctx& c, for_lub* u) {
  const bool fixed_only = relative_or_indexed(u) || c.direct() || c.keyed();
  // The order of the tests matters: fixed_only comes first, so a byte-blocked direct file gets
  // fixed records and not stream. A formatted sequential file gets stream when carriage control is
  // none and stream_crlf otherwise, which includes the undecided case.
  if (u->record_type == zrt::rt::none) {
    if (fixed_only)
      u->record_type = zrt::rt::fixed;
    else if (c.byte_blocked() || c.binary())
      u->record_type = zrt::rt::stream;
    else if (c.unformatted())
      u->record_type = c.stream() ? zrt::rt::stream : zrt::rt::variable_split;
    else
      u->record_type =
          u->carriage_control == zrt::cc::none ? zrt::rt::stream : zrt::rt::stream_crlf;
  }
  // The checks from here on apply to given and defaulted types alike. Direct access with
  // RECORDTYPE='STREAM_LF' and ORGANIZATION='RELATIVE' passes organization_rule and is caught
  // here.
  if (fixed_only && u->record_type != zrt::rt::fixed) return err::inconsistent_parameters;
  if (c.byte_blocked() && !c.direct() && !c.keyed() && u->record_type != zrt::rt::stream)
    return err::inconsistent_parameters;
  // carriagecontrol_rule gives variable records none by default, so it is an explicit FORTRAN or
  // LIST that ends up here.
  if (u->record_type == zrt::rt::variable_split && u->carriage_control != zrt::cc::none)
    return err::inconsistent_parameters;
  return 0;
}

// Supplies the starting share mode. share_rule runs later and replaces it in its other valid
// cases, but its SHARED or strict branch assigns no mode and depends on the share_write added
// here.
void shared_rule(ctx& c, const for_open_block* b, for_lub* u) {
  c.rq.share = plat::share_read;
  if (b->shared != 0 || c.strict) {
    c.rq.share |= plat::share_write;
    u->open_flags |= open_shared;
    c.rq.share_free = false;
  }
}

int blank_rule(ctx& c, const for_open_block* b, for_lub* u) {
  switch (b->blank) {
    case ov::blank_zero:
      set_bit(u->access_flags, acc_blank_null | acc_blank_null_conn, false);
      return 0;
    case ov::blank_null:
      u->access_flags |= acc_blank_null | acc_blank_null_conn;
      return 0;
    case 0:
      // With neither FILE= nor BLANK= and skip_env set, the blank flags keep whatever value the
      // unit already had. Otherwise an absent BLANK= means NULL.
      if (b->file != nullptr || !c.skip_env)
        u->access_flags |= acc_blank_null | acc_blank_null_conn;
      return 0;
    default:
      return c.pick(err::invalid_argument, err::bad_blank_value);
  }
}

// ASSOCIATEVARIABLE and MAXREC.
void associate_rule(const for_open_block* b, for_lub* u) {
  if (b->associate_var != 0) {
    // The block carries the variable's address as an integer. Zero means that none was given, and
    // the unit's pointer and type are then left alone.
    u->associate_var = reinterpret_cast<void*>(b->associate_var);
    u->associate_type = static_cast<std::uint8_t>(b->associate_type);
  }
  u->max_record = static_cast<std::uint64_t>(b->maxrec);
}

int delim_rule(ctx& c, const for_open_block* b, for_lub* u) {
  const std::int64_t delim = b->delim;
  // An explicit DELIM= is refused on a connection that is not formatted, even when its value is
  // NONE, because only 0 counts as absent.
  if (delim != 0 && !c.formatted())
    return c.pick(err::inconsistent_parameters, err::delim_unformatted);
  switch (delim) {
    case 0:
    case ov::delim_none:
      u->delim = 0;
      break;
    case ov::delim_apostrophe:
      u->delim = '\'';
      break;
    case ov::delim_quote:
      u->delim = '"';
      break;
    default:
      return c.pick(err::invalid_argument, err::bad_delim_value);
  }
  u->delim_conn = u->delim;
  return 0;
}

int pad_rule(ctx& c, const for_open_block* b, for_lub* u) {
  const std::int64_t pad = b->pad;
  if (pad != 0 && !c.formatted()) return c.pick(err::inconsistent_parameters, err::pad_unformatted);
  switch (pad) {
    case ov::value_no:
      set_bit(u->mode_flags, mode_pad_yes | mode_pad_yes_conn, false);
      return 0;
    case 0:
    case ov::value_yes:
      // An absent PAD= and PAD='YES' are the same. Both turn padding on only when opt_pad_allowed
      // is set, and otherwise clear the flags just as NO does.
      set_bit(u->mode_flags, mode_pad_yes | mode_pad_yes_conn,
              (u->option_flags & opt_pad_allowed) != 0);
      return 0;
    default:
      return c.pick(err::invalid_argument, err::bad_pad_value);
  }
}

// Only checked here: the position is taken once the file is open.
int position_rule(ctx& c, const for_open_block* b) {
  const std::int64_t position = b->position;
  // Relies on the POSITION= codes being consecutive from position_append to position_rewind. A
  // position makes no sense for direct or keyed access, where the record is named by each
  // transfer.
  if (position >= ov::position_append && position <= ov::position_rewind) {
    if (c.direct() || c.keyed()) return err::inconsistent_parameters;
  } else if (position != 0) {
    return c.pick(err::invalid_argument, err::bad_position_value);
  }
  return 0;
}

int share_rule(ctx& c, const for_open_block* b, for_lub* u) {
  auto clear_shared = [&] { u->open_flags &= static_cast<std::uint8_t>(~open_shared); };
  switch (b->share) {
    case ov::share_compat:
    case ov::share_denynone:
      c.rq.share = plat::share_read | plat::share_write;
      u->open_flags |= open_shared;
      u->format_flags |= fmt_share_denynone;
      c.rq.share_free = false;
      return 0;
    case ov::share_denyrd:
      // SHARE= says what others are denied, while the system's mask says what they are granted, so
      // the two are opposites: denying readers leaves share_write, and denying both leaves 0.
      c.rq.share = plat::share_write;
      u->format_flags |= fmt_share_denyrd;
      clear_shared();
      c.rq.share_free = false;
      return 0;
    case ov::share_denyrw:
      c.rq.share = 0;
      u->format_flags |= fmt_share_denyrw;
      clear_shared();
      c.rq.share_free = false;
      return 0;
    case ov::share_denywr:
      c.rq.share = plat::share_read;
      u->format_flags |= fmt_share_denywr;
      clear_shared();
      c.rq.share_free = false;
      return 0;
    case 0:
      // Without SHARE=, SHARED or strict defaults win over NOSHARED. The share mode itself was
      // already set to read and write by shared_rule.
      if (b->shared != 0 || c.strict) {
        u->format_flags |= fmt_share_denynone;
        u->open_flags |= open_shared;
        c.rq.share_free = false;
      } else if (b->noshared != 0) {
        c.rq.share = 0;
        u->format_flags |= fmt_share_denyrw;
        clear_shared();
        c.rq.share_free = false;
      } else {
        // The one valid case that does not clear share_free. The mode is only a default here, so
        // handle_failure may widen it after a sharing violation.
        c.rq.share = plat::share_read;
        u->format_flags |= fmt_share_denywr;
        clear_shared();
      }
      return 0;
    default:
      return c.pick(err::invalid_argument, err::bad_share_value);
  }
}

// ROUND=, DECIMAL=, SIGN= and ENCODING=: formatted connections only.
int formatted_modes_rule(ctx& c, const for_open_block* b, for_lub* u) {
  // Checked as a group before anything is stored, so a misplaced ROUND=, DECIMAL=, SIGN= or
  // ENCODING= leaves all these fields of the unit unchanged.
  if ((b->round != 0 || b->decimal != 0 || b->sign != 0 || b->encoding != 0) && !c.formatted())
    return err::inconsistent_parameters;
  u->round = u->round_conn = static_cast<std::uint8_t>(b->round);
  u->decimal = u->decimal_conn = static_cast<std::uint8_t>(b->decimal);
  u->sign = u->sign_conn = static_cast<std::uint8_t>(b->sign);
  u->encoding = static_cast<std::uint8_t>(b->encoding);
  return 0;
}

void access_class_rule(ctx& c, for_lub* u) {
  using zrt::ac::form_kind;
  // A form that is neither formatted, binary nor byte-blocked counts as unformatted. The class
  // found here is not final: connect changes formatted_sequential to terminal when the name turns
  // out to be a device.
  const form_kind f = c.formatted()      ? form_kind::formatted
                      : c.binary()       ? form_kind::binary
                      : c.byte_blocked() ? form_kind::byte_blocked
                                         : form_kind::unformatted;
  u->access_class = zrt::ac::of(f, c.direct(), c.keyed());
}

// The order is part of the logic: access comes before status and form, form before record type,
// and record type before carriage control and organization. The first error ends the run, and the
// flags stored up to then stay in the unit.
int specifier_steps(ctx& c) {
  const for_open_block* const b = c.b;
  for_lub* const u = c.u;
  readonly_rule(c, b, u);
  if (const int rc = action_rule(c, b, u)) return rc;
  if (const int rc = mode_rule(c, b, u)) return rc;
  if (const int rc = access_rule(c, b, u)) return rc;
  if (const int rc = status_rule(c, b, u)) return rc;
  if (const int rc = dispose_rule(c, b, u)) return rc;
  if (const int rc = form_rule(c, b, u)) return rc;
  if (const int rc = recordtype_rule(c, b, u)) return rc;
  if (const int rc = carriagecontrol_rule(c, b, u)) return rc;
  if (const int rc = organization_rule(c, b, u)) return rc;
  cache_hint_rule(c, u);
  if (const int rc = record_type_default_rule(c, u)) return rc;
  shared_rule(c, b, u);
  if (const int rc = blank_rule(c, b, u)) return rc;
  // Comes after record_type_default_rule, so the unit already has its record type when the record
  // size is worked out.
  if (const int rc = for__conn_record_size(b, u)) return rc;  // RECL=
  associate_rule(b, u);
  if (const int rc = delim_rule(c, b, u)) return rc;
  if (const int rc = pad_rule(c, b, u)) return rc;
  if (const int rc = position_rule(c, b)) return rc;
  if (const int rc = share_rule(c, b, u)) return rc;
  if (const int rc = formatted_modes_rule(c, b, u)) return rc;
  access_class_rule(c, u);
  return 0;
}

// ---- step 29: a failed create -----------------------------------------------------

int map_error(ctx& c, std::uint32_t e) {
  plat::set_crt_errno(e);
  int general = err::open_failure, specific = err::open_failure;
  // The system's own code is kept in os_error only when the table has no entry for it. In that
  // case both numbers are still the plain open failure set above.
  if (!plat::map_open_error(e, &general, &specific)) c.u->os_error = e;
  return c.pick(general, specific);
}

// Repeats the open with another access and share mode but leaves c.rq unchanged. The callers store
// the new access only once the handle has proved usable.
plat::os_handle create_again(ctx& c, std::uint32_t access, std::uint32_t share) {
  return plat::create_file(c.rq.os_name, access, share, c.rq.disposition, c.rq.flags);
}

// A file the unit may only read is not the unit's to delete: CLOSE refuses it too.
int readonly_retry_done(ctx& c) {
  return (c.u->open_flags & open_delete) && !(c.u->open_flags & open_scratch)
             ? err::inconsistent_parameters
             : 0;
}

// 0 with the unit's handle set by a retry, or the mapped error.
int handle_failure(ctx& c) {
  for_lub* const u = c.u;
  // Taken before any other system call, since each retry can overwrite the last error.
  std::uint32_t e = plat::last_error();
  // A descriptor supplied by the program has no name the library could open again, so there is
  // nothing to retry.
  if (c.b->descriptor_given != 0) return map_error(c, e);
  if (c.skip_env && !c.readonly()) return map_error(c, e);
  // The retry with less access needs an access that no specifier fixed. After a denied access it
  // asks for reading only. Under strict defaults it runs after any error and goes on to writing
  // only if reading fails too.
  if ((plat::is_access_denied(e) || c.strict) && !c.skip_env && c.rq.access_free && !c.readonly() &&
      !c.write_only()) {
    plat::os_handle h = create_again(c, plat::access_read, c.rq.share);
    if (!plat::handle_unusable(h)) {
      u->handle = h;
      c.rq.access = plat::access_read;
      // The retry changed what the unit can do, so the flags are set as if READONLY had been
      // given. Without them a later write would be attempted on a handle that can only read.
      u->conn_flags |= conn_readonly;
      u->status_flags |= st_readonly_given;
      return readonly_retry_done(c);
    }
    e = plat::last_error();
    if (c.strict) {
      h = create_again(c, plat::access_write, c.rq.share);
      if (!plat::handle_unusable(h)) {
        u->handle = h;
        c.rq.access = plat::access_write;
        u->mode_flags |= mode_write_only;
        return 0;
      }
      return map_error(c, plat::last_error());
    }
    u->conn_flags |= conn_readonly;
    u->status_flags |= st_readonly_given;
    return map_error(c, e);
  }
  if (plat::is_sharing_violation(e) && c.rq.share_free && (c.rq.access_free || c.readonly())) {
    // The default mode lets others read only, which conflicts with a program that already has the
    // file open for writing. Asking for read access while sharing both read and write fits beside
    // such a writer, provided its own share mode admits readers.
    const std::uint32_t share = plat::share_read | plat::share_write;
    plat::os_handle h = create_again(c, plat::access_read, share);
    if (!plat::handle_unusable(h)) {
      u->handle = h;
      c.rq.access = plat::access_read;
      c.rq.share = share;
      u->conn_flags |= conn_readonly;
      u->status_flags |= st_readonly_given;
      u->open_flags |= open_shared;
      u->format_flags |= fmt_share_denynone;
      return readonly_retry_done(c);
    }
    e = plat::last_error();
  }
  return map_error(c, e);
}

// ---- step 37: initial position and truncation -------------------------------------

int fail_os(for_lub* u, int err) {
  // Reads the last error at once, so callers use this directly after the failing call, before any
  // close or other system call can change the code.
  u->os_error = plat::last_error();
  return err;
}

int replace_contents(ctx& c) {
  for_lub* const u = c.u;
  // A handle opened for reading cannot shorten the file. It is closed, the file is opened for
  // writing just to be truncated, and then it is opened again with the access the unit is meant to
  // have.
  if (c.rq.access == plat::access_read) {
    if (!plat::name_writable(c.rq.os_name)) return err::write_failed;
    plat::close_handle(u->handle);
    // Cleared so that a failed reopen below does not leave a closed handle in the unit.
    u->handle = nullptr;
    plat::os_handle t = plat::create_file(c.rq.os_name, plat::access_write, c.rq.share,
                                          plat::disp_truncate_existing, c.rq.flags);
    if (plat::handle_unusable(t)) return fail_os(u, err::write_failed);
    plat::close_handle(t);
    plat::os_handle h =
        plat::create_file(c.rq.os_name, c.rq.access, c.rq.share, c.rq.disposition, c.rq.flags);
    if (plat::handle_unusable(h)) return fail_os(u, err::open_failure);
    u->handle = h;
    return 0;
  }
  // at_start is false for a handle from a USEROPEN routine, a descriptor or a retry, and also when
  // a pending prompt had to be written. Only a handle known to stand at the start takes the first
  // call.
  if (!(c.at_start ? plat::file_empty_from_start(u->handle) : plat::file_set_end(u->handle)))
    return fail_os(u, err::write_failed);
  u->io_flags &= static_cast<std::uint8_t>(~io_truncate_pending);
  return 0;
}

bool is_eof_record(const ctx& c, const unsigned char* p, std::size_t n) {
  switch (c.u->record_type) {
    case zrt::rt::fixed: {
      if (p[0] != kEofByte) return false;
      // A fixed end-of-file record is the marker followed by filler up to the record size. With a
      // record size of 4, a formatted one is 1A 20 20 20 and an unformatted one is 1A 00 00 00.
      // The caller guarantees that n is at least 1.
      const unsigned char fill = c.formatted() ? ' ' : 0;
      for (std::size_t i = 1; i < n; ++i)
        if (p[i] != fill) return false;
      return true;
    }
    case zrt::rt::variable:
    case zrt::rt::variable_split: {
      // The nine bytes are a four-byte length, one data byte and the length again. In
      // little-endian order the record is 01 00 00 00 1A 01 00 00 00, and bytes 5 to 8 combine to
      // 1. A byte-swapped unit stores the trailing length as 00 00 00 01. Only the trailing length
      // is compared.
      if (p[4] != kEofByte) return false;
      const std::uint32_t v = (c.u->io_flags & io_byte_swap)
                                  ? (std::uint32_t{p[5]} << 24 | std::uint32_t{p[6]} << 16 |
                                     std::uint32_t{p[7]} << 8 | p[8])
                                  : (std::uint32_t{p[8]} << 24 | std::uint32_t{p[7]} << 16 |
                                     std::uint32_t{p[6]} << 8 | p[5]);
      return v == 1;
    }
    case zrt::rt::segmented:
      // Four bytes are read, and the first two form a little-endian number that must be 1, as in
      // 01 00 1A. The last byte is not examined, and byte swapping plays no part here.
      return (p[0] | p[1] << 8) == 1 && p[2] == kEofByte;
    default:
      return false;
  }
}

// Reads the n bytes before the end (the handle is at the end, size bytes long) into buf.
// 0 with *got set, or an error.
int read_tail(ctx& c, std::int64_t size, std::size_t n, unsigned char* buf, std::size_t* got) {
  for_lub* const u = c.u;
  *got = 0;
  // A write-only handle cannot read its own tail, so the file is opened a second time for reading.
  // This is not done for a file opened by a USEROPEN routine, as the routine may have opened
  // something other than the name it was given.
  if (c.write_only() && c.b->useropen == 0) {
    std::uint32_t disp = c.rq.disposition;
    // Re-creating the file here would destroy what is being looked at.
    if (disp == plat::disp_create_new || disp == plat::disp_create_always)
      disp = plat::disp_open_existing;
    plat::os_handle r = plat::create_file(c.rq.os_name, plat::access_read,
                                          plat::share_read | plat::share_write, disp, c.rq.flags);
    // A file the user may write but not read has no end-of-file record that could be
    // looked at: the unit stays at the end.
    if (plat::handle_unusable(r)) return 0;
    bool ok = plat::file_seek(r, size - static_cast<std::int64_t>(n), 0, nullptr) &&
              plat::read_handle(r, buf, n, got);
    // Saved before the close, which may replace the last error.
    const std::uint32_t e = plat::last_error();
    plat::close_handle(r);
    if (!ok) {
      u->os_error = e;
      return err::open_failure;
    }
    return 0;
  }
  // Origin 2 counts from the end of the file. If the handle cannot move, *got stays 0 and the
  // caller takes that as no end-of-file record.
  if (!plat::file_seek(u->handle, -static_cast<std::int64_t>(n), 2, nullptr)) return 0;
  std::size_t total = 0;
  // One read may deliver fewer bytes than asked for, so reading goes on until n bytes have arrived
  // or a read returns nothing. A short total is no error; the caller compares it with n.
  while (total < n) {
    std::size_t part = 0;
    if (!plat::read_handle(u->handle, buf + total, n - total, &part))
      return fail_os(u, err::open_failure);
    if (part == 0) break;
    total += part;
  }
  *got = total;
  return 0;
}

int append_position(ctx& c) {
  for_lub* const u = c.u;
  std::int64_t size = 0;
  if (!plat::file_seek(u->handle, 0, 2, &size)) {
    std::int64_t here = -1;
    // A handle that cannot reach the end but reports position 0 is accepted as it stands. Any
    // other position is an error, because the unit would append at an unknown place.
    if (plat::file_seek(u->handle, 0, 1, &here) && here == 0) return 0;
    return fail_os(u, err::seek_required);
  }
  u->current_pos = size;
  u->record_number = kUnknownRecord;
  // The append request is now carried out. If the flag stayed set, position_steps would move to
  // the end again and undo the step back over an end-of-file record.
  u->access_flags &= static_cast<std::uint8_t>(~acc_append);
  u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  if (u->access_class == zrt::ac::binary_sequential) return 0;

  std::size_t n = 0;
  switch (u->record_type) {
    case zrt::rt::fixed:
      n = static_cast<std::size_t>(u->record_size);
      break;
    case zrt::rt::variable:
    case zrt::rt::variable_split:
      n = 9;
      break;
    case zrt::rt::segmented:
      n = 4;
      break;
    case zrt::rt::stream:
      // A byte-blocked file is placed on its last byte and not behind it: with a size of 100,
      // current_pos becomes 99. An empty file is left at 0, since one byte back from there would
      // be an invalid seek.
      if (c.byte_blocked() && u->carriage_control == zrt::cc::none &&
          (u->option_flags & opt_byte_blocked) && size >= 1) {
        if (!plat::file_seek(u->handle, -1, 2, &u->current_pos))
          return fail_os(u, err::seek_required);
      }
      return 0;
    case zrt::rt::stream_lf:
    case zrt::rt::stream_cr:
    case zrt::rt::stream_crlf:
      return 0;
    default:
      for__issue_diagnostic(8, 2, "for_nt_open_proc", __LINE__);
      return 0;
  }
  // A file shorter than one such record cannot end in it. Five bytes in a file of variable
  // records, where nine are needed, leave the unit at the end.
  if (n == 0 || size < static_cast<std::int64_t>(n)) return 0;

  unsigned char small[9];
  unsigned char* buf = small;
  void* heap = nullptr;
  // The nine bytes on the stack cover the variable and segmented cases, so only a fixed record
  // longer than that needs the heap.
  if (n > sizeof small) {
    const int rc = for__vm_get(n, 0, &heap);
    if (rc != 0) return rc;
    buf = static_cast<unsigned char*>(heap);
  }
  std::size_t got = 0;
  int rc = read_tail(c, size, n, buf, &got);
  const bool found = rc == 0 && got == n && is_eof_record(c, buf, n);
  // Freed before rc is tested, so a failed read does not leak the buffer.
  if (heap) for__vm_free(heap);
  if (rc != 0) return rc;
  // Standing at the start of the end-of-file record makes the next write replace it: with a size
  // of 109 and n of 9, current_pos becomes 100. Without such a record the handle goes back to the
  // end, because read_tail may have moved it.
  if (found) {
    if (!plat::file_seek(u->handle, -static_cast<std::int64_t>(n), 2, &u->current_pos))
      return fail_os(u, err::open_failure);
  } else if (!plat::file_seek(u->handle, 0, 2, &u->current_pos)) {
    return fail_os(u, err::seek_required);
  }
  return 0;
}

int position_steps(ctx& c) {
  for_lub* const u = c.u;
  int rc;
  if (c.rq.open_here) {
    // The file is emptied before any positioning, so a position taken afterwards refers to the
    // new, empty contents.
    if (c.b->status == ov::status_replace && (rc = replace_contents(c)) != 0) return rc;
    // ACCESS='APPEND' without POSITION= appends as POSITION='APPEND' does, so that an
    // end-of-file record left by ENDFILE is written over rather than kept in front.
    std::int64_t position = c.b->position;
    if (position == 0 && c.append()) position = ov::position_append;
    switch (position) {
      case 0:
      case ov::position_asis:
        u->status_flags |= st_position_asis;
        break;
      case ov::position_rewind:
        u->access_flags &= static_cast<std::uint8_t>(~acc_append);
        u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
        u->record_number = 1;
        break;
      case ov::position_append:
        // The file has just been emptied, so its start is also its end and there is no end-of-file
        // record to search for.
        if (c.b->status == ov::status_replace) {
          u->record_number = kUnknownRecord;
          u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
        } else if (c.seekable && (rc = append_position(c)) != 0) {
          return rc;
        }
        break;
      default:
        break;
    }
  }
  // Reached with the append flag still set when append_position did not run: after
  // STATUS='REPLACE', with an explicit POSITION='ASIS', or on a standard handle. It goes to the
  // end without looking for an end-of-file record.
  if (c.append() && c.seekable) {
    std::int64_t pos = 0;
    if (!plat::file_seek(u->handle, 0, 2, &pos)) return fail_os(u, err::seek_required);
    // Origin 1 counts from the current position, so this steps back one byte from the end, and
    // only if the file has one.
    if (u->access_class == zrt::ac::byte_blocked && pos > 0 &&
        !plat::file_seek(u->handle, -1, 1, &pos))
      return fail_os(u, err::seek_required);
    u->current_pos = pos;
    u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
    u->record_number = kUnknownRecord;
  }
  // A file that append_position has handled no longer carries the append flag and qualifies here
  // too. Direct access is left out only under strict defaults, and stream access only when it is
  // not formatted.
  if (!c.append() && c.seekable && !(c.strict && c.direct()) && (c.formatted() || !c.stream()))
    u->io_flags |= io_truncate_pending;
  return 0;
}

// Step 35: a prompt that another unit left on the same file is written out first.
int flush_pending_prompt(for_lub* u) {
  for_shared_file* const e = u->shared_file;
  if (!e || !e->marks[2]) return 0;
  // Saved because the call below may change the statement's console flag, which belongs to the
  // OPEN now running. The other flags are taken as the call leaves them.
  const std::uint8_t console = u->stmt_flags & stmt_console;
  const int rc = for__sync_console_unit(u, for_kind_open);
  u->stmt_flags = static_cast<std::uint8_t>((u->stmt_flags & ~stmt_console) | console);
  // Cleared even if the write failed, so the same prompt is not tried again by a later open.
  e->marks[2] = 0;
  return rc;
}

// Runs the numbered steps in order and returns the first error, leaving the unit partly filled.
// The only cleanup that follows is done in for__open_proc, for files made here. The block is not
// read-only: the first step may store a status in it.
int connect(ctx& c) {
  for_open_block* const b = c.b;
  for_lub* const u = c.u;
  int rc;

  // 1
  if (c.strict && b->implicit_open == 0 && b->file == nullptr && b->status == 0)
    b->status = ov::status_scratch;
  // 2
  char name[261];
  name[0] = '\0';
  if (b->descriptor_given == 0) {
    const for_name_spec spec = zrt::units::name_spec_of(*b);
    if ((rc = for__unit_file_name(u, &spec, name, &c.rq.open_here)) != 0) return rc;
    // The naming of a scratch file made the file.
    if (b->status == ov::status_scratch && c.rq.open_here && name[0] != '\0' &&
        !(u->conn_flags & conn_connected)) {
      // Recorded at once, so that an error in any later step, even a bad specifier, removes the
      // file again.
      c.made_file = true;
      std::memcpy(c.made_path, name, sizeof c.made_path);
    }
  }
  // 3
  std::size_t len = std::strlen(name);
  void* mem = nullptr;
  // The unit gets its own copy of the name before the specifier rules run, because status_rule
  // reads it through the unit.
  if ((rc = for__vm_get(len + 10, 0, &mem)) != 0) return rc;
  u->file_name = static_cast<char*>(mem);
  std::memcpy(u->file_name, name, len + 1);
  u->name_length = static_cast<std::int16_t>(len);
  if (u->record_number == 0) u->record_number = 1;

  if ((rc = specifier_steps(c)) != 0) return rc;

  // 25
  if (b->iofocus_given != 0) return err::iofocus_not_window;
  if (b->title != nullptr) return err::title_not_window;
  if (equals_nocase(u->file_name, "USER")) {
    std::strcpy(u->file_name, "CON");
    u->name_length = 3;
  }
  // 26; the variables of steps 26 and 38 are read together.
  zrt::units::connection_env env;
  zrt::units::read_connection_env(&env);
  if ((rc = for__conn_buffering(b, u, &env)) != 0) return rc;
  // 27
  int kind = for_dev_none;
  if (b->descriptor_given == 0) kind = for__device_name_kind(u, u->file_name);
  // Measured again because the device check receives the name in a writable buffer and may have
  // altered it.
  u->name_length = static_cast<std::int16_t>(std::strlen(u->file_name));
  if (kind != for_dev_none) {
    if (u->access_class == zrt::ac::formatted_sequential) u->access_class = zrt::ac::terminal;
    if (c.strict) {
      if (u->access_class == zrt::ac::terminal || u->access_class == zrt::ac::binary_sequential) {
        // Under strict defaults a device has to exist already, whatever STATUS= asked for, so
        // nothing is created under its name. Access classes other than terminal and binary
        // sequential are refused on a device.
        u->open_flags |= open_old;
        c.rq.disposition = plat::disp_open_existing;
      } else {
        return c.pick(err::inconsistent_organization, err::terminal_options);
      }
    }
    if (kind == for_dev_user) kind = for_dev_con_out;
    if (kind == for_dev_serial) {
      if (u->name_length < 4) {
        void* bigger = u->file_name;
        if ((rc = for__vm_realloc(5, &bigger, u->name_length + 10)) != 0) return rc;
        u->file_name = static_cast<char*>(bigger);
      }
      std::strcpy(u->file_name, "COM1");
      u->name_length = 4;
    }
    if (u->access_class == zrt::ac::terminal && kind >= for_dev_con_in && kind <= for_dev_stderr)
      u->format_flags &= static_cast<std::uint8_t>(~fmt_no_handle);
  }
  // Set only after the last change to file_name, since the reallocation above may move the buffer
  // and leave an earlier pointer dangling. It is null when the system lacks the device.
  c.rq.os_name = kind == for_dev_none ? u->file_name : plat::device_open_name(kind, u->file_name);

  // 28
  const bool descriptor = b->descriptor_given != 0;
  if (!c.rq.open_here) {
    // the naming bound a standard handle
  } else if (descriptor) {
    u->handle = plat::descriptor_handle(static_cast<int>(b->c_descriptor));
    u->c_descriptor = static_cast<std::int32_t>(b->c_descriptor);
    // handle_failure builds its message from the last error, so a bad descriptor has to leave one
    // that describes it.
    if (plat::handle_unusable(u->handle)) plat::set_last_error(plat::bad_handle_code());
  } else if (!c.rq.os_name) {
    // A reserved device this system does not have.
    u->handle = plat::invalid_handle();
    plat::set_last_error(plat::no_device_code());
  } else if (b->useropen != 0) {
    // The routine gets the addresses of these copies, so whatever it changes does not reach the
    // request that later steps and retries use.
    std::uint32_t access = c.rq.access, share = c.rq.share, disp = c.rq.disposition,
                  flags = c.rq.flags;
    std::int32_t unit = u->unit;
    const auto fn = reinterpret_cast<for_useropen_fn>(b->useropen);
    // Cleared so that a routine that returns an unusable handle without a failed system call is
    // not blamed for some earlier error.
    plat::set_last_error(0);
    const std::intptr_t h = fn(c.rq.os_name, &access, &share, nullptr, &disp, &flags, nullptr,
                               &unit, static_cast<std::int32_t>(std::strlen(c.rq.os_name)));
    u->handle = reinterpret_cast<void*>(h);
  } else {
    // Whether the open makes the file: the backend looks at the name anyway.
    const bool ask = !c.made_file && kind == for_dev_none;
    bool was_there = true;
    u->handle = plat::create_file(c.rq.os_name, c.rq.access, c.rq.share, c.rq.disposition,
                                  c.rq.flags, ask ? &was_there : nullptr);
    // When the question was not asked, the file counts as already there. Only a file that this
    // open is known to have created is put down for removal, so a failed connection does not
    // delete the user's existing data.
    const bool existed = !ask || was_there;
    c.at_start = !plat::handle_unusable(u->handle);
    if (!existed && !plat::handle_unusable(u->handle)) {
      c.made_file = true;
      std::snprintf(c.made_path, sizeof c.made_path, "%s", c.rq.os_name);
    }
  }
  // 29
  if (c.rq.open_here && plat::handle_unusable(u->handle)) {
    // Brings the different unusable values to a single one before the retries. handle_failure
    // replaces it only when a new open succeeds.
    u->handle = plat::invalid_handle();
    if ((rc = handle_failure(c)) != 0) return rc;
  }
  if (c.rq.open_here && !plat::handle_unusable(u->handle) &&
      plat::handle_file_type(u->handle) == plat::file_type_pipe && !descriptor &&
      b->useropen == 0 && c.rq.access_free && (c.rq.access & plat::access_read) &&
      (c.rq.access & plat::access_write)) {
    // A named pipe opened for both directions by default would make the program its own
    // reader: it is written only.  The handle held meanwhile lets the new one open at once.
    const plat::os_handle h = create_again(c, plat::access_write, c.rq.share);
    // If the second open fails, the handle for both directions is kept and the connection goes on
    // with it.
    if (!plat::handle_unusable(h)) {
      plat::close_handle(u->handle);
      u->handle = h;
      c.rq.access = plat::access_write;
      u->mode_flags |= mode_write_only;
    }
  }
  // 30
  if (!descriptor) {
    u->c_descriptor = -1;
    if (for__posix_io_flag != 0 && !c.direct()) {
      if (c.rq.open_here) {
        int mode = 0;
        // Asks the C library for binary mode, so that it does not translate line ends in data that
        // has to keep its exact bytes.
        if (c.binary() || (c.unformatted() && c.stream())) mode |= plat::crt_binary;
        const bool r = (c.rq.access & plat::access_read) != 0;
        const bool w = (c.rq.access & plat::access_write) != 0;
        mode |= (r && w) ? plat::crt_rdwr : w ? plat::crt_wronly : plat::crt_rdonly;
        if (b->position == ov::position_append || c.append()) mode |= plat::crt_append;
        u->c_descriptor = plat::handle_descriptor(u->handle, mode);
      } else {
        // The descriptor of the standard handle the unit is bound to.
        for (int k = 0; k < 3; ++k)
          if (u->handle == plat::std_handle(k)) u->c_descriptor = k;
      }
    }
  }
  // 31
  c.ftype = plat::handle_file_type(u->handle);
  // 32
  if (u->carriage_control == zrt::cc::none_given) {
    // A carriage control code packed into conn_flags, where zero means none was stored. For units
    // -2, -1 and 6 it takes precedence over the choice made from the file type, but not over fixed
    // records.
    const int terminal = (u->conn_flags & conn_cc_mask) >> conn_cc_shift;
    if (u->record_type == zrt::rt::fixed) {
      u->carriage_control =
          (c.strict && c.formatted() && c.direct()) ? zrt::cc::list : zrt::cc::none;
    } else if ((u->unit == -2 || u->unit == -1 || u->unit == 6) && terminal != 0) {
      u->carriage_control = static_cast<std::uint8_t>(terminal);
    } else if (c.strict) {
      u->carriage_control = (u->access_class == zrt::ac::terminal ||
                             (c.formatted() && c.ftype == plat::file_type_char))
                                ? zrt::cc::fortran
                                : zrt::cc::list;
    } else {
      u->carriage_control = (c.formatted() && c.ftype == plat::file_type_char && c.skip_env)
                                ? zrt::cc::fortran
                                : zrt::cc::list;
    }
  }
  // 33
  for__conn_record_additions(u);
  // 34
  c.seekable = c.ftype == plat::file_type_disk;
  set_bit(u->return_flags, ret_seekable_disk, c.seekable);
  // 35
  if (c.formatted()) {
    if ((rc = for__register_open_file(u)) != 0) return rc;
    // The pending prompt is about to be written and moves the file position. This has to be tested
    // before the flush, which clears the mark.
    if (u->shared_file && u->shared_file->marks[2]) c.at_start = false;
    if ((rc = flush_pending_prompt(u)) != 0) return rc;
  }
  // 36
  if (c.direct() && !c.seekable) return err::inconsistent_organization;
  // 41, conversion part: the byte order must be known before an appended file's
  // end-of-file record is looked for.
  if (!c.formatted() && (rc = for__get_convert_default(u, b)) != 0) return rc;
  // 37
  if ((rc = position_steps(c)) != 0) return rc;
  // 38
  if (env.flag(zrt::units::connection_env::no_wrap_margin))
    u->buffer_flags |= buf_no_wrap_margin;
  for__conn_line_width(u);
  // 39
  if ((rc = for__conn_buffer_sizes(b, u)) != 0) return rc;
  // 40
  if (c.formatted()) {
    if ((rc = for__create_fmt_state(u)) != 0) return rc;
  }
  // 41, terminator part
  if (c.formatted() && b->record_type == zrt::rt::none) for__parse_fmt_terminator(u);
  // 42
  if ((rc = for__conn_allocate_buffer(u)) != 0) return rc;
  u->std_handle_kind = kind;
  // 43
  if (c.rq.open_here && u->access_class == zrt::ac::byte_blocked) {
    // Starts at -1, so a failed query cannot pass for position 0. It is asked after positioning,
    // so a file with data opened for append does not count as being at its start unless it has
    // stepped back to byte 0.
    std::int64_t pos = -1;
    if (plat::file_seek(u->handle, 0, 1, &pos) && pos == 0) u->format_flags |= fmt_at_file_start;
  }
  // 44
  u->conn_flags |= conn_connected;
  // Relaxed order is enough for a bare flag. A reader on another thread must not take it as a sign
  // that the fields of this unit are visible to it.
  for__units_in_use.store(1, std::memory_order_relaxed);
  return 0;
}

}  // namespace

namespace zrt::units {

// Looks for the unit in a list of numbers and ranges separated by commas. Leading spaces are
// skipped and the list ends at the next space, so in "3,10-12 7" the 7 is ignored. The value must
// not be null.
bool no_cache_listed(const char* value, std::int32_t unit) {
  const char* p = value;
  while (*p == ' ') ++p;
  const char* end = p;
  while (*end && *end != ' ') ++end;
  while (p < end) {
    const char* comma = p;
    while (comma < end && *comma != ',') ++comma;
    // Empty items, as in "3,,5", are skipped. Otherwise they would be read as the number 0 and
    // match unit 0.
    if (comma > p) {
      char item[261];
      std::size_t n = static_cast<std::size_t>(comma - p);
      // An overlong item is cut to fit the buffer, with one byte kept for the terminator.
      if (n > sizeof item - 1) n = sizeof item - 1;
      std::memcpy(item, p, n);
      item[n] = '\0';
      if (char* dash = std::strchr(item, '-')) {
        *dash = '\0';
        const long lo = std::strtol(item, nullptr, 10);
        const long hi = std::strtol(dash + 1, nullptr, 10);
        // Both ends belong to the range: "10-12" gives lo 10 and hi 12, so units 10, 11 and 12
        // match.
        if (lo <= unit && unit <= hi) return true;
      } else if (std::strtol(item, nullptr, 10) == unit) {
        return true;
      }
    }
    // Steps over the comma, or stops at the end of the list, so p moves forward on each pass and
    // the loop ends.
    p = comma < end ? comma + 1 : end;
  }
  return false;
}

}  // namespace zrt::units

extern "C" int for__open_proc(for_open_block* b, for_lub* u) {
  // The values are matched to the members of ctx by position: block, unit, an empty request, then
  // strict, specific and skip_env. A new member placed among these would shift the options without
  // a compile error.
  ctx c{b,
        u,
        {},
        (u->option_flags & opt_alt_defaults) != 0,
        (u->option_flags & opt_specific_open_msgs) != 0,
        (u->option_flags & opt_cc_fortran_tty) != 0};
  const int rc = connect(c);
  // Only a file made by this connection is removed. A failure on a file that was already there
  // leaves both the file and the unit's handle as they are.
  if (rc != 0 && c.made_file) {
    // Closed first: an open file cannot be deleted everywhere.
    if (!plat::handle_unusable(u->handle) && !plat::is_std_handle(u->handle)) {
      // A standard handle is left open because the rest of the program still uses it.
      plat::close_handle(u->handle);
      u->handle = plat::invalid_handle();
    }
    plat::delete_file(c.made_path);
  }
  return rc;
}
