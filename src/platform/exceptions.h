// Structured exceptions and console events.
// Windows raises structured exceptions and calls console handlers itself; the posix backend
// turns synchronous signals into the same exception records and console signals into the
// same events, delivered on a watcher thread outside the signal context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace zrt::plat {

// The exception record and pointer pair as the system lays them out (x64).
struct exc_record {
  std::uint32_t code;
  std::uint32_t flags;
  exc_record* next;
  void* address;
  std::uint32_t param_count;
  std::uint32_t pad;
  std::uint64_t params[15];
};
struct exc_pointers {
  exc_record* record;
  void* context;  // the saved processor state of the faulting thread
};
static_assert(offsetof(exc_record, address) == 16 && offsetof(exc_record, params) == 32);

// Exception codes the posix backend produces from signals.
namespace exc_code {
constexpr std::uint32_t misalignment = 0x80000002u, breakpoint = 0x80000003u,
                        single_step = 0x80000004u, access_violation = 0xC0000005u,
                        in_page_error = 0xC0000006u, illegal_instruction = 0xC000001Du,
                        array_bounds = 0xC000008Cu, flt_denormal = 0xC000008Du,
                        flt_divide = 0xC000008Eu, flt_inexact = 0xC000008Fu,
                        flt_invalid = 0xC0000090u, flt_overflow = 0xC0000091u,
                        flt_stack_check = 0xC0000092u, flt_underflow = 0xC0000093u,
                        int_divide = 0xC0000094u, int_overflow = 0xC0000095u,
                        privileged = 0xC0000096u, stack_overflow = 0xC00000FDu;
}

// What the exception dispatcher does with an exception after the filter has answered.
enum class exc_action { continue_execution = -1, default_action = 0 };
using exc_dispatcher = exc_action (*)(exc_pointers* pointers);

// Routes the process's otherwise unhandled structured exceptions (posix: the synchronous
// signals SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, stack overflow included) to `dispatcher`.
// The dispatcher may end the process itself.  Where it declines (default action), the
// handler or filter the host program had installed before takes the exception.  Idempotent.
void install_exception_dispatcher(exc_dispatcher dispatcher);

// The exception-pointers record the C runtime keeps for the exception being handled
// (the host C runtime's when `host` is given), or null.
void* crt_exception_pointers(void** (*host)());

// Floating-point state in the saved processor state of an exception.
bool context_mxcsr(void* context, std::uint32_t* mxcsr);
// Masks the underflow exception (SSE and x87) in the saved state and clears its pending flag,
// so that the faulting instruction completes when execution continues.
bool context_mask_underflow(void* context);

// Signal numbers of the C runtime's signal().
int signal_number_int();    // control-C
int signal_number_break();  // control-BREAK
// The program's handler for a signal in the library's C runtime, read without changing it:
// 0 for the default action (or the library's own handler), 1 ignore, else the routine.
std::uintptr_t program_signal_handler(int signal_number);

// The backstop of a report made after a fault or on a console event, when the heap, C stdio
// and any lock may be held by the interrupted code: unless disarmed first, the process ends
// `ms` milliseconds after arming with `status`, writing the text last given to
// backstop_text (if any) to standard error first.  Nothing here takes the heap.
void arm_backstop(int status, std::uint32_t ms);
void disarm_backstop();
// The text the backstop shows when it fires (null: none); the caller keeps it alive.
void backstop_text(const char* text, std::size_t len);
// Fires the backstop at once (a fault inside the report itself).
[[noreturn]] void end_backstop_now(int status);

// Gives the calling thread what the fault handler needs to report a stack overflow there
// (posix: an alternate signal stack, freed at thread exit).  Cheap after the first call.
void ensure_thread_alt_stack();

// The exit status of a process that a console event ends.
int console_event_status(std::uint32_t event);

// Runs one command line through the command interpreter (sh -c LINE, COMSPEC /c LINE), with
// standard output and error shared and an empty standard input; waits for it.
bool run_command_line(const char* line);

// posix: the delivery behind set_console_ctrl_handler (SIGINT control-C, SIGQUIT BREAK,
// SIGHUP close, SIGTERM shutdown), calling the handler on a watcher thread woken through a
// pipe while the interrupted thread waits for its decision.  Signals for which the host
// program has a handler of its own keep it.
bool install_console_delivery(console_handler handler, bool add);

}  // namespace zrt::plat
