// End-of-run processing run first by every way out of a program.
#include <atomic>

#include "core/coarray.h"
#include "core/diagnostics.h"
#include "core/fpe.h"
#include "core/io_error.h"
#include "core/runtime.h"
#include "core/termination.h"
#include "core/unit_layer.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/threads.h"
#include "zorbelrt/core.h"

extern "C" {

std::int32_t for__exit_status = 0;
std::uint32_t for__exiting = 0;
std::uint32_t for__exit_from_console = 0;

}  // extern "C"

namespace {

void (*g_close_observer)(std::int32_t unit, bool flushed_only) = nullptr;
// Runs of the end-of-run processing under way (a STOP from the coarray hook or from a
// message handler runs inside the first), and whether one is closing units.
int g_handler_depth = 0;
bool g_closing = false;

}  // namespace

namespace zrt {

namespace {
std::atomic<bool> g_emergency{false};
std::atomic<bool> g_backstop_armed{false};
std::atomic<int> g_emergency_status{0};
std::atomic<std::uint32_t> g_backstop_ms{5000};
}  // namespace

bool in_emergency() { return g_emergency.load(std::memory_order_relaxed); }

void enter_emergency(int status, bool arm) {
  g_emergency_status.store(status);
  g_emergency.store(true);
  if (arm) arm_emergency_backstop(status);
}

void leave_emergency() {
  if (g_backstop_armed.exchange(false)) plat::disarm_backstop();
  g_emergency.store(false);
}

void arm_emergency_backstop(int status) {
  if (g_emergency_status.load() == 0) g_emergency_status.store(status);
  if (g_backstop_armed.exchange(true)) return;
  plat::arm_backstop(g_emergency_status.load(), g_backstop_ms.load());
}

int emergency_status() { return g_emergency_status.load(); }

void set_backstop_delay_ms(std::uint32_t ms) { g_backstop_ms.store(ms); }

namespace {
std::atomic<int> g_flush_walks{0};
// Passes over the units that statements hold, 1 ms apart, before they are left as they are.
constexpr int k_flush_retries = 10;
}  // namespace

// Both sides use full-barrier operations: a block taken out of the table after the walk
// began is seen as reachable, and one taken out before it is not reached.
bool flush_walk_running() { return g_flush_walks.fetch_add(0, std::memory_order_seq_cst) != 0; }

void flush_units_at_once() {
  g_flush_walks.fetch_add(1, std::memory_order_seq_cst);
  for (int pass = 0;; ++pass) {
    const int held = unit_layer_entries.flush_idle_units();
    // A statement under way on another thread usually ends within a moment; one on this
    // thread (a signal handler that interrupted it) never does, so the wait is bounded.
    if (held == 0 || pass == k_flush_retries) break;
    plat::sleep_ms(1);
  }
  g_flush_walks.fetch_sub(1, std::memory_order_release);
}

void report_trap_counts() {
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
  if (reporting) return;
  reporting = 1;
  for (const auto& r : reports)
    if ((for_fpe_word & r.bit) && for__fpe_trap_counts[r.which] != 0)
      for__issue_diagnostic(r.message, 1, static_cast<int>(for__fpe_trap_counts[r.which]));
  reporting = 0;
}

void end_run_at_once(int status) {
  enter_emergency(status, true);
  report_trap_counts();
  zrt::coarray_finalize(0, 0);
  flush_units_at_once();
  plat::quick_exit_process(status);
}

void complete_end_of_run(std::uint32_t kind, std::int32_t code) {
  if (g_handler_depth == 0) {
    for__exit_handler(kind, code);
    return;
  }
  // Inside the first run, which never resumes: what it has not done yet is done here.
  if (!unit_layer_entries.stop_unit_io() && !g_closing) return;
  g_closing = true;
  unit_layer_entries.close_units(for__exit_from_console != 0, g_close_observer);
  g_closing = false;
}

void set_exit_close_observer(void (*observer)(std::int32_t unit, bool flushed_only)) {
  g_close_observer = observer;
}
}  // namespace zrt

extern "C" {

std::int32_t for__exit_handler(std::uint32_t kind, std::int32_t code) {
  ++g_handler_depth;
  zrt::report_trap_counts();

  for__exiting = 1;
  // A run inside the first one came from the hook itself or from what it set off.
  if (g_handler_depth == 1) zrt::coarray_finalize(static_cast<std::int32_t>(kind), code);
  if (for__exc_context) {
    for__vm_free(for__exc_context);
    for__exc_context = nullptr;
  }
  // The locks stay: the process-exit cleanup alone deletes them, so the traceback and the
  // unit code still work after the end of run.
  if (!zrt::unit_layer_entries.stop_unit_io()) {
    --g_handler_depth;
    return for__exit_status;
  }
  g_closing = true;
  zrt::unit_layer_entries.close_units(for__exit_from_console != 0, g_close_observer);
  g_closing = false;
  for__exit_once_init();
  for__exiting = 0;
  --g_handler_depth;
  return for__exit_status;
}

}  // extern "C"
