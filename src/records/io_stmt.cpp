// Steps every READ and WRITE entry shares: return modes, the keyword walk, the option copy
// into a unit that is not yet connected, and the error exit chosen by the lock record.
#include <cstring>

#include "core/diagnostics.h"
#include "core/io_error.h"
#include "core/runtime.h"
#include "records/for_desc_item.h"
#include "units/for_aio.h"
#include "units/for_keyword_value.h"
#include "units/for_nt_open_proc.h"
#include "units/units.h"

using namespace zrt::lub;

namespace {

constexpr std::uint64_t sf(int n) { return std::uint64_t{1} << n; }

void set_if(std::uint8_t& byte, std::uint8_t mask, bool on) {
  byte = static_cast<std::uint8_t>(on ? (byte | mask) : (byte & ~mask));
}

struct keyword {
  std::uint8_t type;
  std::uint8_t code;
};
constexpr keyword k_order[8] = {{56, FOR_KW_IOMSG},   {11, FOR_KW_POS},   {56, FOR_KW_BLANK},
                                {56, FOR_KW_DECIMAL}, {56, FOR_KW_DELIM}, {56, FOR_KW_PAD},
                                {56, FOR_KW_ROUND},   {56, FOR_KW_SIGN}};

}  // namespace

extern "C" {

void for__set_return_modes(for_lub* u, std::uint64_t flags, bool eor) {
  set_if(u->return_flags, ret_err, flags & sf(0));
  set_if(u->return_flags, ret_end, flags & sf(1));
  set_if(u->return_flags, ret_eor, eor && (flags & sf(21)));
  set_if(u->status_flags, st_iomsg_present, flags & sf(25));
  u->iomsg = nullptr;
  u->iomsg_length = 0;
  u->pos_request = u->current_pos;
  if (flags & sf(31)) {
    if (flags & sf(37)) u->override_flags |= ovr_list_input_alt;
  }
}

int for__apply_io_keywords(for_lub* u, std::uint64_t flags, const std::uint8_t* list,
                           const std::uint64_t* values, std::int32_t* iostat) {
  *iostat = 0;
  if (!(flags & sf(31)) || !(flags & sf(36)) || list == nullptr) return 0;
  const std::uint8_t* e = list;
  const std::uint64_t* v = values;
  for (const keyword& k : k_order) {
    if (e[0] != k.type || e[2] != k.code) continue;
    for_io_item item;
    for_io_shape shape;
    std::int32_t code = 0;
    if (const int r = for__next_spec_item(&e, &v, &item, &shape, &code)) {
      *iostat = r;
      return r;
    }
    const char* text = static_cast<const char*>(item.address);
    const auto len = static_cast<std::int32_t>(item.byte_length);
    if (k.code == FOR_KW_IOMSG) {
      u->iomsg = const_cast<char*>(text);
      u->iomsg_length = item.byte_length;
      continue;
    }
    if (k.code == FOR_KW_POS) {
      std::int64_t pos = 0;
      if (item.address) std::memcpy(&pos, item.address, sizeof pos);
      if (!(u->conn_flags & conn_connected)) {
        *iostat = 109;
        return 109;
      }
      if (!(u->access_flags & acc_stream)) {
        *iostat = 31;
        return 110;
      }
      if (pos < 1) {
        *iostat = 111;
        return 111;
      }
      u->pos_request = pos - 1;
      continue;
    }
    std::int64_t value = 0;
    if (const int r = for__lookup_keyword_value(text, len, k.code, &value, for_kw_ctx_io)) {
      *iostat = r;
      return r;
    }
    switch (k.code) {
      case FOR_KW_BLANK:
        u->override_flags |= ovr_blank;
        set_if(u->access_flags, acc_blank_null, value == 2);
        break;
      case FOR_KW_DECIMAL:
        u->override_flags |= ovr_decimal;
        u->decimal = static_cast<std::uint8_t>(value);
        break;
      case FOR_KW_DELIM:
        u->override_flags |= ovr_delim;
        u->delim = value == 1 ? '\'' : value == 3 ? '"' : 0;
        break;
      case FOR_KW_PAD:
        u->override_flags |= ovr_pad;
        // PAD='YES' counts only under the calling program's option.
        set_if(u->mode_flags, mode_pad_yes, value == 2 && (flags & sf(18)));
        break;
      case FOR_KW_ROUND:
        u->override_flags |= ovr_round;
        u->round = static_cast<std::uint8_t>(value);
        break;
      case FOR_KW_SIGN:
        u->override_flags |= ovr_sign;
        u->sign = static_cast<std::uint8_t>(value);
        break;
      default:
        break;
    }
  }
  if (e[0] != 1) {
    for__issue_diagnostic(8, 2, "for_desc_item", __LINE__);
    *iostat = 8;
    return 8;
  }
  return 0;
}

int for__copy_unit_options(for_lub* u, std::uint64_t flags, bool unformatted) {
  if (u->unit == -5) return 0;
  if (!(flags & sf(31))) flags &= 0xFFFFFFFFu;
  set_if(u->option_flags, opt_cc_fortran_tty, flags & sf(7));
  set_if(u->option_flags, opt_pad_allowed, flags & sf(18));
  set_if(u->option_flags, opt_alt_defaults, flags & sf(27));
  set_if(u->option_flags, opt_specific_open_msgs, flags & sf(27));
  set_if(u->naming_flags, name_relative, flags & sf(27));
  set_if(u->naming_flags, name_cmdline, flags & sf(28));
  set_if(u->option_flags, opt_alt_list_widths, flags & sf(29));
  set_if(u->option_flags, opt_byte_blocked, flags & sf(29));
  set_if(u->option_flags, opt_logical_true_one, flags & sf(30));
  set_if(u->conn_flags, conn_minus_zero, flags & sf(32));
  set_if(u->naming_flags, name_own_file_position, flags & sf(33));
  u->conn_flags = static_cast<std::uint8_t>((u->conn_flags & ~conn_cc_mask) |
                                            (((flags >> 34) & 3) << conn_cc_shift));
  set_if(u->override_flags, ovr_list_g_alt, flags & sf(39));
  set_if(u->buffer_flags, buf_buffer_stdout, flags & sf(41));
  if (flags & sf(42)) u->buffer_flags |= buf_no_wrap_margin;
  if (unformatted) {
    const unsigned kind = static_cast<unsigned>((flags >> 8) & 0xFF);
    const bool has_kind = kind != 0 && kind != 255;
    if (has_kind && kind > 6) return 48;
    set_if(u->io_flags, io_byte_swap, flags & sf(16));
    if ((flags & sf(16)) || has_kind) {
      u->io_flags |= io_convert_given;
      u->convert_kind = static_cast<std::int8_t>(has_kind ? kind : 0);
    }
  }
  return 0;
}

std::int32_t for__stmt_error(for_lub* u, std::int32_t mode, std::int32_t message,
                             std::int32_t iostat) {
  if (u->lock == nullptr) return for__io_error(mode, message, iostat, u);
  if (u->lock->flags & for_lock_worker) {
    u->lock->result = message;
    u->lock->result2 = iostat;
    if (u->iocb) u->iocb->lub = nullptr;
    u->iocb = nullptr;
    return message;
  }
  return for__io_error_locked(u, -1, u->return_flags & (ret_err | ret_end | ret_eor), message,
                              iostat);
}

std::int32_t for__acquire_failed(std::int32_t unit, std::int32_t code, std::uint64_t flags,
                                 const std::uint8_t* kw, const std::uint64_t* values) {
  if (!(flags & sf(0))) {
    for__issue_diagnostic(code, 2, unit, "unknown");
    return code;
  }
  const bool keywords = (flags & sf(31)) && (flags & sf(36)) && kw;
  if (keywords && kw[0] == 56 && kw[2] == FOR_KW_IOMSG) {
    for_lub* carrier = nullptr;
    if (for__allocate_lub(unit, &carrier) != 0 || carrier == nullptr) return code;
    carrier->iomsg = reinterpret_cast<char*>(values[1]);
    carrier->iomsg_length = static_cast<std::uint32_t>(values[0]);
    carrier->return_flags |= ret_err;
    const std::int32_t r = for__io_error(0, code, code, carrier);
    if (carrier->fmt_state) for__vm_free(carrier->fmt_state);
    for__vm_free(carrier);
    return r;
  }
  return code & 0xFFFF;
}

std::int32_t for__start_io_statement(std::int32_t unit, for_iocb* iocb, std::int32_t kind,
                                     std::uint64_t flags, const std::uint8_t* kw,
                                     const std::uint64_t* values, bool unformatted, bool eor,
                                     std::int32_t access, std::int32_t status, std::int32_t form,
                                     for_lub** out) {
  *out = nullptr;
  for_lub* u = nullptr;
  if (const int r = for__acquire_lub(unit, &u, iocb, kind); r != 0 || u == nullptr)
    return for__acquire_failed(unit, r ? r : 41, flags, kw, values);
  for__set_return_modes(u, flags, eor);
  if (flags & sf(31)) {
    std::int32_t iostat = 0;
    if (const int r = for__apply_io_keywords(u, flags, kw, values, &iostat))
      return for__stmt_error(u, 1, r, iostat);
  }
  if (!(u->conn_flags & conn_connected)) {
    if (const int r = for__copy_unit_options(u, flags, unformatted))
      return for__stmt_error(u, 1, r, r);
    if (const int r = for__open_default_unit(u, access, status, form))
      return for__stmt_error(u, 2, r, r);
  }
  *out = u;
  return 0;
}

}  // extern "C"
