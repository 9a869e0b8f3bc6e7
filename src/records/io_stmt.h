// The skeleton of every READ, WRITE, PRINT and REWRITE entry: one statement start, one
// error exit, and the steps they are made of.
//
// An entry describes itself once and starts through for__start_io_statement:
//
//   constexpr for_stmt_desc k_stmt = {
//       .kind = for_kind_write_seq, .access = 1, .status = 4, .form = 1,
//       .formatted = true, .source = "for_wseq_lis", .checks = stmt_check_writable};
//   for_lub* u = nullptr;
//   if (const std::int32_t r = for__start_io_statement(&k_stmt, iocb, unit, flags, kw, kwv, &u))
//     return r;  // the statement is over; no unit is held
//
// From there on the entry holds the unit, and every failure leaves through
// for__stmt_error(u, 1, message, iostat) or zrt::io::fail_statement, which return what the
// entry returns.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "core/codes.h"
#include "units/for_lub.h"
#include "units/short_take.h"
#include "units/stmt_options.h"
#include "units/units.h"
#include "zorbelrt/iocb.h"

// Declares kw and kwv, the statement's keyword list and values.  They ride as two variable
// arguments after `last`, present only when the flags word says so; use it first thing in a
// variadic statement entry.
#define ZRT_STMT_KEYWORDS(flags, last, kw, kwv)                                    \
  const std::uint8_t* kw = nullptr;                                               \
  const std::uint64_t* kwv = nullptr;                                             \
  if (((flags) & FOR_SF_UPPER_VALID) && ((flags) & FOR_SF_KEYWORDS)) {            \
    va_list zrt_kw_ap;                                                            \
    va_start(zrt_kw_ap, last);                                                    \
    kw = va_arg(zrt_kw_ap, const std::uint8_t*);                                  \
    kwv = va_arg(zrt_kw_ap, const std::uint64_t*);                                \
    va_end(zrt_kw_ap);                                                            \
  }                                                                               \
  static_assert(true)

// Connection checks the start makes after the implicit connection, in this order.
enum for_stmt_check : std::uint8_t {
  stmt_check_writable = 1 << 0,            // READONLY connection: 47
  stmt_check_not_keyed = 1 << 1,           // keyed access: 31
  stmt_check_formatted = 1 << 2,           // an UNFORMATTED external connection: 257 (IOSTAT 31)
  stmt_check_sequential = 1 << 3,          // direct access without the strict option: 259 (31)
  stmt_check_unformatted = 1 << 4,         // a FORMATTED connection: 256 (IOSTAT 31)
  stmt_check_child_exempt = 1 << 5,        // a child transfer passes the direct-access check
  stmt_check_no_format_keywords = 1 << 6,  // DECIMAL=, DELIM=, ROUND=, SIGN= given: 114
  stmt_check_no_input_keywords = 1 << 7,   // BLANK=, DECIMAL=, PAD=, ROUND= given: 114
};

extern "C" {

// What a statement entry tells the shared start about itself.
struct for_stmt_desc {
  std::int32_t kind;  // for_stmt_kind the unit is taken with
  // OPEN codes (value tables) of the connection made when the unit is not connected.
  std::int32_t access;
  std::int32_t status;
  std::int32_t form;
  bool formatted;              // false: the conversion options of the flags word are copied too
  bool eor;                    // EOR= is honoured (formatted READ)
  bool internal_file;          // the entry works on an internal file (unit -5)
  std::uint8_t option_scopes;  // for_option_scope rows copied for a new connection
  std::uint8_t checks;         // for_stmt_check
  const char* source;          // the source name message 8 reports
  // Runs as soon as the unit is held, before the return modes are set.  True when it ended
  // the statement; *result is then what the entry returns.
  bool (*on_acquired)(for_lub* unit, std::uint64_t flags, std::int32_t* result);
  // Runs once the unit is connected (or was found connected), before the connection checks.
  void (*on_connected)(for_lub* unit, std::uint64_t flags);
  // The statement reads the unit's ready record mark (rec_area_ready) itself; every other
  // statement takes it back as it starts.
  bool keeps_ready_area = false;
};

// The keyword walk of a READ or WRITE statement (FOR_SF_WITH_KEYWORDS): IOMSG=, POS=,
// BLANK=, DECIMAL=, DELIM=, PAD=, ROUND=, SIGN= in that order.  0, or a message number
// with *iostat the value the statement returns for it.  A list out of order is reported as
// message 8 of `source`.
int for__apply_io_keywords(for_lub* unit, std::uint64_t flags, const std::uint8_t* list,
                           const std::uint64_t* values, std::int32_t* iostat,
                           const char* source = "for_desc_item");
// Copies the calling program's options of the flags word into a unit not yet connected.
// 0, or 48 for a conversion kind above 6.
int for__copy_unit_options(for_lub* unit, std::uint64_t flags, bool unformatted);
// The statement-level return modes and IOMSG= state of a READ or WRITE entry.
void for__set_return_modes(for_lub* unit, std::uint64_t flags, bool eor);
// POS= on a STREAM connection: held output goes out, then the file moves to the requested
// position.  0 or 38.
int for__stream_position(for_lub* unit);
// A failed acquire: the IOMSG= variable is the first keyword when there is one; then the
// exit before a unit is held.
std::int32_t for__acquire_failed(std::int32_t unit, std::int32_t code, std::uint64_t flags,
                                 const std::uint8_t* kw_list, const std::uint64_t* kw_values);

// mode: cleanup 0 none, 1 release, 2 disconnect an implicit connection, 3 close.
// Returns iostat when the statement handles the error, -1 at end of file, -2 at end of
// record, else message (after a report that did not end the program).
std::int32_t for__io_error(std::int32_t mode, std::int32_t message, std::int32_t iostat,
                           for_lub* lub);

// The exit of a statement that holds no unit (its unit could not be taken, or it failed
// before taking one).  Without ERR=/IOSTAT= in `return_modes` (ret_err, ret_end, ret_eor)
// the error is reported with the file text "unknown"; with it and an IOMSG= variable a
// carrier block brings the variable to for__io_error; otherwise the code is returned.
std::int32_t for__io_error_no_unit(std::int32_t code, std::int32_t unit, std::uint8_t return_modes,
                                   char* iomsg, std::uint64_t iomsg_length);

// The exit of a statement that holds its unit, chosen by the unit's lock record: none, the
// ordinary exit for__io_error with the cleanup mode; a worker thread's statement, the
// result kept in the lock record; any other lock record, for__io_error_locked.  The control
// block no longer names the unit afterwards (cleanup mode 0 excepted: the unit stays held).
std::int32_t for__stmt_error(for_lub* unit, std::int32_t mode, std::int32_t message,
                             std::int32_t iostat);
}

namespace zrt::records {
void free_iomsg_copy(for_stmt* s);
bool fmt_write_acquired(for_lub* u, std::uint64_t flags, std::int32_t* result);
}  // namespace zrt::records

namespace zrt::io {

// The statement start for every case (for__start_io_statement below).
std::int32_t start_statement_general(const for_stmt_desc* stmt, for_iocb* iocb, std::int32_t unit,
                                     std::uint64_t flags, const std::uint8_t* kw_list,
                                     const std::uint64_t* kw_values, for_lub** out);

namespace detail {

// The statement-level return modes and IOMSG= state (for__set_return_modes).
inline void set_return_modes(for_lub* u, std::uint64_t flags, bool eor) {
  using namespace zrt::lub;
  // The three return modes in one store: ERR= and END= are the flags' two low bits.
  static_assert(FOR_SF_ERR == ret_err && FOR_SF_END == ret_end);
  const std::uint8_t modes = static_cast<std::uint8_t>(
      (flags & (FOR_SF_ERR | FOR_SF_END)) | (eor && (flags & FOR_SF_EOR) ? ret_eor : 0));
  u->return_flags =
      static_cast<std::uint8_t>((u->return_flags & ~(ret_err | ret_end | ret_eor)) | modes);
  // IOMSG= present, the flags' bit 25, is the status byte's bit 3.
  static_assert(FOR_SF_IOMSG >> 22 == st_iomsg_present);
  u->status_flags = static_cast<std::uint8_t>((u->status_flags & ~st_iomsg_present) |
                                              ((flags & FOR_SF_IOMSG) >> 22));
  for_stmt* const s = u->stmt;
  s->iomsg = nullptr;
  s->iomsg_length = 0;
  // A message area the library made for an earlier statement is not this one's.
  s->xfer_flags &= static_cast<std::uint8_t>(~xfer_iomsg_owned);
  u->pos_request = u->current_pos;
  if (flags & FOR_SF_UPPER_VALID) {
    if (flags & FOR_SF_LIST_INPUT_ALT) u->override_flags |= ovr_list_input_alt;
  }
}

// The usual unit, of the form the statement asks for and without statement-level modes,
// fails none of the connection checks: one test for it.
inline bool usual_connection(const for_stmt_desc& d, const for_lub* u) {
  using namespace zrt::lub;
  const bool form_differs = (u->open_flags & open_formatted) ? (d.checks & stmt_check_unformatted)
                                                               : (d.checks & stmt_check_formatted);
  return !(u->conn_flags & conn_readonly) && !(u->access_flags & (acc_keyed | acc_direct)) &&
         !(u->override_flags &
           (ovr_blank | ovr_decimal | ovr_delim | ovr_pad | ovr_round | ovr_sign)) &&
         !form_differs;
}

// The rest of the start of a unit taken the short way: not connected yet, or one whose
// connection is checked in full.
std::int32_t start_unconnected(const for_stmt_desc* stmt, for_lub* u, std::uint64_t flags,
                               for_lub** out);
std::int32_t start_unusual_connection(const for_stmt_desc* stmt, for_lub* u, for_lub** out);

// The start of a statement without keywords on a unit taken the short way.
inline std::int32_t start_taken(const for_stmt_desc& d, for_lub* u, std::uint64_t flags,
                                for_lub** out) {
  using namespace zrt::lub;
  if (!d.keeps_ready_area) u->record_flags &= static_cast<std::uint8_t>(~rec_area_ready);
  // The short take leaves out any unit with a console record open, all the formatted
  // writers' hook looks for.
  if (d.on_acquired && d.on_acquired != zrt::records::fmt_write_acquired) {
    std::int32_t result = 0;
    if (d.on_acquired(u, flags, &result)) {
      *out = nullptr;
      return result;
    }
  }
  set_return_modes(u, flags, d.eor);
  if (!(u->conn_flags & conn_connected)) [[unlikely]]
    return start_unconnected(&d, u, flags, out);
  if (d.on_connected) d.on_connected(u, flags);
  if (!usual_connection(d, u)) [[unlikely]]
    return start_unusual_connection(&d, u, out);
  *out = u;
  return 0;
}

}  // namespace detail
}  // namespace zrt::io

// Takes the unit (its statement object then names the control block), sets the return
// modes and the statement object's IOMSG= words, walks the keyword list, copies the calling
// program's options into a unit that is not yet connected, connects it by default and makes
// the description's connection checks.  0 with *out the held unit (the control block's lub
// word set); otherwise the value the entry returns, with *out null.
//
// Inline for the usual statement, a unit numbered 0 to 99 taken the short way and no
// keywords: the entry's description is a constant there, and most of the steps fold away.
inline std::int32_t for__start_io_statement(const for_stmt_desc* stmt, for_iocb* iocb,
                                            std::int32_t unit, std::uint64_t flags,
                                            const std::uint8_t* kw_list,
                                            const std::uint64_t* kw_values, for_lub** out) {
  const for_stmt_desc& d = *stmt;
  if (zrt::units::short_take_kind(d.kind) && !d.internal_file && kw_list == nullptr &&
      static_cast<std::uint32_t>(unit) <= 99u) {
    // 0: the thread is not set up yet, which the long way does.
    if (const std::uint32_t me = zrt::units::t_statement_thread; me != 0) {
      if (for_lub* const u = zrt::units::take_idle_unit(unit, iocb, d.kind, me))
        return zrt::io::detail::start_taken(d, u, zrt::valid_flags(flags), out);
    }
  }
  return zrt::io::start_statement_general(stmt, iocb, unit, flags, kw_list, kw_values, out);
}

namespace zrt::io {

// Steps of the shared statement end, taken in this order.
enum end_step : unsigned {
  end_clear_marks = 1u << 0,    // the return marks (ERR=, END=, end of file met) and a pending tab
  end_free_iomsg = 1u << 1,     // a message copy the library made for IOMSG=
  end_internal_unit = 1u << 2,  // the unit given back is the internal file's, not u->unit
  // A failed release leaves the control block linked, for the caller's error exit.
  end_keep_link_on_failure = 1u << 3,
};

// Steps of a failure exit, besides the error exit itself.
enum fail_step : unsigned {
  // A message copy the library made for IOMSG= is freed once the exit has read it.
  fail_free_iomsg = 1u << 0,
  // The statement object then stops naming it too (only where the unit outlives its exit).
  fail_forget_iomsg = 1u << 1,
  // The control block keeps naming the unit (a unit written for another statement's sake);
  // a worker thread's statement still lets go of it.
  fail_keep_link = 1u << 2,
};

// The statement's failure end, after the kind's own tidying: the error exit of
// for__stmt_error with cleanup `mode`, then the steps.  Returns what the exit returns.  Out
// of line, so that no statement's ordinary end grows with it (not marked cold: that would
// relayout the item loops that reach it).
[[gnu::noinline]] std::int32_t fail_statement(for_lub* u, std::int32_t mode, std::int32_t message,
                                              std::int32_t iostat, unsigned steps);

namespace detail {
// The control block (`given`, or with `own` the statement object's) is read after the copy
// is freed, as is the unit number: nothing is kept across that call.
inline std::int32_t end_statement(for_lub* u, for_iocb* given, bool own, unsigned steps) {
  if (steps & end_clear_marks) {
    u->return_flags &=
        static_cast<std::uint8_t>(~(zrt::lub::ret_err | zrt::lub::ret_end | zrt::lub::ret_eof_hit));
    u->mode_flags &= static_cast<std::uint8_t>(~zrt::lub::mode_pending_tab);
  }
  if ((steps & end_free_iomsg) && (u->stmt->xfer_flags & zrt::lub::xfer_iomsg_owned))
    zrt::records::free_iomsg_copy(u->stmt);
  for_stmt* const s = u->stmt;
  for_iocb* const iocb = own ? s->iocb : given;
  if (!(steps & end_internal_unit) && zrt::units::give_back_idle_unit(u, s, iocb)) return 0;
  const std::int32_t r =
      for__release_lub((steps & end_internal_unit) ? zrt::unit::internal : u->unit);
  if (iocb && (r == 0 || !(steps & end_keep_link_on_failure))) iocb->lub = nullptr;
  return r;
}
}  // namespace detail

// The tail every statement end shares, after the kind's own finishing: the marks go, the
// IOMSG= copy is freed, the unit is given back and the statement's control block forgets
// the unit block.  Returns what the release returns.
inline std::int32_t end_statement(for_lub* u, unsigned steps) {
  return detail::end_statement(u, nullptr, true, steps);
}
// The same with the control block the caller names.
inline std::int32_t end_statement(for_lub* u, for_iocb* iocb, unsigned steps) {
  return detail::end_statement(u, iocb, false, steps);
}

}  // namespace zrt::io
