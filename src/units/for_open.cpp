// The OPEN statement: specifier walk, NEWUNIT, taking the unit, the statement options and
// the hand-over to the platform open or to the re-OPEN rules.
#include "units/for_open.h"

#include <cstring>

#include "core/diagnostics.h"
#include "core/io_error.h"
#include "core/runtime.h"
#include "records/for_desc_item.h"
#include "units/for_aio.h"
#include "units/for_keyword_value.h"
#include "units/for_nt_open_proc.h"
#include "units/units.h"
#include "zorbelrt/units.h"

using namespace zrt::lub;

namespace {

constexpr int k_type_character = 56;
constexpr int k_type_int8 = 11;

constexpr std::int32_t k_err_define_file = 21;
constexpr std::int32_t k_err_invalid_unit = 32;
constexpr std::int32_t k_err_invalid_arg = 48;
constexpr std::int32_t k_unit_internal = -5;
constexpr std::int32_t k_err_newunit_specs = 117;
// Conversion kinds of the statement flags: 1 VAXG .. 6 FGX.
constexpr unsigned max_convert_kind = 6;
constexpr std::int32_t k_err_overflow = 550;

std::int64_t value8(const for_io_item& it) {
  std::int64_t v = 0;
  if (it.address) std::memcpy(&v, it.address, sizeof v);
  return v;
}

// A text given as a zero-terminated string: its address is the item's 8-byte value.
void store_c_text(const for_io_item& it, const char** text, std::uint64_t* len) {
  const char* p = reinterpret_cast<const char*>(value8(it));
  *text = p;
  *len = p ? std::strlen(p) : 0;
}

std::int64_t* lookup_slot(for_open_block* b, int code) {
  switch (code) {
    case 2:
      return &b->access;
    case 6:
      return &b->blank;
    case 8:
      return &b->carriage_control;
    case 12:
      return &b->dispose;
    case 15:
      return &b->form;
    case 18:
      return &b->organization;
    case 23:
      return &b->record_type;
    case 26:
      return &b->status;
    case 52:
      return &b->convert;
    case 58:
      return &b->action;
    case 59:
      return &b->delim;
    case 60:
      return &b->pad;
    case 61:
      return &b->position;
    case 67:
      return &b->mode;
    case 68:
      return &b->share;
    case 71:
      return &b->buffered;
    case 75:
      return &b->asynchronous;
    case 81:
      return &b->round;
    case 82:
      return &b->decimal;
    case 83:
      return &b->sign;
    case 84:
      return &b->encoding;
    default:
      return nullptr;
  }
}

// One entry that is not a looked-up character value.  0, or 48 for a code OPEN does not know.
int store_plain(for_open_block* b, int code, const for_io_item& it, bool character) {
  switch (code) {
    case 10:
      if (character)
        b->defaultfile = static_cast<const char*>(it.address), b->defaultfile_len = it.byte_length;
      else
        store_c_text(it, &b->defaultfile, &b->defaultfile_len);
      return 0;
    case 13:
    case 43:
      if (character)
        b->file = static_cast<const char*>(it.address), b->file_len = it.byte_length;
      else
        store_c_text(it, &b->file, &b->file_len);
      return 0;
    case 69:
      if (character) {
        b->title = static_cast<const char*>(it.address);
        b->title_len = static_cast<std::uint32_t>(it.byte_length);
      } else {
        store_c_text(it, &b->title, &b->title_len);
        b->title_len = static_cast<std::uint32_t>(b->title_len);
      }
      return 0;
    case 78:
      b->iomsg = static_cast<char*>(it.address);
      b->iomsg_len = it.byte_length;
      return 0;
    default:
      break;
  }
  if (character) {
    // A character value where only a number or an address can stand.
    for__issue_diagnostic(8, 2, "for_open", __LINE__);
    return k_err_invalid_arg;
  }
  if (std::int64_t* slot = lookup_slot(b, code)) {
    *slot = value8(it);
    if (code == 52 && *slot == 0) *slot = 9;
    return 0;
  }
  switch (code) {
    case 4:
      b->associate_var = static_cast<std::uint64_t>(value8(it));
      b->associate_type = it.type_code;
      return 0;
    case 5:
      b->associate_var = reinterpret_cast<std::uint64_t>(it.address);
      b->associate_type = it.type_code;
      return 0;
    case 20:
      b->readonly = value8(it);
      return 0;
    case 21:
      if (it.type_code == k_type_int8) {
        b->recl = value8(it);
      } else {
        std::int32_t v = 0;
        if (it.address) std::memcpy(&v, it.address, sizeof v);
        b->recl = v;
      }
      return 0;
    case 25:
      b->shared = value8(it);
      return 0;
    case 49:
      b->maxrec = value8(it);
      return 0;
    case 50:
      b->blocksize = value8(it);
      return 0;
    case 51:
      b->buffercount = value8(it);
      return 0;
    case 54:
    case 55:
    case 56:
      b->reserved[code - 54] = value8(it);
      return 0;
    case 57:
      b->useropen = reinterpret_cast<std::uint64_t>(it.address);
      return 0;
    case 65:
      b->recl = value8(it);
      b->recl_8byte = 1;
      return 0;
    case 66:
      b->iofocus = value8(it);
      b->iofocus_given = 1;
      return 0;
    case 72:
      b->noshared = value8(it);
      return 0;
    case 86:
      b->newunit = it.address;
      b->newunit_type = it.type_code;
      return 0;
    default:
      return k_err_invalid_arg;
  }
}

// Walks the specifier list into the block; 0 or the walk's error (45, 48, a heap error).
int walk_specifiers(const std::uint8_t* list, const std::uint64_t* values, for_open_block* b) {
  for (;;) {
    for_io_item it{};
    for_io_shape shape{};
    std::int32_t code = 0;
    if (const int rc = for__next_spec_item(&list, &values, &it, &shape, &code); rc != 0) return rc;
    if (it.type_code == 1) return 0;
    if (code < 2 || code > 86) return k_err_invalid_arg;
    const bool character = it.type_code == k_type_character;
    if (character && lookup_slot(b, code) != nullptr) {
      std::int64_t v = 0;
      const int rc = for__lookup_keyword_value(static_cast<const char*>(it.address),
                                               static_cast<std::int32_t>(it.byte_length), code, &v,
                                               for_kw_ctx_open);
      if (rc != 0) {
        if (rc == 45 && b->iomsg == nullptr) {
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

// The statement options of the calling program unit, copied into a unit that is not yet
// connected; a connected unit keeps those it was connected with.
void copy_options(for_lub* u, std::uint64_t flags) {
  auto bit = [&](int n) {
    return n >= 32 && !(flags & (1ull << 31)) ? false : ((flags >> n) & 1) != 0;
  };
  auto put = [](std::uint8_t& field, std::uint8_t mask, bool on) {
    field = static_cast<std::uint8_t>(on ? (field | mask) : (field & ~mask));
  };
  put(u->option_flags, opt_skip_env_names, bit(7));
  put(u->option_flags, opt_pad_allowed, bit(18));
  put(u->option_flags, opt_bit26, bit(26));
  put(u->option_flags, opt_alt_defaults, bit(27));
  put(u->option_flags, opt_specific_open_msgs, bit(27));
  put(u->naming_flags, name_relative, bit(27));
  put(u->naming_flags, name_cmdline, bit(28));
  put(u->option_flags, opt_alt_list_widths, bit(29));
  put(u->option_flags, opt_bit29_high, bit(29));
  put(u->option_flags, opt_bit30, bit(30));
  put(u->conn_flags, conn_bit32, bit(32));
  put(u->naming_flags, name_buffered_default, bit(33));
  u->conn_flags = static_cast<std::uint8_t>(
      (u->conn_flags & ~conn_cc_mask) | ((bit(34) ? 1 : 0) | (bit(35) ? 2 : 0)) << conn_cc_shift);
  put(u->override_flags, ovr_bit39, bit(39));
  put(u->buffer_flags, buf_buffer_stdout, bit(41));
  if (bit(42)) u->buffer_flags |= buf_no_wrap_margin;
  put(u->io_flags, io_byte_swap, bit(16));
  // 255 stands for no kind, like 0; kinds past the last known one were refused already.
  const auto kind = static_cast<std::uint8_t>(flags >> 8);
  const bool has_kind = kind != 0 && kind != 255;
  if (bit(16) || has_kind) {
    u->io_flags |= io_convert_given;
    u->convert_kind = static_cast<std::int8_t>(has_kind && kind <= max_convert_kind ? kind : 0);
  }
}

// Return mode and IOMSG= of this statement: every OPEN sets them, connected or not.
void copy_statement(for_lub* u, std::uint64_t flags, const for_open_block& b) {
  if (flags & 1)
    u->return_flags |= ret_err;
  else
    u->return_flags &= static_cast<std::uint8_t>(~ret_err);
  u->iomsg = b.iomsg;
  u->iomsg_length = b.iomsg ? b.iomsg_len : 0;
}

// An error before any unit could be taken.
std::int32_t report_without_unit(std::int32_t code, std::int32_t unit, std::uint64_t flags,
                                 const for_open_block& b) {
  if (!(flags & 1)) {
    for__issue_diagnostic(static_cast<std::uint32_t>(code), 2, unit, "unknown");
    return code;
  }
  if (!b.iomsg || b.iomsg_len == 0) return code;
  // The carrier is a plain block even for the internal-file unit, which would get a
  // transfer state of its own.
  for_lub* carrier = nullptr;
  if (for__allocate_lub(unit == k_unit_internal ? 0 : unit, &carrier) != 0 || !carrier) return code;
  carrier->unit = unit;
  carrier->return_flags |= ret_err;
  carrier->iomsg = b.iomsg;
  carrier->iomsg_length = b.iomsg_len;
  const std::int32_t r = for__io_error(0, code, code, carrier);
  for__vm_free(carrier);
  return r;
}

// A NEWUNIT number of a failed OPEN goes back: the block the attempt left is removed and a
// number of the bitmap is freed.
void give_back_newunit(std::int32_t unit) {
  if (for_lub* b = zrt::units::find_lub(unit); b && !(b->conn_flags & conn_connected) && !b->lock)
    for__deallocate_lub(unit);
  for__free_newunit(unit);
}

}  // namespace

extern "C" {

std::int32_t for__unit_error_exit(std::int32_t mode, std::int32_t code, for_lub* u) {
  if (!u->lock) return for__io_error(mode, code, code, u);
  if (mode == 2) {
    // A unit with a lock record is reported by its locked form, which takes nothing back:
    // what the failed connection made is given back here, the statement's modes kept.
    const std::uint8_t modes = u->return_flags & (ret_err | ret_end | ret_eor);
    char* const iomsg = u->iomsg;
    const auto iomsg_length = u->iomsg_length;
    zrt::units::discard_failed_connection(u, true);
    u->return_flags |= modes;
    u->iomsg = iomsg;
    u->iomsg_length = iomsg_length;
  }
  if (u->lock->flags & for_lock_worker) {
    u->lock->result = code;
    u->lock->result2 = code;
    if (u->iocb && u->iocb->lub == u) u->iocb->lub = nullptr;
    u->iocb = nullptr;
    return code;
  }
  return for__io_error_locked(u, -1, u->return_flags & (ret_err | ret_end | ret_eor), code, code);
}

std::int32_t for_open(for_iocb* iocb, std::int32_t unit, std::uint64_t flags,
                      const std::uint8_t* list, const std::uint64_t* values) {
  for_open_block b;
  std::memset(&b, 0, sizeof b);
  const int walk_error = list ? walk_specifiers(list, values, &b) : 0;
  const bool async = walk_error == 0 && b.asynchronous == 2;

  std::int32_t kind = async ? for_kind_open_async : for_kind_open;
  bool newunit = false;
  if (b.newunit) {
    if (int rc = for__allocate_newunit(&unit, static_cast<std::int32_t>(b.newunit_type)); rc != 0)
      return report_without_unit(rc, unit, flags, b);
    newunit = true;
    std::int32_t err = 0;
    if ((b.newunit_type == 5 && unit < -128) || (b.newunit_type == 7 && unit < -32768))
      err = k_err_overflow;
    else if (b.file == nullptr && b.status != 3)
      err = k_err_newunit_specs;
    if (err != 0) {
      for__free_newunit(unit);
      return report_without_unit(err, unit, flags, b);
    }
    kind = async ? for_kind_open_async_newunit : for_kind_open_newunit;
  }

  auto fail = [&](std::int32_t mode, std::int32_t code, for_lub* u) {
    const std::int32_t r = for__unit_error_exit(mode, code, u);
    if (newunit) give_back_newunit(unit);
    return r;
  };

  // An internal-file unit names no file: its block would be connected and never closed.
  if (unit == k_unit_internal) return report_without_unit(k_err_invalid_unit, unit, flags, b);
  for_lub* u = nullptr;
  if (int rc = for__acquire_lub(unit, &u, iocb, kind); rc != 0 || !u) {
    if (newunit) for__free_newunit(unit);
    return report_without_unit(rc != 0 ? rc : 41, unit, flags, b);
  }
  if (!(u->conn_flags & conn_connected)) copy_options(u, flags);
  copy_statement(u, flags, b);

  char chosen[261];
  bool retaken = false;
  for (;;) {
    if (u->return_flags & ret_define_file) return fail(1, k_err_define_file, u);
    if (walk_error != 0) return fail(1, walk_error, u);
    if (const unsigned k = (flags >> 8) & 0xFF; k > max_convert_kind && k != 255)
      return fail(1, k_err_invalid_arg, u);
    if ((u->naming_flags & name_cmdline) && (unit == 5 || unit == 6) && precon_state(u) == 1)
      set_precon_state(u, 2);
    if (u->conn_flags & conn_connected) {
      const int r = zrt::units::reopen_proc_named(&b, u, chosen);
      if (r == 0) {
        if (const int c = for__check_reopen_specifiers(&b, u); c != 0) return fail(1, c, u);
        newunit = false;  // a connected unit is never a fresh number
        break;
      }
      if (r != -1) return fail(1, r, u);
      // Another file: the unit was closed and its block reset; connect it again.
      u->unit = unit;
      copy_options(u, flags);
      copy_statement(u, flags, b);
      if (chosen[0] != '\0') {
        b.file = chosen;
        b.file_len = std::strlen(chosen);
      }
    } else if (async && !u->lock && precon_state(u) == 0 && !retaken) {
      // A block left by an earlier statement has no lock record: take the unit afresh so
      // that the asynchronous kind gives it one.
      retaken = true;
      if (const int rc = for__deallocate_lub(unit); rc != 0) return fail(0, rc, u);
      u = nullptr;
      if (int rc = for__acquire_lub(unit, &u, iocb, kind); rc != 0 || !u) {
        if (newunit) for__free_newunit(unit);
        return report_without_unit(rc != 0 ? rc : 41, unit, flags, b);
      }
      copy_options(u, flags);
      copy_statement(u, flags, b);
      continue;
    }
    if (!(u->conn_flags & conn_connected)) {
      if (const int rc = for__open_proc(&b, u); rc != 0) return fail(2, rc, u);
    }
    break;
  }

  u->return_flags &= static_cast<std::uint8_t>(~(ret_err | ret_end | ret_eof_hit));
  u->mode_flags &= static_cast<std::uint8_t>(~mode_pending_tab);
  u->iomsg = nullptr;
  u->iomsg_length = 0;
  if (const int rc = for__release_lub(unit); rc != 0) return for__unit_error_exit(0, rc, u);
  if (b.newunit && newunit) {
    switch (b.newunit_type) {
      case 5:
        *static_cast<std::int8_t*>(b.newunit) = static_cast<std::int8_t>(unit);
        break;
      case 7:
        *static_cast<std::int16_t*>(b.newunit) = static_cast<std::int16_t>(unit);
        break;
      case 9:
        *static_cast<std::int32_t*>(b.newunit) = unit;
        break;
      case 11:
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

namespace zrt::units {
void copy_open_options(for_lub* u, std::uint64_t flags) { copy_options(u, flags); }
}  // namespace zrt::units
