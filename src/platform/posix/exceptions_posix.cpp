// Linux stand-ins: synchronous signals become structured exceptions, console signals
// become console events delivered on a watcher thread.
#include "platform/exceptions.h"
#include "platform/console.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/time.h>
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

// What the host program had installed for each signal before the library came in.
struct saved_action {
  bool saved;
  struct sigaction action;
};
saved_action g_saved[NSIG];

bool is_routine(const struct sigaction& a) {
  return a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN;
}

void save_action(int sig, const struct sigaction& old) {
  if (sig <= 0 || sig >= NSIG || g_saved[sig].saved) return;
  g_saved[sig].action = old;
  g_saved[sig].saved = true;
}

// The host's own handler for a fault signal, or false when it had none.
bool host_routine(int sig, struct sigaction* out) {
  if (sig <= 0 || sig >= NSIG || !g_saved[sig].saved || !is_routine(g_saved[sig].action))
    return false;
  *out = g_saved[sig].action;
  return true;
}

// Hands the signal to the host program's handler, or takes the default action.
void pass_on(int sig, siginfo_t* info, void* raw, bool reraise) {
  struct sigaction host {};
  if (!host_routine(sig, &host)) {
    take_default(sig, reraise);
    return;
  }
  if (host.sa_flags & SA_SIGINFO)
    host.sa_sigaction(sig, info, raw);
  else
    host.sa_handler(sig);
}

void fault_handler(int sig, siginfo_t* info, void* raw) {
  const int saved_errno = errno;
  auto* uc = static_cast<ucontext_t*>(raw);
  const std::uint32_t code = code_of(sig, info, uc);
  exc_dispatcher d = g_dispatcher.load();
  if (code == 0 || !d) {
    pass_on(sig, info, raw, true);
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
  if (a == exc_action::default_action) pass_on(sig, info, raw, sig == SIGTRAP);
  errno = saved_errno;
}

// ---- the backstop of a fault report -------------------------------------------------
std::atomic<int> g_backstop_status{0};
std::atomic<const char*> g_backstop_text{nullptr};
std::atomic<std::size_t> g_backstop_len{0};

int visible(int status) { return status != 0 && (status & 0xFF) == 0 ? 255 : status; }

[[noreturn]] void backstop_end() {
  const char* text = g_backstop_text.load();
  std::size_t len = g_backstop_len.load();
  while (text && len > 0) {
    const ssize_t w = ::write(2, text, len);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    text += w;
    len -= static_cast<std::size_t>(w);
  }
  ::syscall(SYS_exit_group, visible(g_backstop_status.load()));
  ::_exit(visible(g_backstop_status.load()));
}

void backstop_alarm(int) { backstop_end(); }

bool is_own_handler(const void* p);

// ---- console events ---------------------------------------------------------
console_handler g_console = nullptr;
int g_pipe[2] = {-1, -1};
// One byte comes back for each event once the watcher has decided on it.
int g_reply[2] = {-1, -1};
bool g_watcher_started = false;
// The process whose watcher reads the pipes: a child forked without exec inherits them but
// not the thread, and an event it wrote would be taken by its parent.
volatile pid_t g_watcher_pid = 0;

const int k_console_signals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

int event_signal(std::uint32_t event) {
  switch (event) {
    case 0:
      return SIGINT;
    case 1:
      return SIGQUIT;
    case 2:
      return SIGHUP;
    case 6:
      return SIGTERM;  // the system's shutdown
    default:
      return 0;
  }
}

// The library's answer to a console event; not handled, the system's default action.
void answer_event(unsigned char ev, int sig, bool in_handler) {
  console_handler h = g_console;
  if (h && h(ev) != 0) return;
  take_default(sig, in_handler);
  if (!in_handler) ::kill(::getpid(), sig);
}

// The interrupted thread waits here until the watcher has decided: a program that ends on
// the event must not run on meanwhile (a sleep cut short would let it run to its end).
void console_signal_handler(int sig) {
  const int saved_errno = errno;
  // A raw keyboard read under way gives the terminal back its mode first.
  restore_console_mode();
  const unsigned char ev = sig == SIGINT ? 0 : sig == SIGQUIT ? 1 : sig == SIGHUP ? 2 : 6;
  if (g_pipe[1] < 0 || g_watcher_pid != ::getpid()) {
    // No watcher of this process's own (a child forked without exec): decided right here.
    answer_event(ev, sig, true);
    errno = saved_errno;
    return;
  }
  if (::write(g_pipe[1], &ev, 1) == 1) {
    unsigned char done = 0;
    for (;;) {
      const ssize_t r = ::read(g_reply[0], &done, 1);
      if (r < 0 && errno == EINTR) continue;
      break;
    }
  }
  errno = saved_errno;
}

void* watcher(void*) {
  for (;;) {
    unsigned char ev = 0;
    const ssize_t r = ::read(g_pipe[0], &ev, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return nullptr;
    answer_event(ev, event_signal(ev), false);
    const unsigned char done = 1;
    (void)::write(g_reply[1], &done, 1);
  }
}

bool is_own_handler(const void* p) {
  return p == reinterpret_cast<void*>(&fault_handler) ||
         p == reinterpret_cast<void*>(&console_signal_handler);
}

void close_pipe(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) ::close(fds[i]);
    fds[i] = -1;
  }
}

sigset_t console_signal_set() {
  sigset_t set;
  ::sigemptyset(&set);
  for (int sig : k_console_signals) ::sigaddset(&set, sig);
  return set;
}

bool start_watcher() {
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) return false;
  if (::pipe2(g_reply, O_CLOEXEC) != 0) {
    close_pipe(g_pipe);
    return false;
  }
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // The watcher takes no console signals itself, so they land on the program's threads.
  const sigset_t block = console_signal_set();
  sigset_t old;
  ::pthread_sigmask(SIG_BLOCK, &block, &old);
  pthread_t t;
  const int rc = ::pthread_create(&t, &attr, watcher, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) {
    close_pipe(g_pipe);
    close_pipe(g_reply);
    return false;
  }
  g_watcher_pid = ::getpid();
  g_watcher_started = true;
  return true;
}

// A child forked without exec inherits the pipes but not the watcher, and starting a
// thread there is not safe (another thread may have held an allocator lock at the fork):
// the child decides its events in the handler itself.
void after_fork_child() {
  close_pipe(g_pipe);
  close_pipe(g_reply);
  g_watcher_started = false;
  g_watcher_pid = 0;
}

}  // namespace

// The backend of set_console_ctrl_handler.
bool install_console_delivery(console_handler handler, bool add) {
  g_console = add ? handler : nullptr;
  if (!add) return true;
  if (!g_watcher_started) {
    static bool fork_hooks = false;
    if (!fork_hooks && ::pthread_atfork(nullptr, nullptr, after_fork_child) == 0)
      fork_hooks = true;
    if (!start_watcher()) return false;
  }
  for (int sig : k_console_signals) {
    struct sigaction sa {
    }, old{};
    ::sigaction(sig, nullptr, &old);
    // Started in the background (ignored), or the host program has its own handler: left
    // as it is.
    if (old.sa_handler != SIG_DFL &&
        !is_own_handler((old.sa_flags & SA_SIGINFO) ? reinterpret_cast<void*>(old.sa_sigaction)
                                                    : reinterpret_cast<void*>(old.sa_handler)))
      continue;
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
    struct sigaction sa {
    }, old{};
    sa.sa_sigaction = fault_handler;
    ::sigemptyset(&sa.sa_mask);
    // No deferral: a fault inside the fault report comes back here and ends the process
    // instead of the system killing it silently.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    if (::sigaction(sig, &sa, &old) == 0) {
      const void* p = (old.sa_flags & SA_SIGINFO) ? reinterpret_cast<void*>(old.sa_sigaction)
                                                  : reinterpret_cast<void*>(old.sa_handler);
      if (!is_own_handler(p)) save_action(sig, old);
    }
  }
}

void arm_backstop(int status, std::uint32_t ms) {
  g_backstop_status.store(status);
  struct sigaction sa {};
  sa.sa_handler = backstop_alarm;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(SIGALRM, &sa, nullptr);
  itimerval t{};
  t.it_value.tv_sec = static_cast<time_t>(ms / 1000);
  t.it_value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  ::setitimer(ITIMER_REAL, &t, nullptr);
}

void disarm_backstop() {
  itimerval t{};
  ::setitimer(ITIMER_REAL, &t, nullptr);
  g_backstop_text.store(nullptr);
  g_backstop_len.store(0);
}

void backstop_text(const char* text, std::size_t len) {
  g_backstop_len.store(0);
  g_backstop_text.store(text);
  g_backstop_len.store(text ? len : 0);
}

void end_backstop_now(int status) {
  g_backstop_status.store(status);
  backstop_end();
}

namespace {
pthread_key_t g_alt_key;
pthread_once_t g_alt_once = PTHREAD_ONCE_INIT;
constexpr std::size_t k_thread_alt_size = 256 * 1024;
// Read by every statement.
[[gnu::tls_model("initial-exec")]] thread_local bool t_alt_checked = false;

void release_alt_stack(void* mem) {
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
  ::munmap(mem, k_thread_alt_size);
}
void make_alt_key() { ::pthread_key_create(&g_alt_key, release_alt_stack); }
}  // namespace

void ensure_thread_alt_stack() {
  if (t_alt_checked) return;
  t_alt_checked = true;
  stack_t cur{};
  if (::sigaltstack(nullptr, &cur) != 0 || !(cur.ss_flags & SS_DISABLE)) return;
  ::pthread_once(&g_alt_once, make_alt_key);
  void* mem = ::mmap(nullptr, k_thread_alt_size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mem == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = mem;
  ss.ss_size = k_thread_alt_size;
  if (::sigaltstack(&ss, nullptr) != 0 || ::pthread_setspecific(g_alt_key, mem) != 0) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(mem, k_thread_alt_size);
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
