// Process-wide run-time state and the small services every subsystem uses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/codes.h"
#include "zorbelrt/core.h"

extern "C" {

struct for_once_guard {
  std::uint32_t busy;
  std::uint32_t done;
};

// Heap trio: results are 0 or 41.
int for__vm_get(std::uint64_t size, std::uint32_t ignored, void** out);
int for__vm_realloc(std::uint64_t new_size, void** block, std::int64_t old_size);
int for__vm_free(void* block);

void for__run_once(for_once_guard* guard, void (*routine)());
void for__init_locks_once();
void for__init_all_locks();
void for__init_lock(std::uint32_t* word);
void for__exit_once_init();
void for__rtl_load_init();
void for__free_signal_state();
// Whether a variable's value (env_get's length, -1 when absent) turns a switch on, as
// for_check_env_name decides it.
std::int32_t for__env_flag(const char* value, long len);
extern std::uint32_t for__lock_init_count;

// The host program's C runtime entries, bound at process attach (null when not bound).
using for_setlocale_fn = char* (*)(int, const char*);
using for_signal_fn = void (*(*)(int, void (*)(int)))(int);
using for_pxcptinfoptrs_fn = void** (*)();
using for_write_fn = int (*)(int, const void*, unsigned int);
extern for_setlocale_fn for__host_setlocale;
extern for_signal_fn for__host_signal;
extern for_pxcptinfoptrs_fn for__host_pxcptinfoptrs;
extern for_write_fn for__host_write;

// Exception context record; null when its allocation failed or after it was freed.
struct for_exc_context {
  void* exception_pointers;
  std::uint32_t handler_active;
  std::uint32_t debugger_told;
};
extern for_exc_context* for__exc_context;

// End of run.
extern std::int32_t for__exit_status;
extern std::uint32_t for__exiting;
std::int32_t for__exit_handler(std::uint32_t kind, std::int32_t code);

int DllMain(void* module, std::uint32_t reason, void* reserved);
}

namespace zrt {
// Splits a command line into the argument vector the way start-up does; exposed for tests.
// Stores the result in for__argc / for__argv.
void build_argument_vector(const char* command_line);
// Frees what build_argument_vector took (tests only; start-up keeps it for the run).
void release_argument_vector();
// Test hook: after `skip` more requests of the heap trio, the next `n` fail.
void inject_heap_failures(int n, int skip = 0);
// Test hook: from now on any request of the heap trio ends the process with status 97.
void trap_heap_use();

// Reports made after a fault or on a console event, while the interrupted code may hold the
// heap, C stdio or any lock: they take static reserves only, and the run then ends at once.
bool in_emergency();
// Enters that mode with the status the run ends with; `arm` starts the backstop at once.
void enter_emergency(int status, bool arm);
// Leaves it again (a fault that the program's own handler or a dismissal takes).
void leave_emergency();
// Starts the backstop (once) that ends the process with the emergency's status, or with
// `status` when none was given, should the report not finish.
void arm_emergency_backstop(int status);
int emergency_status();
// The end-of-run summary of the counted floating-point traps.
void report_trap_counts();
// Writes out every connected unit's pending output without freeing or resetting a block.
// A unit that a statement holds is waited for briefly, then left; the flush claims each
// unit it writes atomically, takes no lock and no heap, and may run in a signal handler.
void flush_units_at_once();
// True while such a flush walks the unit table: a block taken out of it is then not freed.
bool flush_walk_running();
// The trap summary, the coarray finalization and the units written out, then the process
// ends at once with `status`: no unit is closed or freed and no static teardown runs while
// other threads may still run Fortran code.
[[noreturn]] void end_run_at_once(int status);
// Test hook: the backstop's delay in milliseconds.
void set_backstop_delay_ms(std::uint32_t ms);
}  // namespace zrt
