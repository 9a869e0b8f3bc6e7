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

// Takes the unit (its statement object then names the control block), sets the return
// modes and the statement object's IOMSG= words, walks the keyword list, copies the calling
// program's options into a unit that is not yet connected, connects it by default and makes
// the description's connection checks.  0 with *out the held unit (the control block's lub
// word set); otherwise the value the entry returns, with *out null.
std::int32_t for__start_io_statement(const for_stmt_desc* stmt, for_iocb* iocb, std::int32_t unit,
                                     std::uint64_t flags, const std::uint8_t* kw_list,
                                     const std::uint64_t* kw_values, for_lub** out);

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
// `iocb_at` is read after the copy is freed, as is the unit number: nothing is kept
// across that call.
inline std::int32_t end_statement(for_lub* u, for_iocb* const* iocb_at, unsigned steps) {
  if (steps & end_clear_marks) {
    u->return_flags &=
        static_cast<std::uint8_t>(~(zrt::lub::ret_err | zrt::lub::ret_end | zrt::lub::ret_eof_hit));
    u->mode_flags &= static_cast<std::uint8_t>(~zrt::lub::mode_pending_tab);
  }
  if ((steps & end_free_iomsg) && (u->stmt->xfer_flags & zrt::lub::xfer_iomsg_owned))
    zrt::records::free_iomsg_copy(u->stmt);
  for_iocb* const iocb = *iocb_at;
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
  return detail::end_statement(u, &u->stmt->iocb, steps);
}
// The same with the control block the caller names.
inline std::int32_t end_statement(for_lub* u, for_iocb* iocb, unsigned steps) {
  return detail::end_statement(u, &iocb, steps);
}

}  // namespace zrt::io
