// Structured exceptions and console events on Windows.
#include "platform/exceptions.h"

#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace zrt::plat {

// unhandled_filter casts the system's pointers to these types without copying, so the sizes and
// offsets must match exactly.
static_assert(sizeof(exc_record) == sizeof(EXCEPTION_RECORD));
static_assert(offsetof(exc_record, param_count) == offsetof(EXCEPTION_RECORD, NumberParameters));
static_assert(offsetof(exc_record, params) == offsetof(EXCEPTION_RECORD, ExceptionInformation));
static_assert(sizeof(exc_pointers) == sizeof(EXCEPTION_POINTERS));

namespace {
exc_dispatcher g_dispatcher = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER g_host_filter = nullptr;
bool g_installed = false;
// Set while the dispatcher runs on this thread. crt_exception_pointers falls back to it when the C
// runtime has nothing to give.
thread_local exc_pointers* t_current = nullptr;

// The process-wide last-chance filter. It publishes the exception in t_current, asks the
// dispatcher, and resumes the program only on continue_execution. With no dispatcher, or when it
// declines, the previously installed filter is asked, and without one the system's search goes on.
LONG WINAPI unhandled_filter(EXCEPTION_POINTERS* info) {
  exc_dispatcher d = g_dispatcher;
  if (!d) return g_host_filter ? g_host_filter(info) : EXCEPTION_CONTINUE_SEARCH;
  auto* ptrs = reinterpret_cast<exc_pointers*>(info);
  // Saved and put back, so an exception raised inside the dispatcher does not lose the record of
  // the outer one.
  exc_pointers* const outer = t_current;
  t_current = ptrs;
  const exc_action a = d(ptrs);
  t_current = outer;
  if (a == exc_action::continue_execution) return EXCEPTION_CONTINUE_EXECUTION;
  // Declined: the filter the host program had installed before decides.
  return g_host_filter ? g_host_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

// ---- the backstop ---------------------------------------------------------------
volatile LONG g_backstop_armed = 0;
volatile LONG g_backstop_status = 0;
volatile DWORD g_backstop_ms = 0;
// The bytes are not copied: they must stay valid until the backstop is disarmed or given another
// text.
const char* volatile g_backstop_text = nullptr;
volatile SIZE_T g_backstop_len = 0;

// Writes the stored text and ends the process through system calls alone, without running exit
// handlers or flushing C streams. The loop keeps the promise of noreturn should TerminateProcess
// come back.
[[noreturn]] void backstop_end() {
  const char* text = g_backstop_text;
  const SIZE_T len = g_backstop_len;
  if (text && len > 0) {
    DWORD w = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(len), &w, nullptr);
  }
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(g_backstop_status));
  for (;;) Sleep(INFINITE);
}

// Polls every 20 ms until the deadline, so disarming ends the thread at its next look. With 100 ms
// it looks about five times, then checks the flag once more before ending the process.
DWORD WINAPI backstop_thread(LPVOID) {
  const ULONGLONG until = GetTickCount64() + g_backstop_ms;
  while (GetTickCount64() < until) {
    if (!g_backstop_armed) return 0;
    Sleep(20);
  }
  if (g_backstop_armed) backstop_end();
  return 0;
}
}  // namespace

// Status and delay are stored before the flag is raised, because the new thread reads them. If the
// backstop is already armed no second thread starts: the new status takes effect, but a thread
// that has already worked out its deadline keeps it.
void arm_backstop(int status, std::uint32_t ms) {
  g_backstop_status = status;
  g_backstop_ms = ms;
  if (InterlockedExchange(&g_backstop_armed, 1) == 1) return;
  if (HANDLE t = CreateThread(nullptr, 64 * 1024, backstop_thread, nullptr, 0, nullptr))
    CloseHandle(t);
}

void disarm_backstop() {
  g_backstop_armed = 0;
  g_backstop_text = nullptr;
  g_backstop_len = 0;
}

// A null text gets length 0, and backstop_end then writes nothing.
void backstop_text(const char* text, std::size_t len) {
  g_backstop_len = 0;
  g_backstop_text = text;
  g_backstop_len = text ? len : 0;
}

// Ends the process on the calling thread at once, whether or not the backstop is armed, with any
// text set by backstop_text. It does not return.
void end_backstop_now(int status) {
  g_backstop_status = status;
  backstop_end();
}

void ensure_thread_alt_stack() {
  // Room for the filter of a stack overflow on this thread.
  static thread_local bool done = false;
  if (done) return;
  done = true;
  // Asks Windows to keep 64 KiB of this thread's stack usable after an overflow. The setting
  // belongs to the thread, hence the thread_local flag. The call writes the previous size back
  // into the variable, so it cannot be a constant.
  ULONG size = 64 * 1024;
  SetThreadStackGuarantee(&size);
}

// Ignores both arguments and reports success; set_console_ctrl_handler does the registering on
// this platform.
bool install_console_delivery(console_handler, bool) { return true; }

// The dispatcher can be replaced by a later call, while the system filter is installed once. The
// dispatcher is stored first, so the filter finds it from its first call on.
void install_exception_dispatcher(exc_dispatcher dispatcher) {
  g_dispatcher = dispatcher;
  if (g_installed) return;
  g_installed = true;
  LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(unhandled_filter);
  // Storing our own filter as the host's would make unhandled_filter call itself without end.
  if (previous != unhandled_filter) g_host_filter = previous;
}

// Looks for the current exception in the slot the C runtime keeps, reached through the caller's
// accessor or one found by name. If there is no accessor or the slot is empty, it returns
// t_current, which is null outside the dispatcher.
void* crt_exception_pointers(void** (*host)()) {
  if (!host) {
    static void** (*own)() = [] {
      for (const char* name : {"ucrtbase.dll", "msvcrt.dll"}) {
        // GetModuleHandleA finds only runtimes already loaded and loads none. The lookup runs
        // once, and its result, null included, is kept.
        if (HMODULE m = GetModuleHandleA(name))
          if (FARPROC f = GetProcAddress(m, "__pxcptinfoptrs"))
            return reinterpret_cast<void** (*)()>(reinterpret_cast<void*>(f));
      }
      return static_cast<void** (*)()>(nullptr);
    }();
    host = own;
  }
  if (host) {
    void** slot = host();
    if (slot && *slot) return *slot;
  }
  return t_current;
}

bool context_mxcsr(void* context, std::uint32_t* mxcsr) {
  auto* c = static_cast<CONTEXT*>(context);
  if (!c) return false;
  *mxcsr = c->MxCsr;
  return true;
}

// Edits a saved context so that the thread resumes with underflow masked. The SSE control word is
// held twice in CONTEXT, and both copies change: bit 0x800 masks underflow and 0x10 is its sticky
// flag, so 0x1790 becomes 0x1F80.
bool context_mask_underflow(void* context) {
  auto* c = static_cast<CONTEXT*>(context);
  if (!c) return false;
  c->MxCsr = (c->MxCsr | 0x800u) & ~0x10u;
  c->FltSave.MxCsr = (c->FltSave.MxCsr | 0x800u) & ~0x10u;
  c->FltSave.ControlWord = static_cast<WORD>(c->FltSave.ControlWord | 0x10u);
  c->FltSave.StatusWord = static_cast<WORD>(c->FltSave.StatusWord & ~0x10u);
  // Clears the x87 summary and busy bits once no unmasked exception is pending; left set, they
  // would raise the fault again at the next x87 instruction. A status of 0x8090 has become 0x8080
  // above and ends as 0.
  if ((c->FltSave.StatusWord & ~c->FltSave.ControlWord & 0x3Fu) == 0)
    c->FltSave.StatusWord = static_cast<WORD>(c->FltSave.StatusWord & ~0x8080u);
  return true;
}

int signal_number_int() { return SIGINT; }
int signal_number_break() { return 21; }  // SIGBREAK

std::uintptr_t program_signal_handler(int signal_number) {
  // The C runtime has no query: install the default and put the old one back.
  void (*old)(int) = std::signal(signal_number, SIG_DFL);
  // On failure nothing was installed, so there is nothing to put back.
  if (old == SIG_ERR) return 0;
  std::signal(signal_number, old);
  const auto v = reinterpret_cast<std::uintptr_t>(old);
  // 0 is SIG_DFL; 3 and 4 are likewise reported as no handler. SIG_IGN has the value 1 and is
  // returned as it is.
  if (v == 0 || v == 3 || v == 4) return 0;
  return v;
}

// The same status for each event: the one Windows gives a process ended by Ctrl+C.
int console_event_status(std::uint32_t) { return static_cast<int>(0xC000013Au); }

bool run_command_line(const char* line) {
  char comspec[261];
  const long n = env_get("COMSPEC", comspec, sizeof comspec);
  // Covers an unset variable (-1), an empty one (0) and a value too long for the buffer, for which
  // env_get returns the full length without filling comspec.
  if (n <= 0 || n >= static_cast<long>(sizeof comspec)) std::strcpy(comspec, "cmd.exe");
  // The interpreter takes everything after /c as its one command.
  std::string cmd = std::string("\"") + comspec + "\" /c " + line;
  // spawn_and_wait walks argv even when command_line replaces it, so a valid null-ended list is
  // needed.
  const char* argv[] = {comspec, nullptr};
  spawn_request req;
  req.argv = argv;
  req.command_line = cmd.c_str();
  req.capture = false;
  spawn_result res;
  const bool ok = spawn_and_wait(req, res);
  // Even without capture, spawn_and_wait allocates two empty strings that the caller owns. The
  // result tells whether the interpreter started, not how the command ended.
  std::free(res.out);
  std::free(res.err);
  return ok;
}

}  // namespace zrt::plat
