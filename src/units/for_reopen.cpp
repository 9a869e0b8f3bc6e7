// OPEN of a connected unit: the same file changes the changeable modes and refuses the
// rest; another file closes the unit first.
#include <cstring>

#include "core/codes.h"
#include "platform/connection.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "records/records.h"
#include "units/for_close.h"
#include "units/for_file_name.h"
#include "units/for_io_env.h"
#include "units/for_keyword_value.h"
#include "units/for_open.h"
#include "units/units.h"

using namespace zrt::lub;

namespace {

namespace err = zrt::err;
namespace ov = zrt::open_value;
namespace ac = zrt::ac;

// Chooses the number for a bad specifier value: with the bit set, each specifier has its own
// number, such as bad_blank_value for a wrong BLANK=; without it, they all come out as
// invalid_argument.
bool specific(const for_lub* u) { return (u->option_flags & opt_specific_open_msgs) != 0; }
int general_or(const for_lub* u, int specific_number) {
  return specific(u) ? specific_number : zrt::err::invalid_argument;
}

// Folds only the 26 letters a to z, whatever the locale; other bytes are compared as they stand.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool equal_nocase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (upper(*a) != upper(*b)) return false;
  // The loop stops at the first terminator of either string, so the two are equal only if both end
  // here. "CON" against "CONOUT$" stops with a terminator on one side and 'O' on the other, which
  // gives false.
  return *a == *b;
}

bool byte_blocked(const for_lub* u) { return (u->format_flags & fmt_byte_blocked) != 0; }

// Access class of the new OPEN from ACCESS= and FORM=; FORM code 3 is BINARY, as in OPEN.
std::uint32_t access_class_of(const for_open_block& b, const for_lub* u) {
  using zrt::ac::form_kind;
  // APPEND, the implicit open's -1 and an absent ACCESS= set none of the three, so they all count
  // as sequential.
  const bool direct = b.access == ov::access_direct, keyed = b.access == ov::access_keyed,
             stream = b.access == ov::access_stream;
  std::int64_t form = b.form;
  // The default form depends on the access: ACCESS='DIRECT' without FORM= becomes unformatted,
  // while an OPEN that gives neither becomes formatted.
  if (form == 0) form = (direct || keyed || stream) ? ov::form_unformatted : ov::form_formatted;
  // The unit's byte-blocked mark counts only for what would otherwise be unformatted; it never
  // overrides FORMATTED or BINARY.
  const form_kind f = form == ov::form_formatted ? form_kind::formatted
                      : form == ov::form_binary || form == ov::form_binary_alt ? form_kind::binary
                      : byte_blocked(u) ? form_kind::byte_blocked
                                        : form_kind::unformatted;
  return zrt::ac::of(f, direct, keyed);
}

bool buffered(const for_lub* u) {
  return (u->naming_flags & name_buffered) || (u->buffer_flags & buf_buffered_file);
}

bool seekable_disk(const for_lub* u) { return (u->return_flags & ret_seekable_disk) != 0; }

// The file's current position: 0 unless it is a seekable disk file.
bool current_position(for_lub* u, std::int64_t* pos) {
  *pos = 0;
  if (!seekable_disk(u)) return true;
  // Seeking by 0 from the current position moves nothing and only reports where the file is. On
  // failure the system error is kept in the unit, and the caller answers with seek_required.
  if (zrt::plat::seek_handle(u->handle, 0, 1, pos)) return true;
  u->os_error = zrt::plat::last_error();
  return false;
}

int conflict(for_lub* u, const char* keyword, int number = err::reopen_specifier_value) {
  // The unit keeps the pointer, not a copy. The callers pass string literals, which outlive the
  // statement; the text must not be written to or freed.
  u->conflict_name = const_cast<char*>(keyword);
  return number;
}

}  // namespace

namespace zrt::units {

int reopen_proc_named(for_open_block* b, for_lub* u, char* chosen) {
  // Emptied first, so that every early return gives back an empty name. It is filled only when
  // another file is named and here is still nonzero.
  chosen[0] = '\0';
  if (u->handle) for__write_output(u, nullptr, 0);

  char name[261];
  std::int32_t here = 1;
  const for_name_spec naming = name_spec_of(*b);
  if (const int rc = for__trial_file_name(u, &naming, name, &here); rc != 0) return rc;

  // These checks come before anything is closed, so a bad value leaves the old connection in
  // place. ACCESS= has only an upper limit, because the implicit open passes -1.
  if (b->access > ov::access_stream) return general_or(u, err::bad_access_value);
  if (b->form < 0 || b->form > ov::form_binary) return general_or(u, err::bad_form_value);
  std::uint32_t cls = access_class_of(*b, u);
  if (b->iofocus_given) return err::iofocus_not_window;
  if (b->title) return err::title_not_window;
  if (equal_nocase(name, "USER")) std::strcpy(name, "CON");

  char device[261];
  // From here device is the name that gets compared and may be rewritten, as for a serial device,
  // which becomes "COM1". name stays as it was worked out, since that is what chosen receives.
  std::memcpy(device, name, sizeof device);
  int kind = for__device_name_kind(u, device);
  bool same = false;
  if (kind != for_dev_none) {
    if (kind == for_dev_user) kind = for_dev_con_out;
    if (kind == for_dev_serial) std::strcpy(device, "COM1");
    if (cls == ac::formatted_sequential) {
      // A formatted sequential OPEN of a device takes the terminal class, so that the class test
      // below can match a unit connected as a terminal. Binary sequential keeps its class; other
      // classes are refused only under opt_alt_defaults.
      cls = ac::terminal;
    } else if (cls != ac::binary_sequential && (u->option_flags & opt_alt_defaults)) {
      return specific(u) ? err::terminal_options : err::inconsistent_organization;
    }
    const char* old = u->file_name ? u->file_name : "";
    // CON and CONOUT$ count as the same device, whichever of the two the unit was connected with.
    same = equal_nocase(old, device) ||
           (equal_nocase(old, "CON") && equal_nocase(device, "CONOUT$")) ||
           (equal_nocase(old, "CONOUT$") && equal_nocase(device, "CON"));
  } else if (name[0] != '\0') {
    const char* old = u->file_name ? u->file_name : "";
    if (zrt::plat::same_file_name(old, name)) {
      same = true;
    } else {
      // Names that differ can still lead to one file, for instance through a link, so volume and
      // file index decide. If either identity cannot be read, the file counts as another one and
      // the unit is closed.
      zrt::plat::file_identity a{}, c{};
      same = zrt::plat::name_identity(name, &a) && zrt::plat::handle_identity(u->handle, &c) &&
             a.volume == c.volume && a.index_high == c.index_high && a.index_low == c.index_low;
    }
  }

  if (same) {
    // The class is compared only if the OPEN gives ACCESS= or FORM=. With neither, cls holds just
    // the defaults, and a plain OPEN of an unformatted unit would be refused for a form it never
    // asked for.
    if ((u->option_flags & opt_alt_defaults) && (b->access != 0 || b->form != 0) &&
        cls != u->access_class)
      return err::open_parameter_mismatch;
    return 0;
  }

  // Another file: the connection's own disposition applies to the old one.
  if (here) std::memcpy(chosen, name, sizeof name);
  // The mark is set only around the close and is cleared again whether or not the close succeeds.
  // The unit block is used after the call, so the close must leave it allocated while this mark is
  // set.
  u->naming_flags |= name_reopen_close;
  u->io_flags &= static_cast<std::uint8_t>(~io_teardown);
  // A failure of this close is the OPEN's to report, once, with its own IOSTAT=.
  for_iocb* const iocb = u->stmt->iocb;
  std::uint64_t disposition = 0;
  const int rc = for__close_unit(&disposition, u);
  u->stmt->iocb = iocb;
  if (iocb) iocb->lub = u;
  u->naming_flags &= static_cast<std::uint8_t>(~name_reopen_close);
  // An error of the close takes precedence over -1. chosen may already be filled by then, so a
  // caller must look at the result before using the name.
  return rc != 0 ? rc : -1;
}

}  // namespace zrt::units

extern "C" {

int for__reopen_proc(for_open_block* b, for_lub* u) {
  // Needs the full 261 bytes even for a short name, because the whole buffer is copied. The name
  // is dropped here.
  char chosen[261];
  return zrt::units::reopen_proc_named(b, u, chosen);
}

// Runs through the specifiers in a fixed order and returns at the first error. Steps 1 to 6 change
// the unit as they go, so a conflict found in a later step leaves those changes in effect; the
// modes of step 28 are stored only once every check has passed.
int for__check_reopen_specifiers(for_open_block* b, for_lub* u) {
  // 1. BLANK
  if (b->blank == ov::blank_zero)
    u->access_flags &= static_cast<std::uint8_t>(~acc_blank_null);
  else if (b->blank == ov::blank_null)
    u->access_flags |= acc_blank_null;
  else if (b->blank != 0)
    return general_or(u, err::bad_blank_value);
  // 2. CARRIAGECONTROL
  if (b->carriage_control != zrt::cc::none_given) {
    if (b->carriage_control < zrt::cc::fortran || b->carriage_control > zrt::cc::none)
      return general_or(u, err::bad_carriagecontrol_value);
    u->carriage_control = static_cast<std::uint8_t>(b->carriage_control);
    // Only a sequential formatted unit gets a new record type here. Step 23 then compares with the
    // new type: CARRIAGECONTROL='NONE' with RECORDTYPE='STREAM' passes even if the unit had
    // stream_lf before.
    const bool seq_fmt = u->organization != ov::org_relative &&
                         u->organization != ov::org_indexed &&
                         !(u->access_flags & (acc_direct | acc_keyed)) && !byte_blocked(u) &&
                         !(u->format_flags & fmt_binary) && !(u->open_flags & open_unformatted);
    if (seq_fmt)
      u->record_type = b->carriage_control == zrt::cc::none ? zrt::rt::stream : zrt::rt::stream_lf;
  }
  // 3. DELIM
  switch (b->delim) {
    case ov::delim_apostrophe:
      u->delim = '\'';
      break;
    case ov::delim_quote:
      u->delim = '"';
      break;
    // Unlike BLANK= and PAD=, an absent DELIM= is not neutral: it removes the delimiter an earlier
    // OPEN set.
    case 0:
    case ov::delim_none:
      u->delim = 0;
      break;
    default:
      return general_or(u, err::bad_delim_value);
  }
  // 4. PAD
  if (b->pad == ov::value_yes) {
    // PAD='YES' takes effect only where the statement options allow padding; otherwise the bit is
    // cleared and no error is given.
    if (u->option_flags & opt_pad_allowed)
      u->mode_flags |= mode_pad_yes;
    else
      u->mode_flags &= static_cast<std::uint8_t>(~mode_pad_yes);
  } else if (b->pad == ov::value_no) {
    u->mode_flags &= static_cast<std::uint8_t>(~mode_pad_yes);
  } else if (b->pad != 0) {
    return general_or(u, err::bad_pad_value);
  }
  // 5. Conversion of an unformatted unit: only a CONVERT= of this OPEN changes it; without
  // one the connection keeps the byte order and conversion it has.
  const bool unformatted =
      (u->open_flags & open_unformatted) || (u->format_flags & fmt_binary) || byte_blocked(u);
  // CONVERT= on a formatted unit is passed over, not refused. The old byte order and kind are
  // wiped before the new ones are worked out, so the two cannot mix.
  if (unformatted && b->convert != 0) {
    u->io_flags &= static_cast<std::uint8_t>(~(io_byte_swap | io_convert_given));
    u->convert_kind = 0;
    if (const int rc = for__get_convert_default(u, b); rc != 0) return rc;
  }
  // 6. Record terminator of a formatted unit that has none yet.
  if ((u->open_flags & open_formatted) && u->record_type == zrt::rt::none &&
      u->access_class != ac::terminal)
    for__parse_fmt_terminator(u);

  // 7.
  u->conflict_name = nullptr;
  const bool sequential = (u->access_flags & acc_sequential) != 0;
  const bool stream = (u->access_flags & acc_stream) != 0;
  // 8. ACCESS
  switch (b->access) {
    case ov::access_sequential:
      // The sequential bit alone is not enough: a unit that also has the stream bit answers only
      // to ACCESS='STREAM'.
      if (!sequential || stream) return conflict(u, "ACCESS=");
      break;
    case ov::access_direct:
      if (!(u->access_flags & acc_direct)) return conflict(u, "ACCESS=");
      break;
    case ov::access_keyed:
      if (!(u->access_flags & acc_keyed)) return conflict(u, "ACCESS=");
      break;
    case ov::access_stream:
      if (!stream) return conflict(u, "ACCESS=");
      break;
    case ov::access_append: {
      if (!sequential || !seekable_disk(u)) return conflict(u, "ACCESS=");
      std::int64_t length = 0;
      if (!zrt::plat::handle_length(u->handle, &length)) {
        u->os_error = zrt::plat::last_error();
        return err::seek_required;
      }
      // APPEND is accepted only while the file is empty, where start and end are the same place; a
      // length of 120 bytes is a conflict.
      if (length != 0) return conflict(u, "ACCESS=");
      break;
    }
    default:
      break;
  }
  // 9. ACTION, 17. MODE
  auto action_ok = [&](std::int64_t v) {
    // A unit with neither mark is read-write. The match is exact, so ACTION='READ' on a read-write
    // unit is a conflict although reading would work. An absent value passes.
    const bool ro = (u->conn_flags & conn_readonly) != 0,
               wo = (u->mode_flags & mode_write_only) != 0;
    switch (v) {
      case ov::action_read:
        return ro;
      case ov::action_readwrite:
        return !ro && !wo;
      case ov::action_write:
        return wo;
      default:
        return true;
    }
  };
  if (!action_ok(b->action)) return conflict(u, "ACTION=");
  // 10. ASSOCIATEVARIABLE
  if (b->associate_var != 0 &&
      (reinterpret_cast<std::uint64_t>(u->associate_var) != b->associate_var ||
       u->associate_type != static_cast<std::uint8_t>(b->associate_type)))
    return conflict(u, "ASSOCIATEVARIABLE=");
  // 11. ASYNCHRONOUS
  if ((b->asynchronous == ov::value_no && u->lock) ||
      (b->asynchronous == ov::value_yes && !u->lock))
    return conflict(u, "ASYNCHRONOUS=");
  // 12. BUFFERED
  if (b->buffered == ov::value_yes) {
    // The zero fill and the limit of 260 guarantee a terminator, and a unit without a name gives
    // an empty string.
    char copy[261] = {0};
    if (u->file_name) std::strncpy(copy, u->file_name, 260);
    const bool ok = buffered(u) || for__device_name_kind(nullptr, copy) != for_dev_none ||
                    ((u->access_flags & acc_direct) && (u->option_flags & opt_alt_defaults));
    if (!ok) return conflict(u, "BUFFERED=");
  } else if (b->buffered == ov::value_no && buffered(u)) {
    return conflict(u, "BUFFERED=");
  }
  // 13. DISPOSE
  {
    const std::uint8_t f = u->open_flags;
    bool ok = true;
    switch (b->dispose) {
      case ov::dispose_keep:
        ok = !(f & open_scratch);
        break;
      case ov::dispose_delete:
      case ov::dispose_print_delete:
      case ov::dispose_submit_delete:
        // The combined forms are tested on the delete bit alone; the print and submit bits are not
        // looked at.
        ok = (f & open_delete) != 0;
        break;
      case ov::dispose_print:
        ok = (f & open_print) != 0;
        break;
      case ov::dispose_submit:
        ok = (f & open_submit) != 0;
        break;
      default:
        break;
    }
    if (!ok) return conflict(u, "DISPOSE=");
  }
  // 14. FORM
  switch (b->form) {
    case ov::form_formatted:
      if (!(u->open_flags & open_formatted)) return conflict(u, "FORM=");
      break;
    case ov::form_unformatted:
      // A unit with opt_byte_blocked also accepts UNFORMATTED, even if it was not opened as such.
      if (!(u->open_flags & open_unformatted) && !(u->option_flags & opt_byte_blocked))
        return conflict(u, "FORM=");
      break;
    case ov::form_binary_alt:
    case ov::form_binary:
      if (!(u->format_flags & fmt_binary)) return conflict(u, "FORM=");
      break;
    default:
      break;
  }
  // 15. IOFOCUS
  if (b->iofocus_given) return err::iofocus_not_window;
  // 16. MAXREC
  if (b->maxrec != 0 && static_cast<std::uint64_t>(b->maxrec) != u->max_record)
    return conflict(u, "MAXREC=");
  if (!action_ok(b->mode)) return conflict(u, "MODE=");
  // 18. NOSHARED
  if (b->noshared != 0 && (u->open_flags & open_shared))
    return conflict(u, "NOSHARED", err::reopen_specifier);
  // 19. ORGANIZATION
  if (b->organization >= ov::org_sequential && b->organization <= ov::org_indexed &&
      b->organization != u->organization)
    return conflict(u, "ORGANIZATION=");
  // 20. POSITION
  if (b->position == ov::position_append || b->position == ov::position_rewind) {
    if (u->access_flags & (acc_direct | acc_keyed)) return err::inconsistent_parameters;
    std::int64_t now = 0;
    if (!current_position(u, &now)) return err::seek_required;
    std::int64_t wanted = 0;
    // The check never moves the file; it must already be at the wanted place. With 500 bytes and
    // the position at 500, APPEND passes and REWIND is a conflict; at 0 it is the reverse. Off a
    // seekable disk both values are 0, so either passes.
    if (b->position == ov::position_append && seekable_disk(u)) {
      if (!zrt::plat::handle_length(u->handle, &wanted)) {
        u->os_error = zrt::plat::last_error();
        return err::seek_required;
      }
    }
    if (now != wanted) return conflict(u, "POSITION=");
  }
  // 21. READONLY
  if (b->readonly != 0 && !(u->conn_flags & conn_readonly))
    return conflict(u, "READONLY", err::reopen_specifier);
  // 22. RECL
  if (b->recl != 0 && static_cast<std::uint64_t>(b->recl) != u->recl) return conflict(u, "RECL=");
  // 23. RECORDTYPE
  if (b->record_type != zrt::rt::none) {
    // A unit holds VARIABLE records as variable_split, so the two codes are matched here; other
    // types must be equal.
    const bool ok = b->record_type == zrt::rt::variable ? u->record_type == zrt::rt::variable_split
                                                        : b->record_type == u->record_type;
    if (!ok) return conflict(u, "RECORDTYPE=");
  }
  // 24. SHARE
  {
    const std::uint8_t share = u->format_flags & (fmt_share_denynone | fmt_share_denyrd |
                                                  fmt_share_denyrw | fmt_share_denywr);
    const bool shared = (u->open_flags & open_shared) != 0;
    bool ok = true;
    switch (b->share) {
      case ov::share_compat:
      case ov::share_denynone:
        // COMPAT and DENYNONE are one case and need the shared mark; the three denying modes need
        // it absent. share must equal one bit exactly, so a unit with no share bit fails any
        // SHARE= given.
        ok = shared && share == fmt_share_denynone;
        break;
      case ov::share_denyrd:
        ok = !shared && share == fmt_share_denyrd;
        break;
      case ov::share_denyrw:
        ok = !shared && share == fmt_share_denyrw;
        break;
      case ov::share_denywr:
        ok = !shared && share == fmt_share_denywr;
        break;
      default:
        break;
    }
    if (!ok) return conflict(u, "SHARE=");
  }
  // 25. SHARED
  if (b->shared != 0 && !(u->open_flags & open_shared))
    return conflict(u, "SHARED", err::reopen_specifier);
  // 26. STATUS
  switch (b->status) {
    case 0:
    case ov::status_old:
    case ov::status_unknown:
      break;
    case ov::status_scratch:
      if (!(u->open_flags & open_scratch)) return conflict(u, "STATUS=");
      break;
    default:
      // Here an unlisted value is a conflict, while in the other switches of the checks it passes.
      // NEW and REPLACE end up here, since they ask for a fresh file and this one is already
      // connected.
      return conflict(u, "STATUS=");
  }
  // 27. TITLE
  if (b->title) return err::title_not_window;
  // 28. The modes in effect; an absent specifier goes back to the connection default.
  u->round = static_cast<std::uint8_t>(b->round);
  u->decimal = static_cast<std::uint8_t>(b->decimal);
  u->sign = static_cast<std::uint8_t>(b->sign);
  u->encoding = static_cast<std::uint8_t>(b->encoding);
  return 0;
}

}  // extern "C"
