// End-of-run processing run first by every way out of a program.
#include "core/coarray.h"
#include "core/diagnostics.h"
#include "core/fpe.h"
#include "core/runtime.h"
#include "core/termination.h"
#include "units/for_exit_units.h"
#include "zorbelrt/core.h"

extern "C" {

std::int32_t for__exit_status = 0;
std::uint32_t for__exiting = 0;
std::uint32_t for__exit_from_console = 0;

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
  // The locks stay: they are deleted by the process-exit cleanup only, so the traceback and
  // the unit code still work after the end of run.
  if (!for__close_units_at_exit(for__exit_from_console != 0)) return for__exit_status;
  for__exit_once_init();
  for__exiting = 0;
  return for__exit_status;
}

}  // extern "C"
