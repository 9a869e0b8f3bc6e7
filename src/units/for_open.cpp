// The OPEN statement: specifier walk, NEWUNIT, taking the unit, the statement options and
// the hand-over to the platform open or to the re-OPEN rules.
#include "units/for_open.h"
#include "units/stmt_options.h"

#include <cstring>

#include "core/codes.h"
#include "core/diagnostics.h"
#include "records/io_stmt.h"
#include "core/runtime.h"
#include "records/for_desc_item.h"
#include "units/for_aio.h"
#include "units/for_keyword_value.h"
#include "units/for_nt_open_proc.h"
#include "units/units.h"
#include "zorbelrt/units.h"

using namespace zrt::lub;

namespace {

// Reads the eight bytes through memcpy, so the item's address needs no alignment; a null address
// gives 0. Callers therefore can't tell a missing value from a stored zero.
std::int64_t value8(const for_io_item& it) {
  std::int64_t v = 0;
  if (it.address) std::memcpy(&v, it.address, sizeof v);
  return v;
}

// A text given as a zero-terminated string: its address is the item's 8-byte value.
void store_c_text(const for_io_item& it, const char** text, std::uint64_t* len) {
  // Two levels of address are in play: the item points at eight bytes, and those bytes are the
  // pointer to the text. A null at either level gives a null text with length 0.
  const char* p = reinterpret_cast<const char*>(value8(it));
  *text = p;
  *len = p ? std::strlen(p) : 0;
}

// Maps a specifier code to its field in the block, or nullptr when the specifier has no keyword
// values. walk_specifiers uses it to decide whether a character value goes through the keyword
// lookup, and store_plain uses it to store a value that is already numeric. A new keyword
// specifier needs its case here to work in both forms.
std::int64_t* lookup_slot(for_open_block* b, int code) {
  switch (code) {
    case FOR_SPEC_ACCESS:
      return &b->access;
    case FOR_SPEC_BLANK:
      return &b->blank;
    case FOR_SPEC_CARRIAGECONTROL:
      return &b->carriage_control;
    case FOR_SPEC_DISPOSE:
      return &b->dispose;
    case FOR_SPEC_FORM:
      return &b->form;
    case FOR_SPEC_ORGANIZATION:
      return &b->organization;
    case FOR_SPEC_RECORDTYPE:
      return &b->record_type;
    case FOR_SPEC_STATUS:
      return &b->status;
    case FOR_SPEC_CONVERT:
      return &b->convert;
    case FOR_SPEC_ACTION:
      return &b->action;
    case FOR_SPEC_DELIM:
      return &b->delim;
    case FOR_SPEC_PAD:
      return &b->pad;
    case FOR_SPEC_POSITION:
      return &b->position;
    case FOR_SPEC_MODE:
      return &b->mode;
    case FOR_SPEC_SHARE:
      return &b->share;
    case FOR_SPEC_BUFFERED:
      return &b->buffered;
    case FOR_SPEC_ASYNCHRONOUS:
      return &b->asynchronous;
    case FOR_SPEC_ROUND:
      return &b->round;
    case FOR_SPEC_DECIMAL:
      return &b->decimal;
    case FOR_SPEC_SIGN:
      return &b->sign;
    case FOR_SPEC_ENCODING:
      return &b->encoding;
    default:
      return nullptr;
  }
}

// One entry that is not a looked-up character value.  0, or 48 for a code OPEN does not know.
int store_plain(for_open_block* b, int code, const for_io_item& it, bool character) {
  switch (code) {
    case FOR_SPEC_DEFAULTFILE:
      if (character)
        b->defaultfile = static_cast<const char*>(it.address), b->defaultfile_len = it.byte_length;
      else
        store_c_text(it, &b->defaultfile, &b->defaultfile_len);
      return 0;
    case FOR_SPEC_FILE:
    case FOR_SPEC_NAME:
      if (character)
        b->file = static_cast<const char*>(it.address), b->file_len = it.byte_length;
      else
        store_c_text(it, &b->file, &b->file_len);
      return 0;
    case FOR_SPEC_TITLE:
      if (character) {
        b->title = static_cast<const char*>(it.address);
        b->title_len = static_cast<std::uint32_t>(it.byte_length);
      } else {
        store_c_text(it, &b->title, &b->title_len);
        // The shared helper stores a 64-bit length, while the character form above keeps 32 bits;
        // the cast brings both forms to the same range.
        b->title_len = static_cast<std::uint32_t>(b->title_len);
      }
      return 0;
    case FOR_SPEC_IOMSG:
      b->iomsg = static_cast<char*>(it.address);
      b->iomsg_len = it.byte_length;
      return 0;
    default:
      break;
  }
  if (character) {
    // A character value where only a number or an address can stand.
    for__issue_diagnostic(8, 2, "for_open", __LINE__);
    return zrt::err::invalid_argument;
  }
  if (std::int64_t* slot = lookup_slot(b, code)) {
    *slot = value8(it);
    // The cleared block already holds 0 when CONVERT= is absent, so a given 0 is turned into the
    // native code to remain distinct from that.
    if (code == FOR_SPEC_CONVERT && *slot == 0) *slot = zrt::open_value::convert_native;
    return 0;
  }
  switch (code) {
    // Here the item's value holds the variable's address; in the _ITEM form below, the item's own
    // address is the variable. Both end up as an address plus type code in the same two fields.
    case FOR_SPEC_ASSOCIATEVARIABLE:
      b->associate_var = static_cast<std::uint64_t>(value8(it));
      b->associate_type = it.type_code;
      return 0;
    case FOR_SPEC_ASSOCIATEVARIABLE_ITEM:
      b->associate_var = reinterpret_cast<std::uint64_t>(it.address);
      b->associate_type = it.type_code;
      return 0;
    case FOR_SPEC_READONLY:
      b->readonly = value8(it);
      return 0;
    case FOR_SPEC_RECL:
      // An INT8 item is read in full. Other types are read as four bytes and widened with their
      // sign; a null address gives 0 either way.
      if (it.type_code == FOR_TYPE_INT8) {
        b->recl = value8(it);
      } else {
        std::int32_t v = 0;
        if (it.address) std::memcpy(&v, it.address, sizeof v);
        b->recl = v;
      }
      return 0;
    case FOR_SPEC_SHARED:
      b->shared = value8(it);
      return 0;
    case FOR_SPEC_MAXREC:
      b->maxrec = value8(it);
      return 0;
    case FOR_SPEC_BLOCKSIZE:
      b->blocksize = value8(it);
      return 0;
    case FOR_SPEC_BUFFERCOUNT:
      b->buffercount = value8(it);
      return 0;
    case FOR_SPEC_RESERVED_FIRST:
    case FOR_SPEC_RESERVED_FIRST + 1:
    case FOR_SPEC_RESERVED_LAST:
      // The code becomes an index: FOR_SPEC_RESERVED_FIRST goes to element 0 and the next code to
      // element 1.
      b->reserved[code - FOR_SPEC_RESERVED_FIRST] = value8(it);
      return 0;
    case FOR_SPEC_USEROPEN:
      b->useropen = reinterpret_cast<std::uint64_t>(it.address);
      return 0;
    case FOR_SPEC_RECL8:
      // Shares the field with FOR_SPEC_RECL, so the later of the two in the list decides the
      // length; the flag records that the eight-byte form was used.
      b->recl = value8(it);
      b->recl_8byte = 1;
      return 0;
    case FOR_SPEC_IOFOCUS:
      b->iofocus = value8(it);
      // IOFOCUS=0 and an absent IOFOCUS= both leave iofocus at 0; this flag tells them apart.
      b->iofocus_given = 1;
      return 0;
    case FOR_SPEC_NOSHARED:
      b->noshared = value8(it);
      return 0;
    case FOR_SPEC_NEWUNIT:
      // Only the address and type are kept. for_open writes the number through it at the very end,
      // once the unit is open and released.
      b->newunit = it.address;
      b->newunit_type = it.type_code;
      return 0;
    default:
      return zrt::err::invalid_argument;
  }
}

// Walks the specifier list into the block; 0 or the walk's error (45, 48, a heap error).
int walk_specifiers(const std::uint8_t* list, const std::uint64_t* values, for_open_block* b) {
  // Only written by the decoding (an array's bounds), never read here: not cleared.
  for_io_shape shape;
  for (;;) {
    for_io_item it{};
    std::int32_t code = 0;
    if (const int rc = for__next_spec_item(&list, &values, &it, &shape, &code); rc != 0) return rc;
    if (it.type_code == FOR_TYPE_END_LIST) return 0;
    // Codes outside 2 to 86 end the walk before any table sees them; 1 and 87 both give 48.
    if (code < 2 || code > 86) return zrt::err::invalid_argument;
    const bool character = it.type_code == FOR_TYPE_CHARACTER;
    if (character && lookup_slot(b, code) != nullptr) {
      // The lookup writes to a local, so a failed one leaves the block's field as it was.
      std::int64_t v = 0;
      const int rc = for__lookup_keyword_value(static_cast<const char*>(it.address),
                                               static_cast<std::int32_t>(it.byte_length), code, &v,
                                               for_kw_ctx_open);
      if (rc != 0) {
        // IOMSG= may stand after the bad keyword, where the walk will never get to it. list and
        // values already point past the failing entry, so the search covers just the rest of the
        // list.
        if (rc == zrt::err::open_keyword_value && b->iomsg == nullptr) {
          for_io_item scratch{};
          for_io_shape scratch_shape{};
          char* address = nullptr;
          std::uint64_t length = 0;
          for__find_iomsg_specifier(list, values, &scratch, &scratch_shape, &address, &length);
          if (address) {
            b->iomsg = address;
            b->iomsg_len = length;
          }
        }
        return rc;
      }
      *lookup_slot(b, code) = v;
      continue;
    }
    if (const int rc = store_plain(b, code, it, character); rc != 0) return rc;
  }
}

// Return mode and IOMSG= of this statement: every OPEN sets them, connected or not.
void copy_statement(for_lub* u, std::uint64_t flags, const for_open_block& b) {
  // The bit is set or cleared, never left alone, because the block may still carry the mode of an
  // earlier statement.
  if (flags & FOR_SF_ERR)
    u->return_flags |= ret_err;
  else
    u->return_flags &= static_cast<std::uint8_t>(~ret_err);
  u->stmt->iomsg = b.iomsg;
  u->stmt->iomsg_length = b.iomsg ? b.iomsg_len : 0;
}

// An error before any unit could be taken.
std::int32_t report_without_unit(std::int32_t code, std::int32_t unit, std::uint64_t flags,
                                 const for_open_block& b) {
  // With no unit block to hold the return mode and IOMSG=, both are passed directly.
  return for__io_error_no_unit(code, unit, (flags & FOR_SF_ERR) ? ret_err : 0, b.iomsg,
                               b.iomsg ? b.iomsg_len : 0);
}

// A NEWUNIT number of a failed OPEN goes back: the block the attempt left is removed and a
// number of the bitmap is freed.
void give_back_newunit(std::int32_t unit) {
  // The block goes before the number, so that the number is not free for reuse while a leftover
  // block still answers to it.
  if (for_lub* b = zrt::units::find_lub(unit); b && !(b->conn_flags & conn_connected) && !b->lock)
    for__deallocate_lub(unit);
  for__free_newunit(unit);
}

}  // namespace

extern "C" {

// Walks the specifiers, draws a number for NEWUNIT=, takes the unit, then loops until it is
// connected or an error is reported. Errors before the unit is taken go through
// report_without_unit, later ones through fail or for__stmt_error. Returns 0 or what the error
// routine returns.
std::int32_t for_open(for_iocb* iocb, std::int32_t unit, std::uint64_t flags,
                      const std::uint8_t* list, const std::uint64_t* values) {
  for_open_block b;
  // Zero and null mean "not given" throughout the block, so it must be cleared before the walk.
  std::memset(&b, 0, sizeof b);
  // A walk error is held back rather than returned, so that it can be reported through the unit
  // once that is taken.
  const int walk_error = list ? walk_specifiers(list, values, &b) : 0;
  const bool async = walk_error == 0 && b.asynchronous == zrt::open_value::value_yes;

  std::int32_t kind = async ? for_kind_open_async : for_kind_open;
  bool newunit = false;
  if (b.newunit) {
    if (int rc = for__allocate_newunit(&unit, static_cast<std::int32_t>(b.newunit_type)); rc != 0)
      return report_without_unit(rc, unit, flags, b);
    newunit = true;
    std::int32_t err = 0;
    // Only the lower bound is tested because NEWUNIT numbers are negative: -128 fits a one-byte
    // variable, -129 is an overflow.
    if ((b.newunit_type == FOR_TYPE_INT1 && unit < -128) ||
        (b.newunit_type == FOR_TYPE_INT2 && unit < -32768))
      err = zrt::err::integer_overflow;
    else if (b.file == nullptr && b.status != zrt::open_value::status_scratch)
      err = zrt::err::newunit_needs_file;
    if (err != 0) {
      for__free_newunit(unit);
      return report_without_unit(err, unit, flags, b);
    }
    kind = async ? for_kind_open_async_newunit : for_kind_open_newunit;
  }

  // Reports first and gives the number back afterwards, since the report still needs the block
  // that give_back_newunit may remove. newunit is captured by reference, so clearing it later also
  // stops the give-back.
  auto fail = [&](std::int32_t mode, std::int32_t code, for_lub* u) {
    const std::int32_t r = for__stmt_error(u, mode, code, code);
    if (newunit) give_back_newunit(unit);
    return r;
  };

  // An internal-file unit names no file: its block would be connected and never closed.
  if (unit == zrt::unit::internal)
    return report_without_unit(zrt::err::invalid_unit, unit, flags, b);
  for_lub* u = nullptr;
  if (int rc = for__acquire_lub(unit, &u, iocb, kind); rc != 0 || !u) {
    if (newunit) for__free_newunit(unit);
    return report_without_unit(rc != 0 ? rc : zrt::err::insufficient_memory, unit, flags, b);
  }
  // A unit that is already connected keeps its options for now; the re-OPEN rules in the loop
  // decide whether the connection stands.
  if (!(u->conn_flags & conn_connected))
    zrt::units::copy_statement_options(u, flags, option_scope_all);
  // Worked out here but reported inside the loop, where a duplicate file name and a walk error
  // take precedence over it.
  unsigned conversion = 0;
  const bool bad_conversion = zrt::units::conversion_kind(flags, &conversion) &&
                              conversion > zrt::units::max_conversion_kind;
  copy_statement(u, flags, b);

  // Lives outside the loop because b.file may point into it when for__open_proc reads the name.
  char chosen[261];
  bool retaken = false;
  for (;;) {
    if (u->return_flags & ret_define_file) return fail(1, zrt::err::duplicate_file_spec, u);
    if (walk_error != 0) return fail(1, walk_error, u);
    if (bad_conversion) return fail(1, zrt::err::invalid_argument, u);
    if ((u->naming_flags & name_cmdline) && (unit == 5 || unit == 6) && precon_state(u) == 1)
      set_precon_state(u, 2);
    if (u->conn_flags & conn_connected) {
      // 0 means the existing connection stays, -1 that the unit was closed to be connected anew,
      // and anything else is an error code.
      const int r = zrt::units::reopen_proc_named(&b, u, chosen);
      if (r == 0) {
        if (const int c = for__check_reopen_specifiers(&b, u); c != 0) return fail(1, c, u);
        newunit = false;  // a connected unit is never a fresh number
        break;
      }
      if (r != -1) {
        // A failed close of the old file reset the block: the statement's modes again.
        copy_statement(u, flags, b);
        return fail(1, r, u);
      }
      // Another file: the unit was closed and its block reset; connect it again.
      u->unit = unit;
      zrt::units::copy_statement_options(u, flags, option_scope_all);
      copy_statement(u, flags, b);
      // A non-empty name replaces the one in the block; otherwise the FILE= of the statement
      // stands.
      if (chosen[0] != '\0') {
        b.file = chosen;
        b.file_len = std::strlen(chosen);
      }
    } else if (async && !u->lock && precon_state(u) == 0 && !retaken) {
      // A block left by an earlier statement has no lock record: take the unit afresh so
      // that the asynchronous kind gives it one.
      retaken = true;
      if (const int rc = for__deallocate_lub(unit); rc != 0) return fail(0, rc, u);
      // The old pointer refers to a removed block and must not be used if the next call fails.
      u = nullptr;
      if (int rc = for__acquire_lub(unit, &u, iocb, kind); rc != 0 || !u) {
        if (newunit) for__free_newunit(unit);
        return report_without_unit(rc != 0 ? rc : zrt::err::insufficient_memory, unit, flags, b);
      }
      // Options and modes were held in the removed block, so the new one needs them again before
      // the loop restarts; retaken keeps this branch from running twice.
      zrt::units::copy_statement_options(u, flags, option_scope_all);
      copy_statement(u, flags, b);
      continue;
    }
    if (!(u->conn_flags & conn_connected)) {
      // Reached by a fresh unit and by one just closed for another file. The platform open leaves
      // discarding a failed unit to its caller; this is the one error raised with mode 2.
      if (const int rc = for__open_proc(&b, u); rc != 0) return fail(2, rc, u);
    }
    break;
  }

  // The return mode and the IOMSG= address belong to this statement alone. They are cleared before
  // the release, while the unit is still held, so that a later statement does not write its
  // message into this caller's variable.
  u->return_flags &= static_cast<std::uint8_t>(~(ret_err | ret_end | ret_eof_hit));
  u->mode_flags &= static_cast<std::uint8_t>(~mode_pending_tab);
  u->stmt->iomsg = nullptr;
  u->stmt->iomsg_length = 0;
  // Doesn't go through fail: the unit is connected by now, so a NEWUNIT number is not given back.
  if (const int rc = for__release_lub(unit); rc != 0) return for__stmt_error(u, 0, rc, rc);
  // Written last, so a failed OPEN leaves the program's variable untouched. The narrowing casts
  // lose nothing, because numbers too low for one or two bytes were refused earlier.
  if (b.newunit && newunit) {
    switch (b.newunit_type) {
      case FOR_TYPE_INT1:
        *static_cast<std::int8_t*>(b.newunit) = static_cast<std::int8_t>(unit);
        break;
      case FOR_TYPE_INT2:
        *static_cast<std::int16_t*>(b.newunit) = static_cast<std::int16_t>(unit);
        break;
      case FOR_TYPE_INT4:
        *static_cast<std::int32_t*>(b.newunit) = unit;
        break;
      case FOR_TYPE_INT8:
        *static_cast<std::int64_t*>(b.newunit) = unit;
        break;
      default:
        for__issue_diagnostic(8, 2, "for_open", __LINE__);
        break;
    }
  }
  return 0;
}

}  // extern "C"
