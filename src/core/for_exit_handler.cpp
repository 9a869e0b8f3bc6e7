// End-of-run processing run first by every way out of a program.
#include "core/coarray.h"
#include "core/diagnostics.h"
#include "core/fpe.h"
#include "core/runtime.h"
#include "core/termination.h"
#include "platform/files.h"
#include "records/records.h"
#include "units/for_aio.h"
#include "units/for_close.h"
#include "units/units.h"
#include "zorbelrt/core.h"

extern "C" {

std::int32_t for__exit_status = 0;
std::uint32_t for__exiting = 0;
std::uint32_t for__exit_from_console = 0;

}  // extern "C"

namespace {

void (*g_close_observer)(std::int32_t unit, bool flushed_only) = nullptr;

// Closes every connected unit in the order of the unit table.  A unit that a statement
// holds is not closed under it; when the end of run comes from a console event (another
// thread holds the unit) its pending output is flushed and its buffers are left alone.
void close_units(bool console) {
  using namespace zrt::lub;
  for_lub* cursor = nullptr;
  std::int32_t key = -1;
  for (;;) {
    int status = for__next_connected_lub(&cursor, &key, for_kind_close);
    if (key == -1 || !cursor) break;
    if (status == 0 && (cursor->busy & busy_held)) status = 40;
    if (status == 40) {
      if (console && (cursor->conn_flags & conn_connected) && cursor->handle) {
        for__write_output(cursor, nullptr, 0);
        if (g_close_observer) g_close_observer(cursor->unit, true);
      }
      continue;
    }
    if (status == 152 && key >= 2 && key <= 12) continue;
    if (status != 0) for__issue_diagnostic(8, 2, "for_exit_handler", 518);
    const std::int32_t unit = cursor->unit;
    if (cursor->conn_flags & conn_connected) {
      cursor->io_flags |= io_teardown;
      if (g_close_observer) g_close_observer(unit, false);
      std::uint64_t own_disposition = 0;  // an empty CLOSE: the connection's own disposition
      const int r = for__close_unit(&own_disposition, cursor);
      if (r != 0) {
        cursor->conn_flags &= static_cast<std::uint8_t>(~conn_connected);
        for__issue_diagnostic(static_cast<std::uint32_t>(r), 2, unit,
                              cursor->file_name ? cursor->file_name : "");
      }
    }
    if (for__deallocate_lub(unit) != 0) for__issue_diagnostic(8, 2, "for_exit_handler", 548);
  }
}

}  // namespace

namespace zrt {
void set_exit_close_observer(void (*observer)(std::int32_t unit, bool flushed_only)) {
  g_close_observer = observer;
}
}  // namespace zrt

extern "C" {

std::int32_t for__exit_handler(std::uint32_t kind, std::int32_t code) {
  using namespace zrt::fpe;
  struct report {
    std::uint32_t bit;
    counter which;
    std::uint32_t message;
  };
  static const report reports[] = {
      {report_underflow, count_underflow, 300}, {report_overflow, count_overflow, 298},
      {report_divide, count_divide, 299},       {report_invalid, count_invalid, 297},
      {report_inexact, count_inexact, 296},
  };
  // A run started from inside the summary (a message that ends the program) skips it.
  static std::uint32_t reporting = 0;
  if (!reporting) {
    reporting = 1;
    for (const auto& r : reports)
      if ((for_fpe_word & r.bit) && for__fpe_trap_counts[r.which] != 0)
        for__issue_diagnostic(r.message, 1, static_cast<int>(for__fpe_trap_counts[r.which]));
    reporting = 0;
  }

  for__exiting = 1;
  zrt::coarray_finalize(static_cast<std::int32_t>(kind), code);
  if (for__exc_context) {
    for__vm_free(for__exc_context);
    for__exc_context = nullptr;
  }
  // The locks stay: the process-exit cleanup alone deletes them, so the traceback and the
  // unit code still work after the end of run.
  if (!for__units_in_use) return for__exit_status;
  for__units_in_use = 0;
  for__aio_shutdown();
  close_units(for__exit_from_console != 0);
  for__exit_once_init();
  for__exiting = 0;
  return for__exit_status;
}

}  // extern "C"
