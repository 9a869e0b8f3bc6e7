// Library start-up: the one-time initialisation, the argument vector, the binding to the
// host program's C runtime, and the small accessors of process-wide state.
#include <cctype>
#include <cfenv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/coarray.h"
#include "core/fpe.h"
#include "core/runtime.h"
#include "zorbelrt/arrays.h"
#include "zorbelrt/intrinsics.h"
#include "core/unit_layer.h"
#include "platform/platform.h"

extern "C" {

// Brings the library up through one routine, initialise, reached from a static initializer at load
// time and from for_rtl_init_. That routine records the start time, sets up the locks and then,
// behind a start guard, runs the steps that must happen once: exception context, handlers,
// argument vector and unit layer. On Windows, DllMain first looks up functions in the C runtime
// the host has loaded and then takes the same path. The argument vector lives in two blocks, one
// for the pointers and one for the text they point into.
int32_t for__argc = 0;
char** for__argv = nullptr;
for_exc_context* for__exc_context = nullptr;
std::uint32_t for__lock_init_count = 0;

for_setlocale_fn for__host_setlocale = nullptr;
for_signal_fn for__host_signal = nullptr;
for_pxcptinfoptrs_fn for__host_pxcptinfoptrs = nullptr;
for_write_fn for__host_write = nullptr;

}  // extern "C"

namespace {

// Zero means not yet taken: the first initialise call fills it and later calls keep that value.
double g_start_time = 0.0;
for_once_guard g_start_guard;
for_once_guard g_lock_guard;
for_once_guard g_exit_guard;
std::uint32_t g_reentrancy_mode = 0;
// While for__argv points here there is no pointer array on the heap, which is how
// release_argument_vector knows what to free.
char* g_argv_static_slot[1];
char* g_argv_text = nullptr;  // the block holding every argument's text

int console_handler_entry(std::uint32_t event);

// Capacity bookkeeping of the argument array: 1 (the static slot), then 11, 21, ...
bool reserve_argument(int needed, int& capacity) {
  if (needed <= capacity) return true;
  if (capacity == 1) {
    void* block = nullptr;
    // The static slot is not heap memory and cannot be reallocated, so the second argument moves
    // the single existing pointer into a new array of 11.
    if (for__vm_get(11 * sizeof(char*), 0, &block) != 0) return false;
    char** arr = static_cast<char**>(block);
    arr[0] = for__argv[0];
    for__argv = arr;
    capacity = 11;
    return true;
  }
  void* block = for__argv;
  // The twelfth argument takes this path: 21 pointers are asked for, and the size of the 11 in use
  // is passed along. On failure for__argv still names the old array.
  if (for__vm_realloc(static_cast<std::uint64_t>(capacity + 10) * sizeof(char*), &block,
                      static_cast<std::int64_t>(capacity) * sizeof(char*)) != 0)
    return false;
  for__argv = static_cast<char**>(block);
  capacity += 10;
  return true;
}

// Runs once per process, after the locks are set up, because initialise returns early when the
// start guard is done.
void init_steps_after_guard() {
  // Exception context, released at process exit.
  void* ctx = nullptr;
  if (for__vm_get(sizeof(for_exc_context), 0, &ctx) == 0 && ctx) {
    std::memset(ctx, 0, sizeof(for_exc_context));
    for__exc_context = static_cast<for_exc_context*>(ctx);
    // Registered just when there is a block to release. The end-of-run processing may free it
    // earlier, but it clears the pointer, so the exit routine then finds nothing to do.
    std::atexit(for__free_signal_state);
  } else {
    for__exc_context = nullptr;
  }
  zrt::plat::set_last_error(0);
  if (!for_check_env_name("FOR_DISABLE_CONSOLE_CTRL_HANDLER"))
    zrt::plat::set_console_ctrl_handler(console_handler_entry, true);
  zrt::install_exception_filter();
  if (for_check_env_name("FOR_NOERROR_DIALOGS")) zrt::plat::set_error_mode(0x8003);
  // STOP can report the sticky floating-point flags, so those raised before this point are dropped
  // here.
  std::feclearexcept(FE_ALL_EXCEPT);
  zrt::build_argument_vector(zrt::plat::command_line());
  zrt::unit_layer_entries.start();
  if (for_check_env_name("FOR_FASTMEM_NORETRY")) for_set_fastmem_policy(1);
  if (for_check_env_name("FOR_FASTMEM_RETRY_WARN")) for_set_fastmem_policy(2);
  if (for_check_env_name("FOR_FASTMEM_RETRY")) for_set_fastmem_policy(3);
  (void)for_get_hbw_availability();
}

// Steps 2 to 17 of start-up; `coarray` adds the hand-off of step 1.
void initialise(bool coarray, std::int64_t a1, std::int64_t a2) {
  // Lies ahead of the start guard, so the hand-off takes place on each for_rtl_init_ call, even
  // when start-up is already complete.
  if (coarray) zrt::coarray_init(a1, a2);
  if (g_start_time == 0.0) {
    const double origin = 0.0;
    g_start_time = for_since_epoch_t(&origin);
  }
  static const char* const instrumentation[] = {"KEV_VM_LD_LIBRARY_PATH", "KEV_APP_LD_LIBRARY_PATH",
                                                "KEV_CRT_TZDATA"};
  for (const char* name : instrumentation) {
    // Reading the word and setting it again brings the x87 control word into line with the traps
    // MXCSR has now. One variable found is enough, hence the break.
    if (std::getenv(name)) {
      for_fpe_word = for_get_fpe_();
      const std::uint32_t word = for_fpe_word;
      for_set_fpe_(&word);
      break;
    }
  }
  for__init_locks_once();
  if (g_start_guard.busy == 0) g_start_guard.busy = 1;
  // A later call, such as for_rtl_init_ after the load-time run, ends here and does not install
  // handlers or build the arguments again.
  if (g_start_guard.done == 1) {
    g_start_guard.busy = 0;
    return;
  }
  init_steps_after_guard();
  g_start_guard.done = 1;
  g_start_guard.busy = 0;
}

int console_handler_entry(std::uint32_t event) { return zrt::console_ctrl_event(event); }

// Load-time initialisation from the C runtime's table of static initializers.
[[maybe_unused]] const int g_load_init = (for__rtl_load_init(), 0);

}  // namespace

namespace zrt {

// Splits the text at blanks and tabs outside quotes and drops the quotes: a "b c" d gives the
// three arguments a, b c and d. One block of n + 1 bytes is enough, since each input character
// yields at most one output byte and the last terminator takes the extra one. If that block cannot
// be had, the vector stays empty with a count of 0.
void build_argument_vector(const char* text) {
  for__argc = 0;
  g_argv_static_slot[0] = nullptr;
  for__argv = g_argv_static_slot;
  const std::size_t n = std::strlen(text);
  void* block = nullptr;
  if (for__vm_get(n + 1, 0, &block) != 0 || !block) return;
  g_argv_text = static_cast<char*>(block);
  char* out = g_argv_text;
  int capacity = 1;
  bool in_arg = false, quoted = false;
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (in_arg) {
        *out++ = '\0';
        in_arg = false;
      }
      ++i;
      continue;
    }
    if (!in_arg) {
      // Reached between arguments, when the previous one already has its NUL, so a failure here
      // leaves a shorter but well-formed vector.
      if (!reserve_argument(for__argc + 1, capacity)) return;
      // Entered for a quote as well, before it is interpreted, so a bare pair of quotes yields an
      // empty argument.
      for__argv[for__argc++] = out;
      in_arg = true;
    }
    if (c != '"') {
      *out++ = c;
      ++i;
      continue;
    }
    // A run of quotes cycles open -> close -> literal; inside a stretch it starts at close.
    int role = quoted ? 1 : 0;
    // Three quotes outside a stretch open, close and add one literal quote; two inside a stretch
    // close it and add one.
    while (i < n && text[i] == '"') {
      switch (role) {
        case 0:
          quoted = true;
          break;
        case 1:
          quoted = false;
          break;
        default:
          *out++ = '"';
          quoted = false;
          break;
      }
      role = (role + 1) % 3;
      ++i;
    }
  }
  if (in_arg) *out = '\0';
}

// The pointer array and the text are separate blocks. Afterwards the vector is back in its empty
// static form, ready to be built again.
void release_argument_vector() {
  if (for__argv != g_argv_static_slot) for__vm_free(for__argv);
  for__vm_free(g_argv_text);
  g_argv_text = nullptr;
  for__argc = 0;
  g_argv_static_slot[0] = nullptr;
  for__argv = g_argv_static_slot;
}

}  // namespace zrt

extern "C" {

void for__init_lock(std::uint32_t* word) { *word = 0; }

void for__init_all_locks() {
  zrt::unit_layer_entries.clear_table_locks();
  ++for__lock_init_count;
}

// A guard that is still busy means the routine led back to itself, and the program ends with
// run_once_reentered instead of recursing. Once done is set, later calls skip the routine.
void for__run_once(for_once_guard* guard, void (*routine)()) {
  if (guard->busy) {
    const std::int32_t status = zrt::err::run_once_reentered;
    for_exit(&status);
  }
  guard->busy = 1;
  if (guard->done == 0) {
    routine();
    guard->done = 1;
  }
  guard->busy = 0;
}

void for__init_locks_once() { for__run_once(&g_lock_guard, for__init_all_locks); }

void for__exit_once_init() {
  // The routine is empty: the call serves to mark the guard as done.
  for__run_once(&g_exit_guard, [] {});
}

void for__rtl_load_init() { initialise(false, 0, 0); }

ZRT_EXPORT void for_rtl_init_(std::int64_t a1, std::int64_t a2) { initialise(true, a1, a2); }

void for__free_signal_state() {
  if (for__exc_context) {
    for__vm_free(for__exc_context);
    for__exc_context = nullptr;
  }
}

int32_t for_check_env_name(const char* name) {
  if (!name) return 0;
  char value[261];
  const long len = zrt::plat::env_get(name, value, sizeof value);
  return for__env_flag(value, len);
}

int32_t for__env_flag(const char* value, long len) {
  // A length of 261 or more does not fit the buffer of for_check_env_name, so it counts as unset.
  if (len <= 0 || len >= 261) return 0;
  // The first letter decides for t and y in either case; otherwise the whole value must be digits.
  // So Yes, true and 010 give 1, while 000, on and 1x give 0.
  const int first = std::tolower(static_cast<unsigned char>(value[0]));
  if (first == 't' || first == 'y') return 1;
  // Any nonzero digit makes the number nonzero, however many digits there are.
  for (long i = 0; i < len; ++i)
    if (!std::isdigit(static_cast<unsigned char>(value[i]))) return 0;
  for (long i = 0; i < len; ++i)
    if (value[i] != '0') return 1;
  return 0;
}

uint32_t for_set_reentrancy(const int32_t* mode) {
  const std::uint32_t previous = g_reentrancy_mode;
  if (!mode || *mode != 3) g_reentrancy_mode = 0;
  return previous;
}

double for__process_start_time() { return g_start_time; }

char* for__setlocale(int32_t category, const char* locale) {
  // The host's own function comes first, so that the locale changes in the C runtime the host
  // program uses.
  if (for__host_setlocale) return for__host_setlocale(category, locale);
  return std::setlocale(category, locale);
}

int DllMain(void* module, std::uint32_t reason, void* reserved) {
  (void)module;
  (void)reserved;
  // Reason 1 is the process attach; the other notifications need no work and report success.
  if (reason != 1) return 1;
  static const char* const crt_names[] = {
      "UCRTBASE.DLL",  "UCRTBASED.DLL", "MSVCR120.DLL",  "MSVCR120D.DLL", "MSVCR110.DLL",
      "MSVCR110D.DLL", "MSVCR100.DLL",  "MSVCR100D.DLL", "MSVCR90.DLL",   "MSVCR90D.DLL",
      "MSVCR80.DLL",   "MSVCR80D.DLL",  "MSVCRT.DLL",    "MSVCRTD.DLL"};
  void* crt = nullptr;
  // The order sets the preference when several runtimes are loaded: the first name found wins.
  for (const char* name : crt_names) {
    crt = zrt::plat::module_if_loaded(name);
    if (crt) break;
  }
  if (crt) {
    for__host_setlocale =
        reinterpret_cast<for_setlocale_fn>(zrt::plat::module_symbol(crt, "setlocale"));
    for__host_signal = reinterpret_cast<for_signal_fn>(zrt::plat::module_symbol(crt, "signal"));
    for__host_pxcptinfoptrs =
        reinterpret_cast<for_pxcptinfoptrs_fn>(zrt::plat::module_symbol(crt, "__pxcptinfoptrs"));
    for__host_write = reinterpret_cast<for_write_fn>(zrt::plat::module_symbol(crt, "_write"));
  }
  // Comes after the lookups, so the host pointers are in place for it. If the load-time run has
  // finished, this goes no further than the start guard.
  for_rtl_init_(0, 0);
  return 1;
}

}  // extern "C"
