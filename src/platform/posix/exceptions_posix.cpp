// Linux stand-ins: synchronous signals become structured exceptions, console signals
// become console events delivered on a watcher thread.
#include "platform/exceptions.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace zrt::plat {

namespace {

std::atomic<exc_dispatcher> g_dispatcher{nullptr};
thread_local exc_pointers* t_current = nullptr;
alignas(16) unsigned char g_alt_stack[256 * 1024];

const int k_fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

std::uint32_t code_of(int sig, const siginfo_t* info, const ucontext_t* uc) {
  if (info->si_code <= 0) return 0;  // sent by kill or raise: not an exception
  switch (sig) {
    case SIGSEGV: {
      const auto fault = reinterpret_cast<std::uintptr_t>(info->si_addr);
      const auto sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
      // A fault next to the stack pointer is the stack running into its guard.
      const std::uintptr_t near = 64 * 1024;
      if (fault != 0 && fault < sp + near && fault + near > sp) return exc_code::stack_overflow;
      return exc_code::access_violation;
    }
    case SIGBUS:
      return info->si_code == BUS_ADRALN ? exc_code::misalignment : exc_code::in_page_error;
    case SIGILL:
      return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG
                 ? exc_code::privileged
                 : exc_code::illegal_instruction;
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV:
          return exc_code::int_divide;
        case FPE_INTOVF:
          return exc_code::int_overflow;
        case FPE_FLTDIV:
          return exc_code::flt_divide;
        case FPE_FLTOVF:
          return exc_code::flt_overflow;
        case FPE_FLTUND:
          return exc_code::flt_underflow;
        case FPE_FLTRES:
          return exc_code::flt_inexact;
        case FPE_FLTINV:
          return exc_code::flt_invalid;
        case FPE_FLTSUB:
          return exc_code::array_bounds;
        default:
          return exc_code::flt_invalid;
      }
    case SIGTRAP:
      return info->si_code == TRAP_TRACE ? exc_code::single_step : exc_code::breakpoint;
    default:
      return 0;
  }
}

void take_default(int sig, bool reraise) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  // A fault repeats when its instruction runs again; anything else is raised anew and
  // delivered once this handler returns.
  if (reraise) ::raise(sig);
}

void fault_handler(int sig, siginfo_t* info, void* raw) {
  const int saved_errno = errno;
  auto* uc = static_cast<ucontext_t*>(raw);
  const std::uint32_t code = code_of(sig, info, uc);
  exc_dispatcher d = g_dispatcher.load();
  if (code == 0 || !d) {
    take_default(sig, true);
    errno = saved_errno;
    return;
  }
  exc_record rec{};
  rec.code = code;
  rec.address = reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
  if (code == exc_code::access_violation || code == exc_code::in_page_error ||
      code == exc_code::stack_overflow) {
    rec.param_count = 2;
    rec.params[0] = (uc->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
    rec.params[1] = reinterpret_cast<std::uintptr_t>(info->si_addr);
  }
  exc_pointers ptrs{&rec, uc};
  exc_pointers* const outer = t_current;
  t_current = &ptrs;
  const exc_action a = d(&ptrs);
  t_current = outer;
  if (a == exc_action::default_action) take_default(sig, sig == SIGTRAP);
  errno = saved_errno;
}

bool is_own_handler(void* p);

// ---- console events ---------------------------------------------------------
console_handler g_console = nullptr;
int g_pipe[2] = {-1, -1};
bool g_watcher_started = false;

int event_signal(std::uint32_t event) {
  switch (event) {
    case 0:
      return SIGINT;
    case 1:
      return SIGQUIT;
    case 2:
      return SIGHUP;
    default:
      return 0;
  }
}

void console_signal_handler(int sig) {
  const int saved_errno = errno;
  const unsigned char ev = sig == SIGINT ? 0 : sig == SIGQUIT ? 1 : 2;
  if (g_pipe[1] >= 0) (void)::write(g_pipe[1], &ev, 1);
  errno = saved_errno;
}

void* watcher(void*) {
  for (;;) {
    unsigned char ev = 0;
    const ssize_t r = ::read(g_pipe[0], &ev, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return nullptr;
    console_handler h = g_console;
    if (h && h(ev) != 0) continue;
    // Not handled: the system's default action for the event.
    const int sig = event_signal(ev);
    take_default(sig, false);
    ::kill(::getpid(), sig);
  }
}

bool is_own_handler(void* p) {
  return p == reinterpret_cast<void*>(&fault_handler) ||
         p == reinterpret_cast<void*>(&console_signal_handler);
}

}  // namespace

// The backend of set_console_ctrl_handler.
bool install_console_delivery(console_handler handler, bool add) {
  g_console = add ? handler : nullptr;
  if (!add) return true;
  if (!g_watcher_started) {
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) return false;
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The watcher takes no console signals itself, so they land on the program's threads.
    sigset_t block, old;
    ::sigemptyset(&block);
    ::sigaddset(&block, SIGINT);
    ::sigaddset(&block, SIGQUIT);
    ::sigaddset(&block, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &block, &old);
    pthread_t t;
    const int rc = ::pthread_create(&t, &attr, watcher, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::pthread_attr_destroy(&attr);
    if (rc != 0) return false;
    g_watcher_started = true;
  }
  for (int sig : {SIGINT, SIGQUIT, SIGHUP}) {
    struct sigaction sa {
    }, old{};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // started in the background: leave it so
    sa.sa_handler = console_signal_handler;
    ::sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
  }
  return true;
}

void install_exception_dispatcher(exc_dispatcher dispatcher) {
  g_dispatcher.store(dispatcher);
  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  ::sigaltstack(&ss, nullptr);
  for (int sig : k_fault_signals) {
    struct sigaction sa {};
    sa.sa_sigaction = fault_handler;
    ::sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigaction(sig, &sa, nullptr);
  }
}

void* crt_exception_pointers(void** (*host)()) {
  if (host) {
    void** slot = host();
    return slot ? *slot : nullptr;
  }
  return t_current;
}

bool context_mxcsr(void* context, std::uint32_t* mxcsr) {
  auto* uc = static_cast<ucontext_t*>(context);
  if (!uc || !uc->uc_mcontext.fpregs) return false;
  *mxcsr = uc->uc_mcontext.fpregs->mxcsr;
  return true;
}

bool context_mask_underflow(void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  if (!uc || !uc->uc_mcontext.fpregs) return false;
  auto* fp = uc->uc_mcontext.fpregs;
  fp->mxcsr = (fp->mxcsr | 0x800u) & ~0x10u;
  fp->cwd = static_cast<std::uint16_t>(fp->cwd | 0x10u);
  fp->swd = static_cast<std::uint16_t>(fp->swd & ~0x10u);
  if ((fp->swd & ~fp->cwd & 0x3Fu) == 0) fp->swd = static_cast<std::uint16_t>(fp->swd & ~0x8080u);
  return true;
}

int signal_number_int() { return SIGINT; }
int signal_number_break() { return SIGQUIT; }

std::uintptr_t program_signal_handler(int signal_number) {
  struct sigaction cur {};
  if (::sigaction(signal_number, nullptr, &cur) != 0) return 0;
  void* p = (cur.sa_flags & SA_SIGINFO) ? reinterpret_cast<void*>(cur.sa_sigaction)
                                        : reinterpret_cast<void*>(cur.sa_handler);
  if (cur.sa_handler == SIG_DFL || is_own_handler(p)) return 0;
  if (cur.sa_handler == SIG_IGN) return 1;
  return reinterpret_cast<std::uintptr_t>(p);
}

int console_event_status(std::uint32_t event) {
  const int sig = event_signal(event);
  return sig ? 128 + sig : 128 + SIGINT;
}

bool run_command_line(const char* line) {
  const char* argv[] = {"/bin/sh", "-c", line, nullptr};
  spawn_request req;
  req.argv = argv;
  req.capture = false;
  spawn_result res;
  const bool ok = spawn_and_wait(req, res);
  std::free(res.out);
  std::free(res.err);
  return ok;
}

}  // namespace zrt::plat
