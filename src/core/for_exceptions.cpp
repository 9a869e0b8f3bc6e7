// The structured-exception filter, the console control handler and GETEXCEPTIONPTRSQQ.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/diagnostics.h"
#include "core/fpe.h"
#include "core/runtime.h"
#include "core/termination.h"
#include "platform/exceptions.h"
#include "platform/platform.h"
#include "platform/threads.h"
#include "zorbelrt/fpe.h"

namespace {

namespace ec = zrt::plat::exc_code;

enum sig_kind : std::uint8_t { sig_none, sig_segv, sig_ill, sig_fpe };

struct exc_row {
  std::uint32_t code;  // the full system code
  std::uint16_t message;
  sig_kind signal;
  bool fp;  // floating-point code: exit status word and debugger-told flag
};

constexpr std::uint32_t k_multiple_faults = 0xC00002B4u, k_multiple_traps = 0xC00002B5u;
// The compiler's own trap, matched on the low 16 bits of its code only.
constexpr std::uint32_t k_compiler_trap = 0x00AAu;

constexpr exc_row k_rows[] = {
    {ec::misalignment, 158, sig_none, false},    {ec::breakpoint, 159, sig_none, false},
    {ec::single_step, 160, sig_none, false},     {ec::access_violation, 157, sig_segv, false},
    {ec::in_page_error, 167, sig_none, false},   {ec::illegal_instruction, 168, sig_ill, false},
    {0xC0000025u, 169, sig_none, false},  // noncontinuable exception
    {0xC0000026u, 171, sig_none, false},  // invalid disposition
    {ec::array_bounds, 161, sig_none, false},    {ec::flt_denormal, 162, sig_fpe, false},
    {ec::flt_divide, 73, sig_fpe, true},         {ec::flt_inexact, 140, sig_fpe, true},
    {ec::flt_invalid, 65, sig_fpe, true},        {k_multiple_faults, 65, sig_fpe, true},
    {k_multiple_traps, 65, sig_fpe, true},       {ec::flt_overflow, 72, sig_fpe, true},
    {ec::flt_stack_check, 163, sig_none, false}, {ec::flt_underflow, 74, sig_fpe, true},
    {ec::int_divide, 164, sig_none, false},      {ec::int_overflow, 165, sig_none, false},
    {ec::privileged, 166, sig_none, false},      {ec::stack_overflow, 170, sig_none, false},
};

struct trap_row {
  std::int32_t sub_code;
  std::uint16_t message;
  bool consult;         // SIGFPE consulted
  bool handler_active;  // the message returns to the filter
};
constexpr trap_row k_traps[] = {
    {-1, 70, false, false},   {-2, 71, false, false},   {-3, 72, true, true},
    {-4, 73, true, true},     {-5, 74, true, true},     {-6, 65, true, true},
    {-7, 140, true, false},   {-8, 141, false, false},  {-9, 142, false, false},
    {-10, 143, false, false}, {-11, 144, false, false}, {-12, 145, false, false},
    {-13, 146, false, false}, {-14, 147, false, false}, {-15, 148, false, false},
    {-16, 149, false, false}, {-17, 150, false, false}, {-18, 154, false, false},
};

constexpr std::uint32_t k_single_fill = 0x7FBADDADu;
constexpr std::uint64_t k_double_fill = 0x7FF7BADDADBADDADull;

int signal_number(sig_kind k) {
  switch (k) {
    case sig_segv:
      return 11;
    case sig_ill:
      return 4;
    case sig_fpe:
      return 8;
    default:
      return 0;
  }
}

// Reads the program's handler; true when it is a routine that takes the exception.
bool program_takes(int sig, std::int32_t* signo, void** handler) {
  const std::uintptr_t h = zrt::plat::program_signal_handler(sig);
  if (signo) *signo = sig;
  if (handler) *handler = reinterpret_cast<void*>(h);
  return h > 1;
}

// Compiled code fills uninitialised REAL and COMPLEX variables with signalling NaNs.
bool uninitialised_operand(const void* saved, const void* address) {
  if (!saved || !address) return false;
  const auto* area = static_cast<const unsigned char*>(saved);
  const unsigned char first = *static_cast<const unsigned char*>(address);
  for (std::size_t off : {std::size_t{16}, std::size_t{48}}) {
    if (first == 0xF3) {
      std::uint32_t v;
      std::memcpy(&v, area + off, sizeof v);
      if (v == k_single_fill) return true;
    } else if (first == 0xF2) {
      std::uint64_t v;
      std::memcpy(&v, area + off, sizeof v);
      if (v == k_double_fill) return true;
    }
  }
  return false;
}

std::uint16_t g_last_message = 0;

void issue(std::uint16_t message) {
  g_last_message = message;
  for__issue_diagnostic(message, 0);
}

// The message a fault ends with, for the backstop.
int fault_status(const zrt::plat::exc_pointers* ptrs) {
  const std::uint32_t code = ptrs && ptrs->record ? ptrs->record->code : 0;
  for (const auto& r : k_rows)
    if (r.code == code) return r.message;
  return (code & 0xFFFFu) == k_compiler_trap ? 156 : 172;
}

// The thread that is reporting a fault (0: none).
std::atomic<std::uint64_t> g_fault_thread{0};

zrt::plat::exc_action dispatch(zrt::plat::exc_pointers* ptrs) {
  const std::uint64_t me = zrt::plat::current_thread_id();
  std::uint64_t none = 0;
  if (!g_fault_thread.compare_exchange_strong(none, me)) {
    // A fault inside the report of a fault ends the process with the first one's status;
    // one on another thread waits for the report under way to end the process.
    if (none == me) zrt::plat::end_backstop_now(zrt::emergency_status());
    for (;;) zrt::plat::sleep_ms(1000);
  }
  // The backstop is armed only once a message is issued, so that dismissed traps stay cheap.
  zrt::enter_emergency(fault_status(ptrs), false);
  std::int32_t signo = 0;
  void* handler = nullptr;
  g_last_message = 0;
  const std::int32_t r = for__nt_signal_handler(nullptr, ptrs, nullptr, &signo, &handler);
  if (r <= 0) {
    zrt::leave_emergency();
    g_fault_thread.store(0);
    return r < 0 ? zrt::plat::exc_action::continue_execution
                 : zrt::plat::exc_action::default_action;
  }
  // What the compiled program's handler does: end the run with the exception's status,
  // without the heap or locks that the faulting code may hold.
  const std::int32_t status = for__exit_status ? for__exit_status : g_last_message;
  zrt::end_run_at_once(status);
}

}  // namespace

extern "C" {

int32_t for__nt_signal_handler(void* saved, void* pointers, void*, int32_t* signo, void** handler) {
  if (for_check_env_name("FOR_IGNORE_EXCEPTIONS")) {
    if (signo) *signo = 0;
    if (handler) *handler = nullptr;
    return 0;
  }
  auto* ptrs = static_cast<zrt::plat::exc_pointers*>(pointers);
  const zrt::plat::exc_record* rec = ptrs ? ptrs->record : nullptr;
  const std::uint32_t code = rec ? rec->code : 0;
  std::uint32_t mxcsr = 0;
  const std::uint32_t hw = ptrs && zrt::plat::context_mxcsr(ptrs->context, &mxcsr)
                               ? zrt::fpe::word_from_mxcsr(mxcsr)
                               : for_get_fpe_();
  for_exc_context* const ctx = for__exc_context;
  if (ctx) ctx->exception_pointers = pointers;
  const bool debugger =
      zrt::plat::debugger_present() || for_check_env_name("FOR__IS_DEBUGGER_PRESENT");
  if (debugger && ctx) ctx->handler_active = 1;

  const exc_row* row = nullptr;
  for (const auto& r : k_rows)
    if (r.code == code) row = &r;

  if (row) {
    if (code == ec::breakpoint && debugger) return 1;
    if (row->signal != sig_none && program_takes(signal_number(row->signal), signo, handler))
      return 0;
    std::uint16_t message = row->message;
    if (message == 65 && ctx && rec && uninitialised_operand(saved, rec->address)) message = 182;
    if (code == ec::flt_underflow) {
      if (hw & zrt::fpe::flush_to_zero) {
        // Dismissed: masking underflow in the saved state lets the instruction complete
        // (flushed) instead of trapping again.
        if (ptrs) zrt::plat::context_mask_underflow(ptrs->context);
        if (ctx) {
          ctx->exception_pointers = nullptr;
          ctx->handler_active = 0;
        }
        return -1;
      }
      ++for__fpe_trap_counts[zrt::fpe::count_underflow];
    }
    if (!row->fp) {
      issue(message);
    } else if (ctx && ctx->debugger_told == 1) {
      for__exit_status = message;
    } else {
      if (ctx) ctx->handler_active = 1;
      issue(message);
      for__exit_status = message;
    }
  } else if ((code & 0xFFFFu) == k_compiler_trap) {
    const std::int32_t s = rec->param_count > 0 ? static_cast<std::int32_t>(rec->params[0]) : 0;
    const trap_row* t = nullptr;
    for (const auto& r : k_traps)
      if (r.sub_code == s) t = &r;
    if (t) {
      if (t->consult && program_takes(8, signo, handler)) return 0;
      if (t->handler_active && ctx) ctx->handler_active = 1;
      issue(t->message);
    } else if (s >= -49 && s <= -19) {
      g_last_message = 155;
      for__issue_diagnostic(155, 1, static_cast<int>(-s - 18));
    } else {
      g_last_message = 156;
      for__issue_diagnostic(156, 2, static_cast<long>(static_cast<std::uint32_t>(s)),
                            static_cast<long>(s));
    }
  } else {
    g_last_message = 172;
    for__issue_diagnostic(172, 2, static_cast<long>(code),
                          static_cast<long>(static_cast<std::int32_t>(code)));
  }

  if (ctx) {
    ctx->exception_pointers = nullptr;
    ctx->handler_active = 0;
  }
  if (debugger) {
    if (ctx) ctx->debugger_told = 1;
    return 0;
  }
  return 1;
}

void* GETEXCEPTIONPTRSQQ(void) {
  return zrt::plat::crt_exception_pointers(for__host_pxcptinfoptrs);
}

}  // extern "C"

namespace zrt {

int console_ctrl_event(std::uint32_t event) {
  const char* text = nullptr;
  switch (event) {
    case 0:
      if (zrt::plat::program_signal_handler(zrt::plat::signal_number_int()) > 1) return 0;
      text = "control-C";
      break;
    case 1:
      if (zrt::plat::program_signal_handler(zrt::plat::signal_number_break()) > 1) return 0;
      text = "control-BREAK";
      break;
    case 2:
      text = "window-CLOSE";
      break;
    case 5:
    case 6:
      // Log-off and shutdown are left to the system, which ends the process; what the
      // units hold is written out first.
      zrt::flush_units_at_once();
      return 0;
    default:
      return 0;
  }
  // The run was interrupted: end it with the status the system gives an interrupted
  // program, never with success.  Other threads may be inside the heap, C stdio or a unit
  // at this moment: the report takes static reserves, the units are written out without
  // being freed, and the process ends at once.
  const std::int32_t status = zrt::plat::console_event_status(event);
  for__exit_from_console = 1;
  zrt::enter_emergency(status, true);
  for__issue_diagnostic(200, 1, text);
  zrt::end_run_at_once(status);
}

void install_exception_filter() { zrt::plat::install_exception_dispatcher(dispatch); }

}  // namespace zrt
