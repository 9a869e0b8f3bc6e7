// The statement start every READ and WRITE entry goes through, and its steps: return modes,
// the keyword walk, the option copy into a unit that is not yet connected, the implicit
// connection and the connection checks; and the error exit every failing statement leaves by.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/diagnostics.h"
#include "core/io_error.h"
#include "core/runtime.h"
#include "records/for_desc_item.h"
#include "units/for_aio.h"
#include "units/for_close.h"
#include "units/for_keyword_value.h"
#include "units/for_nt_open_proc.h"
#include "units/stmt_options.h"
#include "units/units.h"
#include "platform/connection.h"
#include "platform/platform.h"
#include "records/fmt_record.h"
#include "records/records.h"

using namespace zrt::lub;

namespace {

void set_if(std::uint8_t& byte, std::uint8_t mask, bool on) {
  byte = static_cast<std::uint8_t>(on ? (byte | mask) : (byte & ~mask));
}

struct keyword {
  std::uint8_t type;
  std::uint8_t code;
};
constexpr keyword k_order[8] = {
    {FOR_TYPE_CHARACTER, FOR_KW_IOMSG}, {FOR_TYPE_INT8, FOR_KW_POS},
    {FOR_TYPE_CHARACTER, FOR_KW_BLANK}, {FOR_TYPE_CHARACTER, FOR_KW_DECIMAL},
    {FOR_TYPE_CHARACTER, FOR_KW_DELIM}, {FOR_TYPE_CHARACTER, FOR_KW_PAD},
    {FOR_TYPE_CHARACTER, FOR_KW_ROUND}, {FOR_TYPE_CHARACTER, FOR_KW_SIGN}};

// The first connection check that fails: its message and IOSTAT value.
bool check_connection(const for_stmt_desc& d, const for_lub* u, std::int32_t* message,
                      std::int32_t* iostat) {
  auto fail = [&](std::int32_t m, std::int32_t i) {
    *message = m;
    *iostat = i;
    return true;
  };
  if (zrt::io::detail::usual_connection(d, u)) return false;
  if ((d.checks & stmt_check_writable) && (u->conn_flags & conn_readonly)) return fail(47, 47);
  if ((d.checks & stmt_check_not_keyed) && (u->access_flags & acc_keyed)) return fail(31, 31);
  // A child transfer writes through its parent, whatever the parent's form.
  if ((d.checks & stmt_check_formatted) && !(u->open_flags & open_formatted) &&
      u->unit != zrt::unit::internal && u->child_depth == 0)
    return fail(257, 31);
  if ((d.checks & stmt_check_unformatted) && (u->open_flags & open_formatted)) return fail(256, 31);
  if ((d.checks & stmt_check_sequential) && (u->access_flags & acc_direct) &&
      !(u->option_flags & opt_alt_defaults) &&
      !((d.checks & stmt_check_child_exempt) && u->child_depth != 0))
    return fail(259, 31);
  if ((d.checks & stmt_check_no_format_keywords) &&
      (u->override_flags & (ovr_decimal | ovr_delim | ovr_round | ovr_sign)))
    return fail(114, 114);
  if ((d.checks & stmt_check_no_input_keywords) &&
      (u->override_flags & (ovr_blank | ovr_decimal | ovr_pad | ovr_round)))
    return fail(114, 114);
  return false;
}

// The option copy of a new connection with the statement's own extra rows; 0 or 48.
int copy_options(for_lub* u, std::uint64_t flags, bool unformatted, std::uint8_t scopes) {
  if (u->unit == zrt::unit::internal) return 0;
  unsigned kind = 0;
  if (unformatted && zrt::units::conversion_kind(flags, &kind) && kind > 6)
    return zrt::err::invalid_argument;
  if (unformatted) scopes |= option_scope_conversion;
  zrt::units::copy_statement_options(u, flags, scopes);
  return 0;
}

}  // namespace

extern "C" {

void for__set_return_modes(for_lub* u, std::uint64_t flags, bool eor) {
  zrt::io::detail::set_return_modes(u, flags, eor);
}

int for__apply_io_keywords(for_lub* u, std::uint64_t flags, const std::uint8_t* list,
                           const std::uint64_t* values, std::int32_t* iostat, const char* source) {
  *iostat = 0;
  if (!(flags & FOR_SF_UPPER_VALID) || !(flags & FOR_SF_KEYWORDS) || list == nullptr) return 0;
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
      u->stmt->iomsg = const_cast<char*>(text);
      u->stmt->iomsg_length = item.byte_length;
      continue;
    }
    if (k.code == FOR_KW_POS) {
      std::int64_t pos = 0;
      if (item.address) std::memcpy(&pos, item.address, sizeof pos);
      if (!(u->conn_flags & conn_connected)) {
        *iostat = zrt::err::stream_unopened_unit;
        return zrt::err::stream_unopened_unit;
      }
      if (!(u->access_flags & acc_stream)) {
        *iostat = zrt::err::mixed_access;
        return zrt::err::stream_not_allowed;
      }
      if (pos < 1) {
        *iostat = zrt::err::bad_pos_value;
        return zrt::err::bad_pos_value;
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
        set_if(u->mode_flags, mode_pad_yes, value == 2 && (flags & FOR_SF_PAD_ALLOWED));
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
  if (e[0] != FOR_TYPE_END_LIST) {
    for__issue_diagnostic(8, 2, source, __LINE__);
    *iostat = 8;
    return 8;
  }
  return 0;
}

int for__copy_unit_options(for_lub* u, std::uint64_t flags, bool unformatted) {
  return copy_options(u, flags, unformatted, 0);
}

std::int32_t for__acquire_failed(std::int32_t unit, std::int32_t code, std::uint64_t flags,
                                 const std::uint8_t* kw, const std::uint64_t* values) {
  // Only an IOMSG= that is the first keyword is found without a unit to walk into.
  char* iomsg = nullptr;
  std::uint64_t iomsg_length = 0;
  if ((flags & FOR_SF_UPPER_VALID) && (flags & FOR_SF_KEYWORDS) && kw &&
      kw[0] == FOR_TYPE_CHARACTER && kw[2] == FOR_KW_IOMSG) {
    iomsg = reinterpret_cast<char*>(values[1]);
    iomsg_length = static_cast<std::uint32_t>(values[0]);
  }
  const std::uint8_t modes = (flags & FOR_SF_ERR) ? ret_err : 0;
  return for__io_error_no_unit(code, unit, modes, iomsg, iomsg_length);
}

}  // extern "C"

namespace {

// The start from the connection on: a unit not yet connected is connected by default, then
// the description's hook and connection checks.
std::int32_t connect_and_check(const for_stmt_desc& d, for_lub* u, std::uint64_t flags,
                               const std::uint8_t* kw, const std::uint64_t* values, for_lub** out) {
  std::int32_t iostat = 0;
  if (!(u->conn_flags & conn_connected) && u->unit != zrt::unit::internal) {
    u->record_flags &= static_cast<std::uint8_t>(~rec_area_ready);
    if (const int r = copy_options(u, flags, !d.formatted, d.option_scopes))
      return for__stmt_error(u, 1, r, r);
    // A connection that fails half-way is taken back (cleanup mode 2).
    if (const int r = for__open_default_unit(u, d.access, d.status, d.form))
      return for__stmt_error(u, 2, r, r);
    // The connection set its own modes: the statement's BLANK=, DECIMAL=, PAD= and the
    // rest count over them.
    if (const int r = for__apply_io_keywords(u, flags, kw, values, &iostat, d.source))
      return for__stmt_error(u, 1, r, iostat);
  }
  if (d.on_connected) d.on_connected(u, flags);
  std::int32_t message = 0;
  if (check_connection(d, u, &message, &iostat)) return for__stmt_error(u, 1, message, iostat);
  *out = u;
  return 0;
}

}  // namespace

namespace zrt::io {

std::int32_t start_statement_general(const for_stmt_desc* stmt, for_iocb* iocb, std::int32_t unit,
                                     std::uint64_t flags, const std::uint8_t* kw,
                                     const std::uint64_t* values, for_lub** out) {
  const for_stmt_desc& d = *stmt;
  *out = nullptr;
  flags = zrt::valid_flags(flags);
  // On an external-unit entry, unit -5 is the internal file a child transfer writes into.
  const std::int32_t take =
      !d.internal_file && unit == zrt::unit::internal ? zrt::unit::child_parent : unit;
  for_lub* u = for__acquire_held_lub(take, iocb, d.kind);
  // The short acquire takes no unit whose file has a console record left open, which is all
  // the formatted writers' hook looks for.
  const bool hook = d.on_acquired && !(u && d.on_acquired == zrt::records::fmt_write_acquired);
  if (!u) {
    if (const int r = for__acquire_lub(take, &u, iocb, d.kind); r != 0 || u == nullptr)
      return for__acquire_failed(unit, r ? r : zrt::err::insufficient_memory, flags, kw, values);
  }
  if (!d.keeps_ready_area) u->record_flags &= static_cast<std::uint8_t>(~rec_area_ready);
  if (hook) {
    std::int32_t result = 0;
    if (d.on_acquired(u, flags, &result)) return result;
  }
  detail::set_return_modes(u, flags, d.eor);
  const bool keywords = (flags & FOR_SF_UPPER_VALID) && (flags & FOR_SF_KEYWORDS) && kw;
  if (keywords) {
    std::int32_t iostat = 0;
    if (const int r = for__apply_io_keywords(u, flags, kw, values, &iostat, d.source))
      return for__stmt_error(u, 1, r, iostat);
  }
  return connect_and_check(d, u, flags, kw, values, out);
}

namespace detail {

std::int32_t start_unconnected(const for_stmt_desc* stmt, for_lub* u, std::uint64_t flags,
                               for_lub** out) {
  *out = nullptr;
  return connect_and_check(*stmt, u, flags, nullptr, nullptr, out);
}

std::int32_t start_unusual_connection(const for_stmt_desc* stmt, for_lub* u, for_lub** out) {
  *out = nullptr;
  std::int32_t message = 0, iostat = 0;
  if (check_connection(*stmt, u, &message, &iostat)) return for__stmt_error(u, 1, message, iostat);
  *out = u;
  return 0;
}

}  // namespace detail
}  // namespace zrt::io

extern "C" {

// POS= on a STREAM connection: held output goes out, then the file pointer moves.
int for__stream_position(for_lub* u) {
  if (u->pos_request == u->current_pos) return 0;
  if ((u->io_flags & io_out_buffered) && for__write_output(u, nullptr, 0) < 0)
    return zrt::err::write_failed;
  std::int64_t at = 0;
  if (!zrt::plat::seek_handle(u->handle, u->pos_request, 0, &at)) {
    u->os_error = zrt::plat::last_error();
    return zrt::err::write_failed;
  }
  u->current_pos = u->file_pos = u->pos_request;
  u->read_ahead_end = nullptr;
  u->record_length = 0;
  u->io_flags &= static_cast<std::uint8_t>(~io_read_ahead);
  if (u->shared_file) u->shared_file->marks[sf_nonadv_pending] = 0;
  return 0;
}

}  // extern "C"

// The error exit's unit side: what the report needs is taken from the unit before its
// clean-up; the specifiers' returns, the clean-up and the report follow.
namespace {

using zrt::io_error_report;

void append_cut(char* area, std::size_t size, const char* text) {
  const std::size_t used = std::strlen(area);
  if (used + 1 >= size) return;
  std::size_t n = std::strlen(text);
  if (n > size - 1 - used) n = size - 1 - used;
  std::memcpy(area + used, text, n);
  area[used + n] = '\0';
}

void build_file_text(for_lub* lub, char* area) {
  constexpr std::size_t size = io_error_report::file_text_size;
  area[0] = '\0';
  if (!lub->file_name) {
    append_cut(area, size, "\"");
    append_cut(area, size, for__get_msg(513, 0));
    append_cut(area, size, "\"");
    return;
  }
  std::size_t n = std::strlen(lub->file_name);
  if (lub->name_length > 0 && static_cast<std::size_t>(lub->name_length) > n)
    n = static_cast<std::size_t>(lub->name_length);
  if (n > size - 1) n = size - 1;
  std::memcpy(area, lub->file_name, n);
  area[n] = '\0';
  if (lub->stmt_flags & stmt_report_position) {
    lub->stmt_flags &= static_cast<std::uint8_t>(~stmt_report_position);
    char record[32];
    std::snprintf(record, sizeof record, "%" PRId64, lub->record_number - 1);
    const long position =
        (lub->cursor && lub->record_start) ? static_cast<long>(lub->cursor - lub->record_start) : 0;
    append_cut(area, size, for__get_msg(514, 2, record, static_cast<int>(position)));
  }
}

void clear_eof_mark(for_lub* lub, bool set) {
  if (set)
    lub->return_flags |= ret_eof_hit;
  else
    lub->return_flags &= static_cast<std::uint8_t>(~ret_eof_hit);
}

void cleanup(std::int32_t mode, for_lub* lub, std::int32_t unit) {
  switch (mode) {
    case 0:
      break;
    case 1:
      for__release_lub(unit);
      break;
    case 2:
      // The implicit connection made by the statement is taken back.
      zrt::units::reset_connection(lub, zrt::units::reset_release | zrt::units::reset_close_handle);
      for__release_lub(unit);
      break;
    case 3:
      for__close_lub(lub, 1);
      break;
    default:
      for__issue_diagnostic(8, 2, "for_diags_ostra", 2304);
      break;
  }
}

// An unfinished line on standard error is ended first, so the report starts a new line.
void end_pending_stderr_line(for_lub* lub, std::int32_t unit) {
  static const std::int32_t k_units[] = {6, -2, 0, -1};
  void* const err = zrt::plat::std_handle(2);
  for (const std::int32_t u : k_units) {
    for_lub* b = nullptr;
    const bool own = (u == unit);
    if (own) {
      b = lub;
    } else if (for__acquire_lub(u, &b, nullptr, for_kind_query) != 0 || !b) {
      continue;
    }
    bool done = false;
    for_shared_file* e = b->shared_file;
    if ((b->conn_flags & conn_connected) && e && (e->marks[0] || e->marks[1]) && b->handle == err) {
      if (for__write_output(b, "\n", 1) < 0) {
        for__os_error_line(zrt::plat::last_error());
      }
      e->marks[0] = e->marks[1] = 0;
      done = true;
    }
    if (!own) for__release_lub(u);
    if (done) break;
  }
}

void record_last_error(std::int32_t iostat, std::uint32_t system_error, std::int32_t unit,
                       const char* specifier = nullptr) {
  zrt::store_last_error(static_cast<std::uint32_t>(iostat), system_error, 0, unit, 0, specifier);
}

}  // namespace

extern "C" std::int32_t for__io_error(std::int32_t mode, std::int32_t message, std::int32_t iostat,
                                      for_lub* lub) {
  io_error_report s;
  s.unit = lub->unit;
  s.iomsg = lub->stmt->iomsg;
  s.iomsg_length = lub->stmt->iomsg_length;
  s.specifier[0] = '\0';
  build_file_text(lub, s.file_text);

  if ((lub->open_flags & open_formatted) && message != 63 && lub->shared_file) {
    lub->shared_file->marks[2] = 0;
    lub->shared_file->marks[3] = 0;
  }
  const bool conflict = zrt::io_error_names_specifier(message);
  if (conflict && lub->conflict_name) {
    std::strncpy(s.specifier, lub->conflict_name, 64);
    s.specifier[64] = '\0';
  }

  record_last_error(iostat, lub->os_error, s.unit, conflict ? s.specifier : nullptr);

  const std::uint8_t rf = lub->return_flags;
  const bool eof_kind = message == 24 || message == 613;
  const bool eor_kind = message == 268 || message == 758;
  const bool second_eof = (rf & ret_endfile_last) != 0;
  const bool opt0 = (lub->option_flags & opt_cc_fortran_tty) != 0;
  std::int32_t result = 0;
  bool handled = true;
  if ((rf & ret_err) && !eof_kind && !eor_kind) {
    if (message == 127) {
      if (zrt::fill_io_iomsg_child(s, iostat)) {
        const char* note = for__get_msg(129, 0);
        for__write_output(nullptr, note, std::strlen(note));
      }
    } else {
      zrt::fill_io_iomsg(s, iostat);
    }
    result = iostat;
  } else if (!(rf & ret_err) && (lub->status_flags & st_iomsg_present) && message == 63) {
    zrt::fill_io_iomsg(s, iostat);
    result = iostat;
  } else if ((rf & ret_end) && (eof_kind || message == 27)) {
    zrt::fill_io_iomsg(s, message);
    clear_eof_mark(lub, !(!second_eof && opt0));
    result = -1;
  } else if ((rf & ret_eor) && eor_kind) {
    zrt::fill_io_iomsg(s, message);
    clear_eof_mark(lub, second_eof && !opt0);
    result = -2;
  } else {
    handled = false;
  }
  if (handled) {
    lub->os_error = 0;
    cleanup(mode, lub, s.unit);
    return result;
  }

  end_pending_stderr_line(lub, s.unit);
  if (lub->os_error != 0) for__os_error_line(lub->os_error);

  for__set_iomsg_handover(s.iomsg, s.iomsg ? s.iomsg_length : 0);
  cleanup(mode, lub, s.unit);
  lub = nullptr;  // mode 3 may have freed it
  zrt::report_io_error(s, message, iostat);
  return message;
}

extern "C" std::int32_t for__io_error_no_unit(std::int32_t code, std::int32_t unit,
                                              std::uint8_t return_modes, char* iomsg,
                                              std::uint64_t iomsg_length) {
  // ERRSNS and GERROR tell of this error whichever way the statement takes it.
  record_last_error(code, 0, unit);
  if (!(return_modes & zrt::lub::ret_err)) {
    for__issue_diagnostic(static_cast<std::uint32_t>(code), 2, unit, "unknown");
    return code;
  }
  for_lub* carrier = nullptr;
  if (!iomsg || iomsg_length == 0 || for__allocate_lub(unit, &carrier) != 0 || !carrier)
    return code & 0xFFFF;
  carrier->return_flags = return_modes;
  carrier->stmt->iomsg = iomsg;
  carrier->stmt->iomsg_length = iomsg_length;
  const std::int32_t r = for__io_error(0, code, code, carrier);
  // A carrier for an internal file came with a transfer-state block of its own.
  if (carrier->fmt_state) for__vm_free(carrier->fmt_state);
  for__vm_free(carrier);
  return r;
}

namespace zrt::io {

std::int32_t fail_statement(for_lub* u, std::int32_t mode, std::int32_t message,
                            std::int32_t iostat, unsigned steps) {
  char* const owned = (steps & fail_free_iomsg) && (u->stmt->xfer_flags & xfer_iomsg_owned)
                          ? u->stmt->iomsg
                          : nullptr;
  for_iocb* const iocb = u->stmt->iocb;
  bool unlink = mode != 0 && !(steps & fail_keep_link);
  std::int32_t r;
  if (u->lock != nullptr && mode == 2) {
    // The locked forms take nothing back: what the failed connection made is given back
    // here, with the statement's modes and IOMSG= kept for the report.
    const std::uint8_t modes = u->return_flags & (ret_err | ret_end | ret_eor);
    char* const iomsg = u->stmt->iomsg;
    const auto iomsg_length = u->stmt->iomsg_length;
    zrt::units::reset_connection(u, zrt::units::reset_release | zrt::units::reset_close_handle |
                                        zrt::units::reset_keep_statement |
                                        zrt::units::reset_keep_table_marks |
                                        zrt::units::reset_keep_redirection);
    u->return_flags |= modes;
    u->stmt->iomsg = iomsg;
    u->stmt->iomsg_length = iomsg_length;
  }
  if (u->lock == nullptr) {
    r = for__io_error(mode, message, iostat, u);
  } else if (u->lock->flags & for_lock_worker) {
    u->lock->result = message;
    u->lock->result2 = iostat;
    u->stmt->iocb = nullptr;
    unlink = true;
    r = message;
  } else {
    r = for__io_error_locked(u, -1, u->return_flags & (ret_err | ret_end | ret_eor), message,
                             iostat);
  }
  // `u` may be gone (cleanup modes 2 and 3): only the control block is looked at.
  if (unlink && iocb && iocb->lub == u) iocb->lub = nullptr;
  if (owned) {
    // An internal file's block may be gone with its release: only a unit that outlives
    // the exit is looked at again.
    for__vm_free(owned);
    if ((steps & fail_forget_iomsg) && u->stmt->iomsg == owned) {
      u->stmt->iomsg = nullptr;
      u->stmt->iomsg_length = 0;
      u->stmt->xfer_flags &= static_cast<std::uint8_t>(~xfer_iomsg_owned);
    }
  }
  return r;
}

}  // namespace zrt::io

extern "C" std::int32_t for__stmt_error(for_lub* u, std::int32_t mode, std::int32_t message,
                                        std::int32_t iostat) {
  return zrt::io::fail_statement(u, mode, message, iostat, 0);
}
